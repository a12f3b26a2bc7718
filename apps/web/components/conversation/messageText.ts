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

/** The text cut into plain pieces and links, left to right. */
export function splitLinks(text: string): TextPiece[] {
  const pieces: TextPiece[] = [];
  let last = 0;
  for (const match of text.matchAll(LINK)) {
    const at = match.index ?? 0;
    if (at > last) pieces.push({ kind: 'text', text: text.slice(last, at) });
    pieces.push({ kind: 'link', text: match[0] });
    last = at + match[0].length;
  }
  if (last < text.length) pieces.push({ kind: 'text', text: text.slice(last) });
  return pieces;
}

export function firstLink(text: string): string | null {
  const piece = splitLinks(text).find((p) => p.kind === 'link');
  return piece ? piece.text : null;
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
  const chars = Array.from(text);
  return chars.length <= count ? text : chars.slice(0, count).join('');
}

/** Rows of the message editor: one per line, 1 to 6. */
export function editorRows(text: string): number {
  return Math.min(6, Math.max(1, text.split('\n').length));
}
