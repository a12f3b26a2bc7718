// Calls carried by a peer connection of this window (or of the shell) whose offer, answer and
// ICE candidates travel through the service's REST API. Each call is one `CallSession`, from
// placing or answering to its end; the store's call follows it through its transitions.

import type { ApiCallState, ApiIceCandidate } from '@/lib/api';
import type { CallLine } from '@/store/appStore';
import { LinkWatch, measuredQuality, type LinkVerdict, type ReceiveSample } from './callHealth';
import { callStore, notifyCall, type CallApi, type CallPath } from './callPath';
import { CALL_TEXTS, CallError } from './callTexts';
import { MicrophoneFailure, type CallConnection, type CallLinkEvents, type CallTransport, type IceCandidateRecord } from './callTransport';

export const RING_TIMEOUT_MS = 60_000;
/** From the answer to the first media (or a connected link); past it the call is given up. */
export const CONNECT_TIMEOUT_MS = 30_000;
export const CALLER_STATE_POLL_MS = 1500;
export const ICE_POLL_MS = 1000;
export const OFFER_POLL_MS = 1000;
export const STATS_POLL_MS = 1000;

type Timer = ReturnType<typeof setTimeout>;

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

/** Whether an SDP offers audio: an audio section that is not refused (port 0). */
export function offersAudio(sdp: string): boolean {
  return /^m=audio [1-9]\d*[ /]/m.test(sdp);
}

/** One direct-path call, from placing or answering to its end; stale once stopped. */
class CallSession implements CallLine {
  stopped = false;
  callId: string | null = null;
  connection: CallConnection | null = null;
  /** The caller's: the service said the call was answered. */
  answered = false;
  /** The link reached "connected" once. */
  linked = false;
  readonly watch = new LinkWatch();
  lastSample: ReceiveSample | null = null;
  statsFailed = false;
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

  constructor(
    readonly incoming: boolean,
    private readonly onEndedElsewhere: (session: CallSession) => void,
  ) {}

  // Declined, rejected or ended, the caller is told the same: it never carried a word.
  endedElsewhere(): void {
    this.onEndedElsewhere(this);
  }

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

  /** Stops every poll and releases the connection with its microphone; safe to repeat. */
  close(): void {
    this.stopped = true;
    for (const name of [...this.timers.keys()]) this.cancel(name);
    this.connection?.close();
    this.connection = null;
    this.applied.clear();
    this.held.clear();
    this.adding.clear();
    this.refused.clear();
  }
}

export class DirectPath implements CallPath {
  private session: CallSession | null = null;

  constructor(
    private readonly api: CallApi,
    private readonly transport: CallTransport,
  ) {}

  get canCall(): boolean {
    return this.transport.available;
  }

  start(): void {}

  stop(): void {
    if (this.session) this.hangUp();
  }

  private newSession(incoming: boolean): CallSession {
    return new CallSession(incoming, (session) => this.endedElsewhere(session));
  }

  private live(session: CallSession): boolean {
    return this.session === session && !session.stopped;
  }

  // ---- placing a call --------------------------------------------------------------------

  async place(peerId: string, peerName: string | null): Promise<void> {
    const session = this.newSession(false);
    if (!callStore().dialCall(peerId, peerName, session)) throw new Error('A call is already in progress');
    this.session = session;
    let callId: string;
    try {
      const placed = await this.api.initiate(peerId, 'audio');
      if (!placed || typeof placed.call_id !== 'string' || placed.call_id === '') throw new Error('The service gave no call id');
      callId = placed.call_id;
    } catch (err) {
      const ours = this.live(session);
      if (ours) this.discard(session);
      const refused = CallError.refused(err);
      if (ours) notifyCall(refused.notice);
      throw refused;
    }
    if (session.stopped) {
      // Ended while the service was placing it.
      callStore().endCall(callId);
      this.api.end(callId).catch(() => {});
      return;
    }
    session.callId = callId;
    callStore().connectCall(callId, session);
    session.after('ring', RING_TIMEOUT_MS, () => {
      if (!session.answered) this.fail(session, CallError.ended(CALL_TEXTS.noAnswer));
    });

    try {
      const connection = await this.connect(session, false);
      if (!connection) return;
      const offer = await connection.createOffer();
      if (!this.live(session)) return;
      await this.api.sendOffer(callId, offer);
      if (!this.live(session)) return;
      this.startIceExchange(session);
      this.watchLink(session);
      session.every('state', CALLER_STATE_POLL_MS, () => this.pollCallerState(session));
    } catch (err) {
      if (!this.live(session)) return;
      this.fail(session, err);
      throw err;
    }
  }

  // The answer and the service's status reach the caller by this poll. It lasts until the call
  // is answered with the answer applied; the ICE poll watches the status from then on.
  private async pollCallerState(session: CallSession): Promise<void> {
    let state: ApiCallState | undefined;
    try {
      state = await this.api.getState(session.callId as string);
    } catch (err) {
      if (this.live(session)) this.fail(session, err);
      return;
    }
    await this.absorb(session, state);
    if (this.live(session) && session.answered && session.connection?.hasRemoteDescription) session.cancel('state');
  }

  // ---- answering a call ------------------------------------------------------------------

  async accept(callId: string): Promise<void> {
    const c = callStore().call;
    if (this.session || !(c.callState === 'ringing' && c.isIncoming && c.callId === callId)) {
      throw new Error('That call is not ringing here');
    }
    if (!this.transport.available) {
      // Nothing here can carry it: the caller hears it end rather than ring on.
      callStore().endCall(callId);
      this.api.end(callId).catch(() => {});
      const err = CallError.unavailable();
      notifyCall(err.notice);
      throw err;
    }

    const session = this.newSession(true);
    session.callId = callId;
    this.session = session;
    try {
      await this.api.answer(callId);
    } catch (err) {
      if (this.session === session) this.session = null;
      throw err;
    }
    if (!this.live(session)) return;
    callStore().connectCall(callId, session);
    this.expectMedia(session);

    try {
      const connection = await this.connect(session, true);
      if (!connection) return;
      this.startIceExchange(session);
      this.watchLink(session);
    } catch (err) {
      if (!this.live(session)) return;
      this.fail(session, err);
      throw err;
    }

    let first: ApiCallState | undefined;
    try {
      first = await this.api.getState(callId);
    } catch (err) {
      if (this.live(session)) console.error('[useVoiceCall] Failed waiting for SDP offer:', err);
    }
    await this.absorb(session, first);
    if (!this.live(session) || session.connection?.hasRemoteDescription || session.settingRemote) return;
    session.every('offer', OFFER_POLL_MS, async () => {
      try {
        await this.absorb(session, await this.api.getState(callId));
      } catch (err) {
        if (!this.live(session)) return;
        session.cancel('offer');
        console.error('[useVoiceCall] Failed waiting for SDP offer:', err);
        return;
      }
      if (session.connection?.hasRemoteDescription || session.settingRemote) session.cancel('offer');
    });
  }

  // ---- both directions -------------------------------------------------------------------

  /** The microphone and the connection; null when the call ended meanwhile. */
  private async connect(session: CallSession, answering: boolean): Promise<CallConnection | null> {
    let connection: CallConnection;
    try {
      connection = await this.transport.connect(this.linkEvents(session));
    } catch (err) {
      if (!(err instanceof MicrophoneFailure)) throw err;
      console.error('[useVoiceCall] Microphone access denied:', err.reason);
      throw CallError.microphone(answering, err.missing);
    }
    if (!this.live(session)) {
      connection.close();
      return null;
    }
    session.connection = connection;
    return connection;
  }

  private linkEvents(session: CallSession): CallLinkEvents {
    return {
      onLocalCandidate: (candidate) => {
        if (!this.live(session) || !session.callId) return;
        this.api
          .sendIceCandidate(session.callId, candidate.candidate, candidate.sdpMid, candidate.sdpMLineIndex)
          .catch((err: unknown) => console.error('[useVoiceCall] Failed to send ICE candidate:', err));
      },
      onState: (state) => {
        if (!this.live(session)) return;
        const verdict = session.watch.stateChanged(state, Date.now());
        const store = callStore();
        if (state === 'connected' || state === 'completed') {
          session.linked = true;
          if (session.incoming) store.activateCall();
          if (session.statsFailed) store.startCallClock(Date.now());
          if (store.call.quality === 'reconnecting') store.rateCall(null);
        } else if (state === 'disconnected' && store.call.callState === 'active') {
          store.rateCall('reconnecting');
        }
        this.judge(session, verdict);
      },
      onEnding: () => {
        if (!this.live(session)) return;
        const callId = session.callId;
        const ended = callId ? this.api.end(callId).catch(() => {}) : Promise.resolve();
        // Closed once the service knows: closing is what lets the shell go on.
        void ended.then(() => this.discard(session));
      },
    };
  }

  // The connection's statistics, every second: the first media starts the call's clock, the
  // loss and jitter give the quality label, and a link that stays down ends the call.
  private watchLink(session: CallSession): void {
    session.every('stats', STATS_POLL_MS, async () => {
      const connection = session.connection;
      if (!connection) return;
      try {
        const stats = await connection.getStats();
        if (!this.live(session)) return;
        const now = Date.now();
        const store = callStore();
        if (session.watch.packetsReceived(stats.packetsReceived, now)) {
          store.startCallClock(now);
          session.cancel('connect');
        }
        const sample: ReceiveSample = { packetsReceived: stats.packetsReceived, packetsLost: stats.packetsLost, jitter: stats.jitter };
        if (store.call.callState === 'active' && !session.watch.disconnected) store.rateCall(measuredQuality(session.lastSample, sample));
        session.lastSample = sample;
      } catch {
        // A connection that cannot count gives no label; its clock runs from the link instead.
        if (!this.live(session)) return;
        session.statsFailed = true;
        if (session.linked) callStore().startCallClock(Date.now());
      }
      this.judge(session, session.watch.verdict(Date.now()));
    });
  }

  /** From the answer on, the call must carry media (or at least link up) within the bound. */
  private expectMedia(session: CallSession): void {
    session.after('connect', CONNECT_TIMEOUT_MS, () => {
      if (!this.live(session) || session.watch.hadMedia || (session.statsFailed && session.linked)) return;
      this.fail(session, CallError.ended(CALL_TEXTS.notConnected));
    });
  }

  private judge(session: CallSession, verdict: LinkVerdict): void {
    if (verdict === 'keep' || !this.live(session)) return;
    const lost = session.watch.hadMedia || session.linked;
    this.fail(session, CallError.ended(lost ? CALL_TEXTS.connectionLost : CALL_TEXTS.notConnected));
  }

  // Candidates of the other side, and the status while the call lasts.
  private startIceExchange(session: CallSession): void {
    session.every('ice', ICE_POLL_MS, async () => {
      let state: ApiCallState | undefined;
      try {
        state = await this.api.getState(session.callId as string);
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
      callStore().endCall(session.callId, state.status);
      return;
    }
    const connection = session.connection;
    if (!connection) return;
    const remote = session.incoming ? state.sdp_offer : state.sdp_answer;
    if (typeof remote === 'string' && remote !== '' && !connection.hasRemoteDescription && !session.settingRemote) {
      if (session.incoming && !offersAudio(remote)) {
        console.error('[useVoiceCall] The offer carries no audio');
        this.fail(session, CallError.ended(CALL_TEXTS.noAudio));
        return;
      }
      session.settingRemote = true;
      try {
        if (session.incoming) {
          const answer = await connection.acceptOffer(remote);
          if (!this.live(session)) return;
          await this.api.sendAnswer(session.callId as string, answer);
        } else {
          await connection.acceptAnswer(remote);
        }
      } catch (err) {
        if (!this.live(session)) return;
        console.error('[useVoiceCall] Failed to set up the connection:', err);
        this.fail(session, CallError.ended(session.incoming ? CALL_TEXTS.notAnswered : CALL_TEXTS.notConnected));
        return;
      } finally {
        session.settingRemote = false;
      }
      if (!this.live(session)) return;
      for (const [key, held] of [...session.held]) this.addCandidate(session, key, held);
    }
    if (!session.incoming && state.status === 'active' && !session.answered) {
      session.answered = true;
      session.cancel('ring');
      callStore().activateCall();
      this.expectMedia(session);
    }
    for (const raw of state.ice_candidates ?? []) {
      const candidate = candidateOf(raw);
      if (!candidate) continue;
      const key = candidateKey(candidate);
      if (session.applied.has(key) || session.adding.has(key) || session.refused.has(key)) continue;
      if (!connection.hasRemoteDescription || session.settingRemote) session.held.set(key, candidate);
      else this.addCandidate(session, key, candidate);
    }
  }

  // A candidate counts as applied only once the connection took it.
  private addCandidate(session: CallSession, key: string, candidate: IceCandidateRecord): void {
    const connection = session.connection;
    if (!connection || session.applied.has(key) || session.adding.has(key)) return;
    session.held.delete(key);
    session.adding.add(key);
    connection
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

  // ---- ending ----------------------------------------------------------------------------

  /** The call ended here: at the service too (best effort), with its reason shown when it has one. */
  private fail(session: CallSession, err: unknown): void {
    const callId = session.callId;
    if (callId) this.api.end(callId).catch(() => {});
    this.discard(session);
    if (err instanceof CallError) notifyCall(err.notice);
  }

  private discard(session: CallSession): void {
    session.close();
    if (this.session !== session) return;
    this.session = null;
    callStore().endCall(session.callId);
  }

  /** The other side or the service ended the call; the store is idle already. */
  private endedElsewhere(session: CallSession): void {
    session.close();
    if (this.session === session) this.session = null;
    void this.tellWhyItEnded(session);
  }

  // The caller hears why a call that never carried a word ended: declined, or answered and
  // then given up there (it could not be answered). A hang-up says nothing.
  private async tellWhyItEnded(session: CallSession): Promise<void> {
    if (session.incoming || session.watch.hadMedia || !session.callId) return;
    let answered = session.answered;
    if (!answered) {
      // The answer and the end may both have come between two readings of the call.
      try {
        const state = await this.api.getState(session.callId);
        answered = typeof state?.answered_at === 'string' && state.answered_at !== '';
      } catch {
        // As far as this side knows, nobody answered.
      }
    }
    notifyCall(answered ? CALL_TEXTS.notAnswered : CALL_TEXTS.declined);
  }

  hangUp(): void {
    const session = this.session;
    const callId = session?.callId ?? callStore().call.callId;
    if (callId) this.api.end(callId).catch(() => {});
    if (session) {
      session.close();
      this.session = null;
    }
    callStore().endCall();
  }

  // ---- controls --------------------------------------------------------------------------

  toggleMute(): void {
    const connection = this.session?.connection;
    if (!connection) return;
    const muted = !callStore().call.isMuted;
    connection.setMuted(muted);
    callStore().setCallMuted(muted);
  }

  // Nothing on this path chooses the output: the remote voice plays where the system plays sound.
  toggleSpeaker(): void {}

  /** The connection's audio counts, or null without one. */
  async getStats(): Promise<unknown> {
    const connection = this.session?.connection;
    if (!connection) return null;
    try {
      return await connection.getStats();
    } catch {
      return null;
    }
  }
}
