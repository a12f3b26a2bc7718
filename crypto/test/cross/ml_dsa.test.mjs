// ML-DSA-65: the engine against @noble/post-quantum, byte for byte.
// VUR_ROVU_ML_DSA_CLI names the engine's test driver (ml_dsa_cli.cpp).
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { test } from 'node:test';

import { sha512 } from '@noble/hashes/sha2.js';
import { ml_dsa65 } from '@noble/post-quantum/ml-dsa.js';

const cli = process.env.VUR_ROVU_ML_DSA_CLI;
assert.ok(cli, 'VUR_ROVU_ML_DSA_CLI must name the ml_dsa_cli binary');

const hex = (bytes) => (bytes.length === 0 ? '-' : Buffer.from(bytes).toString('hex'));
const unhex = (text) => new Uint8Array(Buffer.from(text, 'hex'));

// Sends all requests to one driver process; returns its answer lines in order.
function engine(requests) {
  const run = spawnSync(cli, [], {
    input: requests.join('\n') + '\n',
    encoding: 'utf8',
    maxBuffer: 1 << 30,
  });
  assert.equal(run.status, 0, run.stderr);
  const lines = run.stdout.split('\n').filter((l) => l.length > 0);
  assert.equal(lines.length, requests.length);
  return lines;
}

const verifyRequest = (pk, msg, sig) => `verify ${hex(pk)} ${hex(msg)} ${hex(sig)}`;

function randomMessages(count) {
  // Empty and the signed-prekey size first, then random lengths.
  const lengths = [0, 1216, 1, 32];
  while (lengths.length < count) lengths.push(randomBytes(2).readUInt16LE() % 3000);
  return lengths.map((n) => new Uint8Array(randomBytes(n)));
}

test('keys and deterministic signatures agree for random seeds and messages', () => {
  const messages = randomMessages(150);
  const seeds = messages.map(() => new Uint8Array(randomBytes(32)));
  const answers = engine(seeds.map((seed, i) => `sign ${hex(seed)} ${hex(messages[i])}`));
  answers.forEach((line, i) => {
    const [pk, sk, sig] = line.split(' ');
    const keys = ml_dsa65.keygen(seeds[i]);
    const what = `seed ${hex(seeds[i])}, message of ${messages[i].length} bytes`;
    assert.equal(pk, hex(keys.publicKey), `verifying key, ${what}`);
    assert.equal(sk, hex(keys.secretKey), `signing key, ${what}`);
    const theirs = ml_dsa65.sign(messages[i], keys.secretKey, { extraEntropy: false });
    assert.equal(sig, hex(theirs), `signature, ${what}`);
    assert.ok(ml_dsa65.verify(unhex(sig), messages[i], keys.publicKey), `noble verifies, ${what}`);
  });
});

test('their hedged signatures verify here, and a changed one does not', () => {
  const messages = randomMessages(40);
  const cases = messages.map((msg) => {
    const keys = ml_dsa65.keygen(new Uint8Array(randomBytes(32)));
    return { msg, pk: keys.publicKey, sig: ml_dsa65.sign(msg, keys.secretKey) };
  });
  const changed = cases.map(({ msg, pk, sig }) => {
    const copy = sig.slice();
    copy[7] ^= 0x40; // inside c~
    return verifyRequest(pk, msg, copy);
  });
  const answers = engine([...cases.map(({ msg, pk, sig }) => verifyRequest(pk, msg, sig)), ...changed]);
  answers.slice(0, cases.length).forEach((a, i) => assert.equal(a, 'ok', `case ${i}`));
  answers.slice(cases.length).forEach((a, i) => assert.equal(a, 'Invalid signature', `changed ${i}`));
});

test('signatures with a context or in the pre-hash form do not verify here', () => {
  const keys = ml_dsa65.keygen(new Uint8Array(randomBytes(32)));
  const msg = new Uint8Array(randomBytes(1216));
  const variants = {
    'context "x"': ml_dsa65.sign(msg, keys.secretKey, { context: new Uint8Array([0x78]) }),
    '255-byte context': ml_dsa65.sign(msg, keys.secretKey, { context: new Uint8Array(255).fill(1) }),
    'pre-hash SHA-512': ml_dsa65.prehash(sha512).sign(msg, keys.secretKey),
    'pre-hash SHA-512 with context': ml_dsa65
      .prehash(sha512)
      .sign(msg, keys.secretKey, { context: new Uint8Array([1, 2, 3]) }),
  };
  // Sanity: each is a valid signature of its own kind.
  assert.ok(ml_dsa65.verify(variants['context "x"'], msg, keys.publicKey, { context: new Uint8Array([0x78]) }));
  assert.ok(ml_dsa65.prehash(sha512).verify(variants['pre-hash SHA-512'], msg, keys.publicKey));
  const names = Object.keys(variants);
  const answers = engine(names.map((n) => verifyRequest(keys.publicKey, msg, variants[n])));
  answers.forEach((a, i) => assert.equal(a, 'Invalid signature', names[i]));
});
