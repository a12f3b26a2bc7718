import { describe, expect, it } from 'vitest';
import { decodeBase64Bytes, decodeBase64Json, decodeBase64Text, encodeBase64Bytes, encodeBase64Text } from '@/lib/base64';

// Bytes whose encodings use every letter that differs between the two alphabets.
const EDGE_BYTES = Buffer.from([0xfb, 0xff, 0xbf, 0xfe, 0x3e, 0x3f]);

describe('Base64 decoding, both alphabets', () => {
  it.each([
    ['standard, padded', Buffer.from('hi!?').toString('base64'), 'hi!?'],
    ['standard, padding left off', Buffer.from('hi!?').toString('base64').replace(/=+$/, ''), 'hi!?'],
    ['base64url, no padding', Buffer.from('ab~~~???').toString('base64url'), 'ab~~~???'],
    ['base64url, padded', Buffer.from('ab~~~???').toString('base64url') + '=', 'ab~~~???'],
    ['one "=" of padding', 'YWI=', 'ab'],
    ['two "=" of padding', 'YQ==', 'a'],
    ['no padding needed', 'YWJj', 'abc'],
    ['UTF-8 outside ASCII', Buffer.from('مرحبا 👋').toString('base64url'), 'مرحبا 👋'],
    ['a byte-order mark is kept', Buffer.from('\uFEFFx').toString('base64'), '\uFEFFx'],
    ['empty', '', ''],
  ])('%s', (_name, encoded, text) => {
    expect(decodeBase64Text(encoded)).toBe(text);
  });

  it('reads "+" "/" and "-" "_" as the same bytes', () => {
    const standard = EDGE_BYTES.toString('base64');
    const url = EDGE_BYTES.toString('base64url');
    expect(standard).toMatch(/[+/]/);
    expect(url).toMatch(/[-_]/);
    expect(Buffer.from(decodeBase64Bytes(standard)).equals(EDGE_BYTES)).toBe(true);
    expect(Buffer.from(decodeBase64Bytes(url)).equals(EDGE_BYTES)).toBe(true);
    // Both in one text, too.
    expect(Array.from(decodeBase64Bytes('+/-_'))).toEqual([0xfb, 0xff, 0xbf]);
  });

  it.each([
    ['a blank inside', 'YW Jj'],
    ['a line break', 'YWJj\n'],
    ['a letter of neither alphabet', 'YW*j'],
    ['padding in the middle', 'YQ==YQ=='],
    ['three "="', 'Y==='],
    ['padding that does not fill a group', 'YQ='],
    ['padding after a whole group', 'YWJj===='],
    ['a length no encoding gives', 'YWJjZ'],
  ])('refuses %s', (_name, encoded) => {
    expect(() => decodeBase64Bytes(encoded)).toThrow();
  });

  it('refuses bytes that are not UTF-8 as text, but not as bytes', () => {
    const encoded = Buffer.from([0xff, 0xfe, 0x80]).toString('base64url');
    expect(() => decodeBase64Text(encoded)).toThrow();
    expect(Array.from(decodeBase64Bytes(encoded))).toEqual([0xff, 0xfe, 0x80]);
  });

  it('reads JSON, and refuses text that is not', () => {
    expect(decodeBase64Json(Buffer.from('{"sub":"u-1","n":"~?"}').toString('base64url'))).toEqual({ sub: 'u-1', n: '~?' });
    expect(() => decodeBase64Json(Buffer.from('nope').toString('base64url'))).toThrow();
  });
});

describe('Base64 encoding', () => {
  const counting = (length: number) => Buffer.from(Array.from({ length }, (_, i) => (i * 7 + 3) % 256));

  // Lengths around the slice the encoder works in, so a slice lost or repeated at its edge shows.
  it.each([
    ['nothing', Buffer.alloc(0)],
    ['one byte (two "=")', Buffer.from([0xfb])],
    ['two bytes (one "=")', Buffer.from([0xfb, 0xff])],
    ['every byte value', Buffer.from(Array.from({ length: 256 }, (_, i) => i))],
    ['one slice less a byte', counting(0x8000 - 1)],
    ['exactly one slice', counting(0x8000)],
    ['one slice and a byte', counting(0x8000 + 1)],
    ['several slices', counting(5 * 0x8000 + 17)],
  ])('writes %s in the standard alphabet, padded, as decoding reads it back', (_name, bytes) => {
    const encoded = encodeBase64Bytes(new Uint8Array(bytes));
    expect(encoded).toBe(bytes.toString('base64'));
    expect(Buffer.from(decodeBase64Bytes(encoded)).equals(bytes)).toBe(true);
  });

  it.each([
    ['empty', ''],
    ['ASCII', 'hi!?~'],
    ['Arabic and an emoji', 'مرحبا 👋'],
    ['a byte-order mark', '\uFEFFx'],
    ['a lone surrogate (written as U+FFFD)', 'a\uD800b'],
  ])('writes the UTF-8 bytes of %s text', (_name, text) => {
    expect(encodeBase64Text(text)).toBe(Buffer.from(text, 'utf8').toString('base64'));
  });
});
