// The top bar's buttons for the open chat, as the page draws them.
import { createElement } from 'react';
import { renderToStaticMarkup } from 'react-dom/server';
import { describe, expect, it, vi } from 'vitest';
import type { ChatSummary } from '@/store/appStore';
import { chatSummary, freshStore, stubBrowser } from './helpers';

const voice = vi.hoisted(() => ({ engineReady: true, canCall: true, callState: 'idle' }));

vi.mock('next/navigation', () => ({ usePathname: () => '/chat/_' }));
vi.mock('@/components/calls/useVoiceCall', () => ({
  useVoiceCall: () => ({ ...voice, startCall: async () => {} }),
}));

const chat = (extra: Partial<ChatSummary>) => chatSummary('c-1', { name: 'Layla', persona: 'all', ...extra });

async function topBar(open: ChatSummary, locale: 'en' | 'ar', state: Partial<typeof voice> = {}) {
  Object.assign(voice, { engineReady: true, canCall: true, callState: 'idle' }, state);
  stubBrowser(locale === 'ar' ? 'ar-SA' : 'en-US');
  const { useAppStore } = await freshStore();
  // A render on the server reads the store's first state: the open chat is put there.
  Object.assign(useAppStore.getInitialState(), { locale, chats: [open], activeChatId: open.id });
  const { TopBar } = await import('@/components/TopBar');
  return renderToStaticMarkup(createElement(TopBar));
}

/** Each button's label, with "disabled" and the title when it has them. */
function buttons(html: string): string[] {
  return [...html.matchAll(/<button([^>]*)>/g)].map(([, attrs]) => {
    const label = /aria-label="([^"]*)"/.exec(attrs)?.[1] ?? '';
    const title = /title="([^"]*)"/.exec(attrs)?.[1];
    return [label, /\bdisabled=""/.test(attrs) ? 'disabled' : '', title ?? ''].filter(Boolean).join(' | ');
  });
}

describe('the top bar of an open chat', () => {
  // Calls are one to one: only a direct chat whose person is known offers one.
  it.each([
    ['a person, in English', chat({ peerId: 'u-layla' }), 'en', ['Call', 'Search']],
    ['a person, in Arabic', chat({ peerId: 'u-layla' }), 'ar', ['اتصال', 'بحث']],
    ['a direct chat whose person is not known', chat({}), 'en', ['Search']],
    ['a group', chat({ isGroup: true, peerId: 'u-layla' }), 'en', ['Search']],
    ['a channel, in English', chat({ isChannel: true }), 'en', ['Toggle members panel', 'Search']],
    ['a channel, in Arabic', chat({ isChannel: true }), 'ar', ['عرض الأعضاء', 'بحث']],
  ])('%s: a call button only for a person, the members for a channel', async (_name, open, locale, expected) => {
    expect(buttons(await topBar(open, locale as 'en' | 'ar'))).toEqual(expected);
  });

  it.each<[string, Partial<typeof voice>, string]>([
    ['while a call is under way', { callState: 'active' }, 'Call | disabled'],
    ['before the engine is ready', { engineReady: false }, 'Call | disabled'],
    ['where nothing can carry a call (the reason as its title)', { canCall: false }, 'Call | '],
  ])('the call button %s', async (_name, state, expected) => {
    const [call] = buttons(await topBar(chat({ peerId: 'u-layla' }), 'en', state));
    expect(call.startsWith(expected)).toBe(true);
    if (state.canCall === false) expect(call.split(' | ')[1]).not.toBe('');
  });
});
