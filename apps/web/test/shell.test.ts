import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { badgeText, unreadFor } from '@/components/shell/navigation';
import { filterEntries, groupEntries, paletteEntries, wrapIndex } from '@/components/shell/palette';
import { nextPersona, pickPersona } from '@/components/shell/persona';
import { modifierKeyLabel, shortcutFor } from '@/components/shell/shortcuts';
import { scheduleToastExpiry } from '@/components/shell/toastExpiry';
import type { ChatSummary, Toast } from '@/store/appStore';
import { chatSummary } from './helpers';

const chat = chatSummary;

describe('keyboard shortcuts', () => {
  const cases: Array<[string, { key: string; metaKey?: boolean; ctrlKey?: boolean }, ReturnType<typeof shortcutFor>]> = [
    ['Control+N', { key: 'n', ctrlKey: true }, { kind: 'load', href: '/chat/' }],
    ['Command+N', { key: 'n', metaKey: true }, { kind: 'load', href: '/chat/' }],
    ['Control+Shift+N', { key: 'N', ctrlKey: true }, { kind: 'load', href: '/chat/' }],
    ['Command+,', { key: ',', metaKey: true }, { kind: 'load', href: '/settings/' }],
    ['Control+F', { key: 'f', ctrlKey: true }, { kind: 'toggle-palette' }],
    ['Command+F upper case', { key: 'F', metaKey: true }, { kind: 'toggle-palette' }],
    ['Control+K', { key: 'k', ctrlKey: true }, { kind: 'toggle-palette' }],
    ['plain n', { key: 'n' }, null],
    ['plain k', { key: 'k' }, null],
    ['Control+J', { key: 'j', ctrlKey: true }, null],
  ];
  it.each(cases)('%s', (_name, event, expected) => {
    expect(shortcutFor({ metaKey: false, ctrlKey: false, ...event })).toEqual(expected);
  });
});

describe('modifier key cap', () => {
  const cases: Array<[string, string]> = [
    ['Linux x86_64', 'Ctrl'],
    ['Linux aarch64', 'Ctrl'],
    ['Linux', 'Ctrl'],
    ['Win32', 'Ctrl'],
    ['', 'Ctrl'],
    ['MacIntel', '⌘'],
    ['macOS', '⌘'],
    ['iPhone', '⌘'],
  ];
  it.each(cases)('%s shows %s', (platform, expected) => {
    expect(modifierKeyLabel(platform)).toBe(expected);
  });
});

describe('toast expiry', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  const toast = (id: string, createdAt: number): Toast => ({ id, message: id, type: 'info', createdAt });

  it('counts from createdAt, so rescheduling on a change does not extend an older toast', () => {
    const removed: string[] = [];
    const start = Date.now();
    const older = toast('older', start);
    let cancel = scheduleToastExpiry([older], (id) => removed.push(id));

    vi.advanceTimersByTime(3000);
    // A new toast arrives 3 s later: the list changes and everything is scheduled again.
    cancel();
    const newer = toast('newer', Date.now());
    cancel = scheduleToastExpiry([older, newer], (id) => removed.push(id));

    vi.advanceTimersByTime(999);
    expect(removed).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(removed).toEqual(['older']);
    vi.advanceTimersByTime(2999);
    expect(removed).toEqual(['older']);
    vi.advanceTimersByTime(1);
    expect(removed).toEqual(['older', 'newer']);
    cancel();
  });

  it('removes an already expired toast at once and nothing after cancelling', () => {
    const removed: string[] = [];
    const now = Date.now();
    const cancel = scheduleToastExpiry([toast('stale', now - 10_000), toast('fresh', now)], (id) => removed.push(id), now);
    vi.advanceTimersByTime(0);
    expect(removed).toEqual(['stale']);
    cancel();
    vi.advanceTimersByTime(10_000);
    expect(removed).toEqual(['stale']);
  });
});

describe('unread badges and personas', () => {
  const chats = [
    chat('w1', { persona: 'work', unreadCount: 100 }),
    chat('w2', { persona: 'work', unreadCount: 20 }),
    chat('p1', { persona: 'personal', unreadCount: 5 }),
    chat('p2', { persona: 'personal', unreadCount: 0 }),
  ];

  it('counts per persona and caps the text at 99+', () => {
    expect([unreadFor(chats, 'all'), unreadFor(chats, 'work'), unreadFor(chats, 'personal')]).toEqual([125, 120, 5]);
    expect([badgeText(125), badgeText(120), badgeText(5)]).toEqual(['99+', '99+', '5']);
    expect([badgeText(0), badgeText(99), badgeText(100)]).toEqual([null, '99', '99+']);
  });

  it('cycles all, work, personal', () => {
    expect([nextPersona('all'), nextPersona('work'), nextPersona('personal')]).toEqual(['work', 'personal', 'all']);
  });
});

describe('persona switcher', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  function recorder() {
    const steps: string[] = [];
    return {
      steps,
      hooks: {
        close: () => steps.push('close'),
        setFading: (on: boolean) => steps.push(on ? 'fade-in' : 'fade-out'),
        setPersona: (p: string) => steps.push(`set:${p}`),
      },
    };
  }

  it('only closes the list when the active persona is picked', () => {
    const { steps, hooks } = recorder();
    pickPersona('work', 'work', hooks);
    vi.advanceTimersByTime(1000);
    expect(steps).toEqual(['close']);
  });

  it('fades for 200 ms and switches 10 ms after the pick', () => {
    const { steps, hooks } = recorder();
    pickPersona('all', 'personal', hooks);
    expect(steps).toEqual(['close', 'fade-in']);
    vi.advanceTimersByTime(9);
    expect(steps).toEqual(['close', 'fade-in']);
    vi.advanceTimersByTime(1);
    expect(steps).toEqual(['close', 'fade-in', 'set:personal']);
    vi.advanceTimersByTime(190);
    expect(steps).toEqual(['close', 'fade-in', 'set:personal', 'fade-out']);
  });
});

describe('command palette', () => {
  const chats = [
    chat('c1', { name: 'Design', isChannel: true }),
    ...['a', 'b', 'c', 'd', 'e', 'f'].map((id) => chat(id, { name: `Person ${id.toUpperCase()}` })),
  ];
  const entries = paletteEntries(chats, 'en');
  const ids = (list: { id: string }[]) => list.map((e) => e.id);

  it('lists actions, channels and the first five other chats for a blank query', () => {
    expect(ids(filterEntries(entries, '   '))).toEqual([
      'new-chat',
      'new-group',
      'new-channel',
      'channel-c1',
      'recent-a',
      'recent-b',
      'recent-c',
      'recent-d',
      'recent-e',
    ]);
  });

  it.each([
    ['an id prefix, not in the label', 'go-cal', ['go-calls']],
    ['upper case query', 'TOGGLE', ['toggle-ghost', 'toggle-theme']],
    ['a label', 'person e', ['recent-e']],
    ['no match', 'zzz', []],
  ])('matches %s', (_name, query, expected) => {
    expect(ids(filterEntries(entries, query))).toEqual(expected);
  });

  it('groups in the order of their first entry and wraps the selection', () => {
    expect(groupEntries(filterEntries(entries, 'n')).map((g) => g.group)).toEqual([
      'Actions',
      'Navigation',
      'Quick Toggles',
      'Channels',
      'Recent',
    ]);
    expect(wrapIndex(0, -1, 4)).toBe(3);
    expect(wrapIndex(3, 1, 4)).toBe(0);
    expect(wrapIndex(0, 1, 0)).toBe(0);
  });

  it('uses the Arabic labels in Arabic', () => {
    const ar = paletteEntries([], 'ar');
    expect(ar.find((e) => e.id === 'go-chats')?.label).toBe('المحادثات');
  });
});

describe('avatar and form helpers', async () => {
  const { initials } = await import('@/components/Avatar');
  const { inputId } = await import('@/components/Input');

  it.each([
    ['', '?'],
    ['   ', '?'],
    ['alice', 'A'],
    ['alice martin', 'AM'],
    ['  jean claude van damme ', 'JD'],
    // A name that starts with an emoji keeps the whole emoji, never half a surrogate pair.
    ['😀', '😀'],
    ['😀 party time', '😀T'],
    ['👩‍💻 dev', '👩‍💻D'],
    ['bilal 🎉', 'B🎉'],
    ['Alice Martin (Northwind)', 'AN'],
    ['Chen Wei (Design)', 'CD'],
    ['( )', '?'],
    ['😀 Smile', '😀S'],
    ['👩🏽‍💻 Dev', '👩🏽‍💻D'],
    ['🇸🇦', '🇸🇦'],
    ['ليلى أحمد', 'لأ'],
    ['é́cole', 'É́'],
  ])('initials of %j are %j', (name, expected) => {
    expect(initials(name)).toBe(expected);
  });

  it('derives a field id from its label unless one is given', () => {
    expect(inputId(undefined, 'Display  name\tfield')).toBe('display-name-field');
    expect(inputId('given', 'Display name')).toBe('given');
    expect(inputId(undefined, undefined)).toBeUndefined();
  });
});
