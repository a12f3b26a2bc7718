'use client';

import { useEffect, useState, type ReactNode } from 'react';
import { Avatar } from '@/components/Avatar';
import { DialogFrame } from '@/components/DialogFrame';
import { CallsIcon, LockIcon, MicIcon, MicOffIcon, SpeakerIcon } from '@/components/icons';
import { pick, shownName, t, textDirection } from '@/lib/i18n';
import { formatCallTime } from '@/lib/timeFormat';
import { cn } from '@/lib/classNames';
import { useAppStore } from '@/store/appStore';
import { CALL_TEXTS } from './callTexts';

export type CallScreenStatus = 'ringing' | 'connecting' | 'connected';
export type CallScreenQuality = 'full' | 'standard' | 'low' | 'reconnecting';

export interface CallScreenProps {
  peerName: string;
  peerAvatar?: string;
  status: CallScreenStatus;
  /** What the connection measures; none while nothing was measured. */
  quality: CallScreenQuality | null;
  onEndCall: () => void;
  onToggleMute: () => void;
  /** Only where the call's path can choose the output. */
  onToggleSpeaker?: () => void;
  onAcceptCall?: () => void;
  isMuted: boolean;
  isSpeaker: boolean;
  startTime?: number;
  isIncoming?: boolean;
}

const QUALITY_COLOUR: Record<CallScreenQuality, string> = {
  full: 'var(--color-quality-full)',
  standard: 'var(--color-quality-full)',
  low: 'var(--color-quality-low)',
  reconnecting: 'var(--color-quality-reconnecting)',
};

const QUALITY_TEXT = {
  full: CALL_TEXTS.qualityFull,
  standard: CALL_TEXTS.qualityStandard,
  low: CALL_TEXTS.qualityLow,
  reconnecting: CALL_TEXTS.qualityReconnecting,
} as const;

function Elapsed({ startTime }: { startTime: number }) {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(timer);
  }, []);
  return (
    <span data-testid="call-elapsed" className="ltr-always font-mono text-[15px] tabular-nums text-positive">
      {formatCallTime(startTime, now)}
    </span>
  );
}

function RoundButton({
  size,
  label,
  pressed,
  className,
  onClick,
  children,
}: {
  size: 56 | 64;
  label: string;
  pressed?: boolean;
  className: string;
  onClick: () => void;
  children: ReactNode;
}) {
  return (
    <button
      type="button"
      aria-label={label}
      aria-pressed={pressed}
      onClick={onClick}
      className={cn('flex items-center justify-center rounded-full transition-colors', className)}
      style={{ width: size, height: size }}
    >
      {children}
    </button>
  );
}

/** The full-window screen of a call: who, how it goes, and its controls. */
export function CallScreen({
  peerName,
  peerAvatar,
  status,
  quality,
  onEndCall,
  onToggleMute,
  onToggleSpeaker,
  onAcceptCall,
  isMuted,
  isSpeaker,
  startTime,
  isIncoming = false,
}: CallScreenProps) {
  const locale = useAppStore((s) => s.locale);
  const heading = t(isIncoming ? 'calls.incoming' : 'calls.outgoing', locale);
  const ringing = status === 'ringing';
  const pillColour = quality ? QUALITY_COLOUR[quality] : QUALITY_COLOUR.full;

  let statusLine: ReactNode;
  if (status === 'connected' && startTime !== undefined) statusLine = <Elapsed startTime={startTime} />;
  else if (ringing && isIncoming) statusLine = t('calls.incoming', locale);
  else statusLine = t('calls.outgoing', locale);

  return (
    // The screen is up only while a call is on, and only hanging up ends it: locked, it takes
    // Escape from the frames underneath without closing.
    <DialogFrame
      label={`${heading} - ${shownName(peerName)}`}
      placement="full"
      locked
      onClose={() => {}}
      panelData={{ 'data-call-status': status }}
      className="flex flex-col items-center justify-between bg-midnight/95 px-6 py-10 text-text-primary backdrop-blur-2xl"
    >
      <div className="flex flex-col items-center gap-2">
        <span
          className="rounded-[var(--radius-pill)] border px-3 py-1 text-[12px] font-medium"
          style={{ color: pillColour, borderColor: pillColour }}
        >
          {t('calls.voicePreserved', locale)}
        </span>
        <span className="flex items-center gap-1.5 text-[12px] text-text-secondary">
          <LockIcon size={12} />
          {t('calls.encrypted', locale)}
        </span>
      </div>

      <div className="flex flex-col items-center gap-4">
        <span className="relative flex items-center justify-center" style={{ width: 112, height: 112 }}>
          <span
            aria-hidden="true"
            className={cn('absolute inset-0 rounded-full bg-copper/25', ringing && 'animate-ping')}
          />
          <Avatar src={peerAvatar} name={peerName} size="xl" className="relative" style={{ width: 112, height: 112 }} />
        </span>
        <span dir={textDirection(peerName)} className="max-w-[80vw] truncate text-[24px] font-semibold">
          {shownName(peerName)}
        </span>
        <span data-testid="call-status" className="text-[14px] text-text-secondary">
          {statusLine}
        </span>
        {status === 'connected' && quality && (
          <span data-testid="call-quality" className="flex items-center gap-1.5 rounded-[var(--radius-pill)] bg-surface-1 px-3 py-1 text-[12px] text-text-secondary">
            <span
              aria-hidden="true"
              className={cn('h-2 w-2 rounded-full', quality === 'reconnecting' && 'animate-pulse')}
              style={{ background: QUALITY_COLOUR[quality] }}
            />
            {pick(QUALITY_TEXT[quality], locale)}
          </span>
        )}
      </div>

      <div className="flex items-center gap-5">
        {isIncoming && ringing && onAcceptCall && (
          <RoundButton size={64} label={t('calls.accept', locale)} className="bg-positive text-white hover:opacity-90" onClick={onAcceptCall}>
            <CallsIcon size={26} />
          </RoundButton>
        )}
        {/* Before the call is taken up there is nothing to mute. */}
        {!ringing && (
          <RoundButton
            size={56}
            label={t(isMuted ? 'calls.unmute' : 'calls.mute', locale)}
            pressed={isMuted}
            className={isMuted ? 'bg-text-primary text-midnight' : 'bg-surface-2 text-text-primary hover:bg-surface-3'}
            onClick={onToggleMute}
          >
            {isMuted ? <MicOffIcon size={22} /> : <MicIcon size={22} />}
          </RoundButton>
        )}
        <RoundButton size={64} label={t('calls.endCall', locale)} className="bg-destructive text-white hover:opacity-90" onClick={onEndCall}>
          <CallsIcon size={26} style={{ transform: 'rotate(135deg)' }} />
        </RoundButton>
        {!ringing && onToggleSpeaker && (
          <RoundButton
            size={56}
            label={t('calls.speaker', locale)}
            pressed={isSpeaker}
            className={isSpeaker ? 'bg-text-primary text-midnight' : 'bg-surface-2 text-text-primary hover:bg-surface-3'}
            onClick={onToggleSpeaker}
          >
            <SpeakerIcon size={22} />
          </RoundButton>
        )}
      </div>
    </DialogFrame>
  );
}
