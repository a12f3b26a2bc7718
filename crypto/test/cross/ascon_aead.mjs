// Ascon-AEAD128 (NIST SP 800-232), written from the standard with 64-bit lanes as BigInt: the
// independent reference that the engine's Ascon is checked against, here and by the peer of
// the end-to-end suite (tests/e2e/shell/peer.mjs). No imports, so a suite elsewhere loads it by
// path without this folder's npm packages. Its known-answer check is in protocol.test.mjs.
const M64 = (1n << 64n) - 1n;
const rotr = (x, n) => ((x >> n) | (x << (64n - n))) & M64;
const ROUND_CONSTANTS = [0xf0n, 0xe1n, 0xd2n, 0xc3n, 0xb4n, 0xa5n, 0x96n, 0x87n, 0x78n, 0x69n, 0x5an, 0x4bn];
function permute(s, rounds) {
  for (const c of ROUND_CONSTANTS.slice(12 - rounds)) {
    let [x0, x1, x2, x3, x4] = s;
    x2 ^= c;
    x0 ^= x4; x4 ^= x3; x2 ^= x1;
    const t0 = ~x0 & M64 & x1, t1 = ~x1 & M64 & x2, t2 = ~x2 & M64 & x3;
    const t3 = ~x3 & M64 & x4, t4 = ~x4 & M64 & x0;
    x0 ^= t1; x1 ^= t2; x2 ^= t3; x3 ^= t4; x4 ^= t0;
    x1 ^= x0; x0 ^= x4; x3 ^= x2; x2 = ~x2 & M64;
    s[0] = x0 ^ rotr(x0, 19n) ^ rotr(x0, 28n);
    s[1] = x1 ^ rotr(x1, 61n) ^ rotr(x1, 39n);
    s[2] = x2 ^ rotr(x2, 1n) ^ rotr(x2, 6n);
    s[3] = x3 ^ rotr(x3, 10n) ^ rotr(x3, 17n);
    s[4] = x4 ^ rotr(x4, 7n) ^ rotr(x4, 41n);
  }
}
const le64 = (b, at = 0) => {
  let x = 0n;
  for (let i = 7; i >= 0; i--) x = (x << 8n) | BigInt(b[at + i]);
  return x;
};
const rateByte = (s, i) => Number((s[i >> 3] >> BigInt(8 * (i & 7))) & 0xffn);
const xorRateByte = (s, i, v) => { s[i >> 3] ^= BigInt(v) << BigInt(8 * (i & 7)); };

// Encrypts to (ciphertext || tag) or, with `decrypt`, opens it (null when the tag is wrong).
function ascon(key, nonce, input, ad, decrypt) {
  if (decrypt && input.length < 16) return null;  // shorter than a tag
  const k0 = le64(key, 0), k1 = le64(key, 8);
  const s = [0x00001000808c0001n, k0, k1, le64(nonce, 0), le64(nonce, 8)];
  permute(s, 12);
  s[3] ^= k0; s[4] ^= k1;
  const absorb = (data) => {
    const full = data.length - (data.length % 16);
    for (let at = 0; at < full; at += 16) {
      for (let i = 0; i < 16; i++) xorRateByte(s, i, data[at + i]);
      permute(s, 8);
    }
    const n = data.length - full;
    for (let i = 0; i < n; i++) xorRateByte(s, i, data[full + i]);
    xorRateByte(s, n, 0x01);
  };
  if (ad.length > 0) {
    absorb(ad);
    permute(s, 8);
  }
  s[4] ^= 1n << 63n;
  const body = decrypt ? input.slice(0, input.length - 16) : input;
  const out = [];
  // Each output byte is the rate byte xor the input; afterwards the rate holds the ciphertext.
  const step = (i, v) => {
    const o = rateByte(s, i) ^ v;
    out.push(o);
    xorRateByte(s, i, decrypt ? o : v);
  };
  const full = body.length - (body.length % 16);
  for (let at = 0; at < full; at += 16) {
    for (let i = 0; i < 16; i++) step(i, body[at + i]);
    permute(s, 8);
  }
  const n = body.length - full;
  for (let i = 0; i < n; i++) step(i, body[full + i]);
  xorRateByte(s, n, 0x01);
  s[2] ^= k0; s[3] ^= k1;
  permute(s, 12);
  const tag = [];
  for (const lane of [s[3] ^ k0, s[4] ^ k1]) for (let i = 0; i < 8; i++) tag.push(Number((lane >> BigInt(8 * i)) & 0xffn));
  if (!decrypt) return new Uint8Array([...out, ...tag]);
  const given = input.slice(input.length - 16);
  let diff = 0;
  for (let i = 0; i < 16; i++) diff |= given[i] ^ tag[i];
  return diff === 0 ? new Uint8Array(out) : null;
}

export const asconEncrypt = (key, nonce, plaintext, ad) => ascon(key, nonce, plaintext, ad, false);
export const asconDecrypt = (key, nonce, ciphertext, ad) => ascon(key, nonce, ciphertext, ad, true);
