// The one home of Base64 in the web interface. Decoding reads both alphabets: the standard
// one (RFC 4648 §4) and the URL-safe one (§5) that token payloads use, with or without the
// "=" padding. Anything else (blanks, other characters, a length no encoding produces) is
// refused with an error rather than read loosely. Encoding writes the standard alphabet, padded.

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

/** The standard, padded Base64 of the bytes. */
export function encodeBase64Bytes(bytes: Uint8Array): string {
  let binary = '';
  // In slices: spreading a large array into one call would pass the engine's argument limit.
  for (let i = 0; i < bytes.length; i += 0x8000) {
    binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  }
  return btoa(binary);
}

/** The standard, padded Base64 of the text's UTF-8 bytes. */
export function encodeBase64Text(text: string): string {
  return encodeBase64Bytes(new TextEncoder().encode(text));
}
