import { describe, expect, it, vi } from 'vitest';
import { detectLocale, hasArabic, localeDirection, pick, shownName, t, textDirection, translations } from '@/lib/i18n';
import { QUOTED_TEXTS } from './fixtures/quotedTexts';
import { TRANSLATION_KEYS_BY_AREA } from './fixtures/translationKeys';

describe('translation table', () => {
  const expectedKeys = Object.values(TRANSLATION_KEYS_BY_AREA).flat();

  it('holds exactly the 225 keys of the 20 areas', () => {
    expect(Object.keys(TRANSLATION_KEYS_BY_AREA)).toHaveLength(20);
    expect(expectedKeys).toHaveLength(225);
    expect(Object.keys(translations).sort()).toEqual([...expectedKeys].sort());
  });

  it('has a non-empty English and Arabic text for every key', () => {
    const gaps = Object.entries(translations).flatMap(([key, pair]) => {
      const missing: string[] = [];
      if (typeof pair.en !== 'string' || pair.en.trim() === '') missing.push(`${key}.en`);
      if (typeof pair.ar !== 'string' || pair.ar.trim() === '') missing.push(`${key}.ar`);
      if (Object.keys(pair).sort().join() !== 'ar,en') missing.push(`${key}: extra languages`);
      return missing;
    });
    expect(gaps).toEqual([]);
  });

  it('names the product in Arabic script in the Arabic texts', () => {
    const wrong = Object.entries(translations)
      .filter(([, pair]) => pair.en.includes('Vur Rovu') && !pair.ar.includes('ڤور لينك'))
      .map(([key]) => key);
    expect(wrong).toEqual([]);
  });

  it.each(QUOTED_TEXTS)('%s keeps its fixed text', (key, en, ar) => {
    const pair = (translations as Record<string, { en: string; ar: string }>)[key];
    expect(pair, key).toBeDefined();
    expect(pair.en).toBe(en);
    if (ar !== null) expect(pair.ar).toBe(ar);
  });

  it('claims end-to-end or post-quantum encryption only for calls, which have it', () => {
    // Message content goes to the service as Base64 of its text; a sentence that names such
    // encryption must say that messages do not have it.
    const MENTION = /end[-\s]to[-\s]end|\bE2EE?\b|quantum|الطرف إلى الطرف|الكم/i;
    const NEGATION = /\bnot\b|\bno\b|n't|غير|ليس|ليست|(^|\s)لا(\s|$)/i;
    const claims = Object.entries(translations).flatMap(([key, pair]) =>
      [pair.en, pair.ar]
        .flatMap((text) => text.split(/[.!?؟:\n]/))
        .filter((sentence) => MENTION.test(sentence) && !NEGATION.test(sentence))
        .map((sentence) => `${key}: ${sentence.trim()}`),
    );
    expect(claims).toEqual(['calls.encrypted: End-to-end encrypted', 'calls.encrypted: مشفرة من الطرف إلى الطرف']);
  });

  it('keeps the tagline on two lines in both languages', () => {
    expect(t('onboarding.tagline', 'en')).toBe('Communicate with your voice.\nWith absolute privacy.');
    expect(t('onboarding.tagline', 'ar')).toBe('تواصل بصوتك.\nبخصوصية مطلقة.');
  });
});

describe('t', () => {
  it.each([
    ['nav.chats', 'ar', 'المحادثات'],
    ['nav.chats', 'en', 'Chats'],
    ['nav.chats', 'fr', 'nav.chats'],
    ['no.such.key', 'en', 'no.such.key'],
    ['settings.lastSeen', 'en', 'Last Seen'],
    ['settings.lastSeen.everyone', 'ar', 'الجميع'],
    ['toString', 'en', 'toString'],
    ['nav.chats', 'constructor', 'nav.chats'],
  ])('t(%s, %s) is %s', (key, locale, expected) => {
    expect(t(key, locale)).toBe(expected);
  });
});

describe('pick', () => {
  const text = { en: 'Send', ar: 'إرسال' };
  it.each([
    ['ar', 'إرسال'],
    ['en', 'Send'],
    // Any other language falls back to English, as t does.
    ['fr', 'Send'],
    ['', 'Send'],
  ])('in %j is %s', (locale, expected) => {
    expect(pick(text, locale)).toBe(expected);
  });
});

describe('language and direction helpers', () => {
  it.each([
    ['ar-EG', 'ar'],
    ['ar', 'ar'],
    ['en-GB', 'en'],
    ['fr', 'en'],
    ['', 'en'],
  ])('browser language %j gives locale %s', (language, locale) => {
    vi.stubGlobal('navigator', { language });
    expect(detectLocale()).toBe(locale);
  });

  it('falls back to English without a browser', () => {
    vi.stubGlobal('navigator', undefined);
    expect(detectLocale()).toBe('en');
  });

  it.each([
    ['ar', 'rtl'],
    ['en', 'ltr'],
    ['fr', 'ltr'],
  ])('localeDirection(%s) is %s', (locale, dir) => {
    expect(localeDirection(locale)).toBe(dir);
  });

  it.each([
    ['مرحبا', true],
    ['hello', false],
    ['123 !?', false],
    ['\uFB50', true], // presentation forms A, first
    ['\uFDFF', true],
    ['\uFE70', true], // presentation forms B, first
    ['\uFEFF', true],
    ['\u05FF', false], // just before the Arabic block
    ['\u0700', false], // just after it
    ['hi \u06FF', true],
  ])('hasArabic(%j) is %s', (text, expected) => {
    expect(hasArabic(text)).toBe(expected);
  });

  it.each([
    ['123 مرحبا hello', 'rtl'],
    ['hello مرحبا', 'ltr'],
    ['2026', 'ltr'],
    ['', 'ltr'],
    ['!!! 🙂 مرحبا', 'rtl'],
    ['\uFE70 hello', 'ltr'], // presentation forms do not decide the direction
  ])('textDirection(%j) is %s', (text, dir) => {
    expect(textDirection(text)).toBe(dir);
  });
});

describe('names from others as they are shown', () => {
  it.each([
    ['a right-to-left override in a file name', 'evil\u202Efdp.exe', 'evilfdp.exe'],
    ['embeddings and their end', 'a\u202Ab\u202Bc\u202Cd', 'abcd'],
    ['a left-to-right override', '\u202Dname', 'name'],
    ['isolates', '\u2066x\u2067y\u2068z\u2069', 'xyz'],
    ['marks', 'a\u200Eb\u200Fc\u061Cd', 'abcd'],
    ['an Arabic name', 'ليلى العلي', 'ليلى العلي'],
    ['joiners an emoji needs', 'Dana \u{1F469}\u200D\u{1F4BB}', 'Dana \u{1F469}\u200D\u{1F4BB}'],
    ['an empty name', '', ''],
  ])('%s', (_name, name, shown) => {
    expect(shownName(name)).toBe(shown);
  });
});
