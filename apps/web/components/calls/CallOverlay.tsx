'use client';

import { useEffect, useId, useSyncExternalStore } from 'react';
import { pick } from '@/lib/i18n';
import { useAppStore, type CallPhase } from '@/store/appStore';
import { CallScreen, type CallScreenStatus } from './CallScreen';
import { CALL_TEXTS } from './callTexts';
import { useVoiceCall } from './useVoiceCall';

// The shell and the conversation view both offer a call screen for the one call; a page's screen
// takes the place of the shell's while the page is shown, so the call never appears twice.
interface Host {
  id: string;
  /** 0 for the shell's screen, 1 for a page's. */
  rank: number;
}
const hosts: Host[] = [];
const listeners = new Set<() => void>();

function changed() {
  for (const listener of listeners) listener();
}

function subscribe(listener: () => void) {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

function topHost(): string | null {
  let top: Host | null = null;
  for (const host of hosts) if (!top || host.rank >= top.rank) top = host;
  return top?.id ?? null;
}

const SCREEN_STATUS: Partial<Record<CallPhase, CallScreenStatus>> = {
  ringing: 'ringing',
  connecting: 'connecting',
  active: 'connected',
};

/**
 * The call screen for the call in progress; `fallbackName` names a peer the call does not. A
 * page's screen (`page`) stands in for the shell's.
 */
export function CallOverlay({
  fallbackName,
  logPrefix = '[AppLayout]',
  page = false,
}: {
  fallbackName?: string;
  logPrefix?: string;
  page?: boolean;
}) {
  const id = useId();
  const locale = useAppStore((s) => s.locale);
  const call = useVoiceCall();
  useEffect(() => {
    const host = { id, rank: page ? 1 : 0 };
    hosts.push(host);
    changed();
    return () => {
      hosts.splice(hosts.indexOf(host), 1);
      changed();
    };
  }, [id, page]);
  const shown = useSyncExternalStore(subscribe, topHost, () => null) === id;

  const status = SCREEN_STATUS[call.callState];
  if (!shown || !status) return null;
  const callId = call.callId;
  return (
    <CallScreen
      peerName={call.peerName || fallbackName || pick(CALL_TEXTS.unknownPeer, locale)}
      status={status}
      quality={call.quality}
      isMuted={call.isMuted}
      isSpeaker={call.isSpeaker}
      startTime={call.callState === 'active' && call.callStartTime !== null ? call.callStartTime : undefined}
      isIncoming={call.isIncoming}
      onEndCall={call.endCall}
      onToggleMute={call.toggleMute}
      onAcceptCall={
        callId
          ? () => {
              call.acceptCall(callId).catch((err) => console.error(`${logPrefix} Failed to accept call:`, err));
            }
          : undefined
      }
    />
  );
}
