import { dateTag, formatTime } from '@/lib/timeFormat';

/** "last seen ..." for a time in milliseconds, relative to `now`; '' without a time. */
export function lastSeenText(time: number | undefined, locale: string, now: Date = new Date()): string {
  if (time === undefined || !Number.isFinite(time)) return '';
  const ar = locale === 'ar';
  const tag = dateTag(locale);
  const then = new Date(time);
  const sameDay = (a: Date, b: Date) =>
    a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate();
  if (sameDay(then, now)) {
    const clock = formatTime(then, tag, 'clock');
    return (ar ? 'آخر ظهور في ' : 'last seen at ') + clock;
  }
  const yesterday = new Date(now);
  yesterday.setDate(now.getDate() - 1);
  if (sameDay(then, yesterday)) return ar ? 'آخر ظهور أمس' : 'last seen yesterday';
  return (ar ? 'آخر ظهور ' : 'last seen ') + formatTime(then, tag, 'monthDay');
}
