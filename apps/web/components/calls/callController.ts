// The one voice call of the interface. Its state lives in the store (`call`), so every
// component that places or shows calls sees the same call; this controller owns what the
// store cannot hold: the peer connection, the microphone, the polls and the engine's listeners.
//
// Two paths carry a call. The voice engine of the engine script, when the page has it and its
// cipher module is ready (without that module it refuses every call); else a direct peer
// connection, whose offer, answer and ICE candidates travel through the service's REST API.

import { pick } from '@/lib/i18n';
import type { ApiCallState, ApiIceCandidate, ApiUserHit } from '@/lib/api';
import { initialCallData, useAppStore, type AppState, type CallSignal, type VoiceCallData } from '@/store/appStore';
import { CallError } from './callTexts';
import type { CallMicrophone, CallPeer, CallPeerEvents, CallPeerStats, CallTransport, IceCandidateRecord } from './callTransport';

/** The service operations the calls use. */
export interface CallApi {
  initiate(calleeId: string, callType?: string): Promise<{ call_id: string } | undefined>;
  answer(callId: string): Promise<unknown>;
  end(callId: string): Promise<unknown>;
  sendOffer(callId: string, sdp: string): Promise<unknown>;
  sendAnswer(callId: string, sdp: string): Promise<unknown>;
  sendIceCandidate(callId: string, candidate?: string | null, sdpMid?: string | null, sdpMLineIndex?: number | null): Promise<unknown>;
  getState(callId: string): Promise<ApiCallState | undefined>;
  getPending(): Promise<{ calls: Array<{ id: string; caller_id: string; status: string }> } | undefined>;
  discoverUsers(q: string): Promise<{ users: ApiUserHit[] } | undefined>;
}

type Handler = (event: Record<string, unknown>) => void;

/** The engine script's voice call, as far as the hook uses it. */
export interface VoiceEngine {
  on(event: string, handler: Handler): void;
  off(event: string, handler: Handler): void;
  startCall(peerId: string): Promise<unknown>;
  acceptCall(callId: string): Promise<unknown>;
  endCall(): void;
  toggleMute(): boolean;
  toggleSpeaker(): boolean;
  getStats(): unknown;
  getState?(): string;
}

export interface VoiceCallDeps {
  api: CallApi;
  transport: CallTransport;
  /** The engine when it can place calls here, else null; asked once at each start. */
  findEngine: () => VoiceEngine | null;
}

export const RING_TIMEOUT_MS = 60_000;
export const CALLER_STATE_POLL_MS = 1500;
export const ICE_POLL_MS = 1000;
export const OFFER_POLL_MS = 1000;
export const PENDING_POLL_MS = 5000;

type Timer = ReturnType<typeof setTimeout>;

// The call fields that go back to their initial values when a call is over.
const CALL_OVER: Partial<VoiceCallData> = {
  callState: 'idle',
  callStartTime: null,
  callId: null,
  peerId: null,
  peerName: null,
  isMuted: false,
  isSpeaker: false,
  isIncoming: false,
};

function candidateKey(c: IceCandidateRecord): string {
  return `${c.candidate}:${c.sdpMid ?? ''}:${c.sdpMLineIndex ?? ''}`;
}

function candidateOf(raw: ApiIceCandidate | null | undefined): IceCandidateRecord | null {
  if (!raw || typeof raw.candidate !== 'string') return null;
  return {
    candidate: raw.candidate,
    sdpMid: typeof raw.sdp_mid === 'string' ? raw.sdp_mid : null,
    sdpMLineIndex: typeof raw.sdp_m_line_index === 'number' ? raw.sdp_m_line_index : null,
  };
}

/** One direct-path call, from placing or answering to its end; stale once stopped. */
class CallSession {
  stopped = false;
  callId: string | null = null;
  peer: CallPeer | null = null;
  microphone: CallMicrophone | null = null;
  /** Remote candidates added to the connection. */
  readonly applied = new Set<string>();
  /** Remote candidates that arrived before the remote description; added once it is set. */
  readonly held = new Map<string, IceCandidateRecord>();
  /** Remote candidates being added, or refused by the connection (not tried again). */
  readonly adding = new Set<string>();
  readonly refused = new Set<string>();
  settingRemote = false;
  readonly timers = new Map<string, Timer>();
  readonly busy = new Set<string>();

  constructor(readonly incoming: boolean) {}

  /** Runs `tick` every `ms` under `name`, never two of the same name at once. */
  every(name: string, ms: number, tick: () => Promise<void>): void {
    this.cancel(name);
    const timer = setInterval(() => {
      if (this.stopped || this.busy.has(name)) return;
      this.busy.add(name);
      tick()
        .catch((err: unknown) => console.error('[useVoiceCall] Poll failed:', err))
        .finally(() => this.busy.delete(name));
    }, ms);
    this.timers.set(name, timer);
  }

  after(name: string, ms: number, run: () => void): void {
    this.cancel(name);
    this.timers.set(
      name,
      setTimeout(() => {
        this.timers.delete(name);
        if (!this.stopped) run();
      }, ms),
    );
  }

  cancel(name: string): void {
    const timer = this.timers.get(name);
    if (timer === undefined) return;
    clearInterval(timer);
    clearTimeout(timer);
    this.timers.delete(name);
  }

  /** Stops every poll and releases the microphone and the connection; safe to repeat. */
  close(): void {
    this.stopped = true;
    for (const name of [...this.timers.keys()]) this.cancel(name);
    this.microphone?.release();
    this.microphone = null;
    this.peer?.close();
    this.peer = null;
    this.applied.clear();
    this.held.clear();
    this.adding.clear();
    this.refused.clear();
  }
}

export class VoiceCallController {
  private users = 0;
  private stopTimer: Timer | null = null;
  private engine: VoiceEngine | null = null;
  private readonly engineHandlers: Array<[string, Handler]> = [];
  private session: CallSession | null = null;
  private pendingTimer: Timer | null = null;
  private pendingBusy = false;
  private unsubscribe: (() => void) | null = null;
  /** Calls this interface saw end; neither the store nor the pending poll rings them again. */
  private readonly finished = new Set<string>();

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

  private get state(): VoiceCallData {
    return useAppStore.getState().call;
  }

  private patch(change: Partial<VoiceCallData>): void {
    useAppStore.setState((s) => ({ call: { ...s.call, ...change } }));
  }

  private start(): void {
    let engine: VoiceEngine | null = null;
    try {
      engine = this.deps.findEngine();
    } catch {
      engine = null;
    }
    this.engine = engine;
    this.patch({ engineReady: true, canCall: engine !== null || this.deps.transport.available });
    if (engine) this.listenToEngine(engine);
    this.unsubscribe = useAppStore.subscribe((s, prev) => this.storeChanged(s, prev));
    this.takeIncoming();
    this.pendingTimer = setInterval(() => void this.pollPending(), PENDING_POLL_MS);
  }

  private stop(): void {
    if (this.pendingTimer !== null) clearInterval(this.pendingTimer);
    this.pendingTimer = null;
    this.unsubscribe?.();
    this.unsubscribe = null;
    if (this.state.callState !== 'idle') this.endCall();
    for (const [event, handler] of this.engineHandlers.splice(0)) this.engine?.off(event, handler);
    this.engine = null;
    useAppStore.setState({ call: initialCallData() });
  }

  private storeChanged(s: AppState, prev: AppState): void {
    if (s.callSignal && s.callSignal !== prev.callSignal) this.signalled(s.callSignal);
    if (s.incomingCall !== prev.incomingCall || (s.call.callState === 'idle' && prev.call.callState !== 'idle')) {
      this.takeIncoming();
    }
  }

  // ---- incoming calls ------------------------------------------------------------------

  // A call the real-time connection announced rings while nothing else goes on.
  private takeIncoming(): void {
    const s = useAppStore.getState();
    const incoming = s.incomingCall;
    if (!incoming || s.call.callState !== 'idle') return;
    s.setIncomingCall(null);
    if (this.finished.has(incoming.callId)) return;
    this.ring(incoming.callId, incoming.callerId, incoming.callerName || null);
  }

  private ring(callId: string, peerId: string, peerName: string | null): void {
    this.patch({ callId, peerId, peerName, isIncoming: true, callState: 'ringing' });
  }

  // The pending calls find what the real-time connection missed, and notice when the call
  // that rings here has stopped ringing at the service.
  private async pollPending(): Promise<void> {
    if (this.pendingBusy) return;
    const s = useAppStore.getState();
    const ringingHere = s.call.callState === 'ringing' && s.call.isIncoming && !this.session ? s.call.callId : null;
    if (!ringingHere && (s.incomingCall || s.call.callState !== 'idle')) return;
    this.pendingBusy = true;
    try {
      const answer = await this.deps.api.getPending();
      const calls = Array.isArray(answer?.calls) ? answer.calls : [];
      if (ringingHere) {
        if (!calls.some((c) => c.id === ringingHere && c.status === 'ringing')) this.stopRinging(ringingHere);
        return;
      }
      const first = calls[0];
      if (!first || first.status !== 'ringing' || this.finished.has(first.id)) return;
      const name = await this.callerName(first.caller_id);
      const now = useAppStore.getState();
      if (now.incomingCall || now.call.callState !== 'idle' || this.finished.has(first.id)) return;
      this.ring(first.id, first.caller_id, name);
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

  // An incoming call that was never taken up ended at the other side.
  private stopRinging(callId: string): void {
    this.finished.add(callId);
    const c = this.state;
    if (c.callState === 'ringing' && c.isIncoming && c.callId === callId && !this.session) this.patch({ ...CALL_OVER });
  }

  private signalled(signal: CallSignal): void {
    if (this.engine) return;
    this.finished.add(signal.callId);
    const session = this.session;
    if (session && session.callId === signal.callId) this.finishRemote(session);
    else this.stopRinging(signal.callId);
  }

  // ---- placing a call --------------------------------------------------------------------

  async startCall(peerId: string, peerName?: string | null): Promise<void> {
    if (this.state.callState !== 'idle') throw new Error('A call is already in progress');
    this.patch({ peerId, peerName: peerName ?? null, isIncoming: false, callState: 'ringing' });

    const engine = this.engine;
    if (engine) {
      try {
        await engine.startCall(peerId);
      } catch (err) {
        // A refusal before the engine moved leaves nothing to report a state change.
        if ((engine.getState?.() ?? 'idle') === 'idle' && useAppStore.getState().call.callState === 'ringing') {
          this.patch({ ...CALL_OVER });
        }
        throw err;
      }
      return;
    }

    const session = new CallSession(false);
    this.session = session;
    let callId: string;
    try {
      const placed = await this.deps.api.initiate(peerId, 'audio');
      if (!placed || typeof placed.call_id !== 'string' || placed.call_id === '') throw new Error('The service gave no call id');
      callId = placed.call_id;
    } catch (err) {
      if (this.session === session) {
        this.session = null;
        this.patch({ ...CALL_OVER });
      }
      throw err;
    }
    if (session.stopped) {
      // Ended while the service was placing it.
      this.finished.add(callId);
      this.deps.api.end(callId).catch(() => {});
      return;
    }
    session.callId = callId;
    this.patch({ callId, callState: 'connecting' });
    session.after('ring', RING_TIMEOUT_MS, () => this.ringedOut(session));

    try {
      const peer = this.deps.transport.createPeer(this.peerEvents(session));
      session.peer = peer;
      try {
        session.microphone = await this.deps.transport.openMicrophone();
      } catch (err) {
        console.error('[useVoiceCall] Microphone access denied:', err);
        throw CallError.microphone(false);
      }
      if (session.stopped) return this.discard(session);
      peer.addMicrophone(session.microphone);
      const offer = await peer.createOffer();
      if (session.stopped) return this.discard(session);
      await this.deps.api.sendOffer(callId, offer);
      if (session.stopped) return this.discard(session);
      this.startIceExchange(session);
      session.every('state', CALLER_STATE_POLL_MS, () => this.pollCallerState(session));
    } catch (err) {
      if (session.stopped) return this.discard(session);
      this.fail(session, err);
      throw err;
    }
  }

  // The answer and the service's status reach the caller by this poll. It lasts until the call
  // is active with the answer applied; the ICE poll watches the status from then on.
  private async pollCallerState(session: CallSession): Promise<void> {
    let state: ApiCallState | undefined;
    try {
      state = await this.deps.api.getState(session.callId as string);
    } catch (err) {
      if (this.live(session)) this.fail(session, err);
      return;
    }
    await this.absorb(session, state);
    if (this.live(session) && this.state.callState === 'active' && session.peer?.hasRemoteDescription) session.cancel('state');
  }

  private ringedOut(session: CallSession): void {
    if (!this.live(session) || this.state.callState === 'active') return;
    this.fail(session, null);
  }

  // ---- answering a call ------------------------------------------------------------------

  async acceptCall(callId: string): Promise<void> {
    const engine = this.engine;
    if (engine) {
      await engine.acceptCall(callId);
      return;
    }
    const c = this.state;
    if (this.session || !(c.callState === 'ringing' && c.isIncoming && c.callId === callId)) {
      throw new Error('That call is not ringing here');
    }
    if (!this.deps.transport.available) {
      // Nothing here can carry it: the caller hears it end rather than ring on.
      this.finished.add(callId);
      this.deps.api.end(callId).catch(() => {});
      this.patch({ ...CALL_OVER });
      const err = CallError.unavailable();
      this.notify(err);
      throw err;
    }

    const session = new CallSession(true);
    session.callId = callId;
    this.session = session;
    try {
      await this.deps.api.answer(callId);
    } catch (err) {
      if (this.session === session) this.session = null;
      throw err;
    }
    if (session.stopped) return this.discard(session);
    this.patch({ callState: 'connecting' });

    try {
      try {
        session.microphone = await this.deps.transport.openMicrophone();
      } catch (err) {
        console.error('[useVoiceCall] Microphone access denied:', err);
        throw CallError.microphone(true);
      }
      if (session.stopped) return this.discard(session);
      const peer = this.deps.transport.createPeer(this.peerEvents(session));
      session.peer = peer;
      peer.addMicrophone(session.microphone);
      this.startIceExchange(session);
    } catch (err) {
      if (session.stopped) return this.discard(session);
      this.fail(session, err);
      throw err;
    }

    let first: ApiCallState | undefined;
    try {
      first = await this.deps.api.getState(callId);
    } catch (err) {
      if (this.live(session)) console.error('[useVoiceCall] Failed waiting for SDP offer:', err);
    }
    await this.absorb(session, first);
    if (!this.live(session) || session.peer?.hasRemoteDescription || session.settingRemote) return;
    session.every('offer', OFFER_POLL_MS, async () => {
      try {
        await this.absorb(session, await this.deps.api.getState(callId));
      } catch (err) {
        if (!this.live(session)) return;
        session.cancel('offer');
        console.error('[useVoiceCall] Failed waiting for SDP offer:', err);
        return;
      }
      if (session.peer?.hasRemoteDescription || session.settingRemote) session.cancel('offer');
    });
  }

  // ---- both directions -------------------------------------------------------------------

  private live(session: CallSession): boolean {
    return this.session === session && !session.stopped;
  }

  private peerEvents(session: CallSession): CallPeerEvents {
    return {
      onLocalCandidate: (candidate) => {
        if (!this.live(session) || !session.callId) return;
        this.deps.api
          .sendIceCandidate(session.callId, candidate.candidate, candidate.sdpMid, candidate.sdpMLineIndex)
          .catch((err: unknown) => console.error('[useVoiceCall] Failed to send ICE candidate:', err));
      },
      onIceState: (state) => {
        if (!this.live(session)) return;
        if (state === 'connected' || state === 'completed') {
          if (session.incoming && this.state.callState !== 'active') this.activate();
        } else if (state === 'failed' || state === 'closed') {
          this.fail(session, null);
        }
      },
    };
  }

  // Candidates of the other side, and the status while the call lasts.
  private startIceExchange(session: CallSession): void {
    session.every('ice', ICE_POLL_MS, async () => {
      let state: ApiCallState | undefined;
      try {
        state = await this.deps.api.getState(session.callId as string);
      } catch {
        return; // the next turn tries again
      }
      await this.absorb(session, state);
    });
  }

  /** Applies one reading of the call at the service: its end, the remote description, the candidates. */
  private async absorb(session: CallSession, state: ApiCallState | undefined): Promise<void> {
    if (!this.live(session) || !state) return;
    if (state.status === 'ended' || state.status === 'rejected') {
      this.finished.add(session.callId as string);
      this.finishRemote(session);
      return;
    }
    const peer = session.peer;
    if (!peer) return;
    const remote = session.incoming ? state.sdp_offer : state.sdp_answer;
    if (typeof remote === 'string' && remote !== '' && !peer.hasRemoteDescription && !session.settingRemote) {
      session.settingRemote = true;
      try {
        if (session.incoming) {
          const answer = await peer.acceptOffer(remote);
          if (!this.live(session)) return;
          await this.deps.api.sendAnswer(session.callId as string, answer);
        } else {
          await peer.acceptAnswer(remote);
        }
      } catch (err) {
        if (!this.live(session)) return;
        console.error('[useVoiceCall] Failed to set up the connection:', err);
        this.fail(session, err);
        return;
      } finally {
        session.settingRemote = false;
      }
      if (!this.live(session)) return;
      for (const [key, held] of [...session.held]) this.addCandidate(session, key, held);
    }
    if (!session.incoming && state.status === 'active' && this.state.callState !== 'active') this.activate();
    for (const raw of state.ice_candidates ?? []) {
      const candidate = candidateOf(raw);
      if (!candidate) continue;
      const key = candidateKey(candidate);
      if (session.applied.has(key) || session.adding.has(key) || session.refused.has(key)) continue;
      if (!peer.hasRemoteDescription || session.settingRemote) session.held.set(key, candidate);
      else this.addCandidate(session, key, candidate);
    }
  }

  // A candidate counts as applied only once the connection took it.
  private addCandidate(session: CallSession, key: string, candidate: IceCandidateRecord): void {
    const peer = session.peer;
    if (!peer || session.applied.has(key) || session.adding.has(key)) return;
    session.held.delete(key);
    session.adding.add(key);
    peer
      .addRemoteCandidate(candidate)
      .then(() => {
        if (this.live(session)) session.applied.add(key);
      })
      .catch((err: unknown) => {
        if (!this.live(session)) return;
        console.warn('[useVoiceCall] Failed to add remote ICE candidate:', err);
        session.refused.add(key);
      })
      .finally(() => session.adding.delete(key));
  }

  private activate(): void {
    this.patch({ callState: 'active', callStartTime: Date.now() });
  }

  // ---- ending ----------------------------------------------------------------------------

  /** The call ended here: at the service too (best effort), and the state is idle again. */
  private fail(session: CallSession, err: unknown): void {
    const callId = session.callId;
    if (callId) {
      this.finished.add(callId);
      this.deps.api.end(callId).catch(() => {});
    }
    this.discard(session);
    if (err instanceof CallError) this.notify(err);
  }

  /** The other side or the service ended the call. */
  private finishRemote(session: CallSession): void {
    this.discard(session);
  }

  private discard(session: CallSession): void {
    session.close();
    if (this.session !== session) return;
    this.session = null;
    this.patch({ ...CALL_OVER });
  }

  private notify(err: CallError): void {
    const store = useAppStore.getState();
    store.addToast(pick(err.notice, store.locale), 'error');
  }

  endCall(): void {
    this.engine?.endCall();
    const session = this.session;
    const callId = session?.callId ?? this.state.callId;
    if (callId) {
      this.finished.add(callId);
      this.deps.api.end(callId).catch(() => {});
    }
    if (session) {
      session.close();
      this.session = null;
    }
    this.patch({ ...CALL_OVER });
  }

  // ---- controls --------------------------------------------------------------------------

  toggleMute(): void {
    if (this.engine) {
      this.patch({ isMuted: this.engine.toggleMute() });
      return;
    }
    const microphone = this.session?.microphone;
    if (!microphone) return;
    const muted = !this.state.isMuted;
    microphone.setMuted(muted);
    this.patch({ isMuted: muted });
  }

  toggleSpeaker(): void {
    if (this.engine) this.patch({ isSpeaker: this.engine.toggleSpeaker() });
    else this.patch({ isSpeaker: !this.state.isSpeaker });
  }

  /** The engine's statistics; on the direct path the connection's audio counts, or null without one. */
  async getStats(): Promise<unknown> {
    if (this.engine) return this.engine.getStats();
    const peer = this.session?.peer;
    if (!peer) return null;
    try {
      const stats: CallPeerStats = await peer.getStats();
      return stats;
    } catch {
      return null;
    }
  }

  // ---- the engine path -------------------------------------------------------------------

  private listenToEngine(engine: VoiceEngine): void {
    const text = (v: unknown): string | null => (typeof v === 'string' && v !== '' ? v : null);
    const handlers: Record<string, Handler> = {
      stateChange: (e) => {
        const to = e.to as VoiceCallData['callState'];
        if (to === 'active') this.patch({ callState: to, callStartTime: Date.now() });
        else if (to === 'idle' || to === 'ended') this.patch({ ...CALL_OVER, callState: to, quality: 'full' });
        else this.patch({ callState: to });
      },
      ringing: (e) => this.patch({ callId: text(e.callId), peerId: text(e.peerId) }),
      connected: () => this.patch({ callStartTime: Date.now() }),
      muteChange: (e) => this.patch({ isMuted: e.muted === true }),
      speakerChange: (e) => this.patch({ isSpeaker: e.speaker === true }),
      profileChange: (e) => {
        const name = e.name;
        this.patch({ quality: name === 'high' ? 'full' : name === 'low' || name === 'ultralow' ? 'low' : 'standard' });
      },
      incoming: (e) =>
        this.patch({
          callId: text(e.callId),
          peerId: text(e.peerId),
          peerName: text(e.callerName),
          isIncoming: true,
          callState: 'ringing',
        }),
      callEnded: () => this.patch({ callState: 'idle' }),
      error: (e) => console.error('[useVoiceCall] Engine error:', e),
    };
    for (const [event, handler] of Object.entries(handlers)) {
      engine.on(event, handler);
      this.engineHandlers.push([event, handler]);
    }
  }
}
