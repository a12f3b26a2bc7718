import { create } from 'zustand';
import { persist, type PersistStorage, type StorageValue } from 'zustand/middleware';
import { onSessionExpired } from '@/lib/api/policy';
import type { ApiContact } from '@/lib/api/types';
import { detectLocale, type Locale } from '@/lib/i18n';
import { callSlice, initialCallSlice, type CallSlice } from './callSlice';
import defaultSettings from './defaultSettings.json';

export type { CallLine, CallPhase, CallQuality, IncomingCall, RemoteEnd, VoiceCallData } from './callSlice';
export { initialCallData } from './callSlice';

export type Theme = 'dark' | 'light';
export type Persona = 'all' | 'work' | 'personal';
export type ConnectionStatus = 'online' | 'reconnecting' | 'offline';
export type ToastType = 'success' | 'error' | 'warning' | 'info';

export interface CurrentUser {
  id: string;
  /** Holds the e-mail address given at sign-in. */
  phone: string;
  displayName: string;
  avatar?: string;
  workName?: string;
  personalName?: string;
  workAvatar?: string;
  personalAvatar?: string;
}

export interface VoiceInfo {
  duration: number;
  waveform: number[];
}

export interface ChatMessage {
  id: string;
  channelId: string;
  senderId: string;
  content: string;
  type: string;
  timestamp: number;
  status: string;
  replyTo?: string;
  voice?: VoiceInfo;
  /** The id an own message had before the service stored it under its own. */
  localId?: string;
  // The conversation view keeps fields of its own on its messages.
  [extra: string]: unknown;
}

/**
 * Statuses of an own message the service has not stored (yet): still on its way, or not sent.
 * Its id is a local one the service does not know.
 */
export function isUnstored(message: Pick<ChatMessage, 'status'>): boolean {
  return message.status === 'sending' || message.status === 'failed';
}

/** The part of a conversation's history that one page from the service covers. */
export interface HistorySpan {
  /** Messages after this time; null from the conversation's first message on. */
  after: number | null;
  /** Messages before this time; null up to the newest. */
  before: number | null;
  /** Ids the store held when the page was asked for: only these can be known to have gone. */
  held: ReadonlySet<string>;
}

/** What the service's answer to a send says of the stored message. */
export interface StoredMessage {
  id?: string;
  timestamp?: number;
  status?: string;
}

export interface ChatSummary {
  id: string;
  name: string;
  avatar?: string;
  unreadCount: number;
  persona: string;
  isGroup: boolean;
  isChannel: boolean;
  isMuted: boolean;
  isPinned: boolean;
  memberCount?: number;
  description?: string;
  iconEmoji?: string;
  lastMessage?: ChatMessage;
  lastMessageTime?: number;
  isTyping?: boolean;
  isOnline?: boolean;
  /** The other person of a direct chat, when known: calls go to them, not to the chat. */
  peerId?: string;
}

/** A contact as the service sends it. */
export type Contact = ApiContact;

export interface Toast {
  id: string;
  message: string;
  type: ToastType;
  createdAt: number;
}

export interface ReadPosition {
  lastReadMessageId: string;
  readAt: string;
  /** When the message read was sent (milliseconds since the epoch), when known. */
  messageTime?: number;
}

export interface ReactionSummary {
  emoji: string;
  count: number;
  user_ids: string[];
}

/** An assistant enabled in a channel; the channels page decides which fields it reads. */
export interface BotRecord {
  [field: string]: unknown;
}

export interface Settings {
  autoSwitch: boolean;
  workSchedule: string;
  personalSchedule: string;
  lastSeen: 'everyone' | 'contacts' | 'nobody';
  readReceipts: boolean;
  typingIndicators: boolean;
  ghostSchedule: boolean;
  prayerDnd: boolean;
  workSound: boolean;
  workVibrate: boolean;
  workBadge: boolean;
  personalSound: boolean;
  personalVibrate: boolean;
  personalBadge: boolean;
  offHours: 'silent' | 'muted' | 'batched';
  twoFactor: boolean;
  pushShowSender: boolean;
  pushShowAvatar: boolean;
  pushShowContent: boolean;
}

// The stand-in service gives a new account these same settings, read from the same file.
type JsonShaped<T> = { [K in keyof T]: T[K] extends string ? string : T[K] };
const settingsFile: JsonShaped<Settings> = defaultSettings;
export const DEFAULT_SETTINGS: Readonly<Settings> = Object.freeze(settingsFile as Settings);

export interface AppData {
  locale: Locale;
  theme: Theme;
  ghostMode: boolean;
  activePersona: Persona;
  currentUser: CurrentUser | null;
  activeChatId: string | null;
  chats: ChatSummary[];
  /** Cursor of the chat list's next page, null when the service has no more. */
  chatListNext: string | null;
  /** How loading the chat list's next page goes. */
  chatListLoad: 'idle' | 'loading' | 'failed';
  contacts: Contact[];
  messages: Record<string, ChatMessage[]>;
  isOnboarded: boolean;
  sidebarCollapsed: boolean;
  commandPaletteOpen: boolean;
  settings: Settings;
  toasts: Toast[];
  connectionStatus: ConnectionStatus;
  readPositions: Record<string, Record<string, ReadPosition>>;
  /** Who is online (user id -> true or false), as the real-time connection last said; not kept. */
  presence: Record<string, boolean>;
  /** Pin and mute as each user chose them here (user id -> chat id -> choice): the service keeps neither. */
  chatPreferences: Record<string, Record<string, ChatPreference>>;
  messageReactions: Record<string, ReactionSummary[]>;
  channelBots: Record<string, BotRecord[]>;
  botTypingChannels: Record<string, string[]>;
}

export interface AppActions {
  setLocale: (locale: Locale) => void;
  setTheme: (theme: Theme) => void;
  toggleGhostMode: () => void;
  setPersona: (persona: Persona) => void;
  setCurrentUser: (user: CurrentUser | null) => void;
  updateCurrentUser: (partial: Partial<CurrentUser>) => void;
  setActiveChat: (id: string | null) => void;
  /** The list as loaded or changed; each chat takes the current user's pin and mute choices. */
  setChats: (chats: ChatSummary[]) => void;
  /** What the real-time connection says of a person's presence. */
  setPresence: (userId: string, online: boolean) => void;
  /** Keeps the current user's pin or mute choice for a chat and shows it in the list. */
  setChatPreference: (chatId: string, choice: ChatPreference) => void;
  /** A further page of the chat list: its chats the list does not hold yet go at the end. */
  appendChats: (chats: ChatSummary[]) => void;
  setChatListPaging: (paging: Partial<Pick<AppData, 'chatListNext' | 'chatListLoad'>>) => void;
  addChat: (chat: ChatSummary) => void;
  setContacts: (contacts: Contact[]) => void;
  addContact: (contact: Contact) => void;
  removeContact: (contactId: string) => void;
  /** False, and nothing changes, when the chat already holds a message with that id. */
  addMessage: (chatId: string, message: ChatMessage) => boolean;
  /**
   * The own message `localId` becomes the one the service stored: it takes the service's id
   * (and time and status, when given) in its place in the list, and any other copy of that id
   * (an echo that came first) goes. Answers the id the message has now, or null when it is gone.
   */
  confirmMessage: (chatId: string, localId: string, stored: StoredMessage) => string | null;
  /** Merges fields into one message, in its place; the id stays. */
  updateMessage: (chatId: string, messageId: string, patch: Partial<Omit<ChatMessage, 'id'>>) => void;
  /**
   * A page of the service's history takes its span of the chat's list: the service's copy of
   * each message replaces the one held (an edit shows; a status only moves forward), a held
   * message of the span that the page no longer lists is gone (deleted at the service), and
   * the page's other messages join; own messages not stored yet, and messages that came in
   * after the page was asked for, stay. The list stays in time order; a span that reaches the
   * newest message sets the chat's preview to the newest one left. Answers how many were new.
   */
  replaceHistory: (chatId: string, messages: ChatMessage[], span: HistorySpan) => number;
  updateMessageStatus: (chatId: string, messageId: string, status: string) => void;
  deleteMessage: (chatId: string, messageId: string) => void;
  setOnboarded: (flag: boolean) => void;
  toggleSidebar: () => void;
  toggleCommandPalette: () => void;
  updateSettings: (partial: Partial<Settings>) => void;
  addToast: (message: string, type: ToastType) => void;
  removeToast: (id: string) => void;
  markChatRead: (chatId: string) => void;
  /** One more unread message in that chat. */
  countUnread: (chatId: string) => void;
  setConnectionStatus: (status: ConnectionStatus) => void;
  updateReadPosition: (chatId: string, userId: string, messageId: string, readAt: string, messageTime?: number) => void;
  setMessageReactions: (messageId: string, reactions: ReactionSummary[]) => void;
  applyReactionToggle: (messageId: string, emoji: string, count: number, userIds: string[]) => void;
  setChannelBots: (channelId: string, bots: BotRecord[]) => void;
  setBotTyping: (channelId: string, botId: string, typing: boolean) => void;
}

export type AppState = AppData & AppActions & CallSlice;

/** The part of the state that survives a reload. */
export type PersistedSlice = Pick<
  AppData,
  'locale' | 'theme' | 'ghostMode' | 'activePersona' | 'currentUser' | 'isOnboarded' | 'sidebarCollapsed' | 'settings' | 'readPositions' | 'chatPreferences'
>;

export const PERSIST_KEY = 'vur-link-state';
export const PERSIST_VERSION = 3;

const BASE36 = '0123456789abcdefghijklmnopqrstuvwxyz';

export function makeToastId(now: number = Date.now()): string {
  let suffix = '';
  for (let i = 0; i < 5; i += 1) suffix += BASE36[Math.floor(Math.random() * 36)];
  return `toast-${now}-${suffix}`;
}

function localStorageOrNull(): Storage | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    // Some embeddings throw on mere access when storage is disabled.
    return null;
  }
}

// Reads throw on text that is not JSON, which leaves the initial state in place. Writes
// never throw: a large picture in the profile can exceed the web view's quota. Then the slice
// is saved without the profile's embedded pictures (they stay in memory for this run), so the
// other preferences are not lost with it; if even that fails the store keeps working unsaved.
const PICTURE_FIELDS = ['avatar', 'workAvatar', 'personalAvatar'] as const;

function withoutEmbeddedPictures(value: StorageValue<PersistedSlice>): StorageValue<PersistedSlice> | null {
  const user = value.state.currentUser;
  if (!user) return null;
  const kept: CurrentUser = { ...user };
  let dropped = false;
  for (const field of PICTURE_FIELDS) {
    if (kept[field]?.startsWith('data:')) {
      delete kept[field];
      dropped = true;
    }
  }
  return dropped ? { ...value, state: { ...value.state, currentUser: kept } } : null;
}

const sliceStorage: PersistStorage<PersistedSlice> = {
  getItem(name) {
    const storage = localStorageOrNull();
    if (!storage) return null;
    const text = storage.getItem(name);
    if (text === null) return null;
    return JSON.parse(text) as StorageValue<PersistedSlice>;
  },
  setItem(name, value) {
    const storage = localStorageOrNull();
    if (!storage) return;
    try {
      storage.setItem(name, JSON.stringify(value));
      return;
    } catch (err) {
      const smaller = withoutEmbeddedPictures(value);
      if (smaller) {
        try {
          storage.setItem(name, JSON.stringify(smaller));
          console.warn('[Store] profile pictures are too large to keep; saved the rest', err);
          return;
        } catch {
          // fall through: nothing could be saved
        }
      }
      console.error('[Store] could not save the app state', err);
    }
  },
  removeItem(name) {
    localStorageOrNull()?.removeItem(name);
  },
};

/**
 * The presence of the person a chat is with: what the real-time connection said of them, or
 * undefined when nothing was said (and for groups and channels, which have no one presence).
 */
export function chatPresence(chat: Pick<ChatSummary, 'isGroup' | 'isChannel' | 'peerId'>, presence: Record<string, boolean>): boolean | undefined {
  if (chat.isGroup || chat.isChannel || !chat.peerId) return undefined;
  return presence[chat.peerId];
}

export interface ChatPreference {
  pinned?: boolean;
  muted?: boolean;
}

function preferencesOf(s: Pick<AppData, 'currentUser' | 'chatPreferences'>): Record<string, ChatPreference> | undefined {
  return s.currentUser ? s.chatPreferences[s.currentUser.id] : undefined;
}

/** The chats with the choices applied; a chat without a choice keeps what the service said. */
export function withChatPreferences(chats: ChatSummary[], choices: Record<string, ChatPreference> | undefined): ChatSummary[] {
  if (!choices) return chats;
  let changed = false;
  const next = chats.map((c) => {
    const choice = choices[c.id];
    if (!choice) return c;
    const isPinned = choice.pinned ?? c.isPinned;
    const isMuted = choice.muted ?? c.isMuted;
    if (isPinned === c.isPinned && isMuted === c.isMuted) return c;
    changed = true;
    return { ...c, isPinned, isMuted };
  });
  return changed ? next : chats;
}

function replaceWhere<T>(list: T[], match: (item: T) => boolean, change: (item: T) => T): T[] {
  let changed = false;
  const next = list.map((item) => {
    if (!match(item)) return item;
    changed = true;
    return change(item);
  });
  return changed ? next : list;
}

const STATUS_STEPS = ['sending', 'sent', 'delivered', 'read'];

// Statuses pushed for messages the store does not hold (yet): an own message whose send's
// answer is still on its way when the other side has read it already. The message takes the
// status when it is stored; only the latest few are kept.
const statusAhead = new Map<string, string>();
const STATUS_AHEAD_KEPT = 100;

function keepStatusAhead(messageId: string, status: string): void {
  statusAhead.delete(messageId);
  statusAhead.set(messageId, status);
  if (statusAhead.size > STATUS_AHEAD_KEPT) statusAhead.delete(statusAhead.keys().next().value as string);
}

/** The later of two delivery statuses; the service's when either is no step of the four. */
function laterStatus(held: string, stored: string): string {
  const a = STATUS_STEPS.indexOf(held);
  const b = STATUS_STEPS.indexOf(stored);
  return a < 0 || b < 0 || b >= a ? stored : held;
}

/** The held copy of a message with what the service stored for it; the held one when nothing differs. */
function withStored(held: ChatMessage, stored: ChatMessage): ChatMessage {
  const next: ChatMessage = { ...held, ...stored, status: laterStatus(held.status, stored.status) };
  const same = Object.keys(next).every((k) => k === 'id' || JSON.stringify(next[k]) === JSON.stringify(held[k]));
  return same ? held : next;
}

/** The chat with this message as its preview; without one, no preview. */
function withPreview(chat: ChatSummary, last: ChatMessage | undefined): ChatSummary {
  const next: ChatSummary = { ...chat, lastMessage: last, lastMessageTime: last?.timestamp };
  if (!last) {
    delete next.lastMessage;
    delete next.lastMessageTime;
  }
  return next;
}

function samePreview(shown: ChatMessage | undefined, newest: ChatMessage | undefined): boolean {
  if (!shown || !newest) return shown === newest;
  return (
    shown.id === newest.id &&
    shown.content === newest.content &&
    shown.type === newest.type &&
    shown.status === newest.status &&
    shown.editedAt === newest.editedAt
  );
}

export function initialData(): AppData {
  return {
    locale: detectLocale(),
    theme: 'dark',
    ghostMode: false,
    activePersona: 'all',
    currentUser: null,
    activeChatId: null,
    chats: [],
    chatListNext: null,
    chatListLoad: 'idle',
    contacts: [],
    messages: {},
    isOnboarded: false,
    sidebarCollapsed: false,
    commandPaletteOpen: false,
    settings: { ...DEFAULT_SETTINGS },
    toasts: [],
    connectionStatus: 'online',
    readPositions: {},
    chatPreferences: {},
    presence: {},
    messageReactions: {},
    channelBots: {},
    botTypingChannels: {},
  };
}

export const useAppStore = create<AppState>()(
  persist(
    (set, get) => ({
      ...initialData(),
      ...initialCallSlice(),
      ...callSlice(set, get),

      setLocale: (locale) => set({ locale }),
      setTheme: (theme) => set({ theme }),
      toggleGhostMode: () => set((s) => ({ ghostMode: !s.ghostMode })),
      setPersona: (activePersona) => set({ activePersona }),
      setCurrentUser: (currentUser) => set({ currentUser }),
      updateCurrentUser: (partial) =>
        set((s) => (s.currentUser ? { currentUser: { ...s.currentUser, ...partial } } : {})),

      setActiveChat: (id) =>
        set((s) => {
          if (id === null) return { activeChatId: null };
          return {
            activeChatId: id,
            chats: replaceWhere(
              s.chats,
              (c) => c.id === id && c.unreadCount !== 0,
              (c) => ({ ...c, unreadCount: 0 }),
            ),
          };
        }),
      setChats: (chats) => set((s) => ({ chats: withChatPreferences(chats, preferencesOf(s)) })),
      setPresence: (userId, online) =>
        set((s) => (s.presence[userId] === online ? {} : { presence: { ...s.presence, [userId]: online } })),
      setChatPreference: (chatId, choice) =>
        set((s) => {
          const userId = s.currentUser?.id;
          if (!userId) return {};
          const mine = { ...s.chatPreferences[userId], [chatId]: { ...s.chatPreferences[userId]?.[chatId], ...choice } };
          return {
            chatPreferences: { ...s.chatPreferences, [userId]: mine },
            chats: withChatPreferences(s.chats, mine),
          };
        }),
      appendChats: (more) =>
        set((s) => {
          const held = new Set(s.chats.map((c) => c.id));
          const fresh = more.filter((c) => !held.has(c.id) && held.add(c.id));
          return fresh.length === 0 ? {} : { chats: [...s.chats, ...withChatPreferences(fresh, preferencesOf(s))] };
        }),
      setChatListPaging: (paging) => set(paging),
      // A chat the list already holds (a direct chat the service handed back again) moves to
      // the front instead of showing twice.
      addChat: (chat) =>
        set((s) => ({ chats: [...withChatPreferences([chat], preferencesOf(s)), ...s.chats.filter((c) => c.id !== chat.id)] })),

      setContacts: (contacts) => set({ contacts }),
      addContact: (contact) =>
        set((s) => ({
          contacts: [contact, ...s.contacts.filter((c) => c.contact_id !== contact.contact_id)],
        })),
      removeContact: (contactId) =>
        set((s) => ({ contacts: s.contacts.filter((c) => c.contact_id !== contactId) })),

      addMessage: (chatId, message) => {
        // A re-delivered event, or the echo of an own message already confirmed, is the same
        // message: one copy per id.
        if (get().messages[chatId]?.some((m) => m.id === message.id)) return false;
        set((s) => ({
          messages: { ...s.messages, [chatId]: [...(s.messages[chatId] ?? []), message] },
          chats: replaceWhere(
            s.chats,
            (c) => c.id === chatId,
            (c) => ({ ...c, lastMessage: message, lastMessageTime: message.timestamp }),
          ),
        }));
        return true;
      },
      confirmMessage: (chatId, localId, stored) => {
        const list = get().messages[chatId];
        const local = list?.find((m) => m.id === localId);
        if (!list || !local) return null;
        const id = stored.id ?? localId;
        const status = stored.status ?? local.status;
        const ahead = statusAhead.get(id);
        statusAhead.delete(id);
        const next: ChatMessage = {
          ...local,
          id,
          timestamp: stored.timestamp ?? local.timestamp,
          status: ahead === undefined ? status : laterStatus(status, ahead),
        };
        if (id !== localId) next.localId = localId;
        const messages = list.flatMap((m) => {
          if (m === local) return [next];
          return m.id === id ? [] : [m];
        });
        set((s) => ({
          messages: { ...s.messages, [chatId]: messages },
          chats: replaceWhere(
            s.chats,
            (c) => c.id === chatId && (c.lastMessage?.id === localId || c.lastMessage?.id === id),
            (c) => ({ ...c, lastMessage: next, lastMessageTime: next.timestamp }),
          ),
        }));
        return id;
      },
      updateMessage: (chatId, messageId, patch) =>
        set((s) => {
          const list = s.messages[chatId];
          if (!list) return {};
          const next = replaceWhere(
            list,
            (m) => m.id === messageId,
            (m) => ({ ...m, ...patch, id: m.id }),
          );
          if (next === list) return {};
          const changed = next.find((m) => m.id === messageId) as ChatMessage;
          return {
            messages: { ...s.messages, [chatId]: next },
            chats: replaceWhere(
              s.chats,
              (c) => c.id === chatId && c.lastMessage?.id === messageId,
              (c) => ({ ...c, lastMessage: changed }),
            ),
          };
        }),
      replaceHistory: (chatId, loaded, span) => {
        const list = get().messages[chatId] ?? [];
        const fresh = new Map<string, ChatMessage>();
        for (const m of loaded) if (!fresh.has(m.id)) fresh.set(m.id, m);
        const inSpan = (t: number) => (span.after === null || t > span.after) && (span.before === null || t < span.before);
        let changed = false;
        const kept: ChatMessage[] = [];
        for (const m of list) {
          const stored = fresh.get(m.id);
          if (stored) {
            fresh.delete(m.id);
            const next = withStored(m, stored);
            changed ||= next !== m;
            kept.push(next);
          } else if (span.held.has(m.id) && inSpan(m.timestamp) && !isUnstored(m)) {
            changed = true;
          } else {
            kept.push(m);
          }
        }
        const added = fresh.size;
        if (!changed && added === 0) return 0;
        // Sorting is stable: messages of the same time keep the order they came in.
        const next = [...kept, ...fresh.values()].sort((a, b) => a.timestamp - b.timestamp);
        const newest = next.at(-1);
        set((s) => ({
          messages: { ...s.messages, [chatId]: next },
          chats:
            span.before !== null
              ? s.chats
              : replaceWhere(
                  s.chats,
                  (c) => c.id === chatId && !samePreview(c.lastMessage, newest),
                  (c) => withPreview(c, newest),
                ),
        }));
        return added;
      },
      updateMessageStatus: (chatId, messageId, status) =>
        set((s) => {
          const list = s.messages[chatId];
          const next = list
            ? replaceWhere(
                list,
                (m) => m.id === messageId,
                (m) => ({ ...m, status }),
              )
            : undefined;
          if (next === list) keepStatusAhead(messageId, status);
          return !list || next === list ? {} : { messages: { ...s.messages, [chatId]: next as ChatMessage[] } };
        }),
      deleteMessage: (chatId, messageId) =>
        set((s) => {
          const list = s.messages[chatId];
          if (!list) return {};
          const next = list.filter((m) => m.id !== messageId);
          // The preview follows: the newest message left, or none.
          const newest = next.at(-1);
          return {
            messages: { ...s.messages, [chatId]: next },
            chats: replaceWhere(
              s.chats,
              (c) => c.id === chatId && c.lastMessage?.id === messageId,
              (c) => withPreview(c, newest),
            ),
          };
        }),

      setOnboarded: (isOnboarded) => set({ isOnboarded }),
      toggleSidebar: () => set((s) => ({ sidebarCollapsed: !s.sidebarCollapsed })),
      toggleCommandPalette: () => set((s) => ({ commandPaletteOpen: !s.commandPaletteOpen })),
      updateSettings: (partial) => set((s) => ({ settings: { ...s.settings, ...partial } })),

      addToast: (message, type) =>
        set((s) => {
          const now = Date.now();
          return { toasts: [...s.toasts, { id: makeToastId(now), message, type, createdAt: now }] };
        }),
      removeToast: (id) => set((s) => ({ toasts: s.toasts.filter((toast) => toast.id !== id) })),

      markChatRead: (chatId) =>
        set((s) => ({
          chats: replaceWhere(
            s.chats,
            (c) => c.id === chatId && c.unreadCount !== 0,
            (c) => ({ ...c, unreadCount: 0 }),
          ),
        })),
      countUnread: (chatId) =>
        set((s) => ({
          chats: replaceWhere(
            s.chats,
            (c) => c.id === chatId,
            (c) => ({ ...c, unreadCount: (c.unreadCount || 0) + 1 }),
          ),
        })),
      setConnectionStatus: (connectionStatus) => set({ connectionStatus }),
      updateReadPosition: (chatId, userId, messageId, readAt, messageTime) =>
        set((s) => {
          const position: ReadPosition = { lastReadMessageId: messageId, readAt };
          if (messageTime !== undefined) position.messageTime = messageTime;
          return {
            readPositions: {
              ...s.readPositions,
              [chatId]: { ...s.readPositions[chatId], [userId]: position },
            },
          };
        }),

      setMessageReactions: (messageId, reactions) =>
        set((s) => ({ messageReactions: { ...s.messageReactions, [messageId]: reactions } })),
      applyReactionToggle: (messageId, emoji, count, userIds) =>
        set((s) => {
          const list = s.messageReactions[messageId] ?? [];
          let next: ReactionSummary[];
          if (count === 0) {
            if (!list.some((r) => r.emoji === emoji)) return {};
            next = list.filter((r) => r.emoji !== emoji);
          } else if (list.some((r) => r.emoji === emoji)) {
            next = list.map((r) => (r.emoji === emoji ? { ...r, count, user_ids: userIds } : r));
          } else {
            next = [...list, { emoji, count, user_ids: userIds }];
          }
          return { messageReactions: { ...s.messageReactions, [messageId]: next } };
        }),

      setChannelBots: (channelId, bots) =>
        set((s) => ({ channelBots: { ...s.channelBots, [channelId]: bots } })),
      setBotTyping: (channelId, botId, typing) =>
        set((s) => {
          const list = s.botTypingChannels[channelId] ?? [];
          const present = list.includes(botId);
          if (typing === present) return {};
          const next = typing ? [...list, botId] : list.filter((id) => id !== botId);
          return { botTypingChannels: { ...s.botTypingChannels, [channelId]: next } };
        }),
    }),
    {
      name: PERSIST_KEY,
      version: PERSIST_VERSION,
      storage: sliceStorage,
      partialize: (s): PersistedSlice => ({
        locale: s.locale,
        theme: s.theme,
        ghostMode: s.ghostMode,
        activePersona: s.activePersona,
        currentUser: s.currentUser,
        isOnboarded: s.isOnboarded,
        sidebarCollapsed: s.sidebarCollapsed,
        settings: s.settings,
        // Each user's own read positions: with Read Receipts off the service does not know them.
        readPositions: s.readPositions,
        chatPreferences: s.chatPreferences,
      }),
      // Older layouts are not carried forward: every persisted field restarts from its
      // initial value and the slice is written back in the current layout.
      migrate: () => ({}) as PersistedSlice,
    },
  ),
);

// What the user sees of a session the service has ended: one warning, signed out, and the
// sign-in page a moment later so the warning can be read. Registered here, beside the state
// it changes, so every page that has the store has it.
const SESSION_EXPIRED = 'Session expired. Please log in again.';
onSessionExpired(() => {
  const store = useAppStore.getState();
  store.addToast(SESSION_EXPIRED, 'warning');
  store.setOnboarded(false);
  setTimeout(() => {
    window.location.href = '/onboarding/';
  }, 1500);
});
