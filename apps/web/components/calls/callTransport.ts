// What the direct call path needs of the platform: one connection per call that owns its
// microphone and its peer connection. The direct path speaks only these interfaces, so another
// carrier (the desktop shell's native one) can take the browser's place behind them.

import { iceConfiguration, type IceConfiguration } from '@/lib/config';
import { microphoneProblem } from '@/components/chat/voiceRecorder';
import { linkState } from './callHealth';
import { CallError } from './callTexts';

export interface IceCandidateRecord {
  candidate: string;
  sdpMid: string | null;
  sdpMLineIndex: number | null;
}

export interface CallLinkEvents {
  /** A local candidate to hand to the other side. */
  onLocalCandidate(candidate: IceCandidateRecord): void;
  /**
   * The connection's state: the worse of its ICE state and its own state ("new", "checking",
   * "connected", "completed", "disconnected", "failed" or "closed").
   */
  onState(state: string): void;
  /**
   * The carrier is about to go with the call (the shell quits or its window closes): end the
   * call at the service, then close the connection. The browser's connections never say it.
   */
  onEnding(): void;
}

/** Counts of the call's audio, both directions; loss and jitter where the connection reports them. */
export interface CallPeerStats {
  bytesSent: number;
  bytesReceived: number;
  packetsSent: number;
  packetsReceived: number;
  packetsLost?: number;
  /** Seconds. */
  jitter?: number;
}

/** One call's microphone and peer connection, owned together and closed together. */
export interface CallConnection {
  setMuted(muted: boolean): void;
  /** Makes an offer that asks to receive audio, sets it as the local description, answers its SDP ("" when none). */
  createOffer(): Promise<string>;
  /** Sets the remote offer, makes the answer, sets it as the local description, answers its SDP. */
  acceptOffer(sdp: string): Promise<string>;
  /** Sets the remote answer. */
  acceptAnswer(sdp: string): Promise<void>;
  readonly hasRemoteDescription: boolean;
  addRemoteCandidate(candidate: IceCandidateRecord): Promise<void>;
  getStats(): Promise<CallPeerStats>;
  /** Ends the connection and the remote audio and frees the microphone; safe to call more than once. */
  close(): void;
}

/** The microphone did not open: refused (by the user or the system), or there is none. */
export class MicrophoneFailure extends Error {
  constructor(
    readonly missing: boolean,
    readonly reason: unknown,
  ) {
    super(missing ? 'No microphone found' : 'Microphone access denied');
    this.name = 'MicrophoneFailure';
  }
}

export interface CallTransport {
  /** False where no peer connection can be made (the desktop shell's web view). */
  readonly available: boolean;
  /**
   * Opens the microphone, then the connection with it. Rejects with a `MicrophoneFailure` when
   * the microphone does not open, and with a `CallError` of kind "unavailable" where peer
   * connections do not exist.
   */
  connect(events: CallLinkEvents): Promise<CallConnection>;
}

// ---------------------------------------------------------------------------------------
// The browser's WebRTC

class BrowserCall implements CallConnection {
  private audio: HTMLAudioElement | null = null;
  private closed = false;

  constructor(
    private readonly pc: RTCPeerConnection,
    private readonly stream: MediaStream,
    events: CallLinkEvents,
  ) {
    pc.onicecandidate = (event) => {
      const c = event.candidate;
      if (!c) return; // gathering finished
      events.onLocalCandidate({ candidate: c.candidate, sdpMid: c.sdpMid ?? null, sdpMLineIndex: c.sdpMLineIndex ?? null });
    };
    // Chromium keeps the ICE state at "disconnected" when the other side is gone; only the
    // connection state goes on to "failed". Both are heard.
    const state = () => events.onState(linkState(pc.iceConnectionState, pc.connectionState ?? null));
    pc.oniceconnectionstatechange = state;
    pc.onconnectionstatechange = state;
    pc.ontrack = (event) => this.play(event.streams[0]);
    for (const track of stream.getTracks()) pc.addTrack(track, stream);
  }

  get hasRemoteDescription(): boolean {
    return this.pc.remoteDescription !== null;
  }

  setMuted(muted: boolean): void {
    for (const track of this.stream.getAudioTracks()) track.enabled = !muted;
  }

  async createOffer(): Promise<string> {
    const offer = await this.pc.createOffer({ offerToReceiveAudio: true });
    await this.pc.setLocalDescription(offer);
    return this.pc.localDescription?.sdp ?? '';
  }

  async acceptOffer(sdp: string): Promise<string> {
    await this.pc.setRemoteDescription({ type: 'offer', sdp });
    const answer = await this.pc.createAnswer();
    await this.pc.setLocalDescription(answer);
    return this.pc.localDescription?.sdp ?? '';
  }

  async acceptAnswer(sdp: string): Promise<void> {
    await this.pc.setRemoteDescription({ type: 'answer', sdp });
  }

  addRemoteCandidate(candidate: IceCandidateRecord): Promise<void> {
    return this.pc.addIceCandidate(candidate);
  }

  async getStats(): Promise<CallPeerStats> {
    const totals: CallPeerStats = { bytesSent: 0, bytesReceived: 0, packetsSent: 0, packetsReceived: 0 };
    const report = await this.pc.getStats();
    report.forEach((entry: { type?: string; kind?: string; [k: string]: unknown }) => {
      if (entry.kind !== 'audio') return;
      if (entry.type === 'outbound-rtp') {
        totals.bytesSent += Number(entry.bytesSent ?? 0);
        totals.packetsSent += Number(entry.packetsSent ?? 0);
      } else if (entry.type === 'inbound-rtp') {
        totals.bytesReceived += Number(entry.bytesReceived ?? 0);
        totals.packetsReceived += Number(entry.packetsReceived ?? 0);
        if (typeof entry.packetsLost === 'number') totals.packetsLost = (totals.packetsLost ?? 0) + entry.packetsLost;
        if (typeof entry.jitter === 'number') totals.jitter = Math.max(totals.jitter ?? 0, entry.jitter);
      }
    });
    return totals;
  }

  close(): void {
    if (this.closed) return;
    this.closed = true;
    this.pc.onicecandidate = null;
    this.pc.oniceconnectionstatechange = null;
    this.pc.onconnectionstatechange = null;
    this.pc.ontrack = null;
    this.pc.close();
    for (const track of this.stream.getTracks()) track.stop();
    const audio = this.audio;
    this.audio = null;
    if (audio) {
      audio.pause();
      audio.srcObject = null;
      audio.remove();
    }
  }

  // The remote voice plays through a hidden element far outside the visible area.
  private play(stream: MediaStream | undefined): void {
    if (this.closed || !stream) return;
    if (!this.audio) {
      const audio = document.createElement('audio');
      audio.autoplay = true;
      audio.style.position = 'fixed';
      audio.style.left = '-10000px';
      audio.style.top = '-10000px';
      document.body.appendChild(audio);
      this.audio = audio;
    }
    this.audio.srcObject = stream;
    this.audio.play().catch((err: unknown) => console.warn('[useVoiceCall] Remote audio play() blocked:', err));
  }
}

function peerConnectionClass(): typeof RTCPeerConnection | undefined {
  return typeof RTCPeerConnection === 'function' ? RTCPeerConnection : undefined;
}

async function browserMicrophone(): Promise<MediaStream> {
  const devices = typeof navigator === 'undefined' ? undefined : navigator.mediaDevices;
  if (!devices || typeof devices.getUserMedia !== 'function') {
    throw new MicrophoneFailure(true, new Error('No microphone access in this window'));
  }
  try {
    return await devices.getUserMedia({ audio: true, video: false });
  } catch (err) {
    throw new MicrophoneFailure(microphoneProblem(err) === 'missing', err);
  }
}

/** The browser's peer connections and microphone, with the build's ICE servers. */
export function browserTransport(config: IceConfiguration = iceConfiguration()): CallTransport {
  return {
    get available() {
      return peerConnectionClass() !== undefined;
    },
    async connect(events) {
      const Peer = peerConnectionClass();
      if (!Peer) throw CallError.unavailable();
      const stream = await browserMicrophone();
      try {
        return new BrowserCall(new Peer(config as RTCConfiguration), stream, events);
      } catch (err) {
        for (const track of stream.getTracks()) track.stop();
        throw err;
      }
    },
  };
}
