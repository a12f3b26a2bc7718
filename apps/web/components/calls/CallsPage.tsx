'use client';

import { useEffect, useState, type KeyboardEvent } from 'react';
import { Avatar } from '@/components/Avatar';
import { ContactPicker, type PickerPerson } from '@/components/ContactPicker';
import { CallDirectionIcon, PhoneIcon } from '@/components/icons';
import { api } from '@/lib/api';
import { pick, shownName, t, type Locale } from '@/lib/i18n';
import { cn } from '@/lib/classNames';
import { callAgeText } from '@/lib/timeFormat';
import { useAppStore } from '@/store/appStore';
import {
  CALLS_TEXTS,
  callButtonLabel,
  canStartCall,
  historyDetail,
  historyFromAnswer,
  type CallHistoryEntry,
} from './callHistory';
import { CALL_TEXTS } from './callTexts';
import { useVoiceCall } from './useVoiceCall';

function HistoryRow({
  entry,
  locale,
  now,
  callable,
  onCall,
}: {
  entry: CallHistoryEntry;
  locale: Locale;
  now: number;
  callable: boolean;
  onCall: (entry: CallHistoryEntry) => void;
}) {
  const missed = entry.direction === 'missed';
  const detail = historyDetail(entry, locale);
  function onKeyDown(event: KeyboardEvent<HTMLLIElement>) {
    if (event.target !== event.currentTarget) return;
    if (event.key === 'Enter' || event.key === ' ') {
      event.preventDefault();
      onCall(entry);
    }
  }
  return (
    <li
      tabIndex={0}
      data-call-id={entry.id}
      data-direction={entry.direction}
      onClick={() => onCall(entry)}
      onKeyDown={onKeyDown}
      className="flex cursor-pointer items-center gap-3 rounded-[var(--radius-md)] px-3 py-2.5 hover:bg-surface-1"
    >
      <Avatar size="md" src={entry.peerAvatar} name={entry.peerName} />
      <div className="flex min-w-0 flex-1 flex-col">
        <span dir="auto" className={cn('truncate text-[14px] font-medium', missed ? 'text-destructive' : 'text-text-primary')}>
          {shownName(entry.peerName)}
        </span>
        <span className="flex items-center gap-1.5 text-[12px] text-text-tertiary">
          <CallDirectionIcon direction={entry.direction} />
          {detail && (
            <span data-testid="call-detail" className={cn(missed && 'text-destructive')}>
              {detail}
            </span>
          )}
        </span>
      </div>
      <span data-testid="call-age" className="shrink-0 text-[12px] text-text-tertiary">
        {callAgeText(entry.timestamp, now, locale)}
      </span>
      <button
        type="button"
        aria-label={callButtonLabel(entry.peerName, locale)}
        disabled={!callable}
        onClick={(event) => {
          event.stopPropagation();
          onCall(entry);
        }}
        className="flex h-9 w-9 shrink-0 items-center justify-center rounded-full text-copper hover:bg-copper/15 disabled:cursor-not-allowed disabled:opacity-40"
      >
        <PhoneIcon />
      </button>
    </li>
  );
}

export function CallsPage() {
  const locale = useAppStore((s) => s.locale);
  const { engineReady, callState, canCall, startCall } = useVoiceCall();
  const [history, setHistory] = useState<CallHistoryEntry[]>([]);
  const [loading, setLoading] = useState(true);
  const [pickerOpen, setPickerOpen] = useState(false);
  const [now, setNow] = useState(() => Date.now());
  const callable = canStartCall(engineReady, callState);

  // The first page only, once each time the page opens.
  useEffect(() => {
    let gone = false;
    api.calls
      .history()
      .then((answer) => {
        if (!gone) setHistory(historyFromAnswer(answer));
      })
      .catch((err) => {
        console.error('[CallsPage] Failed to load call history:', err);
      })
      .finally(() => {
        if (gone) return;
        setNow(Date.now());
        setLoading(false);
      });
    return () => {
      gone = true;
    };
  }, []);

  function callEntry(entry: CallHistoryEntry) {
    if (!callable) return;
    startCall(entry.peerId, entry.peerName).catch((err) => console.error('[CallsPage] Failed to start call:', err));
  }

  function callPicked(person: PickerPerson) {
    setPickerOpen(false);
    startCall(person.id, person.display_name).catch((err) => console.error('[CallsPage] Picker call failed:', err));
  }

  // Once the engine was looked for, the header says whether calls can go from this window.
  const status = loading
    ? CALLS_TEXTS.loading
    : !engineReady
      ? CALLS_TEXTS.loadingEngine
      : !canCall
        ? CALL_TEXTS.unavailable
        : null;

  return (
    <main className="relative mx-auto flex min-h-full w-full max-w-[720px] flex-col px-4 py-6">
      <header className="mb-4 flex items-center justify-between gap-3">
        <h1 className="font-heading text-[22px] font-semibold text-text-primary">{t('calls.history', locale)}</h1>
        {status && (
          <span role="status" className={cn('text-[12px] text-text-tertiary', status !== CALL_TEXTS.unavailable && 'animate-pulse')}>
            {pick(status, locale)}
          </span>
        )}
      </header>

      {!loading && history.length === 0 ? (
        <div className="flex flex-1 flex-col items-center justify-center gap-2 py-16 text-center" data-testid="calls-empty">
          <span className="mb-2 flex h-16 w-16 items-center justify-center rounded-full bg-surface-1 text-text-tertiary">
            <PhoneIcon size={28} />
          </span>
          <p className="text-[15px] font-medium text-text-primary">{t('calls.noCalls', locale)}</p>
          <p className="text-[13px] text-text-tertiary">{t('calls.startCall', locale)}</p>
        </div>
      ) : (
        <ul className="flex flex-col gap-0.5" aria-label={t('calls.history', locale)}>
          {history.map((entry) => (
            <HistoryRow key={entry.id} entry={entry} locale={locale} now={now} callable={callable} onCall={callEntry} />
          ))}
        </ul>
      )}

      <button
        type="button"
        aria-label={t('calls.startCall', locale)}
        disabled={!callable}
        onClick={() => setPickerOpen(true)}
        // Sticky in the page's scrolling area, so it stays clear of the bottom navigation.
        className="sticky bottom-6 me-2 mt-auto flex h-14 w-14 shrink-0 self-end items-center justify-center rounded-full bg-copper text-midnight shadow-[var(--elevation-lg)] hover:bg-copper-light disabled:cursor-not-allowed disabled:bg-copper-dark/50 disabled:text-midnight/60"
        style={{ zIndex: 'var(--z-dropdown)' }}
      >
        <PhoneIcon size={24} />
      </button>

      <ContactPicker
        isOpen={pickerOpen}
        onClose={() => setPickerOpen(false)}
        onSelect={callPicked}
        title={pick(CALLS_TEXTS.newCall, locale)}
      />
    </main>
  );
}
