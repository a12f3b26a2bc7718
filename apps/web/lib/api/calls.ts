// Calls: placing, answering and ending them, their signalling, and the history.

import { apiRequest } from './policy';
import { json, type Json, seg, V1, withQuery } from './request';
import type { ApiCallRecord, ApiCallState } from './types';

export const calls = {
  history(cursor?: string): Promise<{ items: ApiCallRecord[] } | undefined> {
    return apiRequest(withQuery(`${V1}/calls/history`, { cursor }));
  },
  initiate(calleeId: string, callType = 'audio'): Promise<{ call_id: string } | undefined> {
    return apiRequest(`${V1}/calls/initiate`, json('POST', { callee_id: calleeId, call_type: callType }));
  },
  answer(callId: string): Promise<unknown> {
    return apiRequest(`${V1}/calls/${seg(callId)}/answer`, json('POST'));
  },
  reject(callId: string): Promise<unknown> {
    return apiRequest(`${V1}/calls/${seg(callId)}/reject`, json('POST'));
  },
  /** With `keepalive` the request outlives the page that sends it (an unload). */
  end(callId: string, { keepalive = false }: { keepalive?: boolean } = {}): Promise<unknown> {
    return apiRequest(`${V1}/calls/${seg(callId)}/end`, keepalive ? { ...json('POST'), keepalive } : json('POST'));
  },
  sendOffer(callId: string, sdp: string): Promise<unknown> {
    return apiRequest(`${V1}/calls/${seg(callId)}/offer`, json('POST', { sdp }));
  },
  sendAnswer(callId: string, sdp: string): Promise<unknown> {
    return apiRequest(`${V1}/calls/${seg(callId)}/answer-sdp`, json('POST', { sdp }));
  },
  sendIceCandidate(
    callId: string,
    candidate?: string | null,
    sdpMid?: string | null,
    sdpMLineIndex?: number | null,
  ): Promise<unknown> {
    const body: Json = {};
    if (candidate != null) body.candidate = candidate;
    if (sdpMid != null) body.sdp_mid = sdpMid;
    if (sdpMLineIndex != null) body.sdp_m_line_index = sdpMLineIndex;
    return apiRequest(`${V1}/calls/${seg(callId)}/ice-candidate`, json('POST', body));
  },
  getState(callId: string): Promise<ApiCallState | undefined> {
    return apiRequest(`${V1}/calls/${seg(callId)}`);
  },
  getPending(): Promise<{ calls: Array<{ id: string; caller_id: string; status: string }> } | undefined> {
    return apiRequest(`${V1}/calls/pending`);
  },
};
