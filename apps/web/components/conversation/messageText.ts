// How a message's text is prepared and cut up for display: Base64 content, emoji-only
// texts, links and their previews, the time label and the delivery tick.

import { decodeBase64Text } from '@/lib/base64';
import { formatTime } from '@/lib/timeFormat';

const BASE64_SHAPE = /^[A-Za-z0-9+/]+=*$/;
// Control characters other than tab, line feed and carriage return.
const CONTROL = /[\u0000-\u0008\u000B\u000C\u000E-\u001F]/;

/**
 * Content that looks like standard Base64 is shown as the UTF-8 text it encodes, unless
 * it does not decode to clean text; everything else is shown as it stands.
 */
export function displayContent(content: string): string {
  if (content === '' || content.length % 4 !== 0 || !BASE64_SHAPE.test(content)) return content;
  let decoded: string;
  try {
    decoded = decodeBase64Text(content);
  } catch {
    return content;
  }
  return CONTROL.test(decoded) ? content : decoded;
}

const EMOJI_ONLY = /^[\p{Emoji_Presentation}\p{Extended_Pictographic}\uFE0F\u200D\s]+$/u;
export const EMOJI_ONLY_MAX_UNITS = 12;

/** A short text of emoji alone is drawn large, without the bubble. */
export function isEmojiOnly(type: string, content: string): boolean {
  if (type !== 'text' || content.length > EMOJI_ONLY_MAX_UNITS) return false;
  const trimmed = content.trim();
  return trimmed !== '' && EMOJI_ONLY.test(trimmed);
}

// Scheme, host units (a letter, digit, "_", "-", "." or a %XX escape), a path that may
// hold blanks, then an optional query.
const LINK = /https?:\/\/(?:[A-Za-z0-9_.-]|%[0-9A-Fa-f]{2})+[/A-Za-z0-9_ .-]*(?:\?[A-Za-z0-9_\-.~!$&'()*+,;=:@/?#[\]%]*)?/g;

export type TextPiece = { kind: 'text'; text: string } | { kind: 'link'; text: string };

/**
 * The text cut into plain pieces and links, left to right. With `cut`, the text is the first
 * part of a longer one: a link that runs to its end may go on past it, so it stays plain text
 * rather than opening a shortened address.
 */
export function splitLinks(text: string, cut = false): TextPiece[] {
  const pieces: TextPiece[] = [];
  let last = 0;
  for (const match of text.matchAll(LINK)) {
    const at = match.index ?? 0;
    if (at > last) pieces.push({ kind: 'text', text: text.slice(last, at) });
    pieces.push({ kind: 'link', text: match[0] });
    last = at + match[0].length;
  }
  if (last < text.length) pieces.push({ kind: 'text', text: text.slice(last) });
  const end = pieces[pieces.length - 1];
  if (cut && end?.kind === 'link') pieces[pieces.length - 1] = { kind: 'text', text: end.text };
  return pieces;
}

const FIRST_LINK = new RegExp(LINK.source);

/** The first link of the text; the search stops there. */
export function firstLink(text: string): string | null {
  return FIRST_LINK.exec(text)?.[0] ?? null;
}

/**
 * How much of a long text a bubble lays out at first, and how much more each "Show more"
 * adds: laying out and cutting up a text of hundreds of thousands of characters at once holds
 * the page still for seconds.
 */
export const TEXT_FIRST_PART = 1000;
export const TEXT_MORE_STEP = 4000;

export interface TextPart {
  shown: string;
  /** True when the text goes on after `shown`. */
  more: boolean;
}

/** The text's first `limit` UTF-16 units, never ending inside a surrogate pair. */
export function textPart(text: string, limit: number): TextPart {
  if (text.length <= limit) return { shown: text, more: false };
  let end = Math.max(0, limit);
  const unit = text.charCodeAt(end - 1);
  if (unit >= 0xd800 && unit <= 0xdbff) end -= 1;
  return { shown: text.slice(0, end), more: true };
}

/** The host a preview card names: without a leading "www.", or the whole link when it is no address. */
export function previewHost(link: string): string {
  try {
    return new URL(link).hostname.replace(/^www\./, '');
  } catch {
    return link;
  }
}

export const LINK_TEXT_MAX = 60;

export function shortLink(link: string): string {
  return link.length > LINK_TEXT_MAX ? `${link.slice(0, LINK_TEXT_MAX)}…` : link;
}

// The favicon service is a build setting; the query names the host and the size.
const FAVICON_SERVICE = (process.env.NEXT_PUBLIC_VUR_FAVICON_SERVICE || 'https://www.google.com/s2/favicons').replace(/\/+$/, '');

export function faviconUrl(host: string, service: string = FAVICON_SERVICE): string {
  return `${service}?sz=32&domain=${encodeURIComponent(host)}`;
}

/** Two-digit 24-hour time, the same in every language. */
export function timeLabel(timestamp: number): string {
  return formatTime(timestamp, 'en-US', 'clock');
}

export type StatusMark = 'clock' | 'tick' | 'double' | 'read' | 'failed';

export function statusMark(status: string): StatusMark | null {
  switch (status) {
    case 'sending':
      return 'clock';
    case 'sent':
      return 'tick';
    case 'delivered':
      return 'double';
    case 'read':
      return 'read';
    case 'failed':
      return 'failed';
    default:
      return null;
  }
}

/** The first `count` characters (whole code points, so no emoji is cut in half). */
export function firstChars(text: string, count: number): string {
  // Stops after `count` code points: a quote of a very long message reads only its start.
  let units = 0;
  let seen = 0;
  for (const char of text) {
    if (seen === count) return text.slice(0, units);
    units += char.length;
    seen += 1;
  }
  return text;
}

/** Rows of the message editor: one per line, 1 to 6. */
export function editorRows(text: string): number {
  return Math.min(6, Math.max(1, text.split('\n').length));
}
