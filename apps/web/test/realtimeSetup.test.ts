import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ApiError, type ApiChannel, type ChannelPage } from '@/lib/api';
import { RealtimeClient, type ConnectionState, type RealtimeEvent } from '@/lib/realtime';
import {
  applyConnectionState,
  applyRealtimeEvent,
  ChatListRefresh,
  loadChatList,
  mergeFirstPage,
  loadMoreChats,
  nextCursor,
  runRealtimeSetup,
  recountAfterOwnPositions,
  toChatSummary,
  withOwnReadPositions,
  type RealtimeSetupDeps,
  type RealtimeSetupGate,
} from '@/components/shell/realtimeSetup';
import { initialCallData, useAppStore, type AppState, type CallPhase, type ChatMessage, type ChatSummary } from '@/store/appStore';
import { initialCallSlice } from '@/store/callSlice';
import { FakeWebSocket, stubWebSocket } from './fakeWebSocket';
import { chatSummary, eventually, stubBrowser, type MemoryStorage } from './helpers';

const b64 = (text: string) => Buffer.from(text, 'utf8').toString('base64');

const chat = (id: string, extra: Partial<ChatSummary> = {}) => chatSummary(id, { name: `Chat ${id}`, persona: 'work', ...extra });

const stored: ChatMessage = {
  id: 'm-1',
  channelId: 'c-1',
  senderId: 'u-bilal',
  content: 'hello',
  type: 'text',
  timestamp: 1,
  status: 'sent',
};

const initial = useAppStore.getState();

/** A call in the store, in the given phase. */
function inCall(callState: CallPhase, callId: string) {
  return { ...initialCallData(), callState, callId, peerId: 'u-bilal', isIncoming: callState === 'ringing' };
}
let storage: MemoryStorage;

beforeEach(() => {
  storage = stubBrowser();
  useAppStore.setState({
    ...initial,
    chats: [chat('c-1'), chat('c-2'), chat('u-layla')],
    messages: { 'c-1': [stored] },
    ...initialCallSlice(),
    connectionStatus: 'online',
  });
});

describe('event to store', () => {
  const T = '2026-12-15T10:00:00.000Z';
  const ARABIC = 'السلام عليكم، كيف الحال؟';
  const newMessage = (fields: Record<string, unknown>): RealtimeEvent => ({
    type: 'NewMessage',
    message_id: 'm-9',
    channel_id: 'c-1',
    sender_id: 'u-bilal',
    timestamp: T,
    ...fields,
  });
  const lastAdded = (s: AppState) => s.messages['c-1'].at(-1);

  interface Case {
    name: string;
    before?: Partial<AppState>;
    event: RealtimeEvent;
    check: (s: AppState) => void;
  }

  const CASES: Case[] = [
    {
      name: 'NewMessage with Arabic Base64 content and no content field',
      event: newMessage({ encrypted_content: b64(ARABIC), content_type: 'text' }),
      check: (s) => {
        expect(lastAdded(s)).toEqual({
          id: 'm-9',
          channelId: 'c-1',
          senderId: 'u-bilal',
          content: ARABIC,
          type: 'text',
          timestamp: Date.parse(T),
          status: 'delivered',
        });
        expect(s.chats[0].lastMessage?.content).toBe(ARABIC);
        expect(s.chats[0].lastMessageTime).toBe(Date.parse(T));
      },
    },
    {
      name: 'NewMessage: a reply names the message it answers',
      event: newMessage({ content: 'yes', reply_to: 'm-1' }),
      check: (s) => expect(lastAdded(s)).toMatchObject({ content: 'yes', replyTo: 'm-1' }),
    },
    {
      name: 'NewMessage: content wins over encrypted_content',
      event: newMessage({ content: 'plain', encrypted_content: b64('other') }),
      check: (s) => expect(lastAdded(s)?.content).toBe('plain'),
    },
    {
      name: 'NewMessage: invalid Base64 is kept as sent',
      event: newMessage({ encrypted_content: 'not base64!' }),
      check: (s) => expect(lastAdded(s)?.content).toBe('not base64!'),
    },
    {
      name: 'NewMessage: Base64 of bytes that are not UTF-8 is kept as sent',
      event: newMessage({ encrypted_content: '//79' }),
      check: (s) => expect(lastAdded(s)?.content).toBe('//79'),
    },
    {
      name: 'NewMessage: no content at all gives an empty text, type text',
      event: newMessage({}),
      check: (s) => expect([lastAdded(s)?.content, lastAdded(s)?.type]).toEqual(['', 'text']),
    },
    {
      name: 'NewMessage: a voice message with its metadata',
      event: newMessage({
        encrypted_content: b64('/api/v1/media/x/note.webm'),
        content_type: 'voice_message',
        voice_metadata: { duration: 12, waveform: [0.1, 0.9] },
      }),
      check: (s) => {
        expect(lastAdded(s)).toMatchObject({
          type: 'voice',
          content: '/api/v1/media/x/note.webm',
          voice: { duration: 12, waveform: [0.1, 0.9] },
        });
      },
    },
    {
      name: 'NewMessage: other content types pass through; a millisecond timestamp stays',
      event: newMessage({ content: 'x', content_type: 'image', timestamp: 1_765_000_000_000 }),
      check: (s) => expect([lastAdded(s)?.type, lastAdded(s)?.timestamp]).toEqual(['image', 1_765_000_000_000]),
    },
    {
      name: 'NewMessage for a chat not in the list stores the message and changes no chat',
      event: newMessage({ channel_id: 'c-new', content: 'hi' }),
      check: (s) => {
        expect(s.messages['c-new'].map((m) => m.content)).toEqual(['hi']);
        expect(s.chats.every((c) => c.lastMessage === undefined)).toBe(true);
      },
    },
    {
      name: 'MessageStatus',
      event: { type: 'MessageStatus', channel_id: 'c-1', message_id: 'm-1', status: 'read' },
      check: (s) => expect(s.messages['c-1'][0].status).toBe('read'),
    },
    {
      name: 'TypingIndicator marks only that chat',
      event: { type: 'TypingIndicator', channel_id: 'c-2', is_typing: true },
      check: (s) => expect(s.chats.map((c) => c.isTyping)).toEqual([undefined, true, undefined]),
    },
    {
      name: 'TypingIndicator off',
      before: { chats: [chat('c-1', { isTyping: true })] },
      event: { type: 'TypingIndicator', channel_id: 'c-1', is_typing: false },
      check: (s) => expect(s.chats[0].isTyping).toBe(false),
    },
    {
      name: 'PresenceUpdate says of a person, not of a chat with that id',
      event: { type: 'PresenceUpdate', user_id: 'u-layla', is_online: true },
      check: (s) => {
        expect(s.presence).toEqual({ 'u-layla': true });
        expect(s.chats.map((c) => c.isOnline)).toEqual([undefined, undefined, undefined]);
      },
    },
    {
      name: 'CallIncoming rings',
      event: { type: 'CallIncoming', call_id: 'call-1', caller_id: 'u-bilal', caller_name: 'Bilal Haddad' },
      check: (s) =>
        expect(s.call).toMatchObject({ callState: 'ringing', callId: 'call-1', peerId: 'u-bilal', peerName: 'Bilal Haddad', isIncoming: true }),
    },
    {
      name: 'CallIncoming during another call waits for it',
      before: { call: inCall('active', 'call-0') },
      event: { type: 'CallIncoming', call_id: 'call-1', caller_id: 'u-bilal', caller_name: 'Bilal Haddad' },
      check: (s) => {
        expect(s.call.callId).toBe('call-0');
        expect(s.waitingCall).toEqual({ callId: 'call-1', callerId: 'u-bilal', callerName: 'Bilal Haddad' });
      },
    },
    {
      name: 'CallEnded for the ringing call stops it',
      before: { call: inCall('ringing', 'call-1') },
      event: { type: 'CallEnded', call_id: 'call-1' },
      check: (s) => expect(s.call.callState).toBe('idle'),
    },
    {
      name: 'CallRejected for the ringing call stops it',
      before: { call: inCall('ringing', 'call-1') },
      event: { type: 'CallRejected', call_id: 'call-1' },
      check: (s) => expect(s.call.callState).toBe('idle'),
    },
    {
      name: 'CallEnded for another call leaves the ringing one, and that call never rings',
      before: { call: inCall('ringing', 'call-1') },
      event: { type: 'CallEnded', call_id: 'call-2' },
      check: (s) => {
        expect(s.call.callId).toBe('call-1');
        expect(s.endedCallIds).toEqual(['call-2']);
      },
    },
    {
      name: 'CallEnded for the waiting call drops it',
      before: { call: inCall('active', 'call-0'), waitingCall: { callId: 'call-1', callerId: 'u-bilal', callerName: 'B' } },
      event: { type: 'CallEnded', call_id: 'call-1' },
      check: (s) => {
        expect(s.waitingCall).toBeNull();
        expect(s.call.callState).toBe('active');
      },
    },
    {
      name: 'CallEnded ends the call in progress',
      before: { call: inCall('active', 'call-3') },
      event: { type: 'CallEnded', call_id: 'call-3' },
      check: (s) => expect(s.call).toMatchObject({ callState: 'idle', callId: null }),
    },
  ];

  it.each(CASES)('$name', ({ before, event, check }) => {
    if (before) useAppStore.setState(before);
    applyRealtimeEvent(event);
    check(useAppStore.getState());
  });

  it.each([
    { type: 'CallAnswered', call_id: 'call-1' },
    { type: 'SomethingNew', channel_id: 'c-1' },
    { type: 'TypingIndicator', channel_id: 'c-unknown', is_typing: true },
    { type: 'MessageStatus', channel_id: 'c-2', message_id: 'm-1', status: 'read' },
  ])('$type that concerns nothing in the store changes nothing', (event) => {
    useAppStore.setState({ call: inCall('ringing', 'call-1') });
    const before = useAppStore.getState();
    applyRealtimeEvent(event);
    const after = useAppStore.getState();
    expect(after.chats).toBe(before.chats);
    expect(after.messages).toBe(before.messages);
    expect(after.call).toBe(before.call);
  });

  it.each<[ConnectionState, string]>([
    ['connected', 'online'],
    ['reconnecting', 'reconnecting'],
    ['disconnected', 'offline'],
    ['connecting', 'unchanged'],
  ])('connection state %s shows as %s', (state, shown) => {
    useAppStore.setState({ connectionStatus: 'reconnecting' });
    applyConnectionState(state);
    expect(useAppStore.getState().connectionStatus).toBe(shown === 'unchanged' ? 'reconnecting' : shown);
  });
});

describe('new messages and unread counts', () => {
  const event = (fields: Record<string, unknown> = {}): RealtimeEvent => ({
    type: 'NewMessage',
    message_id: 'm-9',
    channel_id: 'c-2',
    sender_id: 'u-bilal',
    encrypted_content: b64('hi'),
    timestamp: '2026-12-15T10:00:00.000Z',
    ...fields,
  });
  const me = { id: 'u-alice', phone: 'alice@example.com', displayName: 'Alice' };
  const unread = () => useAppStore.getState().chats.map((c) => c.unreadCount);

  it.each([
    ['another chat, window seen', { activeChatId: 'c-1' }, event(), true, [0, 1, 0]],
    ['another chat, window not seen', { activeChatId: 'c-1' }, event(), false, [0, 1, 0]],
    ['no chat open', { activeChatId: null }, event(), true, [0, 1, 0]],
    ['the open chat while the user sees it: read, not counted', { activeChatId: 'c-2' }, event(), true, [0, 0, 0]],
    ['the open chat while the window has no focus', { activeChatId: 'c-2' }, event(), false, [0, 1, 0]],
    ['an own message from another device', { activeChatId: null }, event({ sender_id: 'u-alice' }), true, [0, 0, 0]],
  ])('%s', (_name, state, pushed, attentive, counts) => {
    useAppStore.setState({ currentUser: me, ...state });
    applyRealtimeEvent(pushed, () => attentive);
    expect(unread()).toEqual(counts);
  });

  it('a message the loaded list already counted (its push came after the list) is not counted again', () => {
    const listedTime = Date.parse('2026-12-15T10:00:00.000Z');
    const listed = { ...stored, id: 'm-9', channelId: 'c-2' };
    useAppStore.setState({
      currentUser: me,
      activeChatId: null,
      chats: [chat('c-1'), chat('c-2', { unreadCount: 2, lastMessage: listed, lastMessageTime: listedTime }), chat('u-layla')],
    });
    applyRealtimeEvent(event(), () => false);
    applyRealtimeEvent(event({ message_id: 'm-8', timestamp: '2026-12-15T09:59:59.000Z' }), () => false);
    expect(unread()).toEqual([0, 2, 0]);
    applyRealtimeEvent(event({ message_id: 'm-10' }), () => false);
    expect(unread(), 'a later one of the same time counts').toEqual([0, 3, 0]);
  });

  it('a re-delivered event is stored and counted once', () => {
    useAppStore.setState({ currentUser: me, activeChatId: null });
    applyRealtimeEvent(event(), () => false);
    applyRealtimeEvent(event(), () => false);
    applyRealtimeEvent(event({ message_id: 'm-10' }), () => false);
    expect(useAppStore.getState().messages['c-2'].map((m) => m.id)).toEqual(['m-9', 'm-10']);
    expect(unread()).toEqual([0, 2, 0]);
  });

  it('the echo of an own message already confirmed adds no second copy', () => {
    useAppStore.setState({
      currentUser: me,
      messages: { 'c-2': [{ ...stored, id: 'm-9', channelId: 'c-2', senderId: 'u-alice', status: 'read' }] },
    });
    applyRealtimeEvent(event({ sender_id: 'u-alice' }), () => false);
    expect(useAppStore.getState().messages['c-2']).toHaveLength(1);
    expect(useAppStore.getState().messages['c-2'][0].status).toBe('read');
  });
});

describe('a message for a chat the list does not hold', () => {
  const T = '2026-12-15T10:00:00.000Z';
  const me = { id: 'u-bilal', phone: 'bilal@example.com', displayName: 'Bilal' };
  const pushed = (channelId: string, id = 'm-new'): RealtimeEvent => ({
    type: 'NewMessage',
    message_id: id,
    channel_id: channelId,
    sender_id: 'u-alice',
    encrypted_content: b64('Hello Bilal'),
    timestamp: T,
  });
  const listed = (id: string, unread: number, lastId = 'm-new', extra: Partial<ApiChannel> = {}): ApiChannel => ({
    id,
    name: `Listed ${id}`,
    type: 'dm',
    unread_count: unread,
    last_message: { id: lastId, channel_id: id, sender_id: 'u-alice', content: b64('Hello Bilal'), type: 'text', created_at: T },
    ...extra,
  });
  const ids = () => useAppStore.getState().chats.map((c) => c.id);

  it('keeps the message and asks for the chat, counting it on no other row', () => {
    useAppStore.setState({ currentUser: me });
    const unknown = vi.fn();
    applyRealtimeEvent(pushed('c-new'), () => false, unknown);
    expect(unknown).toHaveBeenCalledWith('c-new');
    expect(useAppStore.getState().messages['c-new'].map((m) => m.id)).toEqual(['m-new']);
    expect(useAppStore.getState().chats.map((c) => c.unreadCount)).toEqual([0, 0, 0]);
    applyRealtimeEvent(pushed('c-1', 'm-2'), () => false, unknown);
    expect(unknown, 'a held chat is not asked for').toHaveBeenCalledTimes(1);
  });

  it('brings the chat in first, with the service\'s preview and count', async () => {
    const list = vi.fn(async (): Promise<ChannelPage> => ({ items: [listed('c-new', 1), listed('c-1', 0, 'm-1')] }));
    const refresh = new ChatListRefresh(list);
    refresh.request();
    await eventually(() => expect(ids()).toEqual(['c-new', 'c-1', 'c-2', 'u-layla']));
    const joined = useAppStore.getState().chats[0];
    expect(joined).toMatchObject({ name: 'Listed c-new', unreadCount: 1, lastMessage: { id: 'm-new', content: 'Hello Bilal' } });
    expect(joined.lastMessageTime).toBe(Date.parse(T));
  });

  it('asks made during a load are served by one more load; none after it is closed', async () => {
    const answers: Array<(page: ChannelPage) => void> = [];
    const list = vi.fn(() => new Promise<ChannelPage>((resolve) => answers.push(resolve)));
    const refresh = new ChatListRefresh(list);
    refresh.request();
    refresh.request();
    refresh.request();
    expect(list).toHaveBeenCalledTimes(1);
    answers[0]({ items: [listed('c-a', 1)] });
    await eventually(() => expect(list).toHaveBeenCalledTimes(2));
    answers[1]({ items: [listed('c-b', 1), listed('c-a', 1)] });
    await eventually(() => expect(ids()).toEqual(['c-b', 'c-a', 'c-1', 'c-2', 'u-layla']));
    refresh.close();
    refresh.request();
    expect(list).toHaveBeenCalledTimes(2);
  });

  it('an answer that comes after the sign-out changes nothing', async () => {
    let answer: (page: ChannelPage) => void = () => {};
    const refresh = new ChatListRefresh(() => new Promise((resolve) => (answer = resolve)));
    refresh.request();
    refresh.close();
    answer({ items: [listed('c-late', 1)] });
    await Promise.resolve();
    await Promise.resolve();
    expect(ids()).toEqual(['c-1', 'c-2', 'u-layla']);
  });

  it('a failed load is written to the debug console and a later ask loads again', async () => {
    const debug = vi.spyOn(console, 'debug').mockImplementation(() => {});
    const list = vi.fn<() => Promise<ChannelPage>>().mockRejectedValueOnce(new Error('offline')).mockResolvedValue({ items: [listed('c-new', 1)] });
    const refresh = new ChatListRefresh(list);
    refresh.request();
    await eventually(() => expect(debug).toHaveBeenCalledWith('[ChatList] Failed to load the chat list again:', expect.any(Error)));
    refresh.request();
    await eventually(() => expect(ids()[0]).toBe('c-new'));
    debug.mockRestore();
  });

  it('through the set-up: a pushed message for a new chat loads the list again and shows it', async () => {
    storage.setItem('vur-link-token', 'tok.en');
    stubWebSocket();
    useAppStore.setState({ currentUser: me, chats: [] });
    const listChannels = vi
      .fn<() => Promise<ChannelPage>>()
      .mockResolvedValueOnce({ items: [listed('c-1', 0, 'm-1')] })
      .mockResolvedValue({ items: [listed('c-new', 1), listed('c-1', 0, 'm-1')] });
    const client = new RealtimeClient();
    const teardown = runRealtimeSetup({ started: false }, true, {
      client,
      events: new EventTarget(),
      isOffline: () => false,
      getToken: () => 'tok.en',
      listChannels,
    });
    await eventually(() => expect(ids()).toEqual(['c-1']));
    FakeWebSocket.last.open();
    FakeWebSocket.last.receive(JSON.stringify(pushed('c-new')));
    await eventually(() => expect(ids()).toEqual(['c-new', 'c-1']));
    expect(useAppStore.getState().chats[0]).toMatchObject({ unreadCount: 1, lastMessage: { content: 'Hello Bilal' } });
    expect(listChannels).toHaveBeenCalledTimes(2);
    teardown?.();
  });
});

describe('own read positions kept by the client', () => {
  const me = { id: 'u-alice', phone: 'alice@example.com', displayName: 'Alice' };
  const last = (id: string, timestamp: number): ChatMessage => ({ ...stored, id, timestamp });
  const listed = [
    chat('c-read', { unreadCount: 2, lastMessage: last('m-2', 2000), lastMessageTime: 2000 }),
    chat('c-newer', { unreadCount: 3, lastMessage: last('m-9', 9000), lastMessageTime: 9000 }),
    chat('c-older', { unreadCount: 1, lastMessage: last('m-4', 4000), lastMessageTime: 4000 }),
    chat('c-none', { unreadCount: 4, lastMessage: last('m-5', 5000), lastMessageTime: 5000 }),
  ];
  const positions = {
    'c-read': { 'u-alice': { lastReadMessageId: 'm-2', readAt: 'x', messageTime: 2000 } },
    'c-newer': { 'u-alice': { lastReadMessageId: 'm-3', readAt: 'x', messageTime: 3000 } },
    // The message read went at the service; the last one left is older.
    'c-older': { 'u-alice': { lastReadMessageId: 'm-gone', readAt: 'x', messageTime: 6000 } },
    'c-none': { 'u-bilal': { lastReadMessageId: 'm-5', readAt: 'x', messageTime: 5000 } },
  };

  it('a chat read up to its last message, or past it, has nothing unread; others keep the service\'s count', () => {
    useAppStore.setState({ currentUser: me, readPositions: positions });
    expect(withOwnReadPositions(listed).map((c) => [c.id, c.unreadCount])).toEqual([
      ['c-read', 0],
      ['c-newer', 3],
      ['c-older', 0],
      ['c-none', 4],
    ]);
  });

  it('nobody signed in: the counts as listed', () => {
    useAppStore.setState({ currentUser: null, readPositions: positions });
    expect(withOwnReadPositions(listed)).toBe(listed);
  });

  it('with Read Receipts off, a chat with newer messages is counted again from the position on', async () => {
    const off = { ...initial.settings, readReceipts: false };
    const record = (id: string, sender: string, at: number) => ({ id, sender_id: sender, created_at: new Date(at).toISOString() });
    const pages: Record<string, unknown> = {
      'c-newer': { items: [record('m-2', 'u-bilal', 2000), record('m-3', 'u-bilal', 3000), record('m-4', 'u-alice', 4000), record('m-9', 'u-bilal', 9000)] },
      // The position's message went at the service: counted by its time, the page reaching back past it.
      'c-gone': { items: [record('m-1', 'u-bilal', 1000), record('m-8', 'u-bilal', 8000)] },
      // A page that does not reach back to the position leaves the service's count.
      'c-far': { items: [record('m-50', 'u-bilal', 50_000)] },
    };
    const chats = [
      chat('c-newer', { unreadCount: 3, lastMessage: last('m-9', 9000) }),
      chat('c-gone', { unreadCount: 5, lastMessage: last('m-8', 8000) }),
      chat('c-far', { unreadCount: 7, lastMessage: last('m-50', 50_000) }),
    ];
    const history = vi.fn(async (chatId: string) => pages[chatId]);
    useAppStore.setState({
      currentUser: me,
      settings: off,
      chats,
      readPositions: {
        'c-newer': { 'u-alice': { lastReadMessageId: 'm-3', readAt: 'x', messageTime: 3000 } },
        'c-gone': { 'u-alice': { lastReadMessageId: 'm-5', readAt: 'x', messageTime: 5000 } },
        'c-far': { 'u-alice': { lastReadMessageId: 'm-3', readAt: 'x', messageTime: 3000 } },
      },
    });
    await recountAfterOwnPositions(chats, history);
    expect(useAppStore.getState().chats.map((c) => [c.id, c.unreadCount])).toEqual([
      ['c-newer', 1],
      ['c-gone', 1],
      ['c-far', 7],
    ]);
    useAppStore.setState({ settings: { ...off, readReceipts: true }, chats });
    await recountAfterOwnPositions(chats, history);
    expect(history, 'with receipts on the service knows the position').toHaveBeenCalledTimes(3);
  });

  it('the list loaded at sign-in takes them', async () => {
    useAppStore.setState({ currentUser: me, readPositions: positions, chats: [] });
    await loadChatList(async () => ({
      items: [{ id: 'c-read', name: 'Read', type: 'dm', unread_count: 2, last_message: { id: 'm-2', channel_id: 'c-read', sender_id: 'u-bilal', content: b64('x'), type: 'text', created_at: new Date(2000).toISOString() } }],
    }));
    expect(useAppStore.getState().chats.map((c) => [c.id, c.unreadCount])).toEqual([['c-read', 0]]);
  });
});

describe('joining the first page again', () => {
  const m = (id: string, status = 'delivered'): ChatMessage => ({ ...stored, id, status });
  const held = [
    chat('c-1', { unreadCount: 3, lastMessage: m('m-3'), lastMessageTime: 3, isPinned: true }),
    chat('c-2', { unreadCount: 1, lastMessage: m('m-9'), lastMessageTime: 9 }),
  ];
  const asked = new Set(held);

  it.each<[string, ChatSummary[], ChatSummary[], ReadonlySet<ChatSummary>, string | null, ChatSummary[]]>([
    [
      'a chat the list does not hold goes first; a held one takes the count and last message, and keeps the rest',
      held,
      [chat('c-new', { unreadCount: 1 }), chat('c-1', { name: 'other', unreadCount: 1, lastMessage: m('m-2'), lastMessageTime: 2 })],
      asked,
      null,
      [chat('c-new', { unreadCount: 1 }), { ...held[0], unreadCount: 1, lastMessage: m('m-2'), lastMessageTime: 2 }, held[1]],
    ],
    [
      'a held chat whose last message went at the service loses its preview',
      held,
      [chat('c-2', { unreadCount: 0 })],
      asked,
      null,
      [held[0], chat('c-2', { unreadCount: 0 })],
    ],
    ['a chat whose record changed since the page was asked for keeps its own', held, [chat('c-1', { unreadCount: 0 })], new Set([held[1]]), null, held],
    ['the open chat keeps its own', held, [chat('c-1', { unreadCount: 5 })], asked, 'c-1', held],
  ])('%s', (_name, list, page, since, openId, expected) => {
    expect(mergeFirstPage(list, page, since, openId)).toEqual(expected);
  });

  it('a last message of its own still on its way stays the preview', () => {
    const sending = [chat('c-1', { lastMessage: m('msg-1', 'sending'), lastMessageTime: 5 })];
    expect(mergeFirstPage(sending, [chat('c-1', { unreadCount: 2 })], new Set(sending), null)).toBe(sending);
  });

  it('a page that tells nothing new answers the same list', () => {
    expect(mergeFirstPage(held, [{ ...held[0] }, { ...held[1] }], asked, null)).toBe(held);
  });
});

describe('chat list', () => {
  const full: ApiChannel = {
    id: 'c-group-trip',
    name: 'Weekend trip',
    type: 'group',
    avatar_url: 'https://example.org/a.png',
    unread_count: 2,
    persona: 'personal',
    is_muted: true,
    is_pinned: false,
    member_count: 3,
    members_count: 99,
    description: 'Camping',
    icon_emoji: '🏕️',
    last_message: {
      id: 'm-8',
      channel_id: 'c-group-trip',
      sender_id: 'u-bilal',
      content: 'SSB3aWxs',
      type: 'text',
      created_at: '2026-12-15T09:00:00.000Z',
      status: 'delivered',
    },
  };

  it.each([
    {
      name: 'every field',
      channel: full,
      expected: {
        id: 'c-group-trip',
        name: 'Weekend trip',
        avatar: 'https://example.org/a.png',
        unreadCount: 2,
        persona: 'personal',
        isGroup: true,
        isChannel: false,
        isMuted: true,
        isPinned: false,
        memberCount: 3,
        description: 'Camping',
        iconEmoji: '🏕️',
        lastMessage: {
          id: 'm-8',
          channelId: 'c-group-trip',
          senderId: 'u-bilal',
          // Stored as Base64 of the text; the list holds the text.
          content: 'I will',
          type: 'text',
          timestamp: Date.parse('2026-12-15T09:00:00.000Z'),
          status: 'delivered',
        },
        lastMessageTime: Date.parse('2026-12-15T09:00:00.000Z'),
      },
    },
    {
      name: 'members_count when member_count is missing',
      channel: { ...full, member_count: undefined },
      expected: { memberCount: 99 },
    },
    {
      name: 'the type when there is no name; a channel',
      channel: { ...full, name: null as unknown as string, type: 'channel' },
      expected: { name: 'channel', isGroup: false, isChannel: true },
    },
    {
      name: 'an Arabic last message reads as its text',
      channel: { ...full, last_message: { ...full.last_message!, content: Buffer.from('تبدو رائعة', 'utf8').toString('base64') } },
      expected: { lastMessage: { content: 'تبدو رائعة' } },
    },
    {
      name: 'a last message that is not Base64 of UTF-8 is kept as it came',
      channel: { ...full, last_message: { ...full.last_message!, content: 'not base64!' } },
      expected: { lastMessage: { content: 'not base64!' } },
    },
    {
      name: 'no last message, no avatar',
      channel: { ...full, last_message: null, avatar_url: null },
      expected: { isGroup: true },
      absent: ['lastMessage', 'lastMessageTime', 'avatar', 'peerId'],
    },
    {
      name: 'a direct chat names the other person, whom its calls reach',
      channel: { ...full, type: 'dm', peer_id: 'u-bilal' },
      expected: { isGroup: false, isChannel: false, peerId: 'u-bilal' },
    },
    {
      name: 'a group names no peer even when one is sent',
      channel: { ...full, peer_id: 'u-bilal' },
      expected: { isGroup: true },
      absent: ['peerId'],
    },
  ])('maps a channel: $name', ({ channel, expected, absent }) => {
    const summary = toChatSummary(channel);
    expect(summary).toMatchObject(expected);
    for (const field of absent ?? []) expect(summary[field as keyof ChatSummary], field).toBeUndefined();
  });

  it('a non-empty first page replaces the chats; an empty one leaves them', async () => {
    await loadChatList(async () => ({ items: [full] }));
    expect(useAppStore.getState().chats.map((c) => c.id)).toEqual(['c-group-trip']);
    await loadChatList(async () => ({ items: [] }));
    expect(useAppStore.getState().chats.map((c) => c.id)).toEqual(['c-group-trip']);
  });

  it('a 401 is silent; any other failure goes to the debug console', async () => {
    const debug = vi.spyOn(console, 'debug').mockImplementation(() => {});
    await loadChatList(async () => {
      throw new ApiError(401, 'UNAUTHORIZED', 'no');
    });
    expect(debug).not.toHaveBeenCalled();
    const failure = new ApiError(503, 'UNKNOWN', 'down');
    await loadChatList(async () => {
      throw failure;
    });
    expect(debug).toHaveBeenCalledWith('Failed to fetch channels:', failure);
    expect(useAppStore.getState().chats).toHaveLength(3);
  });

  it.each([
    { name: 'a cursor with more', page: { items: [], cursor: 'k2', has_more: true }, next: 'k2' },
    { name: 'a cursor without has_more', page: { items: [], cursor: 'k2' }, next: 'k2' },
    { name: 'has_more false', page: { items: [], cursor: 'k2', has_more: false }, next: null },
    { name: 'no cursor', page: { items: [], has_more: true }, next: null },
    { name: 'an empty cursor', page: { items: [], cursor: '' }, next: null },
  ])('the next page after $name', ({ page, next }) => {
    expect(nextCursor(page as ChannelPage)).toBe(next);
  });

  const page = (ids: string[], cursor?: string): ChannelPage => ({
    items: ids.map((id) => ({ ...full, id, name: id })),
    cursor,
    has_more: cursor !== undefined,
  });

  it('further pages go at the end, without the chats the list holds, until the last page', async () => {
    await loadChatList(async () => page(['a', 'b'], 'after-b'));
    expect(useAppStore.getState().chatListNext).toBe('after-b');
    const asked: string[] = [];
    await loadMoreChats(async (cursor) => {
      asked.push(cursor);
      return page(['b', 'c'], 'after-c');
    });
    // A local change to the list (a chat archived) stays: the page does not bring it back.
    useAppStore.getState().setChats(useAppStore.getState().chats.filter((c) => c.id !== 'a'));
    await loadMoreChats(async (cursor) => {
      asked.push(cursor);
      return page(['d']);
    });
    await loadMoreChats(async () => {
      throw new Error('no page after the last');
    });
    expect(asked).toEqual(['after-b', 'after-c']);
    expect(useAppStore.getState().chats.map((c) => c.id)).toEqual(['b', 'c', 'd']);
    expect(useAppStore.getState().chatListNext).toBeNull();
  });

  it('loads one page at a time, and keeps a failure until it is tried again', async () => {
    const debug = vi.spyOn(console, 'debug').mockImplementation(() => {});
    await loadChatList(async () => page(['a'], 'after-a'));
    let finish: (p: ChannelPage) => void = () => {};
    const calls: string[] = [];
    const slow = (cursor: string) => {
      calls.push(cursor);
      return new Promise<ChannelPage>((resolve) => {
        finish = resolve;
      });
    };
    const first = loadMoreChats(slow);
    await loadMoreChats(slow);
    expect(calls).toEqual(['after-a']);
    expect(useAppStore.getState().chatListLoad).toBe('loading');
    finish(page(['b'], 'after-b'));
    await first;

    await loadMoreChats(async () => {
      throw new ApiError(503, 'UNKNOWN', 'down');
    });
    expect(useAppStore.getState()).toMatchObject({ chatListLoad: 'failed', chatListNext: 'after-b' });
    expect(debug).toHaveBeenCalledTimes(1);
    await loadMoreChats(async () => page(['c']));
    expect(useAppStore.getState()).toMatchObject({ chatListLoad: 'idle', chatListNext: null });
    expect(useAppStore.getState().chats.map((c) => c.id)).toEqual(['a', 'b', 'c']);
  });
});

describe('set-up and tear-down', () => {
  const TOKEN = 'tok.en';
  let gate: RealtimeSetupGate;
  let events: EventTarget;
  let offline: boolean;
  let listChannels: ReturnType<typeof vi.fn<() => Promise<ChannelPage>>>;
  let client: RealtimeClient;
  let deps: RealtimeSetupDeps;

  beforeEach(() => {
    vi.useFakeTimers();
    stubWebSocket();
    storage.setItem('vur-link-token', TOKEN);
    gate = { started: false };
    events = new EventTarget();
    offline = false;
    listChannels = vi.fn(async () => ({ items: [{ id: 'c-9', name: 'Nine', type: 'dm' }] }));
    client = new RealtimeClient();
    deps = {
      client,
      events,
      isOffline: () => offline,
      getToken: () => storage.getItem('vur-link-token'),
      listChannels,
    };
  });

  afterEach(() => {
    client.disconnect();
    vi.useRealTimers();
  });

  const status = () => useAppStore.getState().connectionStatus;

  it('does nothing until onboarded', () => {
    expect(runRealtimeSetup(gate, false, deps)).toBeUndefined();
    expect(gate.started).toBe(false);
    expect(FakeWebSocket.instances).toHaveLength(0);
    expect(listChannels).not.toHaveBeenCalled();
  });

  it('without a token stops with the gate set, so it does not run again', () => {
    storage.removeItem('vur-link-token');
    expect(runRealtimeSetup(gate, true, deps)).toBeUndefined();
    expect(gate.started).toBe(true);
    storage.setItem('vur-link-token', TOKEN);
    expect(runRealtimeSetup(gate, true, deps)).toBeUndefined();
    expect(FakeWebSocket.instances).toHaveLength(0);
    expect(listChannels).not.toHaveBeenCalled();
  });

  it('loads the chats, connects, and applies pushed events and connection changes', async () => {
    const teardown = runRealtimeSetup(gate, true, deps);
    expect(teardown).toBeTypeOf('function');
    expect(runRealtimeSetup(gate, true, deps), 'a second run while started does nothing').toBeUndefined();
    await eventually(() => expect(useAppStore.getState().chats.map((c) => c.id)).toEqual(['c-9']));

    expect(FakeWebSocket.instances).toHaveLength(1);
    FakeWebSocket.last.open();
    expect(status()).toBe('online');
    FakeWebSocket.last.receive(JSON.stringify({ type: 'TypingIndicator', channel_id: 'c-9', is_typing: true }));
    expect(useAppStore.getState().chats[0].isTyping).toBe(true);

    FakeWebSocket.last.serverClose();
    expect(status()).toBe('reconnecting');
    events.dispatchEvent(new Event('offline'));
    expect(status()).toBe('offline');
    events.dispatchEvent(new Event('online'));
    expect(status()).toBe('online');
    teardown?.();
  });

  it('the window back in focus loads the first page again: counts and previews are the service\'s', async () => {
    listChannels.mockResolvedValueOnce({ items: [{ id: 'c-9', name: 'Nine', type: 'dm', unread_count: 2 }] });
    const teardown = runRealtimeSetup(gate, true, deps);
    await eventually(() => expect(useAppStore.getState().chats.map((c) => [c.id, c.unreadCount])).toEqual([['c-9', 2]]));
    // One of the two was deleted by its sender meanwhile.
    listChannels.mockResolvedValueOnce({ items: [{ id: 'c-9', name: 'Nine', type: 'dm', unread_count: 1 }] });
    events.dispatchEvent(new Event('focus'));
    await eventually(() => expect(useAppStore.getState().chats.map((c) => [c.id, c.unreadCount])).toEqual([['c-9', 1]]));
    teardown?.();
    events.dispatchEvent(new Event('focus'));
    expect(listChannels, 'no load after the tear-down').toHaveBeenCalledTimes(2);
  });

  it('shows offline at once when the browser is offline at set-up', () => {
    offline = true;
    runRealtimeSetup(gate, true, deps)?.();
    expect(status()).toBe('offline');
  });

  it('tears down everything, and a new run loads and connects again', () => {
    const teardown = runRealtimeSetup(gate, true, deps);
    FakeWebSocket.last.open();
    teardown?.();
    expect(gate.started).toBe(false);
    expect(client.connectionState).toBe('disconnected');
    expect(FakeWebSocket.last.closedWith).toEqual({ code: 1000, reason: 'Client disconnect' });
    expect(status(), 'the state handler was removed before the disconnect').toBe('online');

    events.dispatchEvent(new Event('offline'));
    expect(status(), 'the browser listeners are gone').toBe('online');
    client.connect();
    FakeWebSocket.last.open();
    FakeWebSocket.last.receive(JSON.stringify({ type: 'CallIncoming', call_id: 'x', caller_id: 'u', caller_name: 'U' }));
    expect(useAppStore.getState().call.callState, 'the event handler is gone').toBe('idle');
    client.disconnect();

    const again = runRealtimeSetup(gate, true, deps);
    expect(listChannels).toHaveBeenCalledTimes(2);
    expect(FakeWebSocket.instances).toHaveLength(3);
    again?.();
  });
});
