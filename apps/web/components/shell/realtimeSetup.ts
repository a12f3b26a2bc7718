// What the application shell runs while a signed-in user sees it: the chat list is loaded,
// the real-time connection opened, and every pushed event and connection change written to
// the store, which is the only way they reach the pages.

import { useEffect, useRef } from 'react';
import { decodeBase64Text } from '@/lib/base64';
import { ApiError, api, type ApiChannel, type ChannelPage } from '@/lib/api';
import { realtime, type ConnectionState, type RealtimeEvent } from '@/lib/realtime';
import {
  useAppStore,
  type ChatMessage,
  type ChatSummary,
  type ConnectionStatus,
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

/** The cursor of the page after this one, or null when the service says there is none. */
export function nextCursor(page: ChannelPage): string | null {
  if (page.has_more === false || typeof page.cursor !== 'string' || page.cursor === '') return null;
  return page.cursor;
}

/**
 * Loads the first page of the chat list into the store; an empty page changes nothing. The
 * page's cursor is kept for the further pages the chat list loads as it is scrolled.
 */
export async function loadChatList(list: () => Promise<ChannelPage> = () => api.channels.list()): Promise<void> {
  try {
    const page = await list();
    const chats = page.items.map(toChatSummary);
    const store = useAppStore.getState();
    if (chats.length > 0) store.setChats(chats);
    store.setChatListPaging({ chatListNext: nextCursor(page), chatListLoad: 'idle' });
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
    store.appendChats(page.items.map(toChatSummary));
    store.setChatListPaging({ chatListNext: nextCursor(page), chatListLoad: 'idle' });
  } catch (err) {
    if (useAppStore.getState().chatListNext !== cursor) return;
    useAppStore.getState().setChatListPaging({ chatListLoad: 'failed' });
    if (!(err instanceof ApiError && err.status === 401)) console.debug('[ChatList] Failed to fetch more channels:', err);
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

function setChatFlag(chatId: unknown, field: 'isTyping' | 'isOnline', value: unknown): void {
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
 * conversation then marks it read itself).
 */
export function applyRealtimeEvent(event: RealtimeEvent, attentive: () => boolean = windowAttentive): void {
  const store = useAppStore.getState();
  switch (event.type) {
    case 'NewMessage': {
      const chatId = String(event.channel_id);
      const message = toChatMessage(event);
      if (!store.addMessage(chatId, message)) break;
      const own = store.currentUser !== null && message.senderId === store.currentUser.id;
      if (!own && !(store.activeChatId === chatId && attentive())) store.countUnread(chatId);
      break;
    }
    case 'MessageStatus':
      store.updateMessageStatus(String(event.channel_id), String(event.message_id), String(event.status));
      break;
    case 'TypingIndicator':
      setChatFlag(event.channel_id, 'isTyping', event.is_typing);
      break;
    case 'PresenceUpdate':
      setChatFlag(event.user_id, 'isOnline', event.is_online);
      break;
    case 'CallIncoming':
      store.setIncomingCall({
        callId: String(event.call_id),
        callerId: String(event.caller_id),
        callerName: String(event.caller_name ?? ''),
      });
      break;
    case 'CallEnded':
    case 'CallRejected':
      if (store.incomingCall && store.incomingCall.callId === event.call_id) store.setIncomingCall(null);
      // The call hook may already have taken the call from incomingCall (it rings, or it runs).
      if (typeof event.call_id === 'string') {
        store.setCallSignal({ callId: event.call_id, kind: event.type === 'CallEnded' ? 'ended' : 'rejected' });
      }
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
  /** Where the browser's "online" and "offline" events arrive; null where there is none. */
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
  client.connect();
  const offEvent = client.onEvent((event) => applyRealtimeEvent(event));
  const offState = client.onStateChange(applyConnectionState);
  const setStatus = useAppStore.getState().setConnectionStatus;
  const online = () => setStatus('online');
  const offline = () => setStatus('offline');
  events?.addEventListener('online', online);
  events?.addEventListener('offline', offline);
  if (deps.isOffline()) setStatus('offline');

  return () => {
    offEvent();
    offState();
    events?.removeEventListener('online', online);
    events?.removeEventListener('offline', offline);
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
