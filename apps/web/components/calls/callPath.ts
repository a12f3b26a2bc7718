// What carries a call: one path object per carrier behind one interface. The engine path speaks
// to the engine script's voice call; the direct path signals over the service's REST API and
// runs the media on a transport (the browser's peer connections, or the shell's native ones).

import type { ApiCallState, ApiUserHit } from '@/lib/api';
import { pick, type InPlaceText } from '@/lib/i18n';
import { useAppStore, type AppState } from '@/store/appStore';

/** The service operations the calls use. */
export interface CallApi {
  initiate(calleeId: string, callType?: string): Promise<{ call_id: string } | undefined>;
  answer(callId: string): Promise<unknown>;
  end(callId: string): Promise<unknown>;
  /** Ends the call while the page is going away: the request outlives the page. */
  endOnLeave(callId: string): void;
  sendOffer(callId: string, sdp: string): Promise<unknown>;
  sendAnswer(callId: string, sdp: string): Promise<unknown>;
  sendIceCandidate(callId: string, candidate?: string | null, sdpMid?: string | null, sdpMLineIndex?: number | null): Promise<unknown>;
  getState(callId: string): Promise<ApiCallState | undefined>;
  getPending(): Promise<{ calls: Array<{ id: string; caller_id: string; status: string }> } | undefined>;
  discoverUsers(q: string): Promise<{ users: ApiUserHit[] } | undefined>;
}

export interface CallPath {
  /** Whether calls can be carried from this window at all. */
  readonly canCall: boolean;
  /** Starts following the carrier's events; `stop` lets go of them and of any call. */
  start(): void;
  stop(): void;
  /** Places a call; rejects with a `CallError` that has been shown to the user already. */
  place(peerId: string, peerName: string | null): Promise<void>;
  /** Answers the ringing call. */
  accept(callId: string): Promise<void>;
  /** Ends or declines the call here, and at the service. */
  hangUp(): void;
  toggleMute(): void;
  toggleSpeaker(): void;
  getStats(): Promise<unknown>;
}

export function callStore(): AppState {
  return useAppStore.getState();
}

/** Shows a call notice in the user's language. */
export function notifyCall(notice: InPlaceText): void {
  const store = callStore();
  store.addToast(pick(notice, store.locale), 'error');
}
