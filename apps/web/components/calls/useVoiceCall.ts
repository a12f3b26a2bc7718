'use client';

import { useEffect, useMemo } from 'react';
import { api } from '@/lib/api';
import { getShellCalls, type ShellCalls } from '@/lib/bridge';
import { useAppStore, type VoiceCallData } from '@/store/appStore';
import { VoiceCallController, type CallApi, type VoiceEngine } from './callController';
import { browserTransport, type CallTransport } from './callTransport';
import { nativeTransport } from './nativeTransport';

interface EngineGlobals {
  VurEngine?: { VoiceCall?: VoiceEngine };
  VurProtocolV2?: { isAsconReady?: () => unknown };
}

/**
 * The engine script's voice call, but only when it can place calls: it refuses every call
 * unless its cipher module (`VurProtocolV2`) is loaded and ready.
 */
export function findVoiceEngine(scope: unknown = typeof window === 'undefined' ? undefined : window): VoiceEngine | null {
  const globals = scope as EngineGlobals | undefined;
  const engine = globals?.VurEngine?.VoiceCall;
  if (!engine || typeof engine.startCall !== 'function' || typeof engine.on !== 'function') return null;
  const isReady = globals?.VurProtocolV2?.isAsconReady;
  try {
    return typeof isReady === 'function' && isReady.call(globals?.VurProtocolV2) === true ? engine : null;
  } catch {
    return null;
  }
}

const serviceCalls: CallApi = {
  initiate: (calleeId, callType) => api.calls.initiate(calleeId, callType),
  answer: (callId) => api.calls.answer(callId),
  end: (callId) => api.calls.end(callId),
  endOnLeave: (callId) => {
    api.calls.end(callId, { keepalive: true }).catch(() => {});
  },
  sendOffer: (callId, sdp) => api.calls.sendOffer(callId, sdp),
  sendAnswer: (callId, sdp) => api.calls.sendAnswer(callId, sdp),
  sendIceCandidate: (callId, candidate, sdpMid, sdpMLineIndex) => api.calls.sendIceCandidate(callId, candidate, sdpMid, sdpMLineIndex),
  getState: (callId) => api.calls.getState(callId),
  getPending: () => api.calls.getPending(),
  discoverUsers: (q) => api.discover.users(q),
};

/**
 * The carrier of direct calls: the shell's native peer connections when the page runs inside the
 * shell and its web view has no peer connections of its own, else the browser's (which reports
 * itself unavailable where there are none).
 */
export function chooseTransport(
  shell: ShellCalls | undefined = getShellCalls(),
  hasPeerConnections: boolean = typeof RTCPeerConnection === 'function',
): CallTransport {
  return !hasPeerConnections && shell ? nativeTransport(shell) : browserTransport();
}

/**
 * The page is going: "beforeunload" comes first on a reload, a navigation or a closed tab, while
 * the page can still send (a request begun in "pagehide" is not always carried); "pagehide"
 * also comes where the other does not (a page put into the back-forward cache).
 */
function onPageGone(leaving: () => void): () => void {
  if (typeof window === 'undefined') return () => {};
  window.addEventListener('beforeunload', leaving);
  window.addEventListener('pagehide', leaving);
  return () => {
    window.removeEventListener('beforeunload', leaving);
    window.removeEventListener('pagehide', leaving);
  };
}

let shared: VoiceCallController | null = null;

/** The interface's one call controller. */
export function voiceCall(): VoiceCallController {
  shared ??= new VoiceCallController({
    api: serviceCalls,
    transport: chooseTransport(),
    findEngine: () => findVoiceEngine(),
    onPageGone,
  });
  return shared;
}

export interface VoiceCall extends VoiceCallData {
  startCall: (peerId: string, peerName?: string | null) => Promise<void>;
  acceptCall: (callId: string) => Promise<void>;
  endCall: () => void;
  toggleMute: () => void;
  toggleSpeaker: () => void;
  getStats: () => Promise<unknown>;
}

/** The call state every component shares, and the call operations. */
export function useVoiceCall(): VoiceCall {
  const call = useAppStore((s) => s.call);
  useEffect(() => {
    const controller = voiceCall();
    controller.retain();
    return () => controller.release();
  }, []);
  const operations = useMemo(() => {
    const c = voiceCall();
    return {
      startCall: (peerId: string, peerName?: string | null) => c.startCall(peerId, peerName),
      acceptCall: (callId: string) => c.acceptCall(callId),
      endCall: () => c.endCall(),
      toggleMute: () => c.toggleMute(),
      toggleSpeaker: () => c.toggleSpeaker(),
      getStats: () => c.getStats(),
    };
  }, []);
  return { ...call, ...operations };
}

