// The crypto commands of the desktop application in the real shell, driven through
// WebKitWebDriver, against a peer that is not our own code: the responder in peer.mjs
// (the @noble libraries and the Ascon-AEAD128 reference of crypto/test/cross, whose
// known-answer check lives there) publishes the bundle, derives the shared secret from the
// answered initial message and runs its own side of the Triple Ratchet.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { b64, Responder } from './peer.mjs';
import { launchApp } from './webdriver.mjs';

const binary = process.env.VUR_ROVU_DESKTOP_APP;
const ROUNDS = Number(process.env.VUR_ROVU_BENCH_ROUNDS ?? 300);

describe('crypto commands under WebKitWebDriver', { skip: !binary && 'VUR_ROVU_DESKTOP_APP not set' }, () => {
  let app;
  before(async () => { app = await launchApp({ binary }); });
  after(async () => { if (app) await app.close(); });

  // The answer comes back as JSON text: the driver would not keep the key order.
  const invoke = async (cmd, args) => {
    const outcome = await app.settle(`__VUR_ROVU__.core.invoke(${JSON.stringify(cmd)}, ${JSON.stringify(args)})` +
      '.then((v) => JSON.stringify(v))');
    assert.equal(outcome.ok, true, `${cmd}: ${JSON.stringify(outcome.error)}`);
    return JSON.parse(outcome.value);
  };

  test('a session opened by the commands talks to an independent responder', async () => {
    const identity = await invoke('generate_keypair', {});
    assert.deepEqual(Object.keys(identity), ['identity_key', 'dh_public_key', 'pq_verifying_key',
      'kem_encapsulation_key', 'signing_key', 'dh_secret_key', 'pq_signing_key', 'kem_decapsulation_key']);
    const prekey = await invoke('generate_signed_prekey', { prekeyId: 4294967295 });
    assert.equal(prekey.id, 4294967295);

    const peer = new Responder({ prekeyId: 17, oneTimeId: 5 });
    const bundle = peer.bundle();
    const result = await invoke('vpqx3dh_initiate', { theirBundle: bundle });
    const init = result.init_message;
    assert.deepEqual(Object.keys(result), ['shared_secret', 'init_message']);
    assert.equal(init.identity_key, identity.identity_key);
    assert.equal(init.identity_dh_key, identity.dh_public_key);
    assert.equal(init.pq_identity_key, identity.pq_verifying_key);
    assert.equal(init.used_one_time_prekey_id, 5);
    assert.equal(init.signed_prekey_id, 17);
    assert.equal(init.version, 2);
    // The responder reaches the same secret from the initial message and its own secrets.
    assert.equal(b64(peer.accept(init)), result.shared_secret);

    assert.equal(await invoke('init_ratchet_alice', {
      peerDeviceId: 'responder',
      sharedSecretB64: result.shared_secret,
      theirSpkB64: bundle.signed_pre_key.public_key,
      theirKemEkB64: bundle.signed_pre_key.kem_public_key,
    }), null);

    const texts = ['hello from the app \u2014 \u0645\u0631\u062d\u0628\u0627', ''];
    for (const [i, text] of texts.entries()) {
      const message = await invoke('encrypt_message', { peerDeviceId: 'responder', plaintext: text });
      assert.deepEqual(Object.keys(message), ['ratchet_key', 'counter', 'previous_counter', 'nonce', 'ciphertext']);
      assert.equal(message.counter, i);
      assert.equal(peer.decrypt(message), text);
    }

    // The responder answers; its message carries a new ratchet key, so both sides step.
    const reply = peer.encrypt('reply from the peer');
    assert.equal(await invoke('decrypt_message', { peerDeviceId: 'responder', encrypted: reply }), 'reply from the peer');
    const status = await invoke('session_status', { peerDeviceId: 'responder' });
    assert.deepEqual(status, {
      exists: true, messages_received: 1, messages_sent: 0,
      protocol: 'V2 (Vur Protocol \u2014 VPQX3DH + Triple Ratchet + Ascon-AEAD128)',
    });
    const after = await invoke('encrypt_message', { peerDeviceId: 'responder', plaintext: 'after the step' });
    assert.equal(after.counter, 0);
    assert.equal(after.previous_counter, 2);
    assert.equal(peer.decrypt(after), 'after the step');

    // A forged reply is refused and leaves the session able to open the genuine next one.
    const next = peer.encrypt('second reply');
    const forged = { ...next, ciphertext: b64(Buffer.from(next.ciphertext, 'base64').map((b, i) => (i === 0 ? b ^ 1 : b))) };
    const refused = await app.settle(`__VUR_ROVU__.core.invoke('decrypt_message', ${JSON.stringify({ peerDeviceId: 'responder', encrypted: forged })})`);
    assert.deepEqual(refused, { ok: false, error: 'Decryption failed: Ascon-AEAD128 authentication failed' });
    assert.equal(await invoke('decrypt_message', { peerDeviceId: 'responder', encrypted: next }), 'second reply');
  });

  test('one encrypt_message + decrypt_message round through the bridge', async (t) => {
    const peer = new Responder();
    const secret = b64(crypto.getRandomValues(new Uint8Array(32)));
    await invoke('init_ratchet_alice', {
      peerDeviceId: 'bench-b', sharedSecretB64: secret,
      theirSpkB64: peer.bundle().signed_pre_key.public_key, theirKemEkB64: '',
    });
    await invoke('init_ratchet_bob', {
      peerDeviceId: 'bench-a', sharedSecretB64: secret,
      ourSpkSecretB64: b64(peer.spkSecret), ourKemSpkDkB64: '',
    });
    // Timed inside the page, so the figure is the bridge and the commands, not WebDriver.
    const figures = await app.run(`
      const invoke = window.__VUR_ROVU__.core.invoke;
      const text = 'x'.repeat(32);
      const round = async () => {
        const m = await invoke('encrypt_message', { peerDeviceId: 'bench-b', plaintext: text });
        const p = await invoke('decrypt_message', { peerDeviceId: 'bench-a', encrypted: m });
        if (p !== text) throw new Error('round trip changed the text');
      };
      (async () => {
        for (let i = 0; i < 20; i++) await round();
        const start = performance.now();
        for (let i = 0; i < ${ROUNDS}; i++) await round();
        const total = performance.now() - start;
        done({ rounds: ${ROUNDS}, microsPerRound: (total * 1000) / ${ROUNDS} });
      })().catch((e) => done({ thrown: String(e) }));`);
    assert.equal(figures.thrown, undefined, figures.thrown);
    t.diagnostic(`bridge round (encrypt_message + decrypt_message, 32-byte text): ` +
      `${figures.microsPerRound.toFixed(1)} us over ${figures.rounds} rounds`);
    console.log(`bench: WebKit bridge round ${figures.microsPerRound.toFixed(1)} us/round (${figures.rounds} rounds)`);
    const status = await invoke('session_status', { peerDeviceId: 'bench-a' });
    assert.equal(status.messages_received, ROUNDS + 20);
  });
});
