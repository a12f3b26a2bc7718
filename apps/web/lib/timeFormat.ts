// The one home of date and time labels, and of the clock text of a length of time. Building a date formatter is costly (a locale look-up
// each time), and a long list formats thousands of times, so each locale and form is built
// once and kept.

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
