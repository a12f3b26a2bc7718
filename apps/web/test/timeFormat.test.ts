import { describe, expect, it } from 'vitest';
import {
  callAgeText,
  dateTag,
  durationText,
  formatTime,
  lastActivityText,
  timeFormatter,
} from '@/lib/timeFormat';

describe('time labels', () => {
  const at = new Date(2026, 0, 5, 0, 7).getTime();

  it('write each form as the locale writes it', () => {
    expect(formatTime(at, 'en-US', 'clock')).toBe('00:07');
    expect(formatTime(at, 'en-US', 'monthDay')).toBe('Jan 5');
    expect(formatTime(at, 'en-US', 'longDay')).toBe('Monday, January 5');
    expect(formatTime(at, 'ar-SA', 'clock')).toBe(
      new Date(at).toLocaleTimeString('ar-SA', { hour: '2-digit', minute: '2-digit', hourCycle: 'h23' }),
    );
    expect([dateTag('ar'), dateTag('en'), dateTag('fr')]).toEqual(['ar-SA-u-nu-latn', 'en-US', 'en-US']);
  });

  it('write Latin digits in Arabic too, with the Arabic month and day names', () => {
    const arabic = dateTag('ar');
    for (const form of ['clock', 'monthDay', 'longDay'] as const) {
      expect(formatTime(at, arabic, form), form).not.toMatch(/[\u0660-\u0669\u06f0-\u06f9]/);
    }
    expect(formatTime(at, arabic, 'clock')).toBe('00:07');
    expect(formatTime(at, arabic, 'monthDay')).toMatch(/^5 يناير$|^5 [\u0600-\u06ff]+$/);
  });

  it('build one formatter per locale and form, and reuse it', () => {
    expect(timeFormatter('en-US', 'clock')).toBe(timeFormatter('en-US', 'clock'));
    expect(timeFormatter('en-US', 'clock')).not.toBe(timeFormatter('ar-SA', 'clock'));
    expect(timeFormatter('en-US', 'clock')).not.toBe(timeFormatter('en-US', 'monthDay'));
  });
});

const MIN = 60_000;
const HOUR = 60 * MIN;
const NOW = Date.UTC(2026, 11, 15, 12, 0, 0);

describe('call age', () => {
  it.each([
    ['10 seconds', 10_000, 'Just now', 'الآن'],
    ['a call in the future', -5 * MIN, 'Just now', 'الآن'],
    ['1 minute', MIN, '1m ago', 'منذ 1 دقيقة'],
    ['59 minutes', 59 * MIN, '59m ago', 'منذ 59 دقيقة'],
    ['90 minutes', 90 * MIN, '1h ago', 'منذ 1 ساعة'],
    ['23 hours', 23 * HOUR, '23h ago', 'منذ 23 ساعة'],
    ['30 hours', 30 * HOUR, 'Yesterday', 'أمس'],
    ['50 hours', 50 * HOUR, '2d ago', 'منذ 2 أيام'],
    ['10 days', 240 * HOUR, '10d ago', 'منذ 10 أيام'],
  ])('%s ago', (_name, ago, en, ar) => {
    expect(callAgeText(NOW - ago, NOW, 'en')).toBe(en);
    expect(callAgeText(NOW - ago, NOW, 'ar')).toBe(ar);
  });
});

describe('call duration', () => {
  it.each([
    [0, ''],
    [-3, ''],
    [1, '1s'],
    [59, '59s'],
    [60, '1m 0s'],
    [75, '1m 15s'],
    [75.9, '1m 15s'],
    [3725, '62m 5s'],
  ])('%s seconds reads "%s"', (seconds, text) => {
    expect(durationText(seconds)).toBe(text);
  });
});

describe('last activity', () => {
  it.each([
    [59_000, 'Just now', 'الآن'],
    [MIN, '1m ago', 'منذ 1 دقيقة'],
    [59 * MIN, '59m ago', 'منذ 59 دقيقة'],
    [60 * MIN, '1h ago', 'منذ 1 ساعة'],
    [23 * 60 * MIN + 59 * MIN, '23h ago', 'منذ 23 ساعة'],
    [24 * 60 * MIN, '1d ago', 'منذ 1 يوم'],
    [48 * 60 * MIN, '2d ago', 'منذ 2 يوم'],
  ])('%i ms ago', (elapsed, en, ar) => {
    expect(lastActivityText(elapsed, 'en')).toBe(en);
    expect(lastActivityText(elapsed, 'ar')).toBe(ar);
  });
});
