import { create } from 'zustand';
import { persist, type PersistStorage, type StorageValue } from 'zustand/middleware';
import { onSessionExpired } from '@/lib/api/policy';
import type { ApiContact } from '@/lib/api/types';
import { detectLocale, type Locale } from '@/lib/i18n';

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

export interface IncomingCall {
  callId: string;
  callerId: string;
  callerName: string;
}

export type CallPhase = 'idle' | 'ringing' | 'connecting' | 'active' | 'ended';
export type CallQuality = 'full' | 'standard' | 'low';

/** The one voice call of the interface, as every component that shows calls reads it. */
export interface VoiceCallData {
  callState: CallPhase;
  isMuted: boolean;
  isSpeaker: boolean;
  quality: CallQuality;
  /** Milliseconds since the epoch, from when the call became active. */
  callStartTime: number | null;
  callId: string | null;
  peerId: string | null;
  peerName: string | null;
  /** Set once the call hook has looked for the voice engine, whether or not it found one. */
  engineReady: boolean;
  isIncoming: boolean;
  /** False when neither the voice engine nor peer connections can carry a call here. */
  canCall: boolean;
}

/** A call's end as the real-time connection announced it. */
export interface CallSignal {
  callId: string;
  kind: 'ended' | 'rejected';
}

export function initialCallData(): VoiceCallData {
  return {
    callState: 'idle',
    isMuted: false,
    isSpeaker: false,
    quality: 'full',
    callStartTime: null,
    callId: null,
    peerId: null,
    peerName: null,
    engineReady: false,
    isIncoming: false,
    canCall: false,
  };
}

export interface ReadPosition {
  lastReadMessageId: string;
  readAt: string;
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

export const DEFAULT_SETTINGS: Readonly<Settings> = Object.freeze({
  autoSwitch: false,
  workSchedule: '08:00 - 18:00',
  personalSchedule: '18:00 - 08:00',
  lastSeen: 'contacts',
  readReceipts: true,
  typingIndicators: true,
  ghostSchedule: false,
  prayerDnd: false,
  workSound: true,
  workVibrate: true,
  workBadge: true,
  personalSound: true,
  personalVibrate: true,
  personalBadge: true,
  offHours: 'silent',
  twoFactor: false,
  pushShowSender: true,
  pushShowAvatar: true,
  pushShowContent: true,
});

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
  incomingCall: IncomingCall | null;
  call: VoiceCallData;
  callSignal: CallSignal | null;
  readPositions: Record<string, Record<string, ReadPosition>>;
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
  setChats: (chats: ChatSummary[]) => void;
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
   * Messages loaded from the service's history joined to the chat's list: one message per id
   * (a copy the store holds already stays as it is), the whole list in time order. Answers how
   * many were new.
   */
  mergeMessages: (chatId: string, messages: ChatMessage[]) => number;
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
  setIncomingCall: (call: IncomingCall | null) => void;
  setCallSignal: (signal: CallSignal | null) => void;
  updateReadPosition: (chatId: string, userId: string, messageId: string, readAt: string) => void;
  setMessageReactions: (messageId: string, reactions: ReactionSummary[]) => void;
  applyReactionToggle: (messageId: string, emoji: string, count: number, userIds: string[]) => void;
  setChannelBots: (channelId: string, bots: BotRecord[]) => void;
  setBotTyping: (channelId: string, botId: string, typing: boolean) => void;
}

export type AppState = AppData & AppActions;

/** The part of the state that survives a reload. */
export type PersistedSlice = Pick<
  AppData,
  'locale' | 'theme' | 'ghostMode' | 'activePersona' | 'currentUser' | 'isOnboarded' | 'sidebarCollapsed' | 'settings'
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

function replaceWhere<T>(list: T[], match: (item: T) => boolean, change: (item: T) => T): T[] {
  let changed = false;
  const next = list.map((item) => {
    if (!match(item)) return item;
    changed = true;
    return change(item);
  });
  return changed ? next : list;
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
    incomingCall: null,
    call: initialCallData(),
    callSignal: null,
    readPositions: {},
    messageReactions: {},
    channelBots: {},
    botTypingChannels: {},
  };
}

export const useAppStore = create<AppState>()(
  persist(
    (set, get) => ({
      ...initialData(),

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
              (c) => c.id === id,
              (c) => ({ ...c, unreadCount: 0 }),
            ),
          };
        }),
      setChats: (chats) => set({ chats }),
      appendChats: (more) =>
        set((s) => {
          const held = new Set(s.chats.map((c) => c.id));
          const fresh = more.filter((c) => !held.has(c.id) && held.add(c.id));
          return fresh.length === 0 ? {} : { chats: [...s.chats, ...fresh] };
        }),
      setChatListPaging: (paging) => set(paging),
      // A chat the list already holds (a direct chat the service handed back again) moves to
      // the front instead of showing twice.
      addChat: (chat) => set((s) => ({ chats: [chat, ...s.chats.filter((c) => c.id !== chat.id)] })),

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
        const next: ChatMessage = {
          ...local,
          id,
          timestamp: stored.timestamp ?? local.timestamp,
          status: stored.status ?? local.status,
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
      mergeMessages: (chatId, loaded) => {
        const list = get().messages[chatId] ?? [];
        const held = new Set(list.map((m) => m.id));
        const fresh = loaded.filter((m) => !held.has(m.id) && held.add(m.id));
        if (fresh.length === 0) return 0;
        // Sorting is stable: messages of the same time keep the order they came in.
        const merged = [...list, ...fresh].sort((a, b) => a.timestamp - b.timestamp);
        const newest = merged[merged.length - 1];
        set((s) => ({
          messages: { ...s.messages, [chatId]: merged },
          chats: replaceWhere(
            s.chats,
            (c) => c.id === chatId && newest !== list[list.length - 1] && !((c.lastMessageTime ?? -Infinity) > newest.timestamp),
            (c) => ({ ...c, lastMessage: newest, lastMessageTime: newest.timestamp }),
          ),
        }));
        return fresh.length;
      },
      updateMessageStatus: (chatId, messageId, status) =>
        set((s) => {
          const list = s.messages[chatId];
          if (!list) return {};
          const next = replaceWhere(
            list,
            (m) => m.id === messageId,
            (m) => ({ ...m, status }),
          );
          return next === list ? {} : { messages: { ...s.messages, [chatId]: next } };
        }),
      deleteMessage: (chatId, messageId) =>
        set((s) => {
          const list = s.messages[chatId];
          if (!list) return {};
          return { messages: { ...s.messages, [chatId]: list.filter((m) => m.id !== messageId) } };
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
            (c) => c.id === chatId,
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
      setIncomingCall: (incomingCall) => set({ incomingCall }),
      setCallSignal: (callSignal) => set({ callSignal }),
      updateReadPosition: (chatId, userId, messageId, readAt) =>
        set((s) => ({
          readPositions: {
            ...s.readPositions,
            [chatId]: { ...s.readPositions[chatId], [userId]: { lastReadMessageId: messageId, readAt } },
          },
        })),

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
