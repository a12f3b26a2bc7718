// Which conversation is open, and how its message list is grouped for drawing: day groups,
// sender runs, reply quotes and bot senders.

import { shownName, t, type Locale } from '@/lib/i18n';
import { memberCountText } from '@/components/channels/channelModel';
import { dateTag, formatTime } from '@/lib/timeFormat';
import type { BotRecord, ChatMessage, ChatSummary } from '@/store/appStore';
import { parseFileContent } from '@/lib/fileMessage';
import { displayContent, firstChars } from './messageText';

/** "_" in the route stands for the store's open chat; no route id falls back to it too. */
export function conversationId(routeId: string | null | undefined, activeChatId: string | null): string | null {
  if (routeId && routeId !== '_') return routeId;
  return activeChatId ?? null;
}

/** The entry that stands in for a conversation the chat list does not know. */
export function placeholderChat(id: string): ChatSummary {
  return {
    id,
    name: id,
    unreadCount: 0,
    persona: 'work',
    isGroup: true,
    isChannel: true,
    isMuted: false,
    isPinned: false,
  };
}

/** Own messages are those whose sender is the signed-in user. */
export function isOwn(message: ChatMessage, currentUserId: string | null | undefined): boolean {
  return !!currentUserId && message.senderId === currentUserId;
}

export interface SenderRun {
  senderId: string;
  own: boolean;
  messages: ChatMessage[];
}

export interface DayGroup {
  /** Start of the group's local calendar day, in milliseconds. */
  day: number;
  runs: SenderRun[];
}

function startOfDay(timestamp: number): number {
  const d = new Date(timestamp);
  return new Date(d.getFullYear(), d.getMonth(), d.getDate()).getTime();
}

/**
 * One pass in list order: a message joins the last day group when it falls on that group's
 * calendar day, and the last run of it when it has the same sender.
 */
export function groupMessages(messages: readonly ChatMessage[], currentUserId: string | null | undefined): DayGroup[] {
  const groups: DayGroup[] = [];
  for (const message of messages) {
    const day = startOfDay(message.timestamp);
    let group = groups[groups.length - 1];
    if (!group || group.day !== day) {
      group = { day, runs: [] };
      groups.push(group);
    }
    const run = group.runs[group.runs.length - 1];
    if (run && run.senderId === message.senderId) run.messages.push(message);
    else group.runs.push({ senderId: message.senderId, own: isOwn(message, currentUserId), messages: [message] });
  }
  return groups;
}

export function dayLabel(day: number, locale: string, now: number = Date.now()): string {
  const today = startOfDay(now);
  const start = startOfDay(day);
  if (start === today) return t('time.today', locale);
  const yesterday = new Date(today);
  yesterday.setDate(yesterday.getDate() - 1);
  if (start === yesterday.getTime()) return t('time.yesterday', locale);
  return formatTime(day, dateTag(locale), 'longDay');
}

/** The answered message, looked up in every conversation the store holds. */
export function findQuoted(messages: Record<string, ChatMessage[]>, replyTo: string | undefined): ChatMessage | undefined {
  if (!replyTo) return undefined;
  for (const list of Object.values(messages)) {
    // A reply chosen while its target was on its way names the target's local id.
    const found = list.find((m) => m.id === replyTo || m.localId === replyTo);
    if (found) return found;
  }
  return undefined;
}

export function botName(bots: readonly BotRecord[] | undefined, senderId: string): string | undefined {
  const bot = bots?.find((b) => b.bot_user_id === senderId);
  if (!bot) return undefined;
  return typeof bot.display_name === 'string' ? bot.display_name : '';
}

/** Bots of the chat that are typing now, in the order the typing list holds them. */
export function typingBots(bots: readonly BotRecord[] | undefined, typingIds: readonly string[] | undefined): BotRecord[] {
  if (!bots || !typingIds) return [];
  const out: BotRecord[] = [];
  for (const id of typingIds) {
    const bot = bots.find((b) => b.bot_user_id === id);
    if (bot) out.push(bot);
  }
  return out;
}

export const QUOTE_VOICE_CHARS = 60;
export const QUOTE_TEXT_CHARS = 80;

/** What a reply quote (and the composer's reply strip) shows of the answered message. */
export function quoteText(message: ChatMessage, locale: string): string {
  if (message.type === 'voice') {
    const transcript = (message.voice as { transcript?: unknown } | undefined)?.transcript;
    if (typeof transcript === 'string' && transcript !== '') return firstChars(transcript, QUOTE_VOICE_CHARS);
    return locale === 'ar' ? 'رسالة صوتية' : 'Voice message';
  }
  const content = displayContent(message.content);
  const file = message.type === 'file' ? parseFileContent(content) : null;
  return firstChars(file ? shownName(file.name) : content, QUOTE_TEXT_CHARS);
}

/** The header's second part: the member count of a group or channel, when known. */
export function memberText(chat: ChatSummary, locale: Locale): string | null {
  if (!(chat.isGroup || chat.isChannel) || chat.memberCount === undefined || chat.memberCount === null) return null;
  return memberCountText(chat.memberCount, locale);
}

/** Presence line of a direct conversation (its `online`, see `chatPresence`); none when unknown. */
export function presenceText(online: boolean | undefined, locale: string): string | null {
  if (online === undefined) return null;
  if (locale === 'ar') return online ? 'متصل الآن' : 'غير متصل';
  return online ? 'Online' : 'Offline';
}

/**
 * The store's lists with one message's text replaced after an edit: the same list, the same
 * place; unchanged when the message is gone.
 */
export function withEditedMessage(
  messages: Record<string, ChatMessage[]>,
  chatId: string,
  messageId: string,
  content: string,
  editedAt: number,
): Record<string, ChatMessage[]> {
  const list = messages[chatId];
  if (!list || !list.some((m) => m.id === messageId)) return messages;
  return { ...messages, [chatId]: list.map((m) => (m.id === messageId ? { ...m, content, editedAt } : m)) };
}
