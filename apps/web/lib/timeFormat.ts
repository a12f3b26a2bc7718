// The one home of date, time and duration labels: dates and clock times, lengths of time, and
// how long ago something was. Building a date formatter is costly (a locale look-up each time),
// and a long list formats thousands of times, so each locale and form is built once and kept.

import type { Locale } from '@/lib/i18n';

export type TimeForm = 'clock' | 'monthDay' | 'longDay';

const OPTIONS: Record<TimeForm, Intl.DateTimeFormatOptions> = {
  // hourCycle h23: hour12 false writes midnight as 24 in en-US.
  clock: { hour: '2-digit', minute: '2-digit', hourCycle: 'h23' },
  monthDay: { month: 'short', day: 'numeric' },
  longDay: { weekday: 'long', month: 'long', day: 'numeric' },
};

const formatters = new Map<string, Intl.DateTimeFormat>();

/** The formatter of a form for a language tag ("en-US", "ar-SA"), built on first use. */
export function timeFormatter(tag: string, form: TimeForm): Intl.DateTimeFormat {
  const key = `${tag}|${form}`;
  let formatter = formatters.get(key);
  if (!formatter) {
    formatter = new Intl.DateTimeFormat(tag, OPTIONS[form]);
    formatters.set(key, formatter);
  }
  return formatter;
}

/** A length of time as whole minutes, ":" and two-digit seconds (65 gives "1:05"). */
export function formatDuration(seconds: number): string {
  const whole = Math.max(0, Math.floor(seconds));
  return `${Math.floor(whole / 60)}:${String(whole % 60).padStart(2, '0')}`;
}

/** A call's running time from its start to `now` (milliseconds): two-digit minutes that count on
 * past 59, ":" and two-digit seconds; a start after `now` reads "00:00". */
export function formatCallTime(startTime: number, now: number): string {
  const seconds = Math.max(0, Math.floor((now - startTime) / 1000));
  const two = (n: number) => String(n).padStart(2, '0');
  return `${two(Math.floor(seconds / 60))}:${two(seconds % 60)}`;
}

/** A time in milliseconds in one of the forms. */
export function formatTime(time: number | Date, tag: string, form: TimeForm): string {
  return timeFormatter(tag, form).format(time);
}

/**
 * The language tag dates are written in: Saudi Arabic in Arabic, "en-US" otherwise. Digits are
 * the Latin ones in both languages, as in the bubbles' times and every count of the interface
 * (ar-SA alone would write Arabic-Indic digits in the lists only).
 */
export function dateTag(locale: string): string {
  return locale === 'ar' ? 'ar-SA-u-nu-latn' : 'en-US';
}

/** A call's length in the history: nothing for 0, "45s" under a minute, "1m 15s" from then on. */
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

/** How long ago a channel was last active: "Just now", "5m ago", "3h ago", "2d ago". */
export function lastActivityText(elapsedMs: number, locale: Locale): string {
  const m = Math.floor(elapsedMs / MINUTE);
  const h = Math.floor(elapsedMs / HOUR);
  const d = Math.floor(elapsedMs / DAY);
  const ar = locale === 'ar';
  if (m < 1) return ar ? 'الآن' : 'Just now';
  if (m < 60) return ar ? `منذ ${m} دقيقة` : `${m}m ago`;
  if (h < 24) return ar ? `منذ ${h} ساعة` : `${h}h ago`;
  return ar ? `منذ ${d} يوم` : `${d}d ago`;
}
