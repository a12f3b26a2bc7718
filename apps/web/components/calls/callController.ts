// The one voice call of the interface. Its state lives in the store (`call`), so every
// component that places or shows calls sees the same call; this controller picks the path that
// carries calls here (the engine script's voice call when it can place calls, else the direct
// path on the window's transport), finds announced calls the real-time connection missed, and
// ends the call at the service when the page goes away.

import { CALL_TEXTS } from './callTexts';
import { callStore, notifyCall, type CallApi, type CallPath } from './callPath';
import type { CallTransport } from './callTransport';
import { DirectPath } from './directPath';
import { EnginePath, type VoiceEngine } from './enginePath';

export type { CallApi } from './callPath';
export type { VoiceEngine } from './enginePath';

export interface VoiceCallDeps {
  api: CallApi;
  transport: CallTransport;
  /** The engine when it can place calls here, else null; asked once at each start. */
  findEngine: () => VoiceEngine | null;
  /** Runs `leaving` when the page goes away (unloaded, reloaded, closed); answers the undo. */
  onPageGone?: (leaving: () => void) => () => void;
}

export const PENDING_POLL_MS = 5000;

type Timer = ReturnType<typeof setTimeout>;

// An announced call that stops ringing before it was taken up was missed.
const RINGING_LINE = { endedElsewhere: () => notifyCall(CALL_TEXTS.missed) };

export class VoiceCallController {
  private users = 0;
  private stopTimer: Timer | null = null;
  private path: CallPath | null = null;
  private pendingTimer: Timer | null = null;
  private pendingBusy = false;
  private offPageGone: (() => void) | null = null;
  /** The call already ended at the service as the page went. */
  private leftCall: string | null = null;

  constructor(private readonly deps: VoiceCallDeps) {}

  // ---- life ----------------------------------------------------------------------------

  /** Each component that uses the call adds itself; the first one starts the controller. */
  retain(): void {
    this.users += 1;
    if (this.stopTimer !== null) {
      // A component that moved in the page (a layout switch) is back before the stop.
      clearTimeout(this.stopTimer);
      this.stopTimer = null;
      return;
    }
    if (this.users === 1) this.start();
  }

  /**
   * When the last component has gone away, and none came back in the same turn, any call in
   * progress ends and the polls stop.
   */
  release(): void {
    if (this.users === 0) return;
    this.users -= 1;
    if (this.users > 0 || this.stopTimer !== null) return;
    this.stopTimer = setTimeout(() => {
      this.stopTimer = null;
      if (this.users === 0) this.stop();
    }, 0);
  }

  private start(): void {
    let engine: VoiceEngine | null = null;
    try {
      engine = this.deps.findEngine();
    } catch {
      engine = null;
    }
    const path: CallPath = engine ? new EnginePath(engine, this.deps.api) : new DirectPath(this.deps.api, this.deps.transport);
    this.path = path;
    path.start();
    callStore().openCallPaths(path.canCall, RINGING_LINE);
    this.pendingTimer = setInterval(() => void this.pollPending(), PENDING_POLL_MS);
    this.offPageGone = this.deps.onPageGone?.(() => this.pageGone()) ?? null;
  }

  private stop(): void {
    if (this.pendingTimer !== null) clearInterval(this.pendingTimer);
    this.pendingTimer = null;
    this.offPageGone?.();
    this.offPageGone = null;
    if (callStore().call.callState !== 'idle') this.endCall();
    this.path?.stop();
    this.path = null;
    callStore().closeCallPaths();
  }

  // A call this page carries ends at the service before the page goes; a call that only rings
  // here keeps ringing, for the next page to find.
  private pageGone(): void {
    const c = callStore().call;
    if (!c.callId || c.callState === 'idle' || (c.callState === 'ringing' && c.isIncoming)) return;
    if (this.leftCall === c.callId) return;
    this.leftCall = c.callId;
    this.deps.api.endOnLeave(c.callId);
  }

  // ---- incoming calls ------------------------------------------------------------------

  // The pending calls find what the real-time connection missed, and notice when the call
  // that rings here has stopped ringing at the service.
  private async pollPending(): Promise<void> {
    if (this.pendingBusy) return;
    const s = callStore();
    const ringingHere = s.call.callState === 'ringing' && s.call.isIncoming ? s.call.callId : null;
    if (!ringingHere && (s.waitingCall || s.call.callState !== 'idle')) return;
    this.pendingBusy = true;
    try {
      const answer = await this.deps.api.getPending();
      const calls = Array.isArray(answer?.calls) ? answer.calls : [];
      if (ringingHere) {
        const now = callStore().call;
        const stillHere = now.callState === 'ringing' && now.callId === ringingHere;
        if (stillHere && !calls.some((c) => c.id === ringingHere && c.status === 'ringing')) callStore().endCall(ringingHere, 'ended');
        return;
      }
      const first = calls[0];
      if (!first || first.status !== 'ringing' || callStore().endedCallIds.includes(first.id)) return;
      const name = await this.callerName(first.caller_id);
      callStore().ringCall({ callId: first.id, callerId: first.caller_id, callerName: name });
    } catch {
      // The next turn tries again.
    } finally {
      this.pendingBusy = false;
    }
  }

  private async callerName(callerId: string): Promise<string> {
    try {
      const found = await this.deps.api.discoverUsers(callerId);
      const name = found?.users?.[0]?.display_name;
      return typeof name === 'string' && name !== '' ? name : callerId;
    } catch {
      return callerId;
    }
  }

  // ---- operations ------------------------------------------------------------------------

  private get carrier(): CallPath {
    if (!this.path) throw new Error('The calls have not started');
    return this.path;
  }

  async startCall(peerId: string, peerName?: string | null): Promise<void> {
    if (callStore().call.callState !== 'idle') throw new Error('A call is already in progress');
    await this.carrier.place(peerId, peerName ?? null);
  }

  acceptCall(callId: string): Promise<void> {
    return this.carrier.accept(callId);
  }

  endCall(): void {
    if (this.path) this.path.hangUp();
    else callStore().endCall();
  }

  toggleMute(): void {
    this.path?.toggleMute();
  }

  toggleSpeaker(): void {
    this.path?.toggleSpeaker();
  }

  /** The engine's statistics; on the direct path the connection's audio counts, or null without one. */
  getStats(): Promise<unknown> {
    return this.path?.getStats() ?? Promise.resolve(null);
  }
}
