// The call history as the calls page shows it: entries from the service's records, what a row
// says, and when a call may be started. Its duration and age texts live in lib/timeFormat.

import type { ApiCallRecord } from '@/lib/api';
import { LOADING_TEXT, pick, t, type Locale } from '@/lib/i18n';
import { durationText } from '@/lib/timeFormat';
import { CALL_TEXTS } from './callTexts';

export type CallDirection = 'missed' | 'outgoing' | 'incoming';

export interface CallHistoryEntry {
  id: string;
  peerId: string;
  peerName: string;
  peerAvatar?: string;
  /** Any value other than "missed" and "outgoing" counts as incoming. */
  direction: CallDirection;
  /** Seconds. */
  duration: number;
  /** Milliseconds since the epoch. */
  timestamp: number;
  isVideo: boolean;
  /** False for a call the service knows nobody answered. */
  answered: boolean;
}

function directionOf(value: unknown): CallDirection {
  return value === 'missed' || value === 'outgoing' ? value : 'incoming';
}

export function historyEntry(record: ApiCallRecord): CallHistoryEntry {
  const entry: CallHistoryEntry = {
    id: String(record.id),
    peerId: String(record.peer_id),
    peerName: typeof record.peer_name === 'string' ? record.peer_name : '',
    direction: directionOf(record.direction),
    duration: typeof record.duration === 'number' && Number.isFinite(record.duration) ? record.duration : 0,
    timestamp: Date.parse(record.timestamp),
    isVideo: record.is_video === true,
    answered: record.answered_at !== null,
  };
  if (typeof record.peer_avatar === 'string' && record.peer_avatar !== '') entry.peerAvatar = record.peer_avatar;
  return entry;
}

/** The entries of the first page of the history; an answer without items gives none. */
export function historyFromAnswer(answer: { items?: unknown } | undefined | null): CallHistoryEntry[] {
  const items = answer?.items;
  return Array.isArray(items) ? items.map((r) => historyEntry(r as ApiCallRecord)) : [];
}

/**
 * What a history row says after the direction: "Missed" for a missed call, "No answer" for an
 * outgoing call nobody answered, else its duration.
 */
export function historyDetail(entry: CallHistoryEntry, locale: Locale | string): string {
  if (entry.direction === 'missed') return t('calls.missed', locale);
  if (entry.direction === 'outgoing' && !entry.answered) return pick(CALL_TEXTS.noAnswer, locale);
  return durationText(entry.duration);
}

/** A call may start only once the engine is ready and no call is under way. */
export function canStartCall(engineReady: boolean, callState: string): boolean {
  return engineReady && callState === 'idle';
}

export function callButtonLabel(name: string, locale: Locale | string): string {
  return locale === 'ar' ? `اتصال بـ ${name}` : `Call ${name}`;
}

export const CALLS_TEXTS = {
  loading: LOADING_TEXT,
  loadingEngine: { en: 'Loading voice engine...', ar: 'جاري تحميل محرك الصوت...' },
  newCall: { en: 'New Call', ar: 'مكالمة جديدة' },
};
