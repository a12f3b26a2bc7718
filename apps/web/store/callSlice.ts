// The store's one voice call and the transitions that move it. The call controller, its paths
// and the real-time set-up change the call only through these; each transition checks the phase
// it starts from, so a late or repeated event cannot move a call that has gone on meanwhile.

export type CallPhase = 'idle' | 'ringing' | 'connecting' | 'active' | 'ended';
/** Measured by the connection (or named by the engine); null while nothing was measured. */
export type CallQuality = 'full' | 'standard' | 'low' | 'reconnecting';

/** The one voice call of the interface, as every component that shows calls reads it. */
export interface VoiceCallData {
  callState: CallPhase;
  isMuted: boolean;
  isSpeaker: boolean;
  quality: CallQuality | null;
  /** Milliseconds since the epoch, from when the call's first media arrived. */
  callStartTime: number | null;
  callId: string | null;
  peerId: string | null;
  peerName: string | null;
  /** Set once the call hook has looked for the voice engine, whether or not it found one. */
  engineReady: boolean;
  isIncoming: boolean;
  /** False when neither the voice engine nor peer connections can carry a call here. */
  canCall: boolean;
}

/** A call the service announced to this user. */
export interface IncomingCall {
  callId: string;
  callerId: string;
  callerName: string;
}

export type RemoteEnd = 'ended' | 'rejected';

/** What carries a call's media; told when the call ends anywhere but on its own path. */
export interface CallLine {
  endedElsewhere(kind: RemoteEnd): void;
}

export interface CallSliceData {
  call: VoiceCallData;
  /** An announced call that waits for the call in progress to end. */
  waitingCall: IncomingCall | null;
  /** Ids of calls that ended here; none of them rings again. */
  endedCallIds: string[];
}

export interface CallActions {
  /**
   * The call paths are known: calls can (or cannot) be carried from this window. `ringing` is
   * told when an announced call stops ringing before it was taken up.
   */
  openCallPaths: (canCall: boolean, ringing: CallLine | null) => void;
  /** The controller stopped: back to the state before it looked for a path. */
  closeCallPaths: () => void;
  /** idle -> ringing, placing a call to `peerId`. False when a call goes on already. */
  dialCall: (peerId: string, peerName: string | null, line: CallLine | null) => boolean;
  /**
   * An announced call: idle -> ringing. While another call goes on it waits and rings once that
   * one ends; a call that ended here never rings.
   */
  ringCall: (incoming: IncomingCall) => boolean;
  /**
   * ringing -> connecting, with the call's id (null keeps the one it has); the line carries its
   * media from now on.
   */
  connectCall: (callId: string | null, line: CallLine | null) => boolean;
  /** -> active. */
  activateCall: () => void;
  /** The first media arrived: the call's time counts from `at` (once). */
  startCallClock: (at: number) => void;
  /** What the engine tells of its call. */
  nameCall: (names: { callId?: string | null; peerId?: string | null; peerName?: string | null }) => void;
  setCallMuted: (muted: boolean) => void;
  setCallSpeaker: (speaker: boolean) => void;
  rateCall: (quality: CallQuality | null) => void;
  /**
   * -> idle. With `callId`, only that call ends (the one in progress or the one waiting); with
   * `elsewhere`, the end came from the service or the other side and the call's line is told.
   */
  endCall: (callId?: string | null, elsewhere?: RemoteEnd) => void;
}

export type CallSlice = CallSliceData & CallActions;

export function initialCallData(): VoiceCallData {
  return {
    callState: 'idle',
    isMuted: false,
    isSpeaker: false,
    quality: null,
    callStartTime: null,
    callId: null,
    peerId: null,
    peerName: null,
    engineReady: false,
    isIncoming: false,
    canCall: false,
  };
}

export function initialCallSlice(): CallSliceData {
  return { call: initialCallData(), waitingCall: null, endedCallIds: [] };
}

// The call fields that go back to their initial values when a call is over.
function over(call: VoiceCallData): VoiceCallData {
  const initial = initialCallData();
  return { ...initial, engineReady: call.engineReady, canCall: call.canCall };
}

const ENDED_KEPT = 50;

function remember(ids: string[], id: string | null | undefined): string[] {
  if (!id || ids.includes(id)) return ids;
  return [...ids, id].slice(-ENDED_KEPT);
}

type Set = (change: (s: CallSliceData) => Partial<CallSliceData>) => void;
type Get = () => CallSlice;

export function callSlice(set: Set, get: Get): CallActions {
  // The line of the call in progress; kept outside the state: it is not data to show.
  let line: CallLine | null = null;
  let ringingLine: CallLine | null = null;
  const patch = (change: Partial<VoiceCallData>) => set((s) => ({ call: { ...s.call, ...change } }));

  return {
    openCallPaths: (canCall, ringing) => {
      ringingLine = ringing;
      patch({ engineReady: true, canCall });
    },
    closeCallPaths: () => {
      line = null;
      ringingLine = null;
      set(() => initialCallSlice());
    },
    dialCall: (peerId, peerName, dialLine) => {
      if (get().call.callState !== 'idle') return false;
      line = dialLine;
      patch({ peerId, peerName, isIncoming: false, callState: 'ringing', callId: null });
      return true;
    },
    ringCall: (incoming) => {
      const s = get();
      if (s.endedCallIds.includes(incoming.callId) || s.call.callId === incoming.callId) return false;
      if (s.call.callState !== 'idle') {
        set(() => ({ waitingCall: incoming }));
        return false;
      }
      line = ringingLine;
      set((now) => ({
        call: {
          ...now.call,
          callId: incoming.callId,
          peerId: incoming.callerId,
          peerName: incoming.callerName || null,
          isIncoming: true,
          callState: 'ringing',
        },
      }));
      return true;
    },
    connectCall: (callId, connectLine) => {
      const c = get().call;
      if (c.callState !== 'ringing' || (callId !== null && c.callId !== null && c.callId !== callId)) return false;
      line = connectLine;
      patch({ callId: callId ?? c.callId, callState: 'connecting' });
      return true;
    },
    activateCall: () => {
      const phase = get().call.callState;
      if (phase === 'ringing' || phase === 'connecting') patch({ callState: 'active' });
    },
    startCallClock: (at) => {
      if (get().call.callState !== 'idle' && get().call.callStartTime === null) patch({ callStartTime: at });
    },
    nameCall: (names) => {
      const change: Partial<VoiceCallData> = {};
      if (names.callId !== undefined) change.callId = names.callId;
      if (names.peerId !== undefined) change.peerId = names.peerId;
      if (names.peerName !== undefined) change.peerName = names.peerName;
      patch(change);
    },
    setCallMuted: (isMuted) => patch({ isMuted }),
    setCallSpeaker: (isSpeaker) => patch({ isSpeaker }),
    rateCall: (quality) => patch({ quality }),
    endCall: (callId, elsewhere) => {
      const s = get();
      if (callId && s.waitingCall?.callId === callId) {
        set((now) => ({ waitingCall: null, endedCallIds: remember(now.endedCallIds, callId) }));
        return;
      }
      const current = s.call.callId;
      if (callId && current !== callId) {
        set((now) => ({ endedCallIds: remember(now.endedCallIds, callId) }));
        return;
      }
      const ending = line;
      line = null;
      set((now) => ({ call: over(now.call), endedCallIds: remember(remember(now.endedCallIds, current), callId) }));
      if (elsewhere && ending) ending.endedElsewhere(elsewhere);
      const waiting = get().waitingCall;
      if (waiting) {
        set(() => ({ waitingCall: null }));
        get().ringCall(waiting);
      }
    },
  };
}
