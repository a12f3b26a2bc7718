// What the application shell runs while a signed-in user sees it: the chat list is loaded,
// the real-time connection opened, and every pushed event and connection change written to
// the store, which is the only way they reach the pages.

import { useEffect, useRef } from 'react';
import { decodeBase64Text } from '@/lib/base64';
import { ApiError, api, type ApiChannel, type ChannelPage } from '@/lib/api';
import { realtime, type ConnectionState, type RealtimeEvent } from '@/lib/realtime';
import {
  isUnstored,
  useAppStore,
  type ChatMessage,
  type ChatSummary,
  type ConnectionStatus,
  type ReadPosition,
  type VoiceInfo,
} from '@/store/appStore';

// ---------------------------------------------------------------------------------------
// Chat list

function optional<T>(value: T | null | undefined): T | undefined {
  return value === null ? undefined : value;
}

function millis(iso: string | null | undefined): number | undefined {
  if (typeof iso !== 'string') return undefined;
  return Date.parse(iso);
}

/** Base64 of UTF-8 bytes back to text; null when it is not both. */
function decodedOrNull(encoded: string): string | null {
  try {
    return decodeBase64Text(encoded);
  } catch {
    return null;
  }
}

/** One channel of `channels.list` as the chat list keeps it. */
export function toChatSummary(channel: ApiChannel): ChatSummary {
  const last = channel.last_message ?? undefined;
  const lastTime = millis(last?.created_at);
  const summary: ChatSummary = {
    id: channel.id,
    name: channel.name || channel.type,
    avatar: optional(channel.avatar_url),
    unreadCount: channel.unread_count ?? 0,
    persona: channel.persona ?? '',
    isGroup: channel.type === 'group',
    isChannel: channel.type === 'channel',
    isMuted: channel.is_muted ?? false,
    isPinned: channel.is_pinned ?? false,
    memberCount: channel.member_count ?? channel.members_count,
    description: optional(channel.description),
    iconEmoji: optional(channel.icon_emoji),
  };
  if (channel.type === 'dm' && typeof channel.peer_id === 'string' && channel.peer_id !== '') summary.peerId = channel.peer_id;
  if (last) {
    summary.lastMessage = {
      id: last.id,
      channelId: last.channel_id,
      senderId: last.sender_id,
      // The service hands the last message over as it stores it: Base64 of the text.
      content: typeof last.content === 'string' ? (decodedOrNull(last.content) ?? last.content) : '',
      type: last.type,
      timestamp: lastTime as number,
      status: last.status ?? '',
    };
    summary.lastMessageTime = lastTime;
  }
  return summary;
}

/**
 * The chats of a loaded page with the user's own read positions, which the client keeps
 * (with Read Receipts off the service does not learn them): a chat whose last message is the
 * one read, or older, has nothing unread.
 */
export function withOwnReadPositions(chats: ChatSummary[]): ChatSummary[] {
  const { currentUser, readPositions } = useAppStore.getState();
  if (!currentUser) return chats;
  return chats.map((chat) => {
    const read = readPositions[chat.id]?.[currentUser.id];
    const last = chat.lastMessage;
    if (!read || !last || chat.unreadCount === 0) return chat;
    const seen = last.id === read.lastReadMessageId || (read.messageTime !== undefined && last.timestamp <= read.messageTime);
    return seen ? { ...chat, unreadCount: 0 } : chat;
  });
}

/** The records of a `messages.list` page stored after the read position; null when the page does not reach it. */
function afterPosition(records: Array<Record<string, unknown>>, read: ReadPosition): Array<Record<string, unknown>> | null {
  const at = records.findIndex((r) => r.id === read.lastReadMessageId);
  if (at >= 0) return records.slice(at + 1);
  if (read.messageTime === undefined) return null;
  const time = (r: Record<string, unknown>) => (typeof r.created_at === 'string' ? Date.parse(r.created_at) : NaN);
  // The message read went at the service: the page must reach back past its time.
  if (records.length === 0 || !(time(records[0]) <= read.messageTime)) return null;
  return records.filter((r) => time(r) > (read.messageTime as number));
}

/**
 * With Read Receipts off the service counts unread messages from a position older than the
 * user's own. A chat with messages after the position the client keeps is counted again from
 * its latest page (the messages of others after the position), when that page reaches back to
 * the position; the count only goes down, and a chat that changed meanwhile keeps its own.
 */
export async function recountAfterOwnPositions(chats: readonly ChatSummary[], history: (chatId: string) => Promise<unknown>): Promise<void> {
  const { currentUser, readPositions, settings } = useAppStore.getState();
  if (!currentUser || settings.readReceipts !== false) return;
  for (const chat of chats) {
    const read = readPositions[chat.id]?.[currentUser.id];
    if (!read || chat.unreadCount === 0) continue;
    try {
      const answer = (await history(chat.id)) as { items?: unknown } | undefined;
      const records = (Array.isArray(answer?.items) ? answer.items : []) as Array<Record<string, unknown>>;
      const after = afterPosition(records, read);
      if (!after) continue;
      const unread = after.filter((r) => r.sender_id !== currentUser.id).length;
      useAppStore.setState((s) => {
        if (!s.chats.includes(chat) || unread >= chat.unreadCount) return {};
        return { chats: s.chats.map((c) => (c === chat ? { ...c, unreadCount: unread } : c)) };
      });
    } catch {
      // The service's count stands.
    }
  }
}

/** One page of `channels.list` as the chat list keeps it. */
function pageChats(page: ChannelPage): ChatSummary[] {
  return withOwnReadPositions(page.items.map(toChatSummary));
}

/** The cursor of the page after this one, or null when the service says there is none. */
export function nextCursor(page: ChannelPage): string | null {
  if (page.has_more === false || typeof page.cursor !== 'string' || page.cursor === '') return null;
  return page.cursor;
}

/**
 * Loads the first page of the chat list into the store; an empty page changes nothing. The
 * page's cursor is kept for the further pages the chat list loads as it is scrolled.
 */
export async function loadChatList(
  list: () => Promise<ChannelPage> = () => api.channels.list(),
  history: (chatId: string) => Promise<unknown> = (chatId) => api.messages.list(chatId),
): Promise<void> {
  try {
    const page = await list();
    const chats = pageChats(page);
    const store = useAppStore.getState();
    if (chats.length > 0) store.setChats(chats);
    store.setChatListPaging({ chatListNext: nextCursor(page), chatListLoad: 'idle' });
    if (chats.length > 0) await recountAfterOwnPositions(useAppStore.getState().chats, history);
  } catch (err) {
    // The API client has already signed the user out on a 401.
    if (err instanceof ApiError && err.status === 401) return;
    console.debug('Failed to fetch channels:', err);
  }
}

/**
 * Loads the chat list's next page, when there is one and none is loading; its chats that the
 * list does not hold yet go at the end. A failure is kept as "failed" until it is tried again.
 */
export async function loadMoreChats(list: (cursor: string) => Promise<ChannelPage> = (cursor) => api.channels.list(cursor)): Promise<void> {
  const { chatListNext: cursor, chatListLoad } = useAppStore.getState();
  if (cursor === null || chatListLoad === 'loading') return;
  useAppStore.getState().setChatListPaging({ chatListLoad: 'loading' });
  try {
    const page = await list(cursor);
    const store = useAppStore.getState();
    // A list loaded anew meanwhile (another sign-in) has its own cursor.
    if (store.chatListNext !== cursor) return;
    store.appendChats(pageChats(page));
    store.setChatListPaging({ chatListNext: nextCursor(page), chatListLoad: 'idle' });
  } catch (err) {
    if (useAppStore.getState().chatListNext !== cursor) return;
    useAppStore.getState().setChatListPaging({ chatListLoad: 'failed' });
    if (!(err instanceof ApiError && err.status === 401)) console.debug('[ChatList] Failed to fetch more channels:', err);
  }
}

/**
 * The chats of the list's first page, loaded again, joined to the list the store holds:
 * chats it does not hold yet (someone started a chat with the user, or added them to a
 * channel) go first, in the page's order; a chat it holds takes the service's unread count and
 * last message, unless its record changed since the page was asked for (a message came in, it
 * was read), it is the open chat, or its last message is an own one still on its way. Nothing
 * else of a held chat changes, and no chat leaves (one missing from the first page may be on a
 * later one).
 */
export function mergeFirstPage(
  held: readonly ChatSummary[],
  page: readonly ChatSummary[],
  asked: ReadonlySet<ChatSummary>,
  openId: string | null,
): ChatSummary[] {
  const fresh = new Map(page.map((c) => [c.id, c]));
  let changed = false;
  const kept = held.map((chat) => {
    const listed = fresh.get(chat.id);
    if (!listed) return chat;
    fresh.delete(chat.id);
    if (!asked.has(chat) || chat.id === openId || (chat.lastMessage && isUnstored(chat.lastMessage))) return chat;
    const same =
      chat.unreadCount === listed.unreadCount &&
      chat.lastMessage?.id === listed.lastMessage?.id &&
      chat.lastMessage?.content === listed.lastMessage?.content &&
      chat.lastMessageTime === listed.lastMessageTime;
    if (same) return chat;
    changed = true;
    const next: ChatSummary = { ...chat, unreadCount: listed.unreadCount, lastMessage: listed.lastMessage, lastMessageTime: listed.lastMessageTime };
    if (!listed.lastMessage) {
      delete next.lastMessage;
      delete next.lastMessageTime;
    }
    return next;
  });
  const joining = page.filter((c) => fresh.has(c.id));
  if (joining.length === 0 && !changed) return held as ChatSummary[];
  return [...joining, ...kept];
}

/**
 * Loads the chat list's first page again and joins it to the store's list (`mergeFirstPage`).
 * One load at a time: asks that come while one is under way are served by one more load after
 * it, so the last answer applied was asked for after the last ask.
 */
export class ChatListRefresh {
  private running = false;
  private again = false;
  private closed = false;

  constructor(private readonly list: () => Promise<ChannelPage>) {}

  /** Answers that come after this (the user signed out) are dropped. */
  close(): void {
    this.closed = true;
  }

  request(): void {
    if (this.closed) return;
    if (this.running) {
      this.again = true;
      return;
    }
    this.running = true;
    void this.run();
  }

  private async run(): Promise<void> {
    do {
      this.again = false;
      const asked = new Set(useAppStore.getState().chats);
      try {
        const page = pageChats(await this.list());
        if (this.closed) break;
        useAppStore.setState((s) => {
          const chats = mergeFirstPage(s.chats, page, asked, s.activeChatId);
          return chats === s.chats ? {} : { chats };
        });
      } catch (err) {
        if (!(err instanceof ApiError && err.status === 401)) console.debug('[ChatList] Failed to load the chat list again:', err);
      }
    } while (this.again && !this.closed);
    this.running = false;
  }
}

// ---------------------------------------------------------------------------------------
// Events

const text = (value: unknown): string | undefined => (typeof value === 'string' ? value : undefined);

function eventTime(value: unknown): number {
  if (typeof value === 'number') return value;
  if (typeof value === 'string') return Date.parse(value);
  return Date.now();
}

function voiceOf(value: unknown): VoiceInfo | undefined {
  if (!value || typeof value !== 'object') return undefined;
  const meta = value as { duration?: unknown; waveform?: unknown };
  return {
    duration: typeof meta.duration === 'number' ? meta.duration : 0,
    waveform: Array.isArray(meta.waveform) ? (meta.waveform as number[]) : [],
  };
}

/** The message a `NewMessage` event carries, as the store keeps it. */
export function toChatMessage(event: RealtimeEvent): ChatMessage {
  let content = text(event.content);
  if (content === undefined) {
    const encrypted = text(event.encrypted_content);
    content = encrypted === undefined ? '' : (decodedOrNull(encrypted) ?? encrypted);
  }
  const contentType = text(event.content_type) ?? 'text';
  const message: ChatMessage = {
    id: String(event.message_id),
    channelId: String(event.channel_id),
    senderId: String(event.sender_id),
    content,
    type: contentType === 'voice_message' ? 'voice' : contentType,
    timestamp: eventTime(event.timestamp),
    status: 'delivered',
  };
  const voice = voiceOf(event.voice_metadata);
  if (voice) message.voice = voice;
  // The message it answers, so that the reply shows its quote here too.
  const replyTo = text(event.reply_to);
  if (replyTo) message.replyTo = replyTo;
  return message;
}

/**
 * Whether the service's count in the list already holds the message: the list was loaded
 * after the service stored it (its push can come after the list's answer).
 */
function listedAlready(chat: ChatSummary, message: ChatMessage): boolean {
  const last = chat.lastMessage;
  if (!last || isUnstored(last)) return false;
  return last.id === message.id || message.timestamp < (chat.lastMessageTime ?? -Infinity);
}

function setChatFlag(chatId: unknown, field: 'isTyping', value: unknown): void {
  const flag = Boolean(value);
  useAppStore.setState((s) => {
    if (!s.chats.some((c) => c.id === chatId && c[field] !== flag)) return {};
    return { chats: s.chats.map((c) => (c.id === chatId ? { ...c, [field]: flag } : c)) };
  });
}

/** True while the user sees the page: the window has the focus and the page is not hidden. */
export function windowAttentive(): boolean {
  if (typeof document === 'undefined') return false;
  return document.visibilityState !== 'hidden' && document.hasFocus();
}

/**
 * Applies one pushed event to the store; unknown types change nothing. A new message from
 * someone else counts as unread unless its chat is open before the user's eyes (the open
 * conversation then marks it read itself). A message for a chat the list does not hold calls
 * `unknownChat`, which brings the chat in (its count and preview then come from the service).
 */
export function applyRealtimeEvent(
  event: RealtimeEvent,
  attentive: () => boolean = windowAttentive,
  unknownChat: (chatId: string) => void = () => {},
): void {
  const store = useAppStore.getState();
  switch (event.type) {
    case 'NewMessage': {
      const chatId = String(event.channel_id);
      const message = toChatMessage(event);
      if (!store.addMessage(chatId, message)) break;
      const chat = store.chats.find((c) => c.id === chatId);
      if (!chat) {
        unknownChat(chatId);
        break;
      }
      const own = store.currentUser !== null && message.senderId === store.currentUser.id;
      if (!own && !(store.activeChatId === chatId && attentive()) && !listedAlready(chat, message)) store.countUnread(chatId);
      break;
    }
    case 'MessageStatus':
      store.updateMessageStatus(String(event.channel_id), String(event.message_id), String(event.status));
      break;
    case 'TypingIndicator':
      setChatFlag(event.channel_id, 'isTyping', event.is_typing);
      break;
    case 'PresenceUpdate':
      // Said of a person: every chat with them, and every place that shows them, reads it.
      if (typeof event.user_id === 'string' && event.user_id !== '') store.setPresence(event.user_id, Boolean(event.is_online));
      break;
    case 'CallIncoming':
      store.ringCall({
        callId: String(event.call_id),
        callerId: String(event.caller_id),
        callerName: String(event.caller_name ?? ''),
      });
      break;
    case 'CallEnded':
    case 'CallRejected':
      // Rings no more, or ends the call in progress (whose path lets go of its media).
      if (typeof event.call_id === 'string') store.endCall(event.call_id, event.type === 'CallEnded' ? 'ended' : 'rejected');
      break;
    default:
      // CallAnswered and anything else: the call hook follows answered calls itself.
      break;
  }
}

const STATUS_OF: Partial<Record<ConnectionState, ConnectionStatus>> = {
  connected: 'online',
  reconnecting: 'reconnecting',
  disconnected: 'offline',
};

/** Shows a connection state as the store's `connectionStatus`; "connecting" shows nothing new. */
export function applyConnectionState(state: ConnectionState): void {
  const status = STATUS_OF[state];
  if (status) useAppStore.getState().setConnectionStatus(status);
}

// ---------------------------------------------------------------------------------------
// Set-up and tear-down

export interface RealtimeSetupDeps {
  client: Pick<typeof realtime, 'connect' | 'disconnect' | 'onEvent' | 'onStateChange'>;
  /** Where the browser's "online", "offline" and the window's "focus" events arrive; null where there is none. */
  events: Pick<EventTarget, 'addEventListener' | 'removeEventListener'> | null;
  /** True when the browser reports itself offline now. */
  isOffline: () => boolean;
  getToken: () => string | null;
  listChannels: () => Promise<ChannelPage>;
}

function browserDeps(): RealtimeSetupDeps {
  return {
    client: realtime,
    events: typeof window === 'undefined' ? null : window,
    isOffline: () => typeof navigator !== 'undefined' && navigator.onLine === false,
    getToken: () => api.auth.getToken(),
    listChannels: () => api.channels.list(),
  };
}

/** Whether the set-up is running; kept by the shell for as long as it is mounted. */
export interface RealtimeSetupGate {
  started: boolean;
}

/**
 * One run of the set-up for the current sign-in state. Answers the tear-down, or nothing
 * when there is nothing to tear down: not onboarded, already running, or no token (then the
 * gate stays closed until the shell is mounted anew).
 */
export function runRealtimeSetup(
  gate: RealtimeSetupGate,
  isOnboarded: boolean,
  deps: RealtimeSetupDeps = browserDeps(),
): (() => void) | undefined {
  if (!isOnboarded || gate.started) return undefined;
  gate.started = true;
  if (!deps.getToken()) return undefined;

  void loadChatList(deps.listChannels);
  const { client, events } = deps;
  const refresh = new ChatListRefresh(deps.listChannels);
  client.connect();
  const offEvent = client.onEvent((event) => applyRealtimeEvent(event, windowAttentive, () => refresh.request()));
  const offState = client.onStateChange(applyConnectionState);
  const setStatus = useAppStore.getState().setConnectionStatus;
  const online = () => setStatus('online');
  const offline = () => setStatus('offline');
  // Deletions and reads elsewhere are not pushed: counts and previews are the service's again
  // when the user comes back to the window.
  const focused = () => refresh.request();
  events?.addEventListener('online', online);
  events?.addEventListener('offline', offline);
  events?.addEventListener('focus', focused);
  if (deps.isOffline()) setStatus('offline');

  return () => {
    refresh.close();
    offEvent();
    offState();
    events?.removeEventListener('online', online);
    events?.removeEventListener('offline', offline);
    events?.removeEventListener('focus', focused);
    client.disconnect();
    gate.started = false;
  };
}

/**
 * The shell's real-time set-up as a hook: runs while the user is onboarded, and tears down
 * and runs again whenever `isOnboarded` or `currentUser` changes, and when the shell goes.
 */
export function useRealtimeSetup(): void {
  const isOnboarded = useAppStore((s) => s.isOnboarded);
  const currentUser = useAppStore((s) => s.currentUser);
  const gate = useRef<RealtimeSetupGate>({ started: false });
  useEffect(() => runRealtimeSetup(gate.current, isOnboarded), [isOnboarded, currentUser]);
}
