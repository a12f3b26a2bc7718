import { createElement } from 'react';
import { renderToStaticMarkup } from 'react-dom/server';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { CallScreenProps } from '@/components/calls/CallScreen';
import { freshStore, stubBrowser } from './helpers';
// Compiled while the file loads; the cases load it anew after a module reset and then time
// only their own work, not a first compilation queued behind the other files'.
import '@/components/calls/CallScreen';
import '@/components/Avatar';

const T0 = Date.UTC(2026, 0, 5, 9, 0, 0);

async function load(locale: 'en' | 'ar') {
  stubBrowser(locale === 'ar' ? 'ar-SA' : 'en-US');
  const store = await freshStore();
  store.useAppStore.getState().setLocale(locale);
  const screen = await import('@/components/calls/CallScreen');
  const avatar = await import('@/components/Avatar');
  return { ...screen, ...avatar };
}

const noop = () => {};
function props(extra: Partial<CallScreenProps> = {}): CallScreenProps {
  return {
    peerName: 'Bilal Haddad',
    status: 'ringing',
    quality: 'full',
    onEndCall: noop,
    onToggleMute: noop,
    onToggleSpeaker: noop,
    isMuted: false,
    isSpeaker: false,
    ...extra,
  };
}

const labels = (html: string) => [...html.matchAll(/<button[^>]*aria-label="([^"]*)"/g)].map((m) => m[1]);
const dialogLabel = (html: string) => /role="dialog"[^>]*aria-label="([^"]*)"/.exec(html)?.[1];

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(T0);
});
afterEach(() => vi.useRealTimers());

describe('CallScreen', () => {
  it.each([
    {
      locale: 'en' as const,
      incoming: ['Incoming call - Bilal Haddad', 'Incoming call', ['Accept', 'End Call']],
      outgoing: ['Calling... - Bilal Haddad', 'Calling...', ['Mute', 'End Call', 'Speaker']],
      muted: ['Unmute', 'End Call', 'Speaker'],
      top: ['Voice Preserved', 'End-to-end encrypted'],
    },
    {
      locale: 'ar' as const,
      incoming: ['مكالمة واردة - Bilal Haddad', 'مكالمة واردة', ['قبول', 'إنهاء المكالمة']],
      outgoing: ['جاري الاتصال... - Bilal Haddad', 'جاري الاتصال...', ['كتم', 'إنهاء المكالمة', 'مكبر الصوت']],
      muted: ['إلغاء الكتم', 'إنهاء المكالمة', 'مكبر الصوت'],
      top: ['الصوت محفوظ', 'مشفرة من الطرف إلى الطرف'],
    },
  ])('labels in $locale', async ({ locale, incoming, outgoing, muted, top }) => {
    const { CallScreen } = await load(locale);
    const ring = renderToStaticMarkup(createElement(CallScreen, props({ isIncoming: true, onAcceptCall: noop })));
    expect(dialogLabel(ring)).toBe(incoming[0]);
    expect(ring).toContain(`data-testid="call-status" class="text-[14px] text-text-secondary">${incoming[1]}<`);
    expect(labels(ring)).toEqual(incoming[2]);
    for (const text of top) expect(ring).toContain(text);

    const calling = renderToStaticMarkup(createElement(CallScreen, props({ status: 'connecting' })));
    expect(dialogLabel(calling)).toBe(outgoing[0]);
    expect(calling).toContain(`>${outgoing[1]}<`);
    expect(labels(calling)).toEqual(outgoing[2]);

    const mutedHtml = renderToStaticMarkup(createElement(CallScreen, props({ status: 'connected', isMuted: true, isSpeaker: true, startTime: T0 })));
    expect(labels(mutedHtml)).toEqual(muted);
    expect(mutedHtml.match(/aria-pressed="true"/g)).toHaveLength(2);
  });

  it('shows 61:05 after 61 minutes and 5 seconds, the minutes counting on past 59', async () => {
    const { CallScreen } = await load('en');
    const { formatCallTime: elapsedText } = await import('@/lib/timeFormat');
    const html = renderToStaticMarkup(createElement(CallScreen, props({ status: 'connected', startTime: T0 - (61 * 60 + 5) * 1000 })));
    expect(html).toMatch(/data-testid="call-elapsed"[^>]*>61:05</);
    expect(html).toContain('Full Quality');
    expect(elapsedText(T0, T0)).toBe('00:00');
    expect(elapsedText(T0, T0 + 59_999)).toBe('00:59');
    expect(elapsedText(T0, T0 + 6_000_000)).toBe('100:00');
    expect(elapsedText(T0 + 5000, T0)).toBe('00:00');
  });

  it.each([
    { name: 'incoming and ringing with a handler', extra: { isIncoming: true, onAcceptCall: noop }, accept: true },
    { name: 'incoming and ringing without a handler', extra: { isIncoming: true }, accept: false },
    { name: 'outgoing and ringing', extra: { isIncoming: false, onAcceptCall: noop }, accept: false },
    { name: 'incoming and connecting', extra: { isIncoming: true, onAcceptCall: noop, status: 'connecting' as const }, accept: false },
    { name: 'incoming and connected', extra: { isIncoming: true, onAcceptCall: noop, status: 'connected' as const, startTime: T0 }, accept: false },
  ])('the accept button: $name -> $accept', async ({ extra, accept }) => {
    const { CallScreen } = await load('en');
    const html = renderToStaticMarkup(createElement(CallScreen, props(extra)));
    expect(labels(html).includes('Accept')).toBe(accept);
  });

  it.each([
    { name: 'ringing, incoming', extra: { isIncoming: true, onAcceptCall: noop }, labels: ['Accept', 'End Call'] },
    { name: 'ringing, outgoing', extra: {}, labels: ['End Call'] },
    { name: 'connected, where the path cannot choose the output', extra: { status: 'connected' as const, onToggleSpeaker: undefined }, labels: ['Mute', 'End Call'] },
  ])('the controls: $name', async ({ extra, labels: expected }) => {
    const { CallScreen } = await load('en');
    expect(labels(renderToStaticMarkup(createElement(CallScreen, props(extra))))).toEqual(expected);
  });

  it('shows no quality label while nothing was measured', async () => {
    const { CallScreen } = await load('en');
    const html = renderToStaticMarkup(createElement(CallScreen, props({ status: 'connected', startTime: T0, quality: null })));
    expect(html).not.toContain('data-testid="call-quality"');
    expect(html).not.toContain('Full Quality');
    expect(html).toContain('Voice Preserved');
  });

  it('an active call whose first media has not come yet shows no time', async () => {
    const { CallScreen } = await load('en');
    const html = renderToStaticMarkup(createElement(CallScreen, props({ status: 'connected', quality: null })));
    expect(html).not.toContain('data-testid="call-elapsed"');
    expect(html).toContain('>Calling...<');
  });

  it.each([
    ['full', 'var(--color-quality-full)', 'Full Quality'],
    ['standard', 'var(--color-quality-full)', 'Standard'],
    ['low', 'var(--color-quality-low)', 'Low Bandwidth'],
    ['reconnecting', 'var(--color-quality-reconnecting)', 'Reconnecting'],
  ] as const)('quality %s: pill colour and text', async (quality, colour, text) => {
    const { CallScreen } = await load('en');
    const html = renderToStaticMarkup(createElement(CallScreen, props({ status: 'connected', startTime: T0, quality })));
    expect(html).toContain(`color:${colour}`);
    expect(html).toContain(`>${text}</span>`);
  });
});

describe('Avatar', () => {
  const box = (html: string) => /^<span class="([^"]*)" style="([^"]*)"/.exec(html);

  it.each([
    ['sm', 32],
    ['md', 40],
    ['lg', 48],
    ['xl', 64],
  ] as const)('size %s is a %d px box', async (size, px) => {
    const { Avatar } = await load('en');
    const html = renderToStaticMarkup(createElement(Avatar, { name: 'Bilal Haddad', size }));
    expect(box(html)?.[2]).toBe(`width:${px}px;height:${px}px`);
  });

  it.each([
    ['a two-word name in lower case', 'bilal haddad', 'BH'],
    ['one word', 'chen', 'C'],
    ['an empty name', '', '?'],
    ['a name that starts with an emoji', '🎉 party', '🎉P'],
  ])('initials for %s', async (_what, name, text) => {
    const { Avatar } = await load('en');
    const html = renderToStaticMarkup(createElement(Avatar, { name }));
    expect(html).toContain(`aria-hidden="true">${text}</span>`);
  });

  it('shows a picture round and cropped, and takes the colours from the name', async () => {
    const { Avatar, nameHue } = await load('en');
    const pic = renderToStaticMarkup(createElement(Avatar, { name: 'Bilal', src: '/b.png' }));
    expect(pic).toContain('<img src="/b.png" alt="Bilal" class="h-full w-full rounded-full object-cover"');
    const hue = nameHue('Bilal');
    const initials = renderToStaticMarkup(createElement(Avatar, { name: 'Bilal' }));
    expect(initials).toContain(`background:oklch(0.35 0.08 ${hue});color:oklch(0.85 0.06 ${hue})`);
  });

  it('ghost mode veils it and hides the presence dot; the dot otherwise says online or offline', async () => {
    const { Avatar } = await load('en');
    const ghost = renderToStaticMarkup(createElement(Avatar, { name: 'B', online: true, ghostMode: true }));
    expect(ghost).toContain('aria-label="Ghost mode active"');
    expect(ghost).not.toContain('aria-label="Online"');
    expect(renderToStaticMarkup(createElement(Avatar, { name: 'B', online: true }))).toContain('aria-label="Online"');
    const sm = renderToStaticMarkup(createElement(Avatar, { name: 'B', online: false, size: 'sm' }));
    expect(sm).toContain('aria-label="Offline"');
    expect(sm).toContain('width:10px;height:10px;border-width:1.5px;border-style:solid;bottom:-1px;inset-inline-end:-1px');
  });

  it('a class name and a style override the box', async () => {
    const { Avatar } = await load('en');
    const html = renderToStaticMarkup(createElement(Avatar, { name: 'B', className: 'relative', style: { width: 112, height: 112 } }));
    expect(box(html)?.[2]).toBe('width:112px;height:112px');
  });
});
