// The engine script (/vur-engine.js) in headless Chromium against the stand-in: two parties in
// two browser profiles. Voice calls run with the frame-codec doubles installed (the interface
// ships without them) and a fake microphone; the key manager runs as shipped.
//
// The relay's connect time-out points the engine at the stand-in's own port: the suite's carrier
// for sockets to the built-in origin opens every socket at once, and that case needs a socket
// that really stays connecting.
import assert from 'node:assert/strict';
import { after, afterEach, before, beforeEach, describe, test } from 'node:test';
import { engineDoublesScript } from './engineDoubles.mjs';
import { APP_ORIGIN, startBrowser, startStandin } from './support.mjs';

const REFUSED = 'Cannot start call: Ascon WASM encryption module not loaded. '
  + 'Call requires E2E encryption — XOR fallback is not permitted.';

let standin;
let browsers = [];
let pages = [];

before(async () => {
  standin = await startStandin();
  browsers = [await startBrowser(standin.base), await startBrowser(standin.base)];
});

after(async () => {
  for (const b of browsers) await b.stop();
  await standin?.stop();
});

beforeEach(async () => {
  assert.equal((await standin.call('POST', '/__test/reset')).status, 200);
});

afterEach(async () => {
  for (const p of pages.splice(0)) await p.close();
});

async function tokenOf(email) {
  assert.equal((await standin.call('POST', '/api/v1/auth/register', { body: { email } })).status, 200);
  const { json: { code } } = await standin.call('GET', `/__test/otp?email=${encodeURIComponent(email)}`);
  const verified = await standin.call('POST', '/api/v1/auth/verify', { body: { email, code } });
  assert.equal(verified.status, 200, verified.text);
  return verified.json.access_token;
}

/**
 * A page of the interface in browser `index` with the engine loaded, its token and device id
 * stored. `doubles` installs the frame-codec doubles; `direct` names the stand-in's own port as
 * the service.
 */
async function enginePage(index, { token, deviceId, doubles = false, direct = false }) {
  const page = await browsers[index].context.newPage();
  pages.push(page);
  page.errors = [];
  page.logs = [];
  page.on('pageerror', (err) => page.errors.push(String(err)));
  page.on('console', (msg) => page.logs.push(msg.text()));
  await page.goto(`${APP_ORIGIN}/onboarding/`);
  await page.evaluate(({ token, deviceId }) => {
    localStorage.clear();
    if (token) localStorage.setItem('vur-token', token);
    localStorage.setItem('vur-device-id', deviceId);
  }, { token, deviceId });
  await prepare(page, { doubles, direct });
  return page;
}

async function prepare(page, { doubles, direct }) {
  await page.waitForFunction(() => window.VurEngine && document.documentElement.dataset.serviceBase);
  if (direct) await page.evaluate((base) => { document.documentElement.dataset.serviceBase = base; }, standin.base);
  if (doubles) await page.addScriptTag({ content: engineDoublesScript() });
  await page.evaluate(() => {
    window.engineEvents = [];
    for (const name of ['stateChange', 'connected', 'error', 'callEnded', 'ended', 'ringing']) {
      window.VurEngine.VoiceCall.on(name, (payload) => window.engineEvents.push({ name, payload }));
    }
  });
  // A click gives the page the user activation that lets its audio context run.
  await page.mouse.click(2, 2);
}

const stats = (page) => page.evaluate(() => window.VurEngine.VoiceCall.getStats());
// As long as the page takes; the suite's time-out is the limit.
const waitFor = (page, fn, arg) => page.waitForFunction(fn, arg, { timeout: 0, polling: 50 });
const stateIs = (page, state) => waitFor(page, (s) => window.VurEngine.VoiceCall.getState() === s, state);

/** Alice in browser 0 calls Bilal in browser 1; both reach "active". */
async function activeCall() {
  const [aliceToken, bilalToken] = [await tokenOf('alice@example.com'), await tokenOf('bilal@example.com')];
  const alice = await enginePage(0, { token: aliceToken, deviceId: 'dev-alice', doubles: true });
  const bilal = await enginePage(1, { token: bilalToken, deviceId: 'dev-bilal', doubles: true });
  await alice.evaluate(() => { window.placed = window.VurEngine.VoiceCall.startCall('u-bilal'); });
  await waitFor(alice, () => window.engineEvents.some((e) => e.name === 'ringing'));
  const pending = await standin.call('GET', '/api/v1/calls/pending', { token: bilalToken });
  assert.equal(pending.json.calls.length, 1);
  const callId = pending.json.calls[0].id;
  await bilal.evaluate((id) => window.VurEngine.VoiceCall.acceptCall(id), callId);
  await Promise.all([stateIs(alice, 'active'), stateIs(bilal, 'active')]);
  await alice.evaluate(() => window.placed);
  return { alice, bilal, callId, aliceToken, bilalToken };
}

describe('voice calls through the relay (frame-codec doubles installed)', () => {
  test('a call reaches "active" on both sides, frames flow both ways, mute stops sending, a tampered frame is dropped, ending ends both', async () => {
    const { alice, bilal, callId } = await activeCall();
    const events = await alice.evaluate(() => window.engineEvents.map((e) => e.name === 'stateChange' ? `${e.payload.from}>${e.payload.to}` : e.name));
    assert.deepEqual(events, ['idle>ringing', 'ringing', 'ringing>connecting', 'connecting>active', 'connected']);
    // Chromium loads the worklets from blob addresses: no fall-back here.
    assert.equal(await alice.evaluate(() => window.VurEngine.capabilities.audioWorklet), true);

    await waitFor(alice, () => { const s = window.VurEngine.VoiceCall.getStats(); return s.txFrames > 25 && s.rxFrames > 25; });
    await waitFor(bilal, () => { const s = window.VurEngine.VoiceCall.getStats(); return s.txFrames > 25 && s.rxFrames > 25; });
    assert.ok(!alice.logs.some((l) => l.includes('falling back to ScriptProcessor')), 'the worklet path runs in Chromium');
    const before = await stats(bilal);
    assert.equal(before.rxDropped, 0);
    assert.ok(before.remoteLevel >= 0 && before.remoteLevel <= 1);

    // Mute: Alice stops sending while Bilal's audio keeps arriving at Alice.
    assert.equal(await alice.evaluate(() => window.VurEngine.VoiceCall.toggleMute()), true);
    const mutedAt = await stats(alice);
    await waitFor(alice, (n) => window.VurEngine.VoiceCall.getStats().rxFrames > n + 50, mutedAt.rxFrames);
    assert.equal((await stats(alice)).txFrames, mutedAt.txFrames);
    assert.equal(await alice.evaluate(() => window.VurEngine.VoiceCall.toggleMute()), false);
    await waitFor(alice, (n) => window.VurEngine.VoiceCall.getStats().txFrames > n + 10, mutedAt.txFrames);

    // One frame tampered with on its way out of Alice's browser is dropped by Bilal's.
    await alice.evaluate(() => {
      const codec = window.VurCodec;
      const seal = codec.encryptFrame;
      let once = true;
      codec.encryptFrame = (frame, key) => {
        const sealed = seal(frame, key);
        if (once) {
          once = false;
          sealed[sealed.length - 1] ^= 0x01;
        }
        return sealed;
      };
    });
    await waitFor(bilal, () => window.VurEngine.VoiceCall.getStats().rxDropped === 1);
    const afterTamper = await stats(bilal);
    await waitFor(bilal, (n) => window.VurEngine.VoiceCall.getStats().rxFrames > n + 10, afterTamper.rxFrames);
    assert.equal((await stats(bilal)).rxDropped, 1);

    // Alice hangs up: Bilal's side ends too, and the service has the call ended.
    await alice.evaluate(() => window.VurEngine.VoiceCall.endCall());
    await stateIs(bilal, 'idle');
    const ended = await bilal.evaluate(() => window.engineEvents.find((e) => e.name === 'ended').payload);
    assert.deepEqual(ended, { callId, reason: 'hangup' });
    const bilalEnd = await bilal.evaluate(() => window.engineEvents.find((e) => e.name === 'callEnded').payload);
    assert.ok(bilalEnd.duration >= 0 && bilalEnd.stats.rxFrames > 25, JSON.stringify(bilalEnd));
    assert.equal((await standin.call('GET', '/__test/voice/connections')).json.calls.length, 0);
    for (const p of [alice, bilal]) assert.deepEqual(p.errors, []);
    const log = [...alice.logs, ...bilal.logs].join('\n');
    assert.ok(!/token=/.test(log), 'no relay address in the console');
  });

  test('the callee hanging up ends the caller\'s side too', async () => {
    const { alice, bilal } = await activeCall();
    await bilal.evaluate(() => window.VurEngine.VoiceCall.endCall());
    await stateIs(alice, 'idle');
    const ended = await alice.evaluate(() => window.engineEvents.find((e) => e.name === 'ended').payload);
    assert.equal(ended.reason, 'hangup');
  });

  test('a relay that stays connecting for 10 s fails the call with the time-out text', async () => {
    const aliceToken = await tokenOf('alice@example.com');
    // The page's origin is carried by the test, so Chromium counts it as public and asks before
    // it reaches a loopback address.
    await browsers[0].context.grantPermissions(['local-network-access'], { origin: APP_ORIGIN });
    const alice = await enginePage(0, { token: aliceToken, deviceId: 'dev-alice', doubles: true, direct: true });
    assert.equal((await standin.call('POST', '/__test/voice/hold', { body: { hold: true } })).status, 200);
    await alice.evaluate(() => {
      window.outcome = window.VurEngine.VoiceCall.startCall('u-bilal').then(() => 'resolved', (e) => e.message);
    });
    await waitFor(alice, () => window.VurEngine.VoiceCall.getState() === 'ringing');
    // The upgrade reaches the stand-in and is held there (or the call failed before it).
    for (;;) {
      const { json } = await standin.call('GET', '/__test/voice/connections');
      if (json.held === 1 || (await alice.evaluate(() => window.VurEngine.VoiceCall.getState())) === 'idle') break;
    }
    assert.equal(await alice.evaluate(() => window.outcome), 'Codec relay connection timeout');
    assert.equal(await alice.evaluate(() => window.VurEngine.VoiceCall.getState()), 'idle');
    const failure = await alice.evaluate(() => window.engineEvents.find((e) => e.name === 'error').payload);
    assert.deepEqual(failure, { type: 'start_failed', message: 'Codec relay connection timeout' });
    // The placed call is ended at the service.
    for (;;) {
      const ends = await standin.call('GET', '/__test/requests?path=/api/v1/calls/');
      if (ends.json.requests.some((r) => r.method === 'POST' && /\/end$/.test(r.path))) break;
    }
    await browsers[0].context.clearPermissions();
  });

  test('without the doubles, startCall is refused at once and nothing reaches the service', async () => {
    const aliceToken = await tokenOf('alice@example.com');
    const alice = await enginePage(0, { token: aliceToken, deviceId: 'dev-alice' });
    assert.equal(await alice.evaluate(() => document.documentElement.dataset.serviceBase), APP_ORIGIN);
    await standin.call('DELETE', '/__test/requests');
    const result = await alice.evaluate(async () => {
      let microphone = 0;
      const ask = navigator.mediaDevices.getUserMedia.bind(navigator.mediaDevices);
      navigator.mediaDevices.getUserMedia = (c) => { microphone += 1; return ask(c); };
      const message = await window.VurEngine.VoiceCall.startCall('u-bilal').then(() => 'resolved', (e) => e.message);
      return { message, microphone, state: window.VurEngine.VoiceCall.getState(), events: window.engineEvents };
    });
    assert.deepEqual(result, {
      message: REFUSED, microphone: 0, state: 'idle',
      events: [{ name: 'error', payload: { type: 'encryption_unavailable', message: REFUSED } }],
    });
    assert.deepEqual((await standin.call('GET', '/__test/requests')).json.requests, []);
    assert.deepEqual((await standin.call('GET', '/__test/voice/connections')).json, { held: 0, calls: [] });
    assert.ok(alice.logs.includes(`[VurVoiceCall] ${REFUSED}`));
  });
});

describe('key manager and message crypto', () => {
  test('generate, publish, fetch, handshake; two engines talk both ways, and again after a reload', async () => {
    const [aliceToken, bilalToken] = [await tokenOf('alice@example.com'), await tokenOf('bilal@example.com')];
    const alice = await enginePage(0, { token: aliceToken, deviceId: 'dev-alice' });
    const bilal = await enginePage(1, { token: bilalToken, deviceId: 'dev-bilal' });

    // publishBundle before generateKeypair fails with its text.
    assert.equal(await alice.evaluate(() => window.VurEngine.KeyManager.publishBundle().then(() => 'published', (e) => e.message)),
      'Keys not generated. Call generateKeypair() first.');

    const generate = (page) => page.evaluate(async () => {
      const km = window.VurEngine.KeyManager;
      const keys = await km.generateKeypair();
      await km.publishBundle();
      return { identityAlgorithm: keys.identityAlgorithm, identityKey: Array.from(keys.identityKey), oneTime: keys.oneTimePreKeys.length };
    });
    const aliceKeys = await generate(alice);
    const bilalKeys = await generate(bilal);
    assert.equal(aliceKeys.identityAlgorithm, 'Ed25519');
    assert.equal(aliceKeys.identityKey.length, 32);
    assert.equal(bilalKeys.oneTime, 20);

    // Alice opens the session from Bilal's published bundle; the handshake goes to Bilal
    // (carried by the test: the engine sends nothing itself).
    const opened = await alice.evaluate(async () => {
      const fetched = await window.VurEngine.KeyManager.fetchPeerBundle('dev-bilal');
      const session = await window.VurEngine.KeyManager.performHandshake('dev-bilal');
      window.session = session;
      const h = session.handshake;
      return {
        fetchedOneTime: fetched.oneTimePreKeys.length,
        id: session.id,
        handshake: { deviceId: h.deviceId, ephemeralKey: Array.from(h.ephemeralKey), signedPreKey: Array.from(h.signedPreKey), oneTimePreKey: Array.from(h.oneTimePreKey) },
      };
    });
    assert.equal(opened.fetchedOneTime, 1);
    const bilalSessionId = await bilal.evaluate(async (handshake) => {
      window.session = await window.VurEngine.KeyManager.acceptHandshake(handshake);
      return window.session.id;
    }, opened.handshake);

    const send = (page, text) => page.evaluate(async (t) => {
      const e = await window.VurEngine.MessageCrypto.encrypt(t, window.session);
      return { header: Array.from(e.header), nonce: Array.from(e.nonce), ciphertext: Array.from(e.ciphertext) };
    }, text);
    const receive = (page, envelope) => page.evaluate((e) => window.VurEngine.MessageCrypto.decrypt(e, window.session), envelope);
    assert.equal(await receive(bilal, await send(alice, 'Hello Bilal')), 'Hello Bilal');
    assert.equal(await receive(alice, await send(bilal, 'مرحبا Alice')), 'مرحبا Alice');
    assert.equal(await receive(bilal, await send(alice, 'second')), 'second');

    // A forged envelope fails and the next genuine message still decrypts.
    const genuine = await send(alice, 'after the forgery');
    const forged = { ...genuine, header: genuine.header.map((b, i) => (i >= 5 ? 0x42 : b)) };
    assert.match(await bilal.evaluate((e) => window.VurEngine.MessageCrypto.decrypt(e, window.session).then(() => 'decrypted', (err) => err.name), forged), /Error/);
    assert.equal(await receive(bilal, genuine), 'after the forgery');

    // Reload both: every stored key and both sessions still read.
    for (const page of [alice, bilal]) {
      await page.reload();
      await prepare(page, {});
    }
    assert.deepEqual(await alice.evaluate(async () => Array.from(await window.VurEngine.KeyManager.getIdentityKey())), aliceKeys.identityKey);
    const restore = (page, id) => page.evaluate(async (part) => {
      window.session = await window.VurEngine.MessageCrypto.loadSession(part);
      return window.session ? window.session.recvCounter : null;
    }, id.slice('session:'.length));
    assert.equal(await restore(alice, opened.id), 1);
    assert.equal(await restore(bilal, bilalSessionId), 3);
    assert.equal(await receive(bilal, await send(alice, 'after reload')), 'after reload');
    assert.equal(await receive(alice, await send(bilal, 'and back')), 'and back');
    // Bilal's bundle can still be published from the stored keys.
    assert.equal(await bilal.evaluate(() => window.VurEngine.KeyManager.publishBundle().then((a) => a.device_id)), 'dev-bilal');
    for (const p of [alice, bilal]) assert.deepEqual(p.errors, []);
  });
});
