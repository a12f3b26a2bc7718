// What the message composer decides, as plain functions: ids, sizes, mentions, the reply
// strip's text, the messages it writes and sends, and the slide-to-cancel gesture.

import { t, type Locale } from '@/lib/i18n';
import type { OutgoingMessage } from '@/lib/api';
import type { ChatMessage } from '@/store/appStore';

export const MAX_ATTACHMENT_BYTES = 26_214_400;
export const DELIVERED_AFTER_MS = 1000;
export const TEXT_BOX_MAX_HEIGHT = 160;
export const MENTION_MAX_CHARS = 19;
export const MENTION_CONTACT_LIMIT = 5;
export const SLIDE_MAX_PX = 150;
export const SLIDE_CANCEL_PX = 120;
export const SLIDE_HINT_VISIBLE_PX = 30;
export const WAVEFORM_LEVELS = 48;

export const COMPOSER_EMOJI = [
  '👍', '❤️', '😂', '😍', '🙏', '🔥', '😎', '👋',
  '🎉', '😊', '🤔', '👏', '💪', '✅', '🚀', '💚',
  '😋', '😢', '😡', '😱', '💯', '🌈', '⭐', '🙋',
  '🤝', '💎', '🚩', '🙈', '😏', '🤩', '🥰', '🤫',
] as const;

const BASE36 = '0123456789abcdefghijklmnopqrstuvwxyz';

/** "msg-", the time in milliseconds, "-" and 7 random base-36 characters. */
export function makeLocalId(now: number = Date.now(), random: () => number = Math.random): string {
  let suffix = '';
  for (let i = 0; i < 7; i += 1) suffix += BASE36[Math.floor(random() * 36)];
  return `msg-${now}-${suffix}`;
}

/** "N B" below 1 KiB, then KB and MB with one decimal. */
export function formatFileSize(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1_048_576) return `${(bytes / 1024).toFixed(1)} KB`;
  return `${(bytes / 1_048_576).toFixed(1)} MB`;
}

/** Whole minutes, ":" and two-digit seconds (65 gives "1:05"). */
export function formatDuration(seconds: number): string {
  const whole = Math.max(0, Math.floor(seconds));
  return `${Math.floor(whole / 60)}:${String(whole % 60).padStart(2, '0')}`;
}

export function isFileTooLarge(size: number): boolean {
  return size > MAX_ATTACHMENT_BYTES;
}

export function canSendText(text: string, hasAttachment: boolean): boolean {
  return text.trim() !== '' || hasAttachment;
}

/** The text after the last "@" before the caret, when it is short and holds no blank. */
export function mentionQuery(text: string, caret: number): string | null {
  const before = text.slice(0, caret);
  const at = before.lastIndexOf('@');
  if (at < 0) return null;
  const query = before.slice(at + 1);
  if (query.length > MENTION_MAX_CHARS || /\s/.test(query)) return null;
  return query;
}

/** The text with the mention before the caret completed to "@name ", and the new caret. */
export function applyMention(text: string, caret: number, name: string): { text: string; caret: number } {
  const before = text.slice(0, caret);
  const at = before.lastIndexOf('@');
  const head = at < 0 ? before : before.slice(0, at);
  const inserted = `${head}@${name} `;
  return { text: inserted + text.slice(caret), caret: inserted.length };
}

export interface MentionBot {
  bot_user_id?: unknown;
  display_name?: unknown;
  enabled?: unknown;
  [field: string]: unknown;
}

export interface MentionContact {
  contact_id: string;
  display_name: string;
  [field: string]: unknown;
}

export type MentionRow =
  | { kind: 'bot'; id: string; name: string }
  | { kind: 'contact'; id: string; name: string };

/** Enabled bots of the conversation whose name holds the query, then up to 5 contacts. */
export function mentionSuggestions(
  query: string,
  bots: readonly MentionBot[],
  contacts: readonly MentionContact[],
): MentionRow[] {
  const needle = query.toLowerCase();
  const holds = (name: unknown) => typeof name === 'string' && name.toLowerCase().includes(needle);
  const rows: MentionRow[] = [];
  for (const bot of bots) {
    if (bot.enabled === true && holds(bot.display_name)) {
      rows.push({ kind: 'bot', id: String(bot.bot_user_id ?? bot.display_name), name: bot.display_name as string });
    }
  }
  let taken = 0;
  for (const contact of contacts) {
    if (taken >= MENTION_CONTACT_LIMIT) break;
    if (holds(contact.display_name)) {
      rows.push({ kind: 'contact', id: contact.contact_id, name: contact.display_name });
      taken += 1;
    }
  }
  return rows;
}

/** The quoted text of the reply strip. */
export function replyPreview(target: ChatMessage, locale: Locale): string {
  if (target.type === 'voice') {
    const voice = target.voice as { transcript?: unknown } | undefined;
    const transcript = typeof voice?.transcript === 'string' ? voice.transcript : '';
    return transcript ? transcript.slice(0, 60) : t('chat.voiceMessage', locale);
  }
  return (target.content ?? '').slice(0, 80);
}

export interface SendContext {
  chatId: string;
  senderId: string;
  replyTo?: string;
  now: number;
  localId: string;
}

/** The local copy and the outgoing form of a text or file message. */
export function textMessage(
  typed: string,
  hasAttachment: boolean,
  ctx: SendContext,
): { local: ChatMessage; outgoing: OutgoingMessage } {
  const content = typed.trim();
  const type = hasAttachment ? 'file' : 'text';
  const local: ChatMessage = {
    id: ctx.localId,
    channelId: ctx.chatId,
    senderId: ctx.senderId,
    content,
    type,
    timestamp: ctx.now,
    status: 'sending',
  };
  if (ctx.replyTo !== undefined) local.replyTo = ctx.replyTo;
  const outgoing: OutgoingMessage = { content: content || '[file]', type };
  if (ctx.replyTo !== undefined) outgoing.reply_to = ctx.replyTo;
  return { local, outgoing };
}

/** The local copy of a voice note; its audio address is not written back. */
export function voiceLocalMessage(duration: number, waveform: number[], ctx: SendContext): ChatMessage {
  const local: ChatMessage = {
    id: ctx.localId,
    channelId: ctx.chatId,
    senderId: ctx.senderId,
    content: '',
    type: 'voice',
    timestamp: ctx.now,
    status: 'sending',
    voice: { duration, waveform },
  };
  if (ctx.replyTo !== undefined) local.replyTo = ctx.replyTo;
  return local;
}

export function voiceOutgoing(audioUrl: string, duration: number, waveform: number[], replyTo?: string): OutgoingMessage {
  const outgoing: OutgoingMessage = {
    content: audioUrl,
    type: 'voice',
    voice_metadata: { duration, waveform },
  };
  if (replyTo !== undefined) outgoing.reply_to = replyTo;
  return outgoing;
}

/** 48 levels of 0.1 + 0.8 × r, for a recording during which no level was taken. */
export function fillerWaveform(random: () => number = Math.random): number[] {
  return Array.from({ length: WAVEFORM_LEVELS }, () => 0.1 + 0.8 * random());
}

/** "voice-" + local id + "." + "mp4" for MP4 recordings, else "webm". */
export function voiceFileName(localId: string, mediaType: string): string {
  return `voice-${localId}.${mediaType.includes('mp4') ? 'mp4' : 'webm'}`;
}

/** How far the pointer slid toward the start since recording began, clamped to 0..150. */
export function slideDistance(startX: number, x: number): number {
  return Math.min(SLIDE_MAX_PX, Math.max(0, startX - x));
}

export function cancelArmed(distance: number): boolean {
  return distance >= SLIDE_CANCEL_PX;
}

export function slideHintOpacity(distance: number): number {
  return distance > SLIDE_HINT_VISIBLE_PX ? 1 : 0.3;
}

// ---------------------------------------------------------------------------------------
// Sending: the local copy goes into the store at once as "sending"; the answer (or the
// failure) of the service moves it to "sent", a success to "delivered" a second later.

export interface UploadSlot {
  upload_url: string;
  download_url: string;
}

export interface SendDeps {
  addMessage(chatId: string, message: ChatMessage): void;
  updateMessageStatus(chatId: string, messageId: string, status: string): void;
  send(chatId: string, message: OutgoingMessage): Promise<unknown>;
  upload(contentType: string, fileName: string): Promise<UploadSlot | undefined>;
  /** PUT of the bytes to the upload address; its answer is not examined. */
  put(url: string, body: Blob, contentType: string): Promise<unknown>;
  schedule(run: () => void, ms: number): void;
}

async function settle(deps: SendDeps, chatId: string, localId: string, sending: Promise<unknown>): Promise<boolean> {
  try {
    await sending;
  } catch {
    // The message stays in the list as sent; nothing is retried and no notice is shown.
    deps.updateMessageStatus(chatId, localId, 'sent');
    return false;
  }
  deps.updateMessageStatus(chatId, localId, 'sent');
  deps.schedule(() => deps.updateMessageStatus(chatId, localId, 'delivered'), DELIVERED_AFTER_MS);
  return true;
}

/** Adds the local copy of a text or file message and sends it; resolves with success. */
export function sendTextMessage(
  deps: SendDeps,
  typed: string,
  hasAttachment: boolean,
  ctx: SendContext,
): Promise<boolean> {
  const { local, outgoing } = textMessage(typed, hasAttachment, ctx);
  deps.addMessage(ctx.chatId, local);
  return settle(deps, ctx.chatId, local.id, Promise.resolve().then(() => deps.send(ctx.chatId, outgoing)));
}

/** Adds the local copy of a voice note, uploads the recording and sends the note. */
export function sendVoiceMessage(
  deps: SendDeps,
  recording: Blob | null | undefined,
  duration: number,
  waveform: number[],
  ctx: SendContext,
): Promise<boolean> {
  const local = voiceLocalMessage(duration, waveform, ctx);
  deps.addMessage(ctx.chatId, local);
  const chain = (async () => {
    let audioUrl = '';
    if (recording && recording.size > 0) {
      const mediaType = recording.type;
      const slot = await deps.upload(mediaType, voiceFileName(local.id, mediaType));
      if (!slot) throw new Error('The service handed out no upload address');
      await deps.put(slot.upload_url, recording, mediaType);
      audioUrl = slot.download_url ?? '';
    }
    await deps.send(ctx.chatId, voiceOutgoing(audioUrl, duration, waveform, ctx.replyTo));
  })();
  return settle(deps, ctx.chatId, local.id, chain);
}
