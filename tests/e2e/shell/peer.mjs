// The far side of a conversation, written independently of the application from the
// protocol description with the @noble libraries: a responder that publishes a prekey
// bundle, derives the key agreement's secret from an initial message, and runs its side of
// the Triple Ratchet with the Ascon-AEAD128 reference of the crypto cross-checks (a plain
// module there, checked against the ascon-c known answers by crypto/test/cross).
import { randomBytes } from 'node:crypto';

import { ed25519, x25519 } from '@noble/curves/ed25519.js';
import { hkdf } from '@noble/hashes/hkdf.js';
import { sha256 } from '@noble/hashes/sha2.js';
import { ml_dsa65 } from '@noble/post-quantum/ml-dsa.js';
import { ml_kem768 } from '@noble/post-quantum/ml-kem.js';

import { asconDecrypt, asconEncrypt } from '../../../crypto/test/cross/ascon_aead.mjs';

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
    const plain = asconDecrypt(mk.slice(0, 16), unb64(message.nonce), unb64(message.ciphertext), headerAd(message));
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
    const ciphertext = asconEncrypt(mk.slice(0, 16), nonce, ascii(text), headerAd(header));
    return { ...header, nonce: b64(nonce), ciphertext: b64(ciphertext) };
  }
}
