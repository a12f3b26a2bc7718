// What the message composer decides, as plain functions: ids, sizes, mentions, the reply
// strip's text, the messages it writes and sends, and the slide-to-cancel gesture.

import { shownName, t, type Locale } from '@/lib/i18n';
import { ApiError, type OutgoingMessage } from '@/lib/api';
import { fileContent, NO_FILE_CONTENT, parseFileContent } from '@/lib/fileMessage';
import type { ChatMessage, StoredMessage } from '@/store/appStore';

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
  const file = target.type === 'file' ? parseFileContent(target.content ?? '') : null;
  return (file ? shownName(file.name) : (target.content ?? '')).slice(0, 80);
}

export interface SendContext {
  chatId: string;
  senderId: string;
  replyTo?: string;
  now: number;
  localId: string;
}

/** The local copy and the outgoing form of a text message. */
export function textMessage(typed: string, ctx: SendContext): { local: ChatMessage; outgoing: OutgoingMessage } {
  const content = typed.trim();
  const local: ChatMessage = {
    id: ctx.localId,
    channelId: ctx.chatId,
    senderId: ctx.senderId,
    content,
    type: 'text',
    timestamp: ctx.now,
    status: 'sending',
  };
  if (ctx.replyTo !== undefined) local.replyTo = ctx.replyTo;
  const outgoing: OutgoingMessage = { content, type: 'text' };
  if (ctx.replyTo !== undefined) outgoing.reply_to = ctx.replyTo;
  return { local, outgoing };
}

/** A picked file as the composer holds it. */
export interface PickedFile {
  name: string;
  size: number;
  /** Media type; empty when the picker named none. */
  type: string;
  bytes: Blob;
}

/**
 * The local copy of a file message: it describes the file at once (its address follows the
 * upload). An empty file has nothing to upload and goes out as its text, or "[file]".
 */
export function fileLocalMessage(file: PickedFile, typed: string, ctx: SendContext): ChatMessage {
  const text = typed.trim();
  const content =
    file.size > 0 ? fileContent({ url: '', name: file.name, size: file.size, type: file.type, text }) : text || NO_FILE_CONTENT;
  const local: ChatMessage = {
    id: ctx.localId,
    channelId: ctx.chatId,
    senderId: ctx.senderId,
    content,
    type: 'file',
    timestamp: ctx.now,
    status: 'sending',
  };
  if (ctx.replyTo !== undefined) local.replyTo = ctx.replyTo;
  return local;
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

/** "voice-" + local id + "." + "mp4" for MP4 recordings, "wav" for WAV ones, else "webm". */
export function voiceFileName(localId: string, mediaType: string): string {
  return `voice-${localId}.${mediaType.includes('mp4') ? 'mp4' : mediaType.includes('wav') ? 'wav' : 'webm'}`;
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
// Sending. The local copy goes into the store at once as "sending". When the service stores
// the message, the copy takes the stored id and time (in its place in the list) and "sent",
// or the status the answer gives; without one, "delivered" follows a second later. When any
// step fails (the upload slot, the PUT of the bytes, the send) the copy shows "failed" with a
// notice, and only the user sends it again. Nothing is retried by itself. A send that failed
// without a refusal may have been stored with its answer lost on the way back: before it goes
// again, the conversation's latest messages at the service are looked through for it.

export interface UploadSlot {
  upload_url: string;
  download_url: string;
}

export interface SendDeps {
  addMessage(chatId: string, message: ChatMessage): void;
  updateMessage(chatId: string, messageId: string, patch: Partial<Omit<ChatMessage, 'id'>>): void;
  updateMessageStatus(chatId: string, messageId: string, status: string): void;
  /** The local copy takes what the service stored; answers its id now, or null when it is gone. */
  confirmMessage(chatId: string, localId: string, stored: StoredMessage): string | null;
  statusOf(chatId: string, messageId: string): string | undefined;
  send(chatId: string, message: OutgoingMessage): Promise<unknown>;
  /** The conversation's latest messages at the service (`messages.list`, its first page). */
  recent(chatId: string): Promise<ChatMessage[]>;
  now(): number;
  upload(contentType: string, fileName: string): Promise<UploadSlot | undefined>;
  /** PUT of the bytes to the upload address. */
  put(url: string, body: Blob, contentType: string): Promise<{ ok: boolean; status: number }>;
  /** The notice that a message was not sent. */
  notifyFailed(): void;
  schedule(run: () => void, ms: number): void;
}

const STEPS = new Set(['sent', 'delivered', 'read']);

/** What the answer of `messages.send` says of the stored message; nothing for other answers. */
export function storedFrom(answer: unknown): StoredMessage {
  if (!answer || typeof answer !== 'object') return {};
  const record = answer as Record<string, unknown>;
  const stored: StoredMessage = {};
  if (typeof record.id === 'string' && record.id !== '') stored.id = record.id;
  const time = typeof record.created_at === 'string' ? Date.parse(record.created_at) : NaN;
  if (Number.isFinite(time)) stored.timestamp = time;
  if (typeof record.status === 'string' && STEPS.has(record.status)) stored.status = record.status;
  return stored;
}

const UPLOAD_TYPE_FALLBACK = 'application/octet-stream';

async function uploadBytes(deps: SendDeps, bytes: Blob, mediaType: string, fileName: string): Promise<string> {
  const slot = await deps.upload(mediaType, fileName);
  if (!slot || !slot.upload_url || !slot.download_url) throw new Error('The service handed out no upload address');
  const answer = await deps.put(slot.upload_url, bytes, mediaType);
  if (!answer.ok) throw new Error(`The upload was refused with status ${answer.status}`);
  return slot.download_url;
}

/**
 * How far the service's clock may be behind ours: a message stored up to this long before the
 * first attempt by our clock still counts as stored after it.
 */
export const RESEND_CLOCK_SLACK_MS = 120_000;

/**
 * The message the service stored for an earlier attempt of this send, among the latest ones:
 * the same sender, content and type, stored after the attempt (`since`), and not one that
 * another send of this page became. The newest such one, as this send is the latest of any
 * with the same text.
 */
export function storedSend(
  recent: readonly ChatMessage[],
  outgoing: OutgoingMessage,
  senderId: string,
  since: number,
  taken: ReadonlySet<string>,
): ChatMessage | null {
  const type = outgoing.type || 'text';
  let found: ChatMessage | null = null;
  for (const m of recent) {
    if (m.senderId !== senderId || m.type !== type || m.content !== outgoing.content || taken.has(m.id)) continue;
    if (m.timestamp < since - RESEND_CLOCK_SLACK_MS) continue;
    if (!found || m.timestamp >= found.timestamp) found = m;
  }
  return found;
}

/** False when the service refused the send, so it surely stored nothing. */
function maybeStored(err: unknown): boolean {
  return !(err instanceof ApiError && err.status >= 400 && err.status < 500);
}

/** One own message on its way: what sending it (again) takes. */
interface Job {
  chatId: string;
  senderId: string;
  replyTo?: string;
  /** Uploads what is not uploaded yet and answers the message to send. */
  prepare: () => Promise<OutgoingMessage>;
  /** When a send of it reached the service without a refusal and its answer was not seen. */
  unanswered?: number;
}

/**
 * The user's messages on their way to the service. It knows which local id became which
 * service id, so that what needs the service's id (edit, delete, reactions, a reply) waits
 * for it, and how to send a failed message again.
 */
export class Outbox {
  private readonly jobs = new Map<string, Job>();
  private readonly stored = new Map<string, Promise<string | null>>();
  /** Service ids the sends of this page became. */
  private readonly became = new Set<string>();

  constructor(private readonly deps: SendDeps) {}

  sendText(typed: string, ctx: SendContext): Promise<string | null> {
    const { local, outgoing } = textMessage(typed, ctx);
    this.deps.addMessage(ctx.chatId, local);
    return this.start(local.id, { chatId: ctx.chatId, senderId: ctx.senderId, replyTo: ctx.replyTo, prepare: async () => outgoing });
  }

  sendFile(file: PickedFile, typed: string, ctx: SendContext): Promise<string | null> {
    const local = fileLocalMessage(file, typed, ctx);
    this.deps.addMessage(ctx.chatId, local);
    const text = typed.trim();
    let url = '';
    const prepare = async (): Promise<OutgoingMessage> => {
      if (file.size === 0) return { content: local.content, type: 'file' };
      if (!url) {
        url = await uploadBytes(this.deps, file.bytes, file.type || UPLOAD_TYPE_FALLBACK, file.name);
        // The sender's own copy can be opened from now on.
        this.deps.updateMessage(ctx.chatId, local.id, {
          content: fileContent({ url, name: file.name, size: file.size, type: file.type, text }),
        });
      }
      return { content: fileContent({ url, name: file.name, size: file.size, type: file.type, text }), type: 'file' };
    };
    return this.start(local.id, { chatId: ctx.chatId, senderId: ctx.senderId, replyTo: ctx.replyTo, prepare });
  }

  sendVoice(recording: Blob | null | undefined, duration: number, waveform: number[], ctx: SendContext): Promise<string | null> {
    const local = voiceLocalMessage(duration, waveform, ctx);
    this.deps.addMessage(ctx.chatId, local);
    let audioUrl: string | null = recording && recording.size > 0 ? null : '';
    const prepare = async (): Promise<OutgoingMessage> => {
      if (audioUrl === null && recording) {
        const mediaType = recording.type;
        audioUrl = await uploadBytes(this.deps, recording, mediaType, voiceFileName(local.id, mediaType));
      }
      return voiceOutgoing(audioUrl ?? '', duration, waveform);
    };
    return this.start(local.id, { chatId: ctx.chatId, senderId: ctx.senderId, replyTo: ctx.replyTo, prepare });
  }

  /** Whether the message failed and can be sent again. */
  canResend(localId: string): boolean {
    return this.jobs.has(localId);
  }

  /** Sends a failed message again; false when there is none of that id. */
  resend(localId: string): Promise<string | null> | false {
    const job = this.jobs.get(localId);
    if (!job || this.deps.statusOf(job.chatId, localId) !== 'failed') return false;
    this.deps.updateMessageStatus(job.chatId, localId, 'sending');
    return this.start(localId, job);
  }

  /** A message that will not be sent: it is no longer offered again. */
  forget(localId: string): void {
    this.jobs.delete(localId);
  }

  /**
   * The id the service knows the message by, once it has it; null when the message is not
   * stored (its send failed). Ids of messages that were never in this outbox answer at once.
   */
  serviceId(id: string): Promise<string | null> {
    return this.stored.get(id) ?? Promise.resolve(id);
  }

  private start(localId: string, job: Job): Promise<string | null> {
    this.jobs.set(localId, job);
    const done = this.run(localId, job);
    this.stored.set(localId, done);
    return done;
  }

  private async run(localId: string, job: Job): Promise<string | null> {
    const { deps } = this;
    let stored: StoredMessage;
    try {
      let replyTo: string | undefined;
      if (job.replyTo !== undefined) {
        // A reply names the message the service knows; one that was not stored cannot be named.
        const target = await this.serviceId(job.replyTo);
        if (target === null) throw new Error('The message answered was not sent');
        replyTo = target;
      }
      const outgoing = await job.prepare();
      if (replyTo !== undefined) outgoing.reply_to = replyTo;
      const earlier =
        job.unanswered === undefined ? null : storedSend(await deps.recent(job.chatId), outgoing, job.senderId, job.unanswered, this.became);
      if (earlier) {
        stored = { id: earlier.id, timestamp: earlier.timestamp };
        if (STEPS.has(earlier.status)) stored.status = earlier.status;
      } else {
        const attempt = deps.now();
        try {
          stored = storedFrom(await deps.send(job.chatId, outgoing));
        } catch (err) {
          if (maybeStored(err)) job.unanswered ??= attempt;
          throw err;
        }
      }
    } catch {
      deps.updateMessageStatus(job.chatId, localId, 'failed');
      deps.notifyFailed();
      return null;
    }
    this.jobs.delete(localId);
    if (stored.id) this.became.add(stored.id);
    const id = deps.confirmMessage(job.chatId, localId, { ...stored, status: stored.status ?? 'sent' });
    if (id !== null && stored.status === undefined) {
      deps.schedule(() => {
        // Only a step forward: a "read" that came meanwhile stays.
        if (deps.statusOf(job.chatId, id) === 'sent') deps.updateMessageStatus(job.chatId, id, 'delivered');
      }, DELIVERED_AFTER_MS);
    }
    return id ?? stored.id ?? localId;
  }
}
