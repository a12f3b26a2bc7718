// The call history as the calls page shows it: entries from the service's records, the
// duration and age texts, and when a call may be started.

import type { ApiCallRecord } from '@/lib/api';
import { pick, t, type Locale } from '@/lib/i18n';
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

/** Nothing for 0; "45s" under a minute; "1m 15s" from a minute on. */
export function durationText(seconds: number): string {
  const whole = Math.floor(seconds);
  if (!(whole > 0)) return '';
  if (whole < 60) return `${whole}s`;
  return `${Math.floor(whole / 60)}m ${whole % 60}s`;
}

const MINUTE = 60_000;
const HOUR = 60 * MINUTE;
const DAY = 24 * HOUR;

/** How long ago the call was: "Just now", "5m ago", "3h ago", "Yesterday", "4d ago". */
export function callAgeText(timestamp: number, now: number, locale: Locale | string): string {
  const ago = now - timestamp;
  const ar = locale === 'ar';
  if (!(ago >= MINUTE)) return ar ? 'الآن' : 'Just now';
  if (ago < HOUR) {
    const minutes = Math.floor(ago / MINUTE);
    return ar ? `منذ ${minutes} دقيقة` : `${minutes}m ago`;
  }
  if (ago < DAY) {
    const hours = Math.floor(ago / HOUR);
    return ar ? `منذ ${hours} ساعة` : `${hours}h ago`;
  }
  const days = Math.floor(ago / DAY);
  if (days === 1) return ar ? 'أمس' : 'Yesterday';
  return ar ? `منذ ${days} أيام` : `${days}d ago`;
}

/** A call may start only once the engine is ready and no call is under way. */
export function canStartCall(engineReady: boolean, callState: string): boolean {
  return engineReady && callState === 'idle';
}

export function callButtonLabel(name: string, locale: Locale | string): string {
  return locale === 'ar' ? `اتصال بـ ${name}` : `Call ${name}`;
}

export const CALLS_TEXTS = {
  loading: { en: 'Loading...', ar: 'جاري التحميل...' },
  loadingEngine: { en: 'Loading voice engine...', ar: 'جاري تحميل محرك الصوت...' },
  newCall: { en: 'New Call', ar: 'مكالمة جديدة' },
};
