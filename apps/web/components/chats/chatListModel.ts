// What the chat list shows, as plain functions: which conversations pass the persona and the
// search, how they split into pinned and other rows, the time and preview of a row, and the
// records of conversations started from this page.

import { statusMark, type StatusMark } from '@/components/conversation/messageText';
import type { ApiChannel } from '@/lib/api';
import { parseFileContent } from '@/lib/fileMessage';
import { pick, shownName, type TranslationKey } from '@/lib/i18n';
import { dateTag, formatTime } from '@/lib/timeFormat';
import type { ChatSummary, Persona } from '@/store/appStore';

export const PREVIEW_LIMIT = 50;
const NOW_WINDOW_MS = 60_000;

/** True when the text is empty or holds only white space. */
export function isBlank(text: string): boolean {
  return text.trim() === '';
}

/** The conversations of the persona that the search text finds, in the order of `chats`. */
export function filterChats(chats: readonly ChatSummary[], persona: Persona, search: string): ChatSummary[] {
  const ofPersona = persona === 'all' ? chats : chats.filter((c) => c.persona === persona);
  if (isBlank(search)) return [...ofPersona];
  // Matched as typed: a leading blank is part of what is looked for.
  const needle = search.toLowerCase();
  return ofPersona.filter(
    (c) => c.name.toLowerCase().includes(needle) || (c.lastMessage?.content ?? '').toLowerCase().includes(needle),
  );
}

export interface ChatSections {
  pinned: ChatSummary[];
  others: ChatSummary[];
  /** The "Pinned" heading with its rule. */
  pinnedHeading: boolean;
  /** The divider between the pinned rows and the rest. */
  divider: boolean;
  /** The "All chats" heading above the other rows. */
  allHeading: boolean;
}

export function chatSections(shown: readonly ChatSummary[]): ChatSections {
  const pinned = shown.filter((c) => c.isPinned);
  const others = shown.filter((c) => !c.isPinned);
  const both = pinned.length > 0 && others.length > 0;
  return { pinned, others, pinnedHeading: pinned.length > 0, divider: both, allHeading: both };
}

/** What an empty list shows: the start panel without search text, else "no results". */
export function emptyState(shownCount: number, search: string): 'start' | 'noResults' | null {
  if (shownCount > 0) return null;
  return search === '' ? 'start' : 'noResults';
}

function sameDay(a: Date, b: Date): boolean {
  return a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate();
}

export type TimeLabel = { key: TranslationKey } | { text: string } | null;

/** The time of a row's last message relative to `now`; null without a message time. */
export function timeLabel(time: number | undefined, locale: string, now: Date = new Date()): TimeLabel {
  if (time === undefined || !Number.isFinite(time)) return null;
  // A time in the future (a clock ahead of ours) also reads "now".
  if (now.getTime() - time < NOW_WINDOW_MS) return { key: 'time.now' };
  const tag = dateTag(locale);
  const then = new Date(time);
  if (sameDay(then, now)) return { text: formatTime(then, tag, 'clock') };
  const yesterday = new Date(now);
  yesterday.setDate(now.getDate() - 1);
  if (sameDay(then, yesterday)) return { key: 'time.yesterday' };
  return { text: formatTime(then, tag, 'monthDay') };
}

/** The content shown on the second line, cut after 50 characters. */
export function previewText(content: string | undefined): string {
  if (!content) return '';
  if (content.length <= PREVIEW_LIMIT) return content;
  return content.slice(0, PREVIEW_LIMIT).trimEnd() + '...';
}

/** The delivery mark a row shows: the bubble's, but a failed send shows none in the list. */
export type RowStatusMark = Exclude<StatusMark, 'failed'> | null;

function rowStatusMark(status: string | undefined): RowStatusMark {
  const mark = statusMark(status ?? '');
  return mark === 'failed' ? null : mark;
}

export interface RowSecondLine {
  typing: boolean;
  /** The delivery mark of the user's own last message. */
  status: RowStatusMark;
  voice: boolean;
  /** A file message: the preview names the file. */
  file: boolean;
  /** The preview text, or the key of "Voice message". */
  preview: { key: TranslationKey } | { text: string };
}

/** A file message reads as its file's name, or as "File" when it names none. */
export function filePreview(content: string | undefined, locale: string): string {
  const name = parseFileContent(content ?? '')?.name;
  if (name) return previewText(shownName(name));
  return locale === 'ar' ? 'ملف' : 'File';
}

export function secondLine(chat: ChatSummary, currentUserId: string | undefined, locale = 'en'): RowSecondLine {
  const last = chat.lastMessage;
  const voice = last?.type === 'voice';
  const file = last?.type === 'file';
  const own = last !== undefined && currentUserId !== undefined && last.senderId === currentUserId;
  let preview: RowSecondLine['preview'];
  if (voice) preview = { key: 'chat.voiceMessage' };
  else if (file) preview = { text: filePreview(last?.content, locale) };
  else preview = { text: previewText(last?.content) };
  return { typing: chat.isTyping === true, status: own ? rowStatusMark(last.status) : null, voice, file, preview };
}

export interface RowMarks {
  bold: boolean;
  /** The unread count badge text, shown when not muted. */
  badge: string | null;
  /** The grey dot in place of the badge of a muted conversation. */
  mutedDot: boolean;
  /** The dot at the avatar's corner of a muted, unread conversation that is not open. */
  avatarDot: boolean;
}

export function badgeText(count: number): string {
  return count > 99 ? '99+' : String(count);
}

export function rowMarks(chat: ChatSummary, activeChatId: string | null): RowMarks {
  const unread = chat.unreadCount > 0;
  return {
    bold: unread && !chat.isMuted,
    badge: unread && !chat.isMuted ? badgeText(chat.unreadCount) : null,
    mutedDot: unread && chat.isMuted,
    avatarDot: unread && chat.isMuted && chat.id !== activeChatId,
  };
}

// ---------------------------------------------------------------------------------------
// Context menu actions

export function withoutChat(chats: readonly ChatSummary[], id: string): ChatSummary[] {
  return chats.filter((c) => c.id !== id);
}

export interface ArchiveChatDeps {
  /** The service's `channels.archive`. */
  archive: (id: string) => Promise<void>;
  /** Takes the chat out of the list (and closes it when open). */
  remove: (id: string) => void;
  /** An error notice. */
  notify: (message: string) => void;
  locale: () => string;
}

/**
 * Archive and Delete: the service archives the chat, and only then does it leave the list.
 * A refusal is told with the service's reason, and the chat stays.
 */
export async function archiveChat(deps: ArchiveChatDeps, id: string): Promise<boolean> {
  try {
    await deps.archive(id);
  } catch (err) {
    const reason = err instanceof Error && err.message !== '' ? err.message : String(err);
    deps.notify(pick(CHAT_TEXTS.archiveFailed, deps.locale()) + reason);
    return false;
  }
  deps.remove(id);
  return true;
}

// ---------------------------------------------------------------------------------------
// Conversations started here

/** The entry of a direct chat that the service has just made. */
export function chatFromCreated(
  channel: Pick<ApiChannel, 'id' | 'name' | 'persona' | 'is_muted' | 'is_pinned'> & { peer_id?: unknown },
): ChatSummary {
  const chat: ChatSummary = {
    id: channel.id,
    name: channel.name,
    unreadCount: 0,
    persona: channel.persona ?? '',
    isGroup: false,
    isChannel: false,
    isOnline: false,
    isMuted: channel.is_muted ?? false,
    isPinned: channel.is_pinned ?? false,
  };
  // The person of the direct chat, whom a call from the chat reaches.
  if (typeof channel.peer_id === 'string' && channel.peer_id !== '') chat.peerId = channel.peer_id;
  return chat;
}

export interface StartDirectChatDeps {
  create: (record: { channel_type: 'dm'; name: string; member_ids: string[] }) => Promise<ApiChannel | undefined>;
  addChat: (chat: ChatSummary) => void;
  open: (id: string) => void;
  /** An error notice. */
  notify: (message: string) => void;
  locale: () => string;
}

export const CHAT_TEXTS = {
  openFailed: { en: 'Failed to open chat', ar: 'فشل فتح المحادثة' },
  noSuchUser: { en: 'No one found by that name: ', ar: 'لا يوجد مستخدم بهذا الاسم: ' },
  archiveFailed: { en: 'The chat stays: ', ar: 'بقيت المحادثة: ' },
};

/**
 * Makes a direct chat with a person and opens it. When the service makes none, the user is
 * told and nothing opens: a chat the service does not know would take messages that go
 * nowhere.
 */
export async function startDirectChat(
  deps: StartDirectChatDeps,
  person: { id: string; display_name: string },
): Promise<ChatSummary | null> {
  let chat: ChatSummary;
  try {
    const created = await deps.create({ channel_type: 'dm', name: person.display_name, member_ids: [person.id] });
    if (!created || typeof created.id !== 'string') throw new Error('no channel in the answer');
    chat = chatFromCreated({ ...created, name: created.name || person.display_name });
  } catch (err) {
    console.warn('[ChatListPage] Failed to create a direct chat:', err);
    deps.notify(pick(CHAT_TEXTS.openFailed, deps.locale()));
    return null;
  }
  deps.addChat(chat);
  deps.open(chat.id);
  return chat;
}

export interface TypedPerson {
  id: string;
  display_name: string;
  username?: string | null;
}

/**
 * The one person a typed user name, name or e-mail address means among the search results:
 * an exact user name (with or without "@") or name, ignoring case; an address is matched by
 * the service in full, so its single result is the person. Anything else means no one.
 */
export function personTyped(typed: string, found: readonly TypedPerson[]): TypedPerson | null {
  const text = typed.trim();
  const wanted = text.replace(/^@/, '').toLowerCase();
  const exact = found.filter(
    (u) => (u.username ?? '').toLowerCase() === wanted || u.display_name.toLowerCase() === wanted || u.id === text,
  );
  if (exact.length === 1) return exact[0];
  if (exact.length === 0 && found.length === 1 && /^[^@\s]+@[^@\s]+$/.test(text)) return found[0];
  return null;
}

/** Finds the person the typed text names and starts a direct chat with them; tells when no one. */
export async function startTypedChat(
  deps: StartDirectChatDeps & { search: (q: string) => Promise<{ users?: TypedPerson[] } | undefined> },
  typed: string,
): Promise<ChatSummary | null> {
  const text = typed.trim();
  let person: TypedPerson | null;
  try {
    // "@name" is a user name; the search knows names without the sign.
    const answer = await deps.search(text.replace(/^@/, ''));
    person = personTyped(text, Array.isArray(answer?.users) ? answer.users : []);
  } catch (err) {
    console.warn('[ChatListPage] Failed to look up a typed name:', err);
    deps.notify(pick(CHAT_TEXTS.openFailed, deps.locale()));
    return null;
  }
  if (!person) {
    deps.notify(pick(CHAT_TEXTS.noSuchUser, deps.locale()) + text);
    return null;
  }
  return startDirectChat(deps, person);
}
