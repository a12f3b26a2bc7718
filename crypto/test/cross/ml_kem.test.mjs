// Our ML-KEM-768 against @noble/post-quantum, byte for byte, over many random seeds.
// The C++ driver's path comes in VUR_ROVU_ML_KEM_CLI.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { ml_kem768 } from '@noble/post-quantum/ml-kem.js';

const cli = process.env.VUR_ROVU_ML_KEM_CLI;
const hex = (b) => Buffer.from(b).toString('hex');
const bytes = (h) => Uint8Array.from(Buffer.from(h, 'hex'));

// Runs a batch of requests through one driver process.
function ask(requests) {
  const run = spawnSync(cli, { input: requests.join('\n') + '\n', maxBuffer: 1 << 28 });
  assert.equal(run.status, 0, `driver failed: ${run.stderr}`);
  const lines = run.stdout.toString().trim().split('\n');
  assert.equal(lines.length, requests.length);
  return lines.map((l) => l.split(' '));
}

test('driver path is given', () => {
  assert.ok(cli, 'set VUR_ROVU_ML_KEM_CLI to the ml_kem_cli binary');
});

test('keys, ciphertexts and shared secrets agree for random seeds', () => {
  const cases = Array.from({ length: 300 }, () => ({
    d: randomBytes(32), z: randomBytes(32), m: randomBytes(32),
  }));
  const keys = ask(cases.map((c) => `keygen_seed ${hex(c.d)} ${hex(c.z)}`));
  const encs = ask(cases.map((c, i) => `encaps ${keys[i][0]} ${hex(c.m)}`));
  const decs = ask(cases.map((c, i) =>
    `decaps ${hex(Buffer.concat([c.d, c.z]))} ${encs[i][0]}`));
  cases.forEach((c, i) => {
    const noble = ml_kem768.keygen(Uint8Array.from(Buffer.concat([c.d, c.z])));
    assert.equal(keys[i][0], hex(noble.publicKey), `ek, case ${i}`);
    assert.equal(keys[i][1], hex(noble.secretKey), `expanded dk, case ${i}`);
    const enc = ml_kem768.encapsulate(noble.publicKey, Uint8Array.from(c.m));
    assert.equal(encs[i][0], hex(enc.cipherText), `ciphertext, case ${i}`);
    assert.equal(encs[i][1], hex(enc.sharedSecret), `shared secret, case ${i}`);
    assert.equal(decs[i][0], encs[i][1], `our decapsulation, case ${i}`);
  });
});

test('the public keygen returns d || z that any implementation expands to the same key', () => {
  const pairs = ask(Array.from({ length: 50 }, () => 'keygen'));
  const encs = ask(pairs.map(([, ek]) => `encaps_random ${ek}`));
  pairs.forEach(([seed, ek], i) => {
    assert.equal(seed.length, 128);
    const noble = ml_kem768.keygen(bytes(seed));
    assert.equal(ek, hex(noble.publicKey), `keygen ${i}`);
    // Our random encapsulation decapsulates in noble to our shared secret.
    const [c, k] = encs[i];
    assert.equal(hex(ml_kem768.decapsulate(bytes(c), noble.secretKey)), k, `encaps ${i}`);
  });
  assert.equal(new Set(pairs.map(([s]) => s)).size, pairs.length, 'seeds repeat');
});

test('a random ciphertext is implicitly rejected to the same key in both', () => {
  const cases = Array.from({ length: 50 }, () => ({ seed: randomBytes(64), c: randomBytes(1088) }));
  const ours = ask(cases.map((x) => `decaps ${hex(x.seed)} ${hex(x.c)}`));
  cases.forEach((x, i) => {
    const { secretKey } = ml_kem768.keygen(Uint8Array.from(x.seed));
    assert.equal(ours[i][0], hex(ml_kem768.decapsulate(Uint8Array.from(x.c), secretKey)), `case ${i}`);
  });
});

test('keys noble considers malformed are refused with the engine text', () => {
  const { publicKey } = ml_kem768.keygen(Uint8Array.from(randomBytes(64)));
  const bad = Uint8Array.from(publicKey);
  bad[0] = 0x01; bad[1] = (bad[1] & 0xf0) | 0x0d; // first coefficient 3329
  assert.throws(() => ml_kem768.encapsulate(bad, Uint8Array.from(randomBytes(32))));
  const [answer] = ask([`encaps ${hex(bad)} ${hex(randomBytes(32))}`]);
  assert.equal(answer.join(' '), 'error Crypto error: Invalid ML-KEM-768 encapsulation key length');
});
