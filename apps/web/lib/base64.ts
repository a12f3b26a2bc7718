// The one home of Base64 decoding in the web interface. Both alphabets are read: the standard
// one (RFC 4648 §4) and the URL-safe one (§5) that token payloads use, with or without the
// "=" padding. Anything else (blanks, other characters, a length no encoding produces) is
// refused with an error rather than read loosely.

const SHAPE = /^[A-Za-z0-9+/\-_]*$/;

/** The bytes a Base64 or base64url text encodes; throws when the text is neither. */
export function decodeBase64Bytes(text: string): Uint8Array {
  let body = text;
  const padded = body.endsWith('=');
  if (padded) {
    body = body.replace(/={1,2}$/, '');
    // Padding, when present, fills the text up to a whole group of four.
    if (text.length % 4 !== 0 || body.length % 4 === 0) throw new SyntaxError('Invalid Base64 padding');
  }
  if (!SHAPE.test(body) || body.length % 4 === 1) throw new SyntaxError('Invalid Base64 text');
  const standard = body.replace(/-/g, '+').replace(/_/g, '/');
  const binary = atob(standard + '='.repeat((4 - (standard.length % 4)) % 4));
  return Uint8Array.from(binary, (ch) => ch.charCodeAt(0));
}

/** The UTF-8 text a Base64 or base64url text encodes; throws when it is not both. */
export function decodeBase64Text(text: string): string {
  // A byte-order mark is part of the text, not a marker to drop.
  return new TextDecoder('utf-8', { fatal: true, ignoreBOM: true }).decode(decodeBase64Bytes(text));
}

/** The JSON value that a Base64 or base64url text of UTF-8 encodes; throws when it is not. */
export function decodeBase64Json(text: string): unknown {
  return JSON.parse(decodeBase64Text(text));
}
