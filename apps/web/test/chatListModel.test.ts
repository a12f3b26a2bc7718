import { describe, expect, it, vi } from 'vitest';
import type { ApiChannel } from '@/lib/api';
import { fileContent } from '@/lib/fileMessage';
import { withChatPreferences, type ChatMessage, type ChatSummary } from '@/store/appStore';
import {
  badgeText,
  chatSections,
  emptyState,
  filterChats,
  previewText,
  rowMarks,
  secondLine,
  startDirectChat,
  timeLabel,
  archiveChat,
  personTyped,
  startTypedChat,
  type StartDirectChatDeps,
  withoutChat,
} from '@/components/chats/chatListModel';
import { chatSummary } from './helpers';

function message(content: string, extra: Partial<ChatMessage> = {}): ChatMessage {
  return { id: 'm1', channelId: 'c', senderId: 'u-other', content, type: 'text', timestamp: 0, status: 'sent', ...extra };
}

const chat = (id: string, name: string, extra: Partial<ChatSummary> = {}) => chatSummary(id, { name, ...extra });

const CHATS: ChatSummary[] = [
  chat('c-bob', 'bob', { lastMessage: message('see you at lunch') }),
  chat('c-work', 'Design review', { persona: 'work', isPinned: true, lastMessage: message('Bob sent the mock-ups') }),
  chat('c-trip', 'Weekend trip', { isPinned: true }),
  chat('c-news', 'Announcements', { persona: 'work' }),
];

const ids = (list: readonly ChatSummary[]) => list.map((c) => c.id);

describe('which conversations are shown', () => {
  const cases: Array<[string, 'all' | 'work' | 'personal', string, string[]]> = [
    ['all personas, no search: every chat in list order', 'all', '', ['c-bob', 'c-work', 'c-trip', 'c-news']],
    ['persona work hides personal chats', 'work', '', ['c-work', 'c-news']],
    ['a search within work does not find a personal chat', 'work', 'lunch', []],
    ['search matches the name, any case', 'all', 'WEEKEND', ['c-trip']],
    ['search matches the last message content', 'all', 'mock-ups', ['c-work']],
    ['search matches name or content, keeping list order', 'all', 'bob', ['c-bob', 'c-work']],
    ['blanks only filter nothing', 'all', '   ', ['c-bob', 'c-work', 'c-trip', 'c-news']],
    ['the text is not trimmed: " bob" misses the chat named bob', 'personal', ' bob', []],
    ['a chat without a last message matches only by name', 'all', 'trip', ['c-trip']],
  ];
  it.each(cases)('%s', (_name, persona, search, expected) => {
    expect(ids(filterChats(CHATS, persona, search))).toEqual(expected);
  });
});

describe('sections and empty states', () => {
  it('splits pinned from other chats, each in list order, with both headings and the divider', () => {
    const s = chatSections(CHATS);
    expect([ids(s.pinned), ids(s.others)]).toEqual([
      ['c-work', 'c-trip'],
      ['c-bob', 'c-news'],
    ]);
    expect([s.pinnedHeading, s.divider, s.allHeading]).toEqual([true, true, true]);
  });

  it('only pinned chats: the pinned heading, no divider and no "All chats" heading', () => {
    const s = chatSections(CHATS.filter((c) => c.isPinned));
    expect([s.pinnedHeading, s.divider, s.allHeading]).toEqual([true, false, false]);
  });

  it('no pinned chat: no heading at all', () => {
    const s = chatSections(CHATS.filter((c) => !c.isPinned));
    expect([s.pinnedHeading, s.divider, s.allHeading]).toEqual([false, false, false]);
    expect(ids(s.others)).toEqual(['c-bob', 'c-news']);
  });

  const empties: Array<[string, number, string, ReturnType<typeof emptyState>]> = [
    ['rows to show', 2, 'x', null],
    ['nothing and no search text: the start panel', 0, '', 'start'],
    ['nothing with a search text', 0, 'zzz', 'noResults'],
    ['nothing with blanks as search text: no results, not the start panel', 0, '  ', 'noResults'],
  ];
  it.each(empties)('%s', (_name, count, search, expected) => {
    expect(emptyState(count, search)).toBe(expected);
  });
});

describe('time label', () => {
  const now = new Date(2026, 5, 15, 14, 30, 0);
  const at = (...parts: [number, number, number, number, number]) => new Date(...parts).getTime();
  const cases: Array<[string, number | undefined, string, ReturnType<typeof timeLabel>]> = [
    ['no time: nothing', undefined, 'en', null],
    ['59 s ago: now', now.getTime() - 59_000, 'en', { key: 'time.now' }],
    ['30 s in the future: now', now.getTime() + 30_000, 'en', { key: 'time.now' }],
    ['earlier today: 24-hour time', at(2026, 5, 15, 9, 5), 'en', { text: '09:05' }],
    ['just after midnight today: 00, not 24', at(2026, 5, 15, 0, 7), 'en', { text: '00:07' }],
    ['yesterday late evening', at(2026, 5, 14, 23, 59), 'en', { key: 'time.yesterday' }],
    ['two days ago: month and day', at(2026, 5, 13, 12, 0), 'en', { text: 'Jun 13' }],
  ];
  it.each(cases)('%s', (_name, time, locale, expected) => {
    expect(timeLabel(time, locale, now)).toEqual(expected);
  });

  it('formats for ar-SA in Arabic, with the Latin digits of the bubbles', () => {
    const time = at(2026, 5, 15, 9, 5);
    expect(timeLabel(time, 'ar', now)).toEqual({
      text: new Date(time).toLocaleTimeString('ar-SA-u-nu-latn', { hour: '2-digit', minute: '2-digit', hourCycle: 'h23' }),
    });
    expect(timeLabel(time, 'ar', now)).toEqual({ text: '09:05' });
    expect(JSON.stringify(timeLabel(at(2026, 5, 1, 9, 5), 'ar', now))).not.toMatch(/[\u0660-\u0669]/);
  });
});

describe('row content', () => {
  it.each([
    ['50 characters are shown whole', 'x'.repeat(50), 'x'.repeat(50)],
    ['51 characters are cut to 50 and "..."', 'y'.repeat(51), 'y'.repeat(50) + '...'],
    ['white space at the cut is dropped before "..."', 'a'.repeat(47) + '   tail that is cut', 'a'.repeat(47) + '...'],
    ['no content: empty', '', ''],
  ])('%s', (_name, content, expected) => {
    expect(previewText(content)).toBe(expected);
  });

  it('shows the status of the user\'s own last message, a voice mark and the voice preview', () => {
    const own = (status: string, type = 'text') =>
      secondLine(chat('c', 'n', { lastMessage: message('aGk=', { senderId: 'u-me', status, type }) }), 'u-me');
    expect(['sending', 'sent', 'delivered', 'read', 'failed'].map((s) => own(s).status)).toEqual([
      'clock',
      'tick',
      'double',
      'read',
      null,
    ]);
    // The row shows the store's text: Base64 from the service is decoded when the list loads.
    expect(own('sent').preview).toEqual({ text: 'aGk=' });
    expect(own('read', 'voice')).toMatchObject({ voice: true, preview: { key: 'chat.voiceMessage' } });
    const theirs = secondLine(chat('c', 'n', { lastMessage: message('hi', { status: 'read' }) }), 'u-me');
    expect(theirs.status).toBeNull();
    expect(secondLine(chat('c', 'n', { isTyping: true }), 'u-me')).toMatchObject({ typing: true, preview: { text: '' } });
  });

  it.each([
    ['a file names itself', fileContent({ url: 'https://svc/f/report.pdf', name: 'report.pdf', size: 9, type: '' }), 'en', 'report.pdf'],
    ['a long file name is cut like any preview', fileContent({ url: '', name: `${'n'.repeat(60)}.pdf`, size: 9, type: '' }), 'en', 'n'.repeat(50) + '...'],
    ['a file message without a file reads "File"', '[file]', 'en', 'File'],
    ['... in Arabic', '[file]', 'ar', 'ملف'],
  ])('%s', (_name, content, locale, text) => {
    const line = secondLine(chat('c', 'n', { lastMessage: message(content, { type: 'file' }) }), 'u-me', locale);
    expect(line).toMatchObject({ file: true, voice: false, preview: { text } });
  });

  it.each([
    [99, '99'],
    [100, '99+'],
    [1, '1'],
  ])('unread %i reads %s', (count, text) => {
    expect(badgeText(count)).toBe(text);
  });

  const marks: Array<[string, Partial<ChatSummary>, string | null, ReturnType<typeof rowMarks>]> = [
    ['unread, not muted: bold and a badge', { unreadCount: 3 }, null, { bold: true, badge: '3', mutedDot: false, avatarDot: false }],
    ['muted with unread: grey dot and avatar dot, not bold', { unreadCount: 3, isMuted: true }, null, { bold: false, badge: null, mutedDot: true, avatarDot: true }],
    ['muted with unread, the open chat: no avatar dot', { unreadCount: 3, isMuted: true }, 'c', { bold: false, badge: null, mutedDot: true, avatarDot: false }],
    ['nothing unread', { isMuted: true }, null, { bold: false, badge: null, mutedDot: false, avatarDot: false }],
  ];
  it.each(marks)('%s', (_name, extra, active, expected) => {
    expect(rowMarks(chat('c', 'n', extra), active)).toEqual(expected);
  });
});

describe('context menu actions', () => {
  it("pin and mute choices apply to their chats over what the service said; others keep theirs", () => {
    const before = structuredClone(CHATS);
    const shown = withChatPreferences(CHATS, { 'c-bob': { pinned: true }, 'c-news': { muted: true }, 'c-work': { pinned: false } });
    expect(shown.map((c) => [c.id, c.isPinned, c.isMuted])).toEqual([
      ['c-bob', true, false],
      ['c-work', false, false],
      ['c-trip', true, false],
      ['c-news', false, true],
    ]);
    expect(withChatPreferences(CHATS, undefined)).toBe(CHATS);
    expect(withChatPreferences(CHATS, { 'c-gone': { pinned: true } })).toBe(CHATS);
    expect(ids(withoutChat(CHATS, 'c-trip'))).toEqual(['c-bob', 'c-work', 'c-news']);
    expect(CHATS).toEqual(before);
  });

  it.each([
    ['archived at the service: it leaves the list', async () => undefined, true, []],
    ['refused: the chat stays and the reason is told', async () => Promise.reject(new Error('Only channel admins may do this')), false, ['The chat stays: Only channel admins may do this']],
  ])('archive %s', async (_name, archive, left, notices) => {
    const removed: string[] = [];
    const told: string[] = [];
    const ok = await archiveChat({ archive, remove: (id) => removed.push(id), notify: (m) => told.push(m), locale: () => 'en' }, 'c-news');
    expect(ok).toBe(left);
    expect(removed).toEqual(left ? ['c-news'] : []);
    expect(told).toEqual(notices);
  });
});

describe('conversations started here', () => {
  const person = { id: 'u-dana', display_name: 'Dana Okafor' };

  function deps(create: StartDirectChatDeps['create'], locale = 'en') {
    const log: string[] = [];
    const d: StartDirectChatDeps = {
      create,
      addChat: (c) => log.push(`add ${c.id} ${c.name}`),
      open: (id) => log.push(`open ${id}`),
      notify: (m) => log.push(`notice ${m}`),
      locale: () => locale,
    };
    return { d, log };
  }

  it('a created direct chat is put first from the answer and opened', async () => {
    const create = vi.fn(async () => ({ id: 'c-new', name: 'Dana Okafor', type: 'dm', persona: 'work', is_muted: true, is_pinned: false }) as ApiChannel);
    const added: ChatSummary[] = [];
    const { d, log } = deps(create);
    const chat = await startDirectChat({ ...d, addChat: (c) => added.push(c) }, person);
    expect(create).toHaveBeenCalledWith({ channel_type: 'dm', name: 'Dana Okafor', member_ids: ['u-dana'] });
    expect(added).toEqual([
      {
        id: 'c-new',
        name: 'Dana Okafor',
        unreadCount: 0,
        persona: 'work',
        isGroup: false,
        isChannel: false,
        isOnline: false,
        isMuted: true,
        isPinned: false,
      },
    ]);
    expect(chat).toEqual(added[0]);
    expect(log).toEqual(['open c-new']);
  });

  it.each([
    ['the request fails', () => Promise.reject(new Error('404')), 'en', 'Failed to open chat'],
    ['the answer has no channel', () => Promise.resolve(undefined), 'en', 'Failed to open chat'],
    ['... in Arabic', () => Promise.reject(new Error('404')), 'ar', 'فشل فتح المحادثة'],
  ])('when %s, the user is told and no chat is made or opened', async (_name, create, locale, notice) => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const { d, log } = deps(create, locale);
    expect(await startDirectChat(d, person)).toBeNull();
    expect(log).toEqual([`notice ${notice}`]);
    warn.mockRestore();
  });

  const FOUND = [
    { id: 'u-dana', display_name: 'Dana Okafor', username: 'dana' },
    { id: 'u-danae', display_name: 'Danae Smith', username: 'danae' },
  ];
  it.each([
    ['an exact user name', 'dana', FOUND, 'u-dana'],
    ['a user name with "@" and other case', ' @DANAE ', FOUND, 'u-danae'],
    ['an exact name', 'dana okafor', FOUND, 'u-dana'],
    ['an e-mail address the service matched in full', 'dana@example.com', [FOUND[0]], 'u-dana'],
    ['part of a name', 'Dan', FOUND, null],
    ['a lone result for a part of a name', 'Oka', [FOUND[0]], null],
    ['nothing found', '+15550100', [], null],
  ])('a typed text: %s', (_name, typed, found, id) => {
    expect(personTyped(typed, found)?.id ?? null).toBe(id);
  });

  it('a typed name that names someone starts a direct chat with them', async () => {
    const create = vi.fn(async () => ({ id: 'c-dm', name: 'Dana Okafor', type: 'dm' }) as ApiChannel);
    const search = vi.fn(async () => ({ users: FOUND }));
    const { d, log } = deps(create);
    await startTypedChat({ ...d, search }, '  @dana ');
    expect(search).toHaveBeenCalledWith('dana');
    expect(create).toHaveBeenCalledWith({ channel_type: 'dm', name: 'Dana Okafor', member_ids: ['u-dana'] });
    expect(log).toEqual(['add c-dm Dana Okafor', 'open c-dm']);
  });

  it('a typed text that names no one is told, and nothing is made', async () => {
    const create = vi.fn();
    const { d, log } = deps(create);
    await startTypedChat({ ...d, search: async () => ({ users: [] }) }, ' +15550100 ');
    expect(create).not.toHaveBeenCalled();
    expect(log).toEqual(['notice No one found by that name: +15550100']);
    const arabic = deps(create, 'ar');
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    await startTypedChat({ ...arabic.d, search: () => Promise.reject(new Error('down')) }, 'x');
    expect(arabic.log).toEqual(['notice فشل فتح المحادثة']);
    warn.mockRestore();
  });
});
