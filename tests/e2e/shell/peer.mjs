// The far side of a conversation, written independently of the application from the
// protocol description with the @noble libraries: a responder that publishes a prekey
// bundle, derives the key agreement's secret from an initial message, and runs its side of
// the Triple Ratchet with its own Ascon-AEAD128.
import { randomBytes } from 'node:crypto';

import { ed25519, x25519 } from '@noble/curves/ed25519.js';
import { hkdf } from '@noble/hashes/hkdf.js';
import { sha256 } from '@noble/hashes/sha2.js';
import { ml_dsa65 } from '@noble/post-quantum/ml-dsa.js';
import { ml_kem768 } from '@noble/post-quantum/ml-kem.js';

export const b64 = (bytes) => Buffer.from(bytes).toString('base64');
export const unb64 = (text) => new Uint8Array(Buffer.from(text, 'base64'));
const random = (n) => new Uint8Array(randomBytes(n));
const ascii = (s) => new TextEncoder().encode(s);
const concat = (...parts) => {
  const out = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
  let at = 0;
  for (const p of parts) {
    out.set(p, at);
    at += p.length;
  }
  return out;
};

// ---- Ascon-AEAD128 (NIST SP 800-232), 64-bit lanes as BigInt.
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

// Encrypts (ciphertext || tag) or, with `decrypt`, opens it (null when the tag is wrong).
function ascon(key, nonce, input, ad, decrypt) {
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

// ---- Key agreement and ratchet schedule.
const VPQX3DH_INFO = ascii('VurRovu_VPQX3DH_v1');
const RATCHET_INFO = ascii('VurRovu_TripleRatchet_v1');
const kdfRk = (rk, dh) => {
  const okm = hkdf(sha256, dh, rk, RATCHET_INFO, 64);
  return [okm.slice(0, 32), okm.slice(32)];
};
const kdfCk = (ck) => [sha256(concat(ck, Uint8Array.of(1))), sha256(concat(ck, Uint8Array.of(2)))];
const headerAd = (h) => ascii(JSON.stringify({
  ratchet_key: Array.from(unb64(h.ratchet_key)),
  counter: h.counter,
  previous_counter: h.previous_counter,
}));

export class Responder {
  constructor({ prekeyId = 17, oneTimeId = 5 } = {}) {
    this.signingSeed = random(32);
    this.dhSecret = random(32);
    this.dsa = ml_dsa65.keygen(random(32));
    this.identityKem = ml_kem768.keygen(random(64));
    this.spkSecret = random(32);
    this.spkKem = ml_kem768.keygen(random(64));
    this.opkSecret = random(32);
    this.prekeyId = prekeyId;
    this.oneTimeId = oneTimeId;
  }

  // The published bundle, as the application reads it.
  bundle() {
    const spkPub = x25519.getPublicKey(this.spkSecret);
    const signed = concat(spkPub, this.spkKem.publicKey);
    return {
      identity_key: b64(ed25519.getPublicKey(this.signingSeed)),
      identity_dh_key: b64(x25519.getPublicKey(this.dhSecret)),
      pq_identity_key: b64(this.dsa.publicKey),
      kem_identity_key: b64(this.identityKem.publicKey),
      signed_pre_key: {
        id: this.prekeyId,
        public_key: b64(spkPub),
        kem_public_key: b64(this.spkKem.publicKey),
        classical_signature: b64(ed25519.sign(signed, this.signingSeed)),
        pq_signature: b64(ml_dsa65.sign(signed, this.dsa.secretKey)),
        timestamp: Math.floor(Date.now() / 1000),
      },
      one_time_pre_key: { id: this.oneTimeId, public_key: b64(x25519.getPublicKey(this.opkSecret)) },
    };
  }

  // The shared secret from the initiator's message; opens the responder's ratchet on it.
  accept(init) {
    const eph = unb64(init.ephemeral_key);
    const dh = [
      x25519.getSharedSecret(this.spkSecret, unb64(init.identity_dh_key)),
      x25519.getSharedSecret(this.dhSecret, eph),
      x25519.getSharedSecret(this.spkSecret, eph),
    ];
    if (init.used_one_time_prekey_id !== null) dh.push(x25519.getSharedSecret(this.opkSecret, eph));
    const kemSecret = ml_kem768.decapsulate(unb64(init.kem_ciphertext), this.spkKem.secretKey);
    const secret = hkdf(sha256, concat(...dh, kemSecret), new Uint8Array(32), VPQX3DH_INFO, 32);
    this.ratchet = { rk: secret, dhs: this.spkSecret, dhr: null, cks: null, ckr: null, ns: 0, nr: 0, pn: 0 };
    return secret;
  }

  // Opens one message of the initiator's (in order; no skipped messages kept).
  decrypt(message) {
    const r = this.ratchet;
    const theirs = unb64(message.ratchet_key);
    if (r.dhr === null || b64(r.dhr) !== message.ratchet_key) {
      r.pn = r.ns;
      r.dhr = theirs;
      [r.rk, r.ckr] = kdfRk(r.rk, x25519.getSharedSecret(r.dhs, r.dhr));
      r.nr = 0;
      r.dhs = random(32);
      [r.rk, r.cks] = kdfRk(r.rk, x25519.getSharedSecret(r.dhs, r.dhr));
      r.ns = 0;
    }
    if (message.counter !== r.nr) throw new Error(`expected message ${r.nr}, got ${message.counter}`);
    let mk;
    [mk, r.ckr] = kdfCk(r.ckr);
    r.nr++;
    const plain = ascon(mk.slice(0, 16), unb64(message.nonce), unb64(message.ciphertext), headerAd(message), true);
    if (plain === null) throw new Error('authentication failed');
    return new TextDecoder('utf-8', { fatal: true }).decode(plain);
  }

  // A message in the application's SerializedEncryptedMessage form.
  encrypt(text) {
    const r = this.ratchet;
    let mk;
    [mk, r.cks] = kdfCk(r.cks);
    const header = { ratchet_key: b64(x25519.getPublicKey(r.dhs)), counter: r.ns, previous_counter: r.pn };
    r.ns++;
    const nonce = random(16);
    const ciphertext = ascon(mk.slice(0, 16), nonce, ascii(text), headerAd(header), false);
    return { ...header, nonce: b64(nonce), ciphertext: b64(ciphertext) };
  }
}

export const asconEncrypt = (key, nonce, plaintext, ad) => ascon(key, nonce, plaintext, ad, false);
export const asconDecrypt = (key, nonce, ciphertext, ad) => ascon(key, nonce, ciphertext, ad, true);
