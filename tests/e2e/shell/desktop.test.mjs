// The desktop executable in the real shell, driven by WebKitWebDriver: the command router
// answers through the bridge, and calls that fail the gate never reach it.
import assert from 'node:assert/strict';
import { once } from 'node:events';
import http from 'node:http';
import { after, before, describe, test } from 'node:test';

import { pastStartPage } from './shellSignIn.mjs';
import { launchApp } from './webdriver.mjs';

const binary = process.env.VUR_ROVU_DESKTOP_APP;
const SHORT = 'Voice calls are not yet available in the desktop app.';
const LONG = `${SHORT} The audio engine requires a dedicated thread architecture that is under development.`;

describe('desktop under WebKitWebDriver', { skip: !binary && 'VUR_ROVU_DESKTOP_APP not set' }, () => {
  let app;
  before(async () => { app = await launchApp({ binary }); });
  after(async () => { if (app) await app.close(); });

  const call = (cmd, args) => app.settle(`__VUR_ROVU__.core.invoke(${JSON.stringify(cmd)}, ${JSON.stringify(args)})`);

  test('window "main" shows the application page under the custom scheme, centred', async () => {
    // Signed out, the start page hands over to the sign-in page's own document.
    await pastStartPage(app);
    const facts = await app.run(`done({ href: location.href, title: document.title,
      width: window.innerWidth, height: window.innerHeight, secure: window.isSecureContext,
      left: window.screenX - (screen.width - window.outerWidth) / 2,
      top: window.screenY - (screen.height - window.outerHeight) / 2 })`);
    assert.deepEqual(facts, {
      href: 'vurrovu://localhost/onboarding/', title: 'Vur Rovu', width: 1200, height: 800, secure: true,
      left: 0, top: 0,
    });
  });

  test('the page is served with the content-security policy: eval is refused', async () => {
    assert.equal(await app.run('try { eval("1"); done(true); } catch (e) { done(false); }'), false);
  });

  test('voice commands and a bad record answer their fixed texts through the router', async () => {
    const cases = [
      ['toggle_mute', {}, SHORT],
      ['end_voice_call', {}, SHORT],
      ['end_voice_call', { any: 1 }, SHORT],
      ['start_voice_call', { peerId: 'p' }, LONG],
      ['start_voice_call', { peerId: 'p', profile: null }, LONG],
      ['start_voice_call', {},
        'invalid args `peerId` for command `start_voice_call`: command start_voice_call missing required key peerId'],
      ['start_voice_call', { profile: 'hd' },
        'invalid args `peerId` for command `start_voice_call`: command start_voice_call missing required key peerId'],
      ['start_voice_call', { peerId: 'p', profile: 7 },
        'invalid args `profile` for command `start_voice_call`: invalid type: integer `7`, expected a string'],
      // A record read from an array of the wrong length: the reader's own text.
      ['api_proxy', { request: ['GET', 'http://127.0.0.1:9/'] },
        'invalid args `request` for command `api_proxy`: invalid length 2, expected struct ProxyRequest with 4 elements'],
    ];
    for (const [cmd, args, text] of cases) {
      assert.deepEqual(await call(cmd, args), { ok: false, error: text }, `${cmd} ${JSON.stringify(args)}`);
    }
  });

  test('names that are not commands are answered by the framework', async () => {
    for (const name of ['Encrypt_message', 'toggle_mute ', 'Toggle_mute', '']) {
      assert.deepEqual(await call(name, {}), { ok: false, error: `Command ${name} not found` }, JSON.stringify(name));
    }
  });

  test('a call without the right invoke key does not reach the router', async () => {
    const outcomes = await app.run(`
      const h = window.webkit.messageHandlers.vurRovuIpc;
      Promise.all([
        '{"cmd":"toggle_mute","args":{}}',
        '{"key":"00","cmd":"toggle_mute","args":{}}',
      ].map((m) => h.postMessage(m).then(JSON.parse))).then(done);`);
    // Had the router run, the answer would be the voice text.
    for (const outcome of outcomes) assert.deepEqual(outcome, { ok: false, error: 'IPC call refused' });
  });

  test('a call from an iframe does not reach the router', async () => {
    // The page's policy admits no inline script of ours, so the frame's call is made from
    // here through the frame's own message handler (it is sent as the frame's).
    const report = await app.run(`
      const frame = document.createElement('iframe');
      frame.addEventListener('load', () => {
        const w = frame.contentWindow;
        const h = w.webkit && w.webkit.messageHandlers.vurRovuIpc;
        const report = (raw) => done({ bridge: typeof w.__VUR_ROVU__, raw });
        if (!h) report('no handler');
        else h.postMessage('{"cmd":"toggle_mute","args":{}}').then((r) => report(JSON.parse(r)), (e) => report(String(e)));
      }, { once: true });
      document.body.appendChild(frame);`);
    assert.deepEqual(report, { bridge: 'undefined', raw: { ok: false, error: 'IPC call refused' } });
  });

  test('a call over the size limit is refused, in the page and natively; large ones are answered',
    async () => {
      const TOO_LARGE = 'IPC call refused: larger than 16777216 bytes';
      const LIMIT = 16 * 1024 * 1024;
      const cmd = 'is_post_quantum';
      // The bridge's message: {"key":"<64 hex>","cmd":<name>,"args":{"pad":"<pad>"}}
      const fixed = '{"key":"'.length + 64 + '","cmd":'.length + JSON.stringify(cmd).length +
        ',"args":'.length + '{"pad":""}'.length + '}'.length;
      const padded = (size) => app.settle(
        `__VUR_ROVU__.core.invoke('${cmd}', { pad: 'x'.repeat(${size}) })`);
      // Parsed aside from the main thread (the exact largest size is checked headless).
      assert.deepEqual(await padded(8 * 1024 * 1024), { ok: true, value: true });
      assert.deepEqual(await padded(LIMIT - fixed + 1), { ok: false, error: TOO_LARGE });
      // A page that posts to the handler itself meets the native check.
      assert.deepEqual(await app.run(`window.webkit.messageHandlers.vurRovuIpc
        .postMessage('x'.repeat(${LIMIT + 1})).then((reply) => done(JSON.parse(reply)));`),
      { ok: false, error: TOO_LARGE });
      assert.deepEqual(await call(cmd, {}), { ok: true, value: true });
    });

  test('error texts quote a caller\'s long text only as a prefix', async () => {
    const long = 'y'.repeat(1000000);
    assert.deepEqual(await call('negotiate_version', { theirVersions: [2], theirMinimum: long }), {
      ok: false,
      error: 'invalid args `theirMinimum` for command `negotiate_version`: invalid type: string "' +
        'y'.repeat(200) + '..." (1000000 bytes), expected u8',
    });
    assert.deepEqual(await call(long, {}),
      { ok: false, error: `Command ${'y'.repeat(200)}... (1000000 bytes) not found` });
  });

  test('peer ids are bounded, and an unknown one comes back cut', async () => {
    const huge = 'p'.repeat(1 << 20);
    const tooLong = { ok: false, error: `peerDeviceId too long: ${1 << 20} bytes (at most 256)` };
    assert.deepEqual(await call('encrypt_message', { peerDeviceId: huge, plaintext: 'hi' }), tooLong);
    const secret = Buffer.alloc(32, 1).toString('base64');
    assert.deepEqual(await call('init_ratchet_alice', { peerDeviceId: huge, sharedSecretB64: secret,
      theirSpkB64: secret, theirKemEkB64: '' }), tooLong);
    assert.deepEqual(await call('list_sessions', {}), { ok: true, value: [] });
    const unknown = 'q'.repeat(256);
    assert.deepEqual(await call('encrypt_message', { peerDeviceId: unknown, plaintext: 'hi' }),
      { ok: false, error: `No session for peer: ${'q'.repeat(200)}... (256 bytes)` });
  });

  // A loopback server that records every request it receives.
  async function recordingServer() {
    const seen = [];
    const server = http.createServer((req, res) => {
      seen.push(`${req.method} ${req.url}`);
      req.resume();
      req.on('end', () => res.end('seen'));
    });
    server.listen(0, '127.0.0.1');
    await once(server, 'listening');
    return { port: server.address().port, seen, close: () => server.close() };
  }

  test('navigations of window "main" to another origin send no request', async () => {
    const server = await recordingServer();
    const target = `http://127.0.0.1:${server.port}`;
    const starts = {
      'form POST': (url) => `const f = document.createElement('form'); f.method = 'post';
        f.action = ${JSON.stringify(url)}; const i = document.createElement('input');
        i.name = 'x'; i.value = '1'; f.appendChild(i); document.body.appendChild(f); f.submit();`,
      'form GET to the top': (url) => `const f = document.createElement('form'); f.method = 'get';
        f.target = '_top'; f.action = ${JSON.stringify(url)}; document.body.appendChild(f); f.submit();`,
      'link click': (url) => `const a = document.createElement('a'); a.href = ${JSON.stringify(url)};
        document.body.appendChild(a); a.click();`,
      'location.assign': (url) => `location.assign(${JSON.stringify(url)});`,
      'location.replace': (url) => `location.replace(${JSON.stringify(url)});`,
    };
    try {
      // The start page moves on by itself; begin on a page that stays where it is.
      await app.run(`setTimeout(() => { location.href = '/404.html'; }, 0); done(true);`);
      for (;;) {
        const settled = await app.run(`done(location.pathname === '/404.html' &&
          document.readyState === 'complete' && typeof window.__VUR_ROVU__ === 'object')`);
        if (settled) break;
        await new Promise((resolve) => setTimeout(resolve, 50));
      }
      let n = 0;
      for (const [name, start] of Object.entries(starts)) {
        n += 1;
        const path = `/refused-${n}`;
        const outcome = await app.run(`window.sameDocument = true; const before = location.href;
          ${start(target + path)}
          // The navigation is decided before the round trip through the native side ends, and
          // the marker goes out after it: a request the navigation made arrives first.
          setTimeout(() => __VUR_ROVU__.core.invoke('get_crypto_version', {}).then(() =>
            fetch(${JSON.stringify(`http://localhost:${server.port}/marker-${n}`)}, { mode: 'no-cors' }))
            .then(() => done({ same: window.sameDocument === true, here: location.href === before }),
              (e) => done({ error: String(e) })), 0);`);
        assert.deepEqual(server.seen.splice(0), [`GET /marker-${n}`], name);
        assert.deepEqual(outcome, { same: true, here: true }, name);
      }
    } finally {
      server.close();
    }
  });
});
