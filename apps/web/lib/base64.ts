// The one home of Base64 in the web interface. Decoding reads both alphabets: the standard
// one (RFC 4648 §4) and the URL-safe one (§5) that token payloads use, with or without the
// "=" padding. Anything else (blanks, other characters, a length no encoding produces) is
// refused with an error rather than read loosely. Encoding writes the standard alphabet, padded.

// The blanks atob and Uint8Array.fromBase64 would pass over; a Base64 text holds none.
const BLANKS = [' ', '\t', '\n', '\f', '\r'];

type FromBase64 = (text: string, options: { alphabet: 'base64' | 'base64url' }) => Uint8Array;
const nativeFromBase64 = (Uint8Array as unknown as { fromBase64?: FromBase64 }).fromBase64;

/** The bytes a Base64 or base64url text encodes; throws when the text is neither. */
export function decodeBase64Bytes(text: string): Uint8Array {
  // A message of hundreds of thousands of characters is decoded as it arrives: where the
  // engine has Uint8Array.fromBase64, every step is a native scan, none a pattern or a loop of
  // script over the text.
  let end = text.length;
  while (end > 0 && text.charCodeAt(end - 1) === 0x3d /* = */) end -= 1;
  const body = text.slice(0, end);
  // Padding, when present, fills the text up to a whole group of four.
  if (end < text.length && (text.length - end > 2 || text.length % 4 !== 0 || body.length % 4 === 0)) {
    throw new SyntaxError('Invalid Base64 padding');
  }
  if (body.length % 4 === 1 || BLANKS.some((blank) => body.includes(blank))) throw new SyntaxError('Invalid Base64 text');
  const url = body.includes('-') || body.includes('_');
  const standard = body.includes('+') || body.includes('/');
  try {
    // The engines read one alphabet at a time: a text of the URL-safe one alone is read as
    // such, anything else in the standard one.
    if (nativeFromBase64 && !standard) return nativeFromBase64.call(Uint8Array, body, { alphabet: 'base64url' });
    const single = url ? body.replace(/-/g, '+').replace(/_/g, '/') : body;
    if (nativeFromBase64) return nativeFromBase64.call(Uint8Array, single, { alphabet: 'base64' });
    const binary = atob(single);
    // A plain loop: a mapping callback per character takes a visible pause on a long message.
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; i += 1) bytes[i] = binary.charCodeAt(i);
    return bytes;
  } catch {
    // A character of neither alphabet, or "=" inside the text.
    throw new SyntaxError('Invalid Base64 text');
  }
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
