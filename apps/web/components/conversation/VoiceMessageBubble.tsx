'use client';

import { useEffect, useMemo, useRef, useState, useSyncExternalStore } from 'react';
import { ChevronDownIcon, CopySymbol, MicIcon, PauseIcon, PlayIcon, ReplySymbol, SaveSymbol, SummarySymbol, TranslateSymbol } from '@/components/icons';
import { API_BASE } from '@/lib/config';
import { t, textDirection } from '@/lib/i18n';
import { formatDuration } from '@/lib/timeFormat';
import { cn } from '@/lib/classNames';
import type { ChatMessage } from '@/store/appStore';
import { copyText } from './bubbleActions';
import { useOutsidePress } from '@/components/useOutsidePress';
import { WaveformCanvas } from './WaveformCanvas';
import {
  DIALECT_ORDER,
  PLAYBACK_SPEEDS,
  dialectLabel,
  dialectPercentShown,
  dialectShown,
  highlightedSentence,
  sentences,
  summaryOf,
  voiceFileName,
  type VoiceDetails,
} from './voiceModel';
import { NotePlayer, blobAudio, browserPlaybackPlatform, fetchedAudio, ownRecording, type AudioBytes } from './voicePlayback';

/**
 * Only web addresses are fetched or opened: a note's content comes from other people. A path
 * without an origin is the service's (the page's own origin is the application's in the shell).
 */
function webAddress(content: string): string | null {
  if (content === '') return null;
  try {
    const url = new URL(content, `${API_BASE}/`);
    return url.protocol === 'http:' || url.protocol === 'https:' ? url.href : null;
  } catch {
    return null;
  }
}

/** The note's audio: the sender's own recording in memory, else the address it came with. */
function audioOf(message: ChatMessage): AudioBytes {
  const own = ownRecording(message.localId ?? message.id);
  if (own) return blobAudio(own);
  const address = webAddress(message.content);
  return address ? fetchedAudio(address) : null;
}

async function saveVoiceNote(message: ChatMessage): Promise<void> {
  const address = webAddress(message.content);
  if (!address) return;
  try {
    const response = await fetch(address);
    if (!response.ok) throw new Error(`HTTP ${response.status}`);
    const blob = await response.blob();
    const url = URL.createObjectURL(blob);
    const link = document.createElement('a');
    link.href = url;
    link.download = voiceFileName(message.id, blob.type);
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(url), 1000);
  } catch {
    window.open(address, '_blank', 'noopener,noreferrer');
  }
}

export function VoiceMessageBubble({
  message,
  locale,
  onReply,
}: {
  message: ChatMessage;
  locale: string;
  onReply: () => void;
}) {
  const ar = locale === 'ar';
  const voice = message.voice as VoiceDetails | undefined;
  const complete = !!voice;
  const duration = voice?.duration ?? 0;
  const transcript = typeof voice?.transcript === 'string' && voice.transcript !== '' ? voice.transcript : undefined;
  const confidence = voice?.dialectConfidence;
  const dialect = voice?.dialect;
  const label = dialectLabel(dialect, locale);

  const [speed, setSpeed] = useState(1);
  // One player per note and audio (named by the own id and the content); it stops with the bubble.
  const ownId = message.localId ?? message.id;
  const playerObject = useMemo(() => {
    const made = new NotePlayer(audioOf(message), duration, browserPlaybackPlatform());
    made.setSpeed(speed);
    return made;
  }, [ownId, message.content, duration]);
  useEffect(() => () => playerObject.dispose(), [playerObject]);
  const player = useSyncExternalStore(
    (listener) => playerObject.subscribe(listener),
    () => playerObject.getState(),
    () => playerObject.getState(),
  );
  const [speedsOpen, setSpeedsOpen] = useState(false);
  const [transcriptOpen, setTranscriptOpen] = useState(false);
  const [seeMore, setSeeMore] = useState(false);
  const [translateOn, setTranslateOn] = useState(false);
  const [summaryOn, setSummaryOn] = useState(false);
  const [dialectOpen, setDialectOpen] = useState(false);
  const speedsRef = useRef<HTMLDivElement>(null);
  const dialectRef = useRef<HTMLDivElement>(null);
  useOutsidePress(speedsRef, speedsOpen, () => setSpeedsOpen(false));
  useOutsidePress(dialectRef, dialectOpen, () => setDialectOpen(false));

  const parts = transcript ? sentences(transcript) : [];
  const highlighted = player.playing && parts.length > 0 ? highlightedSentence(player.progress, parts.length) : -1;
  const showDialect = !!dialect && dialectShown(confidence);
  const transcriptDir = transcript ? textDirection(transcript) : undefined;

  const actionButton =
    // A disabled action keeps a readable label; only its symbol fades.
    'flex items-center gap-1 rounded-[var(--radius-sm)] px-2 py-1 text-[12px] text-text-secondary hover:bg-white/10 disabled:cursor-not-allowed disabled:text-text-tertiary disabled:hover:bg-transparent [&:disabled_svg]:opacity-40';

  return (
    <div className="flex min-w-[220px] flex-col gap-1.5" data-testid="voice-bubble" data-complete={complete}>
      <div className="relative flex items-center gap-1.5 text-[12px] text-text-secondary">
        <MicIcon size={13} />
        <span className="ltr-always" data-testid="voice-duration">
          {formatDuration(duration)}
        </span>
        {showDialect && (
          <>
            <span>·</span>
            <button
              type="button"
              title={ar ? 'اضغط مطولاً لتصحيح اللهجة' : 'Long press to correct dialect'}
              onContextMenu={(e) => {
                e.preventDefault();
                e.stopPropagation();
                setDialectOpen(true);
              }}
              className="rounded-[var(--radius-sm)] px-1 hover:bg-white/10"
            >
              {label}
              {dialectPercentShown(confidence) && <span className="ms-1 ltr-always">{Math.round(confidence as number)}%</span>}
            </button>
          </>
        )}
        {dialectOpen && (
          <div
            ref={dialectRef}
            className="absolute top-6 z-[var(--z-dropdown)] rounded-[var(--radius-md)] border border-surface-2 bg-surface-1 p-2 shadow-[var(--elevation-md)]"
          >
            <p className="mb-1 text-[11px] text-text-tertiary">{ar ? 'تصحيح اللهجة:' : 'Correct dialect:'}</p>
            <div className="flex flex-wrap gap-1">
              {DIALECT_ORDER.map((d) => (
                <button
                  key={d}
                  type="button"
                  aria-pressed={d === dialect}
                  onClick={() => setDialectOpen(false)}
                  className={cn(
                    'rounded-[var(--radius-pill)] border px-2 py-0.5 text-[11px]',
                    d === dialect ? 'border-copper text-copper' : 'border-surface-3 text-text-secondary',
                  )}
                >
                  {dialectLabel(d, locale)}
                </button>
              ))}
            </div>
          </div>
        )}
      </div>

      <WaveformCanvas
        levels={voice?.waveform}
        progress={player.progress}
        onSeek={(fraction) => playerObject.seek(fraction)}
      />

      <div className="relative flex items-center gap-2">
        <button
          type="button"
          aria-label={player.playing ? 'Pause' : 'Play'}
          onClick={(e) => {
            e.stopPropagation();
            if (player.playing) playerObject.pause();
            else playerObject.play();
          }}
          className="flex h-8 w-8 items-center justify-center rounded-full bg-copper text-midnight"
        >
          {player.playing ? <PauseIcon size={14} /> : <PlayIcon size={14} />}
        </button>
        <span className="ltr-always text-[11px] tabular-nums text-text-secondary" dir="ltr" data-testid="voice-position">
          {formatDuration(player.positionMs / 1000)} / {formatDuration(duration)}
        </span>
        <div ref={speedsRef} className="relative ms-auto">
          <button
            type="button"
            aria-label="Playback speed"
            aria-expanded={speedsOpen}
            onClick={(e) => {
              e.stopPropagation();
              setSpeedsOpen((o) => !o);
            }}
            className="rounded-[var(--radius-sm)] px-1.5 py-0.5 text-[11px] font-semibold text-text-secondary hover:bg-white/10"
          >
            {speed}x
          </button>
          {speedsOpen && (
            <ul
              role="listbox"
              aria-label="Playback speed"
              className="absolute bottom-7 end-0 z-[var(--z-dropdown)] rounded-[var(--radius-md)] border border-surface-2 bg-surface-1 py-1 shadow-[var(--elevation-md)]"
            >
              {PLAYBACK_SPEEDS.map((s) => (
                <li key={s}>
                  <button
                    type="button"
                    role="option"
                    aria-selected={s === speed}
                    onClick={(e) => {
                      e.stopPropagation();
                      setSpeed(s);
                      playerObject.setSpeed(s);
                      setSpeedsOpen(false);
                    }}
                    className={cn('block w-full px-3 py-0.5 text-start text-[12px]', s === speed ? 'text-copper' : 'text-text-secondary')}
                  >
                    {s}x
                  </button>
                </li>
              ))}
            </ul>
          )}
        </div>
      </div>

      {complete && transcript && (
        <div className="rounded-[var(--radius-md)] bg-transcript-bg/60 px-2 py-1">
          <button
            type="button"
            aria-expanded={transcriptOpen}
            onClick={(e) => {
              e.stopPropagation();
              setTranscriptOpen((o) => !o);
            }}
            className="flex items-center gap-1 text-[12px] font-medium text-text-secondary"
          >
            {ar ? 'النص' : 'Transcript'}
            <ChevronDownIcon size={12} className={cn('transition-transform', transcriptOpen && 'rotate-180')} />
          </button>
          {transcriptOpen && (
            <div className="mt-1 text-[13px]">
              <p dir={transcriptDir} className={cn(!seeMore && 'line-clamp-3')} data-testid="transcript">
                {parts.map((s, i) => (
                  <span key={i} className={cn(i === highlighted && 'rounded bg-transcript-highlight')}>
                    {s}
                    {i < parts.length - 1 ? '. ' : ''}
                  </span>
                ))}
              </p>
              {parts.length > 2 && !seeMore && (
                <button type="button" onClick={() => setSeeMore(true)} className="mt-0.5 text-[12px] text-copper">
                  {t('voice.seeMore', locale)}
                </button>
              )}
              {showDialect && (
                <p className="mt-1 text-[11px] text-text-tertiary">
                  {label} · {Math.round(confidence as number)}% {ar ? 'ثقة' : 'confidence'}
                </p>
              )}
            </div>
          )}
        </div>
      )}

      {translateOn && typeof voice?.translation === 'string' && voice.translation !== '' && (
        <div className="rounded-[var(--radius-md)] bg-black/15 px-2 py-1" data-testid="voice-translation">
          <p className="text-[11px] text-text-tertiary">{(voice.translationLang ?? 'en') === 'en' ? 'English' : 'العربية'}</p>
          <p className="text-[13px]" dir={textDirection(voice.translation)}>
            {voice.translation}
          </p>
        </div>
      )}

      {summaryOn && transcript && (
        <div className="rounded-[var(--radius-md)] bg-black/15 px-2 py-1" data-testid="voice-summary">
          <p className="text-[11px] text-text-tertiary">{ar ? 'ملخص' : 'Summary'}</p>
          <p className="text-[13px]" dir={transcriptDir}>
            {summaryOf(transcript)}
          </p>
        </div>
      )}

      {complete && (
        <div className="flex flex-wrap items-center gap-0.5" onClick={(e) => e.stopPropagation()}>
          <button
            type="button"
            className={actionButton}
            disabled={!transcript}
            title={t('voice.summarise', locale)}
            onClick={() => {
              setSummaryOn((o) => !o);
              if (!transcriptOpen) setTranscriptOpen(true);
            }}
          >
            <SummarySymbol size={13} />
            <span className="hidden sm:inline">{t('voice.summarise', locale)}</span>
          </button>
          <button
            type="button"
            className={actionButton}
            title={t('voice.translate', locale)}
            onClick={() => {
              setTranslateOn((o) => !o);
              if (!transcriptOpen) setTranscriptOpen(true);
            }}
          >
            <TranslateSymbol size={13} />
            <span className="hidden sm:inline">{t('voice.translate', locale)}</span>
          </button>
          <button type="button" className={actionButton} title={t('voice.reply', locale)} onClick={onReply}>
            <ReplySymbol size={13} />
            <span className="hidden sm:inline">{t('voice.reply', locale)}</span>
          </button>
          <button
            type="button"
            className={actionButton}
            title={t('voice.copy', locale)}
            onClick={() => {
              if (transcript) void copyText(transcript);
            }}
          >
            <CopySymbol size={13} />
            <span className="hidden sm:inline">{t('voice.copy', locale)}</span>
          </button>
          <button type="button" className={actionButton} title={t('voice.save', locale)} onClick={() => void saveVoiceNote(message)}>
            <SaveSymbol size={13} />
            <span className="hidden sm:inline">{t('voice.save', locale)}</span>
          </button>
        </div>
      )}
    </div>
  );
}
