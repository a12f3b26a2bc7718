import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { AppData, AppState, ChatMessage, ChatSummary, Contact, HistorySpan } from '@/store/appStore';
import { localeDirection } from '@/lib/i18n';
import { chatSummary, freshStore, stubBrowser, type MemoryStorage } from './helpers';

const KEY = 'vur-link-state';

const chat = (id: string, extra: Partial<ChatSummary> = {}) =>
  chatSummary(id, { name: `Chat ${id}`, unreadCount: 3, persona: 'work', ...extra });

function msg(id: string, channelId = 'c1', extra: Partial<ChatMessage> = {}): ChatMessage {
  return { id, channelId, senderId: 'u1', content: `text ${id}`, type: 'text', timestamp: 1000, status: 'sent', ...extra };
}

function contact(id: string, name = id): Contact {
  return { contact_id: id, display_name: name, persona: 'work' };
}

type Path = (s: AppData) => unknown;

interface ActionCase {
  name: string;
  before: Partial<AppData>;
  act: (s: AppState) => void;
  after: Partial<AppData>;
  /**
   * Records that must be the very same objects after the action: one path for both
   * states, or a pair [path before, path after] when the record moved.
   */
  kept?: Array<Path | [Path, Path]>;
}

/** The span of a latest page whose oldest message is at `after` (null: the whole history). */
function latest(after: number | null, held: string[] = []): HistorySpan {
  return { after, before: null, held: new Set(held) };
}

const c1 = chat('c1');
const c2 = chat('c2');
const m1 = msg('m1');
const m2 = msg('m2');

const ACTIONS: ActionCase[] = [
  { name: 'setLocale', before: { locale: 'en' }, act: (s) => s.setLocale('ar'), after: { locale: 'ar' } },
  { name: 'setTheme', before: {}, act: (s) => s.setTheme('light'), after: { theme: 'light' } },
  { name: 'toggleGhostMode', before: { ghostMode: true }, act: (s) => s.toggleGhostMode(), after: { ghostMode: false } },
  { name: 'setPersona', before: {}, act: (s) => s.setPersona('personal'), after: { activePersona: 'personal' } },
  {
    name: 'setCurrentUser',
    before: {},
    act: (s) => s.setCurrentUser({ id: 'u1', phone: 'a@b.c', displayName: 'A' }),
    after: { currentUser: { id: 'u1', phone: 'a@b.c', displayName: 'A' } },
  },
  {
    name: 'updateCurrentUser merges into the user',
    before: { currentUser: { id: 'u1', phone: 'a@b.c', displayName: 'A' } },
    act: (s) => s.updateCurrentUser({ displayName: 'B', workName: 'W' }),
    after: { currentUser: { id: 'u1', phone: 'a@b.c', displayName: 'B', workName: 'W' } },
  },
  {
    name: 'updateCurrentUser leaves a missing user missing',
    before: { currentUser: null },
    act: (s) => s.updateCurrentUser({ displayName: 'B' }),
    after: { currentUser: null },
  },
  {
    name: 'setActiveChat clears that chat unread count only',
    before: { chats: [c1, c2] },
    act: (s) => s.setActiveChat('c1'),
    after: { activeChatId: 'c1', chats: [{ ...c1, unreadCount: 0 }, c2] },
    kept: [(s) => s.chats[1]],
  },
  {
    name: 'setActiveChat(null) keeps the chats',
    before: { activeChatId: 'c1', chats: [c1] },
    act: (s) => s.setActiveChat(null),
    after: { activeChatId: null, chats: [c1] },
    kept: [(s) => s.chats],
  },
  { name: 'setChats', before: { chats: [c1] }, act: (s) => s.setChats([c2]), after: { chats: [c2] } },
  {
    name: 'addChat puts the chat first',
    before: { chats: [c1] },
    act: (s) => s.addChat(c2),
    after: { chats: [c2, c1] },
    kept: [[(s) => s.chats[0], (s) => s.chats[1]]],
  },
  {
    name: 'addChat of a chat already listed moves it to the front, once',
    before: { chats: [c1, c2] },
    act: (s) => s.addChat({ ...c2, name: 'fresh' }),
    after: { chats: [{ ...c2, name: 'fresh' }, c1] },
  },
  {
    name: 'setContacts',
    before: {},
    act: (s) => s.setContacts([contact('a')]),
    after: { contacts: [contact('a')] },
  },
  {
    name: 'addContact of a present contact moves it to the front once',
    before: { contacts: [contact('a'), contact('b'), contact('c')] },
    act: (s) => s.addContact(contact('b', 'B new')),
    after: { contacts: [contact('b', 'B new'), contact('a'), contact('c')] },
  },
  {
    name: 'removeContact',
    before: { contacts: [contact('a'), contact('b'), contact('a', 'dup')] },
    act: (s) => s.removeContact('a'),
    after: { contacts: [contact('b')] },
  },
  {
    name: 'addMessage appends and updates the chat preview',
    before: { chats: [c1, c2], messages: { c1: [m1], c9: [m2] } },
    act: (s) => s.addMessage('c1', msg('m3', 'c1', { timestamp: 5000 })),
    after: {
      chats: [{ ...c1, lastMessage: msg('m3', 'c1', { timestamp: 5000 }), lastMessageTime: 5000 }, c2],
      messages: { c1: [m1, msg('m3', 'c1', { timestamp: 5000 })], c9: [m2] },
    },
    kept: [(s) => s.chats[1], (s) => s.messages.c9, (s) => s.messages.c1[0]],
  },
  {
    name: 'addMessage to a chat not in the list creates its messages and changes no chat',
    before: { chats: [c1] },
    act: (s) => s.addMessage('zz', m1),
    after: { chats: [c1], messages: { zz: [m1] } },
    kept: [(s) => s.chats],
  },
  {
    name: 'addMessage of an id the chat already holds (a re-delivered event) changes nothing',
    before: { chats: [c1], messages: { c1: [m1, m2] } },
    act: (s) => expect(s.addMessage('c1', msg('m1', 'c1', { content: 'again' }))).toBe(false),
    after: { chats: [c1], messages: { c1: [m1, m2] } },
    kept: [(s) => s.messages, (s) => s.chats],
  },
  {
    name: 'addMessage of the same id to another chat is another message',
    before: { messages: { c1: [m1] } },
    act: (s) => expect(s.addMessage('c2', m1)).toBe(true),
    after: { messages: { c1: [m1], c2: [m1] } },
  },
  {
    name: 'confirmMessage: the local message takes the stored id, time and status in its place',
    before: {
      chats: [{ ...c1, lastMessage: msg('msg-local', 'c1', { status: 'sending', content: 'hello' }) }],
      messages: { c1: [m1, msg('msg-local', 'c1', { status: 'sending', content: 'hello' }), m2] },
    },
    act: (s) => expect(s.confirmMessage('c1', 'msg-local', { id: 'm-77', timestamp: 4000, status: 'delivered' })).toBe('m-77'),
    after: {
      chats: [{ ...c1, lastMessage: msg('m-77', 'c1', { timestamp: 4000, status: 'delivered', content: 'hello', localId: 'msg-local' }), lastMessageTime: 4000 }],
      messages: { c1: [m1, msg('m-77', 'c1', { timestamp: 4000, status: 'delivered', content: 'hello', localId: 'msg-local' }), m2] },
    },
    kept: [(s) => s.messages.c1[0], (s) => s.messages.c1[2]],
  },
  {
    name: 'confirmMessage: an echo of the stored id that came first goes, the local copy keeps its place',
    before: {
      chats: [{ ...c1, lastMessage: msg('m-77', 'c1', { status: 'delivered' }) }],
      messages: { c1: [msg('msg-local', 'c1', { status: 'sending', content: 'hello' }), m1, msg('m-77', 'c1', { status: 'delivered' })] },
    },
    act: (s) => expect(s.confirmMessage('c1', 'msg-local', { id: 'm-77', status: 'sent' })).toBe('m-77'),
    after: {
      chats: [{ ...c1, lastMessage: msg('m-77', 'c1', { status: 'sent', content: 'hello', localId: 'msg-local' }), lastMessageTime: 1000 }],
      messages: { c1: [msg('m-77', 'c1', { status: 'sent', content: 'hello', localId: 'msg-local' }), m1] },
    },
  },
  {
    name: 'confirmMessage without an id in the answer keeps the local id',
    before: { messages: { c1: [msg('msg-local', 'c1', { status: 'sending', content: 'hello' })] } },
    act: (s) => expect(s.confirmMessage('c1', 'msg-local', { status: 'sent' })).toBe('msg-local'),
    after: { messages: { c1: [msg('msg-local', 'c1', { status: 'sent', content: 'hello' })] } },
  },
  {
    name: 'confirmMessage of a message deleted meanwhile changes nothing',
    before: { messages: { c1: [m1] } },
    act: (s) => expect(s.confirmMessage('c1', 'msg-gone', { id: 'm-77' })).toBeNull(),
    after: { messages: { c1: [m1] } },
    kept: [(s) => s.messages],
  },
  {
    name: 'updateMessage merges fields in place and keeps the id; the chat preview follows',
    before: { chats: [{ ...c1, lastMessage: m2 }], messages: { c1: [m1, m2] } },
    act: (s) => s.updateMessage('c1', 'm2', { content: 'new', id: 'not-this' } as Partial<ChatMessage>),
    after: {
      chats: [{ ...c1, lastMessage: { ...m2, content: 'new' } }],
      messages: { c1: [m1, { ...m2, content: 'new' }] },
    },
    kept: [(s) => s.messages.c1[0]],
  },
  {
    name: 'updateMessage of an unknown message changes nothing',
    before: { messages: { c1: [m1] } },
    act: (s) => s.updateMessage('c1', 'zz', { content: 'new' }),
    after: { messages: { c1: [m1] } },
    kept: [(s) => s.messages],
  },
  {
    name: 'countUnread raises that chat only',
    before: { chats: [c1, c2] },
    act: (s) => s.countUnread('c2'),
    after: { chats: [c1, { ...c2, unreadCount: 4 }] },
    kept: [(s) => s.chats[0]],
  },
  {
    name: 'updateMessageStatus',
    before: { messages: { c1: [m1, m2] } },
    act: (s) => s.updateMessageStatus('c1', 'm2', 'delivered'),
    after: { messages: { c1: [m1, { ...m2, status: 'delivered' }] } },
    kept: [(s) => s.messages.c1[0]],
  },
  {
    name: 'updateMessageStatus without a list changes nothing',
    before: { messages: { c1: [m1] } },
    act: (s) => s.updateMessageStatus('c2', 'm1', 'delivered'),
    after: { messages: { c1: [m1] } },
    kept: [(s) => s.messages],
  },
  {
    name: 'deleteMessage',
    before: { messages: { c1: [m1, m2] } },
    act: (s) => s.deleteMessage('c1', 'm1'),
    after: { messages: { c1: [m2] } },
    kept: [[(s) => s.messages.c1[1], (s) => s.messages.c1[0]]],
  },
  {
    name: 'deleteMessage of the chat\'s last message: the preview is the newest one left, or none',
    before: {
      messages: { c1: [m1, msg('m3', 'c1', { timestamp: 3000 })], c2: [msg('x', 'c2')] },
      chats: [chat('c1', { lastMessage: msg('m3', 'c1', { timestamp: 3000 }), lastMessageTime: 3000 }), chat('c2', { lastMessage: msg('x', 'c2'), lastMessageTime: 1000 })],
    },
    act: (s) => {
      s.deleteMessage('c1', 'm3');
      s.deleteMessage('c2', 'x');
    },
    after: {
      messages: { c1: [m1], c2: [] },
      chats: [chat('c1', { lastMessage: m1, lastMessageTime: 1000 }), chat('c2')],
    },
  },
  {
    name: 'deleteMessage without a list changes nothing',
    before: { messages: {} },
    act: (s) => s.deleteMessage('c1', 'm1'),
    after: { messages: {} },
    kept: [(s) => s.messages],
  },
  { name: 'setOnboarded', before: {}, act: (s) => s.setOnboarded(true), after: { isOnboarded: true } },
  { name: 'toggleSidebar', before: {}, act: (s) => s.toggleSidebar(), after: { sidebarCollapsed: true } },
  {
    name: 'toggleCommandPalette',
    before: { commandPaletteOpen: true },
    act: (s) => s.toggleCommandPalette(),
    after: { commandPaletteOpen: false },
  },
  {
    name: 'removeToast',
    before: {
      toasts: [
        { id: 't1', message: 'a', type: 'info', createdAt: 1 },
        { id: 't2', message: 'b', type: 'error', createdAt: 2 },
      ],
    },
    act: (s) => s.removeToast('t1'),
    after: { toasts: [{ id: 't2', message: 'b', type: 'error', createdAt: 2 }] },
    kept: [[(s) => s.toasts[1], (s) => s.toasts[0]]],
  },
  {
    name: 'markChatRead',
    before: { chats: [c1, c2] },
    act: (s) => s.markChatRead('c2'),
    after: { chats: [c1, { ...c2, unreadCount: 0 }] },
    kept: [(s) => s.chats[0]],
  },
  {
    name: 'markChatRead and setActiveChat of a chat read already keep its record',
    before: { chats: [chat('c1', { unreadCount: 0 }), c2] },
    act: (s) => {
      s.markChatRead('c1');
      s.setActiveChat('c1');
    },
    after: { activeChatId: 'c1' },
    kept: [(s) => s.chats],
  },
  {
    name: 'setConnectionStatus',
    before: {},
    act: (s) => s.setConnectionStatus('reconnecting'),
    after: { connectionStatus: 'reconnecting' },
  },
  {
    name: 'updateReadPosition keeps the other readers',
    before: { readPositions: { c1: { u1: { lastReadMessageId: 'm1', readAt: 'x' } }, c2: {} } },
    act: (s) => s.updateReadPosition('c1', 'u2', 'm2', 'y'),
    after: {
      readPositions: {
        c1: { u1: { lastReadMessageId: 'm1', readAt: 'x' }, u2: { lastReadMessageId: 'm2', readAt: 'y' } },
        c2: {},
      },
    },
    kept: [(s) => s.readPositions.c1.u1, (s) => s.readPositions.c2],
  },
  {
    name: 'setMessageReactions',
    before: { messageReactions: { m9: [] } },
    act: (s) => s.setMessageReactions('m1', [{ emoji: '👍', count: 1, user_ids: ['u1'] }]),
    after: { messageReactions: { m9: [], m1: [{ emoji: '👍', count: 1, user_ids: ['u1'] }] } },
    kept: [(s) => s.messageReactions.m9],
  },
  {
    name: 'applyReactionToggle with count 0 removes the emoji',
    before: { messageReactions: { m1: [{ emoji: '👍', count: 1, user_ids: ['u1'] }, { emoji: '❤️', count: 2, user_ids: ['a', 'b'] }] } },
    act: (s) => s.applyReactionToggle('m1', '👍', 0, []),
    after: { messageReactions: { m1: [{ emoji: '❤️', count: 2, user_ids: ['a', 'b'] }] } },
    kept: [[(s) => s.messageReactions.m1[1], (s) => s.messageReactions.m1[0]]],
  },
  {
    name: 'applyReactionToggle with count 0 for an absent emoji changes nothing',
    before: { messageReactions: { m1: [{ emoji: '❤️', count: 2, user_ids: ['a', 'b'] }] } },
    act: (s) => s.applyReactionToggle('m1', '👍', 0, []),
    after: { messageReactions: { m1: [{ emoji: '❤️', count: 2, user_ids: ['a', 'b'] }] } },
    kept: [(s) => s.messageReactions],
  },
  {
    name: 'applyReactionToggle updates a present emoji',
    before: { messageReactions: { m1: [{ emoji: '👍', count: 1, user_ids: ['u1'] }, { emoji: '❤️', count: 1, user_ids: ['a'] }] } },
    act: (s) => s.applyReactionToggle('m1', '👍', 2, ['u1', 'u2']),
    after: { messageReactions: { m1: [{ emoji: '👍', count: 2, user_ids: ['u1', 'u2'] }, { emoji: '❤️', count: 1, user_ids: ['a'] }] } },
    kept: [(s) => s.messageReactions.m1[1]],
  },
  {
    name: 'applyReactionToggle with count 2 for a new emoji appends it',
    before: { messageReactions: { m1: [{ emoji: '❤️', count: 1, user_ids: ['a'] }] } },
    act: (s) => s.applyReactionToggle('m1', '👍', 2, ['u1', 'u2']),
    after: { messageReactions: { m1: [{ emoji: '❤️', count: 1, user_ids: ['a'] }, { emoji: '👍', count: 2, user_ids: ['u1', 'u2'] }] } },
    kept: [(s) => s.messageReactions.m1[0]],
  },
  {
    name: 'setChannelBots',
    before: {},
    act: (s) => s.setChannelBots('c1', [{ bot_user_id: 'b1' }]),
    after: { channelBots: { c1: [{ bot_user_id: 'b1' }] } },
  },
  {
    name: 'setBotTyping adds a bot once',
    before: { botTypingChannels: { c1: ['b1'] } },
    act: (s) => {
      s.setBotTyping('c1', 'b2', true);
      useStore().getState().setBotTyping('c1', 'b2', true);
    },
    after: { botTypingChannels: { c1: ['b1', 'b2'] } },
  },
  {
    name: 'replaceHistory puts history before what arrived live after it was asked for, in time order',
    before: { messages: { c1: [msg('live', 'c1', { timestamp: 5000 })], c2: [m2] }, chats: [c1, c2] },
    act: (s) => s.replaceHistory('c1', [msg('h1', 'c1', { timestamp: 1000 }), msg('h2', 'c1', { timestamp: 2000 })], latest(500)),
    after: {
      messages: {
        c1: [msg('h1', 'c1', { timestamp: 1000 }), msg('h2', 'c1', { timestamp: 2000 }), msg('live', 'c1', { timestamp: 5000 })],
        c2: [m2],
      },
      chats: [{ ...c1, lastMessage: msg('live', 'c1', { timestamp: 5000 }), lastMessageTime: 5000 }, c2],
    },
    kept: [(s) => s.messages.c2, [(s) => s.messages.c1[0], (s) => s.messages.c1[2]], (s) => s.chats[1]],
  },
  {
    name: 'replaceHistory: the service\'s copy replaces the held one (an edit shows), a status only moves forward',
    before: { messages: { c1: [msg('a', 'c1', { status: 'read' }), msg('b', 'c1'), msg('e', 'c1', { content: 'old text' })] }, chats: [c2] },
    act: (s) =>
      s.replaceHistory(
        'c1',
        [msg('a', 'c1', { status: 'delivered' }), msg('b', 'c1', { status: 'delivered' }), msg('e', 'c1', { content: 'new text', editedAt: 7 }), msg('c', 'c1'), msg('c', 'c1', { content: 'twice' })],
        latest(null, ['a', 'b', 'e']),
      ),
    after: {
      messages: {
        c1: [msg('a', 'c1', { status: 'read' }), msg('b', 'c1', { status: 'delivered' }), msg('e', 'c1', { content: 'new text', editedAt: 7 }), msg('c', 'c1')],
      },
    },
    kept: [(s) => s.messages.c1[0], (s) => s.chats],
  },
  {
    name: 'replaceHistory: a held message of the span the page no longer lists is gone; own sends on their way, and messages outside the span, stay',
    before: {
      messages: {
        c1: [
          msg('older', 'c1', { timestamp: 100 }),
          msg('keep', 'c1', { timestamp: 1000 }),
          msg('deleted', 'c1', { timestamp: 2000 }),
          msg('msg-1', 'c1', { timestamp: 2500, status: 'sending' }),
          msg('msg-2', 'c1', { timestamp: 2600, status: 'failed' }),
          msg('deleted-newest', 'c1', { timestamp: 3000 }),
        ],
      },
      chats: [chat('c1', { lastMessage: msg('deleted-newest', 'c1', { timestamp: 3000 }), lastMessageTime: 3000 })],
    },
    act: (s) => s.replaceHistory('c1', [msg('keep', 'c1', { timestamp: 1000 })], latest(500, ['older', 'keep', 'deleted', 'msg-1', 'msg-2', 'deleted-newest'])),
    after: {
      messages: {
        c1: [
          msg('older', 'c1', { timestamp: 100 }),
          msg('keep', 'c1', { timestamp: 1000 }),
          msg('msg-1', 'c1', { timestamp: 2500, status: 'sending' }),
          msg('msg-2', 'c1', { timestamp: 2600, status: 'failed' }),
        ],
      },
      chats: [chat('c1', { lastMessage: msg('msg-2', 'c1', { timestamp: 2600, status: 'failed' }), lastMessageTime: 2600 })],
    },
    kept: [(s) => s.messages.c1[0], (s) => s.messages.c1[1]],
  },
  {
    name: 'replaceHistory: the newest deleted, the preview is the newest message left; none left, no preview',
    before: {
      messages: { c1: [msg('a', 'c1', { timestamp: 1000 }), msg('b', 'c1', { timestamp: 2000 })], c2: [msg('x', 'c2')] },
      chats: [chat('c1', { lastMessage: msg('b', 'c1', { timestamp: 2000 }), lastMessageTime: 2000 }), chat('c2', { lastMessage: msg('x', 'c2'), lastMessageTime: 1000 })],
    },
    act: (s) => {
      s.replaceHistory('c1', [msg('a', 'c1', { timestamp: 1000 })], latest(null, ['a', 'b']));
      s.replaceHistory('c2', [], latest(null, ['x']));
    },
    after: {
      messages: { c1: [msg('a', 'c1', { timestamp: 1000 })], c2: [] },
      chats: [chat('c1', { lastMessage: msg('a', 'c1', { timestamp: 1000 }), lastMessageTime: 1000 }), chat('c2')],
    },
  },
  {
    name: 'replaceHistory of only held, unchanged messages changes nothing',
    before: { messages: { c1: [m1] } },
    act: (s) => s.replaceHistory('c1', [msg('m1', 'c1')], latest(null, ['m1'])),
    after: {},
  },
  {
    name: 'replaceHistory of an older page replaces only its span and leaves the preview',
    before: {
      messages: { c1: [msg('gone', 'c1', { timestamp: 2000 }), msg('edge', 'c1', { timestamp: 3000 }), msg('shown', 'c1', { timestamp: 4000 })] },
      chats: [chat('c1', { lastMessageTime: 9000 })],
    },
    act: (s) => s.replaceHistory('c1', [msg('old', 'c1', { timestamp: 1000 })], { after: null, before: 3000, held: new Set(['gone', 'edge', 'shown']) }),
    after: { messages: { c1: [msg('old', 'c1', { timestamp: 1000 }), msg('edge', 'c1', { timestamp: 3000 }), msg('shown', 'c1', { timestamp: 4000 })] } },
    kept: [(s) => s.chats],
  },
  {
    name: 'appendChats adds only chats the list does not hold, at the end',
    before: { chats: [c1] },
    act: (s) => s.appendChats([chat('c1', { name: 'again' }), c2, chat('c2', { name: 'twice' })]),
    after: { chats: [c1, c2] },
    kept: [(s) => s.chats[0]],
  },
  {
    name: 'setChatListPaging',
    before: {},
    act: (s) => s.setChatListPaging({ chatListNext: 'k1', chatListLoad: 'failed' }),
    after: { chatListNext: 'k1', chatListLoad: 'failed' },
  },
  {
    name: 'setBotTyping(false) removes the bot',
    before: { botTypingChannels: { c1: ['b1', 'b2'], c2: ['b3'] } },
    act: (s) => s.setBotTyping('c1', 'b1', false),
    after: { botTypingChannels: { c1: ['b2'], c2: ['b3'] } },
    kept: [(s) => s.botTypingChannels.c2],
  },
];

let store: Awaited<ReturnType<typeof freshStore>>;
let storage: MemoryStorage;
const useStore = () => store.useAppStore;

beforeEach(async () => {
  storage = stubBrowser('en-US');
  store = await freshStore();
});

describe('store actions', () => {
  it.each(ACTIONS)('$name', ({ before, act, after, kept = [] }) => {
    useStore().setState(before);
    const prev = useStore().getState();
    const pairs = kept.map((k): [Path, Path] => (Array.isArray(k) ? k : [k, k]));
    const keptBefore = pairs.map(([path]) => path(prev));
    act(prev);
    const next = useStore().getState();
    for (const [field, value] of Object.entries(after)) {
      expect(next[field as keyof AppData], field).toEqual(value);
    }
    // Fields the case does not name stay exactly as they were.
    for (const field of Object.keys(prev) as Array<keyof AppState>) {
      if (!(field in after)) expect(next[field], `untouched ${field}`).toBe(prev[field]);
    }
    pairs.forEach(([, path], i) => {
      expect(keptBefore[i], `kept reference ${i} exists`).toBeDefined();
      expect(path(next), `kept reference ${i}`).toBe(keptBefore[i]);
    });
  });

  it('a status pushed before the own message is stored is taken when it is stored, never a step back', () => {
    const local = msg('msg-1', 'c1', { status: 'sending' });
    useStore().setState({ messages: { c1: [local, msg('msg-2', 'c1', { status: 'sending' })] } });
    const s = useStore().getState();
    s.updateMessageStatus('c1', 'm-read-first', 'read');
    s.updateMessageStatus('c9', 'm-other-chat', 'delivered');
    expect(useStore().getState().messages.c1, 'nothing changes before').toEqual([local, msg('msg-2', 'c1', { status: 'sending' })]);
    s.confirmMessage('c1', 'msg-1', { id: 'm-read-first', status: 'delivered' });
    s.confirmMessage('c1', 'msg-2', { id: 'm-plain', status: 'delivered' });
    expect(useStore().getState().messages.c1.map((m) => [m.id, m.status])).toEqual([
      ['m-read-first', 'read'],
      ['m-plain', 'delivered'],
    ]);
  });

  it('replaces a changed record instead of editing it in place', () => {
    useStore().setState({ chats: [c1] });
    useStore().getState().setActiveChat('c1');
    expect(c1.unreadCount).toBe(3);
    expect(useStore().getState().chats[0]).not.toBe(c1);
  });

  it('updateSettings merges over the current settings', () => {
    const before = useStore().getState().settings;
    useStore().getState().updateSettings({ lastSeen: 'nobody', prayerDnd: true });
    expect(useStore().getState().settings).toEqual({ ...before, lastSeen: 'nobody', prayerDnd: true });
    expect(useStore().getState().settings).not.toBe(before);
  });

  it('addToast appends a toast with a time-stamped id', () => {
    vi.spyOn(Date, 'now').mockReturnValue(1700000000123);
    const s = useStore().getState();
    s.addToast('first', 'info');
    s.addToast('second', 'warning');
    const toasts = useStore().getState().toasts;
    expect(toasts.map((x) => [x.message, x.type, x.createdAt])).toEqual([
      ['first', 'info', 1700000000123],
      ['second', 'warning', 1700000000123],
    ]);
    for (const toast of toasts) expect(toast.id).toMatch(/^toast-1700000000123-[0-9a-z]{5}$/);
  });

  it('starts from the documented initial state', () => {
    const s = useStore().getState();
    expect(s.settings).toEqual(store.DEFAULT_SETTINGS);
    expect(s.settings).not.toBe(store.DEFAULT_SETTINGS);
    expect({
      locale: s.locale,
      theme: s.theme,
      ghostMode: s.ghostMode,
      activePersona: s.activePersona,
      currentUser: s.currentUser,
      activeChatId: s.activeChatId,
      isOnboarded: s.isOnboarded,
      connectionStatus: s.connectionStatus,
      toasts: s.toasts,
    }).toEqual({
      locale: 'en',
      theme: 'dark',
      ghostMode: false,
      activePersona: 'all',
      currentUser: null,
      activeChatId: null,
      isOnboarded: false,
      connectionStatus: 'online',
      toasts: [],
    });
  });
});

describe('DEFAULT_SETTINGS', () => {
  // The file they come from types its choices as plain strings; hold them to the choices.
  it('picks one of the offered choices where a setting is a choice', () => {
    expect(['everyone', 'contacts', 'nobody']).toContain(store.DEFAULT_SETTINGS.lastSeen);
    expect(['silent', 'muted', 'batched']).toContain(store.DEFAULT_SETTINGS.offHours);
  });
});

describe('locale at start', () => {
  it.each([
    ['ar-EG', 'ar', 'rtl'],
    ['en-GB', 'en', 'ltr'],
    ['fr', 'en', 'ltr'],
  ])('a browser in %s starts in %s, %s', async (language, locale, dir) => {
    stubBrowser(language);
    const { useAppStore } = await freshStore();
    expect(useAppStore.getState().locale).toBe(locale);
    expect(localeDirection(useAppStore.getState().locale)).toBe(dir);
  });
});

describe('persistence', () => {
  const user = { id: 'u1', phone: 'a@b.c', displayName: 'Ada' };

  it('writes the whole slice, in order, after every change', () => {
    const s = useStore().getState();
    s.setLocale('ar');
    s.setCurrentUser(user);
    s.addToast('not persisted', 'info');
    expect(storage.writes).toHaveLength(3);
    const settings = JSON.stringify(store.DEFAULT_SETTINGS);
    expect(storage.getItem(KEY)).toBe(
      `{"state":{"locale":"ar","theme":"dark","ghostMode":false,"activePersona":"all",` +
        `"currentUser":{"id":"u1","phone":"a@b.c","displayName":"Ada"},"isOnboarded":false,` +
        `"sidebarCollapsed":false,"settings":${settings},"readPositions":{},"chatPreferences":{}},"version":3}`,
    );
  });

  it('writes after setState from outside components too', () => {
    useStore().setState({ isOnboarded: true });
    expect(JSON.parse(storage.getItem(KEY) as string).state.isOnboarded).toBe(true);
  });

  function seed(value: unknown): void {
    storage.setItem(KEY, typeof value === 'string' ? value : JSON.stringify(value));
    storage.writes.length = 0;
  }

  const storedSlice = {
    locale: 'ar',
    theme: 'light',
    ghostMode: true,
    activePersona: 'work',
    currentUser: user,
    isOnboarded: true,
    sidebarCollapsed: true,
    settings: { lastSeen: 'nobody' },
  };

  it.each([
    ['version 3', 3],
    ['a version that is not a number', 'three'],
    ['no version at all', undefined],
  ])('loads a slice with %s over the initial state', async (_label, version) => {
    seed({ state: storedSlice, version });
    const { useAppStore } = await freshStore();
    const s = useAppStore.getState();
    const { settings, ...rest } = storedSlice;
    for (const [field, value] of Object.entries(rest)) {
      expect(s[field as keyof typeof rest], field).toEqual(value);
    }
    expect(settings).toEqual({ lastSeen: 'nobody' });
    // A stored settings record replaces the defaults whole: missing fields stay missing.
    expect(s.settings).toEqual({ lastSeen: 'nobody' });
    expect(storage.writes).toHaveLength(0);
    expect(typeof s.addToast).toBe('function');
  });

  it('discards a slice of version 2 and writes the initial slice back under version 3', async () => {
    storage = stubBrowser('ar-EG');
    seed({ state: { ...storedSlice, locale: 'en' }, version: 2 });
    const { useAppStore, DEFAULT_SETTINGS } = await freshStore();
    const s = useAppStore.getState();
    expect(s.isOnboarded).toBe(false);
    expect(s.locale).toBe('ar');
    expect(s.currentUser).toBeNull();
    expect(s.settings).toEqual(DEFAULT_SETTINGS);
    expect(JSON.parse(storage.getItem(KEY) as string)).toEqual({
      state: {
        locale: 'ar',
        theme: 'dark',
        ghostMode: false,
        activePersona: 'all',
        currentUser: null,
        isOnboarded: false,
        sidebarCollapsed: false,
        settings: DEFAULT_SETTINGS,
        readPositions: {},
        chatPreferences: {},
      },
      version: 3,
    });
  });

  it("keeps each user's pin and mute choices across a reload and applies them to the list the service gives", async () => {
    const chat = (id: string) => chatSummary(id, { persona: 'work' });
    useStore().getState().setCurrentUser({ id: 'u1', phone: 'a@b.c', displayName: 'Ada' });
    useStore().getState().setChats([chat('c1'), chat('c2')]);
    useStore().getState().setChatPreference('c1', { pinned: true });
    useStore().getState().setChatPreference('c2', { muted: true });
    const { useAppStore } = await freshStore();
    const s = useAppStore.getState();
    s.setChats([chat('c1'), chat('c2'), chat('c3')]);
    s.appendChats([chat('c4')]);
    s.addChat(chat('c2'));
    expect(useAppStore.getState().chats.map((c) => [c.id, c.isPinned, c.isMuted])).toEqual([
      ['c2', false, true],
      ['c1', true, false],
      ['c3', false, false],
      ['c4', false, false],
    ]);
    // Another user on this client has choices of their own.
    s.setCurrentUser({ id: 'u2', phone: 'b@b.c', displayName: 'Bo' });
    s.setChats([chat('c1')]);
    expect(useAppStore.getState().chats[0].isPinned).toBe(false);
  });

  it('keeps each user\'s read positions across a reload', async () => {
    useStore().getState().updateReadPosition('c1', 'u1', 'm7', '2026-12-16T10:00:00.000Z', 7000);
    const { useAppStore } = await freshStore();
    expect(useAppStore.getState().readPositions).toEqual({
      c1: { u1: { lastReadMessageId: 'm7', readAt: '2026-12-16T10:00:00.000Z', messageTime: 7000 } },
    });
  });

  it.each([
    ['an absent key', null],
    ['invalid JSON', '{"state": {"locale": "ar"'],
  ])('keeps the initial state for %s', async (_label, text) => {
    if (text !== null) seed(text);
    const { useAppStore } = await freshStore();
    const s = useAppStore.getState();
    expect(s.locale).toBe('en');
    expect(s.isOnboarded).toBe(false);
    expect(storage.writes).toHaveLength(0);
    expect(storage.getItem(KEY)).toBe(text);
  });

  it('keeps working when the write exceeds the storage quota', () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    storage.failWrites = true;
    const s = useStore().getState();
    expect(() => s.updateCurrentUser({ avatar: 'data:image/png;base64,AAAA' })).not.toThrow();
    expect(() => s.setCurrentUser({ ...user, avatar: 'data:image/png;base64,' + 'A'.repeat(1000) })).not.toThrow();
    expect(useStore().getState().currentUser?.displayName).toBe('Ada');
    expect(errors).toHaveBeenCalled();
    expect(String(errors.mock.calls[0][0])).toMatch(/^\[Store\]/);
    storage.failWrites = false;
    s.setTheme('light');
    expect(JSON.parse(storage.getItem(KEY) as string).state.theme).toBe('light');
  });

  it('saves the other preferences when a picture is too large for the quota', () => {
    const warnings = vi.spyOn(console, 'warn').mockImplementation(() => {});
    storage.quota = 2000;
    const s = useStore().getState();
    const big = 'data:image/png;base64,' + 'A'.repeat(5000);
    s.setCurrentUser({ ...user, avatar: big, workAvatar: 'https://cdn.example/w.png' });
    s.setTheme('light');
    const saved = JSON.parse(storage.getItem(KEY) as string).state;
    expect(saved.theme).toBe('light');
    expect(saved.currentUser.displayName).toBe('Ada');
    expect(saved.currentUser.avatar).toBeUndefined();
    expect(saved.currentUser.workAvatar).toBe('https://cdn.example/w.png');
    expect(useStore().getState().currentUser?.avatar).toBe(big);
    expect(warnings).toHaveBeenCalled();
  });

  it('reads and writes nothing without local storage', async () => {
    vi.stubGlobal('localStorage', undefined);
    vi.stubGlobal('navigator', undefined);
    const { useAppStore } = await freshStore();
    expect(useAppStore.getState().locale).toBe('en');
    expect(() => useAppStore.getState().setLocale('ar')).not.toThrow();
    expect(useAppStore.getState().locale).toBe('ar');
  });
});
