// The engine script (/vur-engine.js) inside the real shell under Xvfb, served from the embedded
// files under the shell's content-security policy, against the stand-in on a free port, which
// the shell names to the page at run time (VUR_ROVU_API_BASE). The other party is an engine in
// headless Chromium. Keys and messages run as shipped; the voice call installs the frame-codec
// doubles (the interface ships without them) and uses WebKit's mock microphone, which the
// automation switch turns on.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, describe, test } from 'node:test';

import { startStandin } from '../../../tools/standin/support/harness.mjs';
import { engineDoublesScript } from '../web/engineDoubles.mjs';
import { APP_ORIGIN, startBrowser, until } from '../web/support.mjs';
import { pastStartPage } from './shellSignIn.mjs';
import { launchApp } from './webdriver.mjs';

const binary = process.env.VUR_ROVU_DESKTOP_APP || process.env.VUR_ROVU_DESKTOP_BINARY;
const here = path.dirname(fileURLToPath(import.meta.url));
const webOut = process.env.VUR_ROVU_WEB_OUT_DIR || path.resolve(here, '../../../apps/web/out');

describe('the engine script in the real shell', { skip: !binary && 'VUR_ROVU_DESKTOP_APP not set' }, () => {
  let standin;
  let app;
  let browser;
  let peer;
  let tokens;

  /** Evaluates `expression` (may yield a promise) in the shell's page: its value, or throws its error text. */
  const inShell = async (expression, args = []) => {
    const answer = await app.run(`Promise.resolve().then(() => (${expression})).then(` +
      '(value) => done({ ok: true, value: value === undefined ? null : value }), ' +
      '(error) => done({ ok: false, error: String(error && error.message || error) }));', args);
    if (answer && answer.thrown) throw new Error(answer.thrown);
    if (!answer.ok) throw new Error(answer.error);
    return answer.value;
  };
  const shellFails = async (expression) => {
    try {
      await inShell(expression);
    } catch (e) {
      return e.message;
    }
    return 'no failure';
  };

  before(async () => {
    standin = await startStandin();
    tokens = {};
    for (const name of ['alice', 'bilal']) tokens[name] = await standin.token(`${name}@example.com`);
    app = await launchApp({ binary, env: { VUR_ROVU_API_BASE: standin.base } });
    // The page the tests keep their sessions in: the one the start page moves on to by itself.
    await pastStartPage(app);
    browser = await startBrowser(standin.base);
    peer = await browser.context.newPage();
    await peer.goto(`${APP_ORIGIN}/onboarding/`);
    await peer.evaluate((token) => {
      localStorage.setItem('vur-token', token);
      localStorage.setItem('vur-device-id', 'dev-bilal');
    }, tokens.bilal);
    await peer.waitForFunction(() => window.VurEngine && document.documentElement.dataset.serviceBase);
    await until(() => inShell('Boolean(window.VurEngine && document.documentElement.dataset.serviceBase)'), 'the engine in the shell');
    await inShell(`(localStorage.setItem('vur-token', ${JSON.stringify(tokens.alice)}), localStorage.setItem('vur-device-id', 'dev-alice'))`);
  });

  after(async () => {
    await peer?.close();
    await browser?.stop();
    await app?.close();
    await standin?.stop();
  });

  test('the engine is the embedded file, and its hash is in the page\'s script-src', async () => {
    const expected = createHash('sha256').update(readFileSync(path.join(webOut, 'vur-engine.js'))).digest('base64');
    const served = await inShell(`Promise.all([
      fetch('/vur-engine.js').then((r) => r.arrayBuffer()),
      fetch('/index.html').then((r) => r.headers.get('Content-Security-Policy')),
    ]).then(async ([body, policy]) => ({
      hash: btoa(String.fromCharCode(...new Uint8Array(await crypto.subtle.digest('SHA-256', body)))),
      scriptSrc: policy.split(';').map((d) => d.trim()).find((d) => d.startsWith('script-src ')),
    }))`);
    assert.equal(served.hash, expected);
    assert.ok(served.scriptSrc.split(' ').includes(`'sha256-${expected}'`), served.scriptSrc);
    assert.ok(!served.scriptSrc.includes('blob:'), 'no blob: in script-src: the worklets cannot load here');
  });

  test('the page names the stand-in as its service to the engine; the engine reports what WebKitGTK offers', async () => {
    assert.equal(await inShell('document.documentElement.dataset.serviceBase'), standin.base);
    assert.deepEqual(await inShell('window.VurEngine.capabilities'), {
      voiceCalls: false, webrtc: false, audioWorklet: true, webCrypto: true, indexedDB: true, wasm: true,
    });
    assert.equal(await inShell('window.VurEngine.version'), '1.0.0');
  });

  test('under automation the page has a mock microphone', async () => {
    const kinds = await inShell(`navigator.mediaDevices.getUserMedia({ audio: true })
      .then((s) => { const kinds = s.getTracks().map((t) => t.kind); s.getTracks().forEach((t) => t.stop()); return kinds; })`);
    assert.deepEqual(kinds, ['audio']);
  });

  test('keys: generate, publish, fetch, handshake, messages both ways with Chromium, and after a reload', async () => {
    await inShell("localStorage.setItem('vur-device-id', 'dev-fresh')");
    assert.equal(await shellFails('window.VurEngine.KeyManager.publishBundle()'), 'Keys not generated. Call generateKeypair() first.');
    await inShell("localStorage.setItem('vur-device-id', 'dev-alice')");

    const aliceKeys = await inShell(`window.VurEngine.KeyManager.generateKeypair().then(async (k) => {
      await window.VurEngine.KeyManager.publishBundle();
      return { identityAlgorithm: k.identityAlgorithm, identityKey: Array.from(k.identityKey) };
    })`);
    assert.equal(aliceKeys.identityAlgorithm, 'Ed25519', 'WebKitGTK has Web Crypto Ed25519');
    await peer.evaluate(async () => {
      await window.VurEngine.KeyManager.generateKeypair();
      await window.VurEngine.KeyManager.publishBundle();
    });

    // The shell opens the session from Chromium's bundle; the handshake travels by the test.
    const opened = await inShell(`window.VurEngine.KeyManager.performHandshake('dev-bilal').then((s) => {
      window.session = s;
      const h = s.handshake;
      return { id: s.id, handshake: { ephemeralKey: Array.from(h.ephemeralKey), signedPreKey: Array.from(h.signedPreKey),
        oneTimePreKey: h.oneTimePreKey && Array.from(h.oneTimePreKey) } };
    })`);
    await peer.evaluate(async (h) => { window.session = await window.VurEngine.KeyManager.acceptHandshake(h); }, opened.handshake);

    const fromShell = (text) => inShell(`window.VurEngine.MessageCrypto.encrypt(${JSON.stringify(text)}, window.session)
      .then((e) => ({ header: Array.from(e.header), nonce: Array.from(e.nonce), ciphertext: Array.from(e.ciphertext) }))`);
    const intoShell = (envelope) => inShell(`window.VurEngine.MessageCrypto.decrypt(${JSON.stringify(envelope)}, window.session)`);
    const fromPeer = (text) => peer.evaluate(async (t) => {
      const e = await window.VurEngine.MessageCrypto.encrypt(t, window.session);
      return { header: Array.from(e.header), nonce: Array.from(e.nonce), ciphertext: Array.from(e.ciphertext) };
    }, text);
    const intoPeer = (envelope) => peer.evaluate((e) => window.VurEngine.MessageCrypto.decrypt(e, window.session), envelope);

    assert.equal(await intoPeer(await fromShell('from the shell')), 'from the shell');
    assert.equal(await intoShell(await fromPeer('from Chromium')), 'from Chromium');
    const forged = await fromPeer('forged next');
    forged.ciphertext[0] ^= 1;
    assert.notEqual(await shellFails(`window.VurEngine.MessageCrypto.decrypt(${JSON.stringify(forged)}, window.session)`), 'no failure');
    assert.equal(await intoShell(await fromPeer('genuine after a forgery')), 'genuine after a forgery');

    // A reload of the shell's page: the stored keys and the session still read.
    await inShell('(window.beforeReload = true, location.reload())').catch(() => {});
    await until(() => inShell("!window.beforeReload && document.readyState === 'complete' && Boolean(window.VurEngine)")
      .catch(() => false), 'the reloaded page');
    assert.deepEqual(await inShell('window.VurEngine.KeyManager.getIdentityKey().then((k) => Array.from(k))'), aliceKeys.identityKey);
    const counter = await inShell(`window.VurEngine.MessageCrypto.loadSession(${JSON.stringify(opened.id.slice('session:'.length))})
      .then((s) => { window.session = s; return s.recvCounter; })`);
    assert.equal(counter, 3);
    assert.equal(await intoShell(await fromPeer('after the reload')), 'after the reload');
    assert.equal(await intoPeer(await fromShell('and back')), 'and back');
  });

  test('a voice call between the shell and Chromium through the relay; ending in the shell ends both', async () => {
    const doubles = engineDoublesScript();
    await inShell(`(() => { ${doubles}; return true; })()`);
    await peer.addScriptTag({ content: doubles });
    await peer.mouse.click(2, 2);
    await inShell(`(() => {
      window.engineLog = [];
      const warn = console.warn.bind(console);
      console.warn = (...a) => { window.engineLog.push(a.map(String).join(' ')); warn(...a); };
      window.VurEngine.VoiceCall.startCall('u-bilal').catch((e) => window.engineLog.push('failed: ' + e.message));
      return true;
    })()`);
    const pending = await until(async () => {
      const calls = (await standin.request('GET', '/api/v1/calls/pending', { token: tokens.bilal })).body.calls;
      return calls.length ? calls : null;
    }, 'the call at the service');
    await peer.evaluate((id) => window.VurEngine.VoiceCall.acceptCall(id), pending[0].id);
    await until(async () => (await inShell('window.VurEngine.VoiceCall.getState()')) === 'active'
      && (await peer.evaluate(() => window.VurEngine.VoiceCall.getState())) === 'active', 'both sides active');
    const shellStats = () => inShell('window.VurEngine.VoiceCall.getStats()');
    await until(async () => {
      const s = await shellStats();
      const p = await peer.evaluate(() => window.VurEngine.VoiceCall.getStats());
      return s.txFrames > 25 && s.rxFrames > 25 && p.rxFrames > 25 ? { s, p } : null;
    }, 'frames both ways');
    const log = await inShell('window.engineLog');
    // The shell's policy has no blob: in script-src: the worklets do not load and the script
    // processors carry the call.
    assert.ok(log.some((l) => l.startsWith('[VurVoiceCall] AudioWorklet failed, falling back to ScriptProcessor:')), JSON.stringify(log));
    assert.equal((await peer.evaluate(() => window.VurEngine.VoiceCall.getStats())).rxDropped, 0);

    await inShell('window.VurEngine.VoiceCall.endCall()');
    await peer.waitForFunction(() => window.VurEngine.VoiceCall.getState() === 'idle');
    assert.equal(await inShell('window.VurEngine.VoiceCall.getState()'), 'idle');
  });
});
