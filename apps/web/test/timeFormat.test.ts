import { describe, expect, it } from 'vitest';
import { dateTag, formatTime, timeFormatter } from '@/lib/timeFormat';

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
