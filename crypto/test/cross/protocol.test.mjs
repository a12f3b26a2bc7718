// Re-derives, with independent implementations (noble, and the Ascon-AEAD128 of ascon_aead.mjs),
// everything in transcripts printed by the engine's protocol_transcript tool: identity keys,
// signed prekey signatures, the VPQX3DH shared secret from both sides, and every key, header
// and ciphertext of a Triple Ratchet conversation.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { ed25519, x25519 } from '@noble/curves/ed25519.js';
import { hkdf } from '@noble/hashes/hkdf.js';
import { sha256 } from '@noble/hashes/sha2.js';
import { ml_dsa65 } from '@noble/post-quantum/ml-dsa.js';
import { ml_kem768 } from '@noble/post-quantum/ml-kem.js';

import { asconDecrypt, asconEncrypt } from './ascon_aead.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const transcriptTool = process.env.VUR_ROVU_TRANSCRIPT;
const testdata = process.env.VUR_ROVU_TESTDATA_DIR ?? join(here, '../vectors');

const hex = (b) => Buffer.from(b).toString('hex');
const unhex = (s) => new Uint8Array(Buffer.from(s, 'hex'));
const concat = (...parts) => {
  const out = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
  let at = 0;
  for (const p of parts) {
    out.set(p, at);
    at += p.length;
  }
  return out;
};
const ascii = (s) => new TextEncoder().encode(s);

// The reference is checked on every ascon-c known answer, both ways, and must refuse a
// changed tag; the end-to-end peer relies on this check too.
test('the Ascon-AEAD128 reference reproduces the ascon-c known answers both ways', () => {
  const text = readFileSync(join(testdata, 'ascon/LWC_AEAD_KAT_128_128.txt'), 'utf8');
  const records = text.split(/\n\s*\n/).filter((r) => r.includes('Count'));
  let checked = 0;
  for (const r of records) {
    const field = (name) => unhex((r.match(new RegExp(`^${name} = (.*)$`, 'm'))?.[1] ?? '').trim());
    const count = Number(r.match(/^Count = (\d+)/m)[1]);
    const [key, nonce, pt, ad, ct] = ['Key', 'Nonce', 'PT', 'AD', 'CT'].map(field);
    assert.equal(hex(asconEncrypt(key, nonce, pt, ad)), hex(ct), `Count ${count}`);
    assert.equal(hex(asconDecrypt(key, nonce, ct, ad)), hex(pt), `Count ${count}`);
    const forged = ct.slice();
    forged[forged.length - 1] ^= 0x01;
    assert.equal(asconDecrypt(key, nonce, forged, ad), null, `Count ${count}: changed tag`);
    checked++;
  }
  assert.equal(checked, 1089, 'every vector of the file');
});

// ---- Triple Ratchet, written from the protocol description.
const RATCHET_INFO = ascii('VurRovu_TripleRatchet_v1');
const kdfRk = (rk, dh) => {
  const okm = hkdf(sha256, dh, rk, RATCHET_INFO, 64);
  return [okm.slice(0, 32), okm.slice(32)];
};
const kdfCk = (ck) => [sha256(concat(ck, Uint8Array.of(1))), sha256(concat(ck, Uint8Array.of(2)))];
const headerAd = (h) => ascii(JSON.stringify({
  ratchet_key: Array.from(unhex(h.ratchet_key)),
  counter: h.counter,
  previous_counter: h.previous_counter,
}));

class Party {
  constructor(name) {
    this.name = name;
    this.skipped = new Map();
    this.ns = 0;
    this.nr = 0;
    this.pn = 0;
    this.cks = null;
    this.ckr = null;
    this.dhr = null;
  }
  skip(until) {
    if (this.ckr === null) return;
    assert.ok(this.skipped.size + Math.max(0, until - this.nr) <= 1000);
    while (this.nr < until) {
      let mk;
      [mk, this.ckr] = kdfCk(this.ckr);
      this.skipped.set(`${hex(this.dhr)}:${this.nr}`, mk);
      this.nr++;
    }
  }
  // Returns the message key for header h; newSecret supplies the draw of a ratchet step.
  receive(h, newSecret) {
    const id = `${h.ratchet_key}:${h.counter}`;
    if (this.skipped.has(id)) {
      const mk = this.skipped.get(id);
      this.skipped.delete(id);
      return { mk, stepped: false };
    }
    let stepped = false;
    if (this.dhr === null || hex(this.dhr) !== h.ratchet_key) {
      this.skip(h.previous_counter);
      this.pn = this.ns;
      this.dhr = unhex(h.ratchet_key);
      [this.rk, this.ckr] = kdfRk(this.rk, x25519.getSharedSecret(this.dhs, this.dhr));
      this.nr = 0;
      this.dhs = newSecret();
      [this.rk, this.cks] = kdfRk(this.rk, x25519.getSharedSecret(this.dhs, this.dhr));
      this.ns = 0;
      stepped = true;
    }
    this.skip(h.counter);
    let mk;
    [mk, this.ckr] = kdfCk(this.ckr);
    this.nr++;
    return { mk, stepped };
  }
}

function transcript(seed, opk) {
  const out = execFileSync(transcriptTool, [String(seed), opk ? 'opk' : 'no-opk'], { maxBuffer: 1 << 26 });
  return JSON.parse(out.toString());
}

function checkIdentity(id) {
  const [seed, dh, xi, d, z] = id.generate_draws.map(unhex);
  assert.equal(id.signing_key, hex(seed));
  assert.equal(id.identity_key, hex(ed25519.getPublicKey(seed)));
  assert.equal(id.dh_secret_key, hex(dh), 'X25519 secret kept as drawn');
  assert.equal(id.dh_public_key, hex(x25519.getPublicKey(dh)));
  const dsa = ml_dsa65.keygen(xi);
  assert.equal(id.pq_verifying_key, hex(dsa.publicKey));
  assert.equal(id.pq_signing_key, hex(dsa.secretKey));
  assert.equal(id.kem_decapsulation_key, hex(concat(d, z)));
  assert.equal(id.kem_encapsulation_key, hex(ml_kem768.keygen(concat(d, z)).publicKey));
}

const cases = [
  [1, false], [2, true], [3, false], [4, true], [5, true],
];

for (const [seed, withOpk] of cases) {
  test(`transcript seed ${seed} ${withOpk ? 'with' : 'without'} one-time prekey`, { skip: !transcriptTool && 'VUR_ROVU_TRANSCRIPT not set' }, () => {
    const t = transcript(seed, withOpk);
    checkIdentity(t.bob);
    checkIdentity(t.alice);

    // Signed prekey: 1216 bytes, both signatures deterministic and reproducible.
    const pk = t.prekey;
    const [spkSecret, d, z] = pk.draws.map(unhex);
    assert.equal(pk.spk_secret, hex(spkSecret));
    assert.equal(pk.public_key, hex(x25519.getPublicKey(spkSecret)));
    assert.equal(pk.kem_spk_dk, hex(concat(d, z)));
    assert.equal(pk.kem_public_key, hex(ml_kem768.keygen(concat(d, z)).publicKey));
    const signed = concat(unhex(pk.public_key), unhex(pk.kem_public_key));
    assert.equal(signed.length, 1216);
    assert.equal(pk.classical_signature, hex(ed25519.sign(signed, unhex(t.bob.signing_key))));
    assert.equal(pk.pq_signature, hex(ml_dsa65.sign(signed, unhex(t.bob.pq_signing_key), { extraEntropy: false })));
    assert.ok(ml_dsa65.verify(unhex(pk.pq_signature), signed, unhex(t.bob.pq_verifying_key)));

    // VPQX3DH from the initiator's secrets.
    const init = t.initiate;
    const [eph, m] = init.draws.map(unhex);
    assert.equal(init.draws.length, 2);
    assert.equal(init.ephemeral_key, hex(x25519.getPublicKey(eph)));
    const enc = ml_kem768.encapsulate(unhex(pk.kem_public_key), m);
    assert.equal(init.kem_ciphertext, hex(enc.cipherText));
    const spkPub = unhex(pk.public_key);
    const dhI = [
      x25519.getSharedSecret(unhex(t.alice.dh_secret_key), spkPub),
      x25519.getSharedSecret(eph, unhex(t.bob.dh_public_key)),
      x25519.getSharedSecret(eph, spkPub),
    ];
    if (withOpk) dhI.push(x25519.getSharedSecret(eph, unhex(t.one_time.public_key)));
    const info = ascii('VurRovu_VPQX3DH_v1');
    const ikmI = concat(...dhI, enc.sharedSecret);
    assert.equal(ikmI.length, withOpk ? 160 : 128);
    assert.equal(init.shared_secret, hex(hkdf(sha256, ikmI, new Uint8Array(32), info, 32)));

    // ... and from the responder's secrets and the initial message alone.
    assert.equal(init.version, 2);
    assert.equal(init.signed_prekey_id, pk.id);
    assert.equal(init.used_one_time_prekey_id, withOpk ? t.one_time.id : null);
    assert.equal(init.identity_key, t.alice.identity_key);
    assert.equal(init.identity_dh_key, t.alice.dh_public_key);
    assert.equal(init.pq_identity_key, t.alice.pq_verifying_key);
    const ephPub = unhex(init.ephemeral_key);
    const dhR = [
      x25519.getSharedSecret(spkSecret, unhex(init.identity_dh_key)),
      x25519.getSharedSecret(unhex(t.bob.dh_secret_key), ephPub),
      x25519.getSharedSecret(spkSecret, ephPub),
    ];
    if (init.used_one_time_prekey_id !== null) dhR.push(x25519.getSharedSecret(unhex(t.one_time.secret), ephPub));
    const kemSecret = ml_kem768.decapsulate(unhex(init.kem_ciphertext), ml_kem768.keygen(concat(d, z)).secretKey);
    const responderSecret = hkdf(sha256, concat(...dhR, kemSecret), new Uint8Array(32), info, 32);
    assert.equal(hex(responderSecret), init.shared_secret);

    // Triple Ratchet: replay the conversation with our own ratchet and compare every byte.
    const parties = { alice: new Party('alice'), bob: new Party('bob') };
    const sent = [];
    for (const [i, e] of t.events.entries()) {
      const p = parties[e.party];
      const where = `event ${i} (${e.party} ${e.op})`;
      if (e.op === 'init' && e.party === 'alice') {
        assert.equal(e.draws.length, 1, where);
        p.dhs = unhex(e.draws[0]);
        p.dhr = spkPub;
        [p.rk, p.cks] = kdfRk(unhex(init.shared_secret), x25519.getSharedSecret(p.dhs, spkPub));
      } else if (e.op === 'init') {
        assert.equal(e.draws.length, 0, where);
        p.rk = responderSecret;
        p.dhs = spkSecret;
      } else if (e.op === 'encrypt') {
        let mk;
        [mk, p.cks] = kdfCk(p.cks);
        const h = { ratchet_key: hex(x25519.getPublicKey(p.dhs)), counter: p.ns, previous_counter: p.pn };
        p.ns++;
        const msg = e.message;
        assert.deepEqual({ ratchet_key: msg.ratchet_key, counter: msg.counter, previous_counter: msg.previous_counter }, h, where);
        assert.deepEqual(e.draws, [msg.nonce], `${where}: one nonce draw`);
        const ct = asconEncrypt(mk.slice(0, 16), unhex(msg.nonce), unhex(e.plaintext), headerAd(h));
        assert.equal(msg.ciphertext, hex(ct), where);
        sent[e.index] = e;
      } else {
        const original = sent[e.index];
        const draws = [...e.draws];
        const { mk, stepped } = p.receive(original.message, () => unhex(draws.shift()));
        assert.equal(draws.length, 0, `${where}: draws`);
        assert.equal(e.draws.length, stepped ? 1 : 0, `${where}: ratchet step draws`);
        assert.equal(e.plaintext, original.plaintext, where);
        const ct = asconEncrypt(mk.slice(0, 16), unhex(original.message.nonce), unhex(e.plaintext), headerAd(original.message));
        assert.equal(original.message.ciphertext, hex(ct), where);
      }
    }
    assert.equal(parties.bob.skipped.size, 0);
    assert.equal(parties.alice.skipped.size, 0);
  });
}
