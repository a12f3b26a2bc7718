// The desktop shell's native peer connections behind the call hook's transport, for a web view
// that has none of its own. The media stays native: the shell captures the microphone and plays
// the remote voice; the page only carries the offer/answer and the candidates.

import type { ShellCalls, Unlisten } from '@/lib/bridge';
import { SHELL_CALL_EVENTS } from '@/lib/bridge';
import { iceConfiguration, type IceConfiguration } from '@/lib/config';
import { MicrophoneFailure, type CallConnection, type CallLinkEvents, type CallPeerStats, type CallTransport, type IceCandidateRecord } from './callTransport';

interface CandidatePayload {
  id?: unknown;
  candidate?: unknown;
  sdpMLineIndex?: unknown;
}

interface StatePayload {
  id?: unknown;
  state?: unknown;
}

let nextCall = 0;

function callId(): string {
  nextCall += 1;
  return `call-${Date.now().toString(36)}-${nextCall}`;
}

function count(value: unknown): number {
  const n = Number(value);
  return Number.isFinite(n) && n >= 0 ? n : 0;
}

function optionalCount(value: unknown): number | undefined {
  return typeof value === 'number' && Number.isFinite(value) && value >= 0 ? value : undefined;
}

/** One native call: its connection in the shell, which also holds the microphone. */
class NativeCall implements CallConnection {
  private closed = false;
  private remoteSet = false;
  private readonly unlisten: Promise<Unlisten[]>;
  private readonly ready: Promise<void>;

  constructor(
    private readonly shell: ShellCalls,
    private readonly id: string,
    events: CallLinkEvents,
    config: IceConfiguration,
  ) {
    const mine = (payload: { id?: unknown } | undefined) => !this.closed && payload?.id === id;
    this.unlisten = Promise.all([
      shell.listen<CandidatePayload>(SHELL_CALL_EVENTS.candidate, ({ payload }) => {
        if (!mine(payload) || typeof payload.candidate !== 'string') return;
        const index = typeof payload.sdpMLineIndex === 'number' ? payload.sdpMLineIndex : null;
        events.onLocalCandidate({ candidate: payload.candidate, sdpMid: null, sdpMLineIndex: index });
      }),
      shell.listen<StatePayload>(SHELL_CALL_EVENTS.state, ({ payload }) => {
        if (mine(payload) && typeof payload.state === 'string') events.onState(payload.state);
      }),
      // The shell holds its end a moment for the page to end the call first.
      shell.listen<{ id?: unknown }>(SHELL_CALL_EVENTS.ending, ({ payload }) => {
        if (mine(payload)) events.onEnding();
      }),
    ]);
    // Events may only be missed if the connection starts before anyone listens.
    this.ready = this.unlisten.then(() => shell.api.create({ id, iceServers: [...config.iceServers] })).then(() => undefined);
    this.ready.catch(() => {});
  }

  get hasRemoteDescription(): boolean {
    return this.remoteSet;
  }

  setMuted(muted: boolean): void {
    this.ready
      .then(() => (this.closed ? undefined : this.shell.api.setMuted({ id: this.id, muted })))
      .catch((err: unknown) => console.warn('[useVoiceCall] Mute failed:', err));
  }

  async createOffer(): Promise<string> {
    await this.ready;
    const sdp = String(await this.shell.api.createOffer({ id: this.id }));
    await this.shell.api.setLocalDescription({ id: this.id, type: 'offer', sdp });
    return sdp;
  }

  async acceptOffer(sdp: string): Promise<string> {
    await this.ready;
    await this.shell.api.setRemoteDescription({ id: this.id, type: 'offer', sdp });
    this.remoteSet = true;
    const answer = String(await this.shell.api.createAnswer({ id: this.id }));
    await this.shell.api.setLocalDescription({ id: this.id, type: 'answer', sdp: answer });
    return answer;
  }

  async acceptAnswer(sdp: string): Promise<void> {
    await this.ready;
    await this.shell.api.setRemoteDescription({ id: this.id, type: 'answer', sdp });
    this.remoteSet = true;
  }

  async addRemoteCandidate(candidate: IceCandidateRecord): Promise<void> {
    await this.ready;
    await this.shell.api.addIceCandidate({ id: this.id, candidate: candidate.candidate, sdpMLineIndex: candidate.sdpMLineIndex ?? 0 });
  }

  async getStats(): Promise<CallPeerStats> {
    await this.ready;
    const raw = (await this.shell.api.stats({ id: this.id })) as Record<string, unknown> | null;
    const stats: CallPeerStats = {
      bytesSent: count(raw?.bytesSent),
      bytesReceived: count(raw?.bytesReceived),
      packetsSent: count(raw?.packetsSent),
      packetsReceived: count(raw?.packetsReceived),
    };
    const lost = optionalCount(raw?.packetsLost);
    const jitter = optionalCount(raw?.jitter);
    if (lost !== undefined) stats.packetsLost = lost;
    if (jitter !== undefined) stats.jitter = jitter;
    return stats;
  }

  // The shell frees the microphone with the call's connection.
  close(): void {
    if (this.closed) return;
    this.closed = true;
    this.unlisten.then((offs) => offs.forEach((off) => off())).catch(() => {});
    this.ready
      .then(() => this.shell.api.close({ id: this.id }))
      .catch(() => {}); // never made, or already gone: nothing to end
  }
}

/** Calls through the shell's native peer connections, with the build's ICE servers. */
export function nativeTransport(shell: ShellCalls, config: IceConfiguration = iceConfiguration()): CallTransport {
  return {
    available: true,
    async connect(events) {
      try {
        await shell.api.checkMicrophone();
      } catch (err) {
        // The shell opens its sound device itself: nothing asks the user, so a failure means
        // there is no microphone it can use.
        throw new MicrophoneFailure(true, err);
      }
      return new NativeCall(shell, callId(), events, config);
    },
  };
}
