// The shell's own test application in the real WebKitGTK shell, driven by WebKitWebDriver.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { after, before, describe, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import { launchApp, privateFolders, startSessionBus, startXvfb } from './webdriver.mjs';

const binary = process.env.VUR_ROVU_SHELL_TESTAPP;
const APP_ORIGIN = 'vurrovu://localhost';

describe('shell under WebKitWebDriver', { skip: !binary && 'VUR_ROVU_SHELL_TESTAPP not set' }, () => {
  let app;
  before(async () => { app = await launchApp({ binary }); });
  after(async () => { if (app) await app.close(); });

  const count = async () => (await app.settle('__VUR_ROVU__.core.invoke("count")')).value;

  test('the page is served under the custom scheme as a secure context', async () => {
    const facts = await app.run(`done({ href: location.href, secure: window.isSecureContext,
      subtle: typeof crypto.subtle, ran: window.pageScriptRan === true })`);
    assert.deepEqual(facts, { href: `${APP_ORIGIN}/index.html`, secure: true, subtle: 'object', ran: true });
  });

  test('scheme responses keep their status, content type and headers', async () => {
    const seen = await app.run(`Promise.all(['frame.html', 'missing'].map((p) => fetch(p).then((r) =>
      ({ status: r.status, type: r.headers.get('content-type'), method: r.headers.get('x-shell-test') }))))
      .then(done);`);
    assert.deepEqual(seen, [
      { status: 200, type: 'text/html', method: 'GET' },
      { status: 404, type: 'text/plain', method: 'GET' },
    ]);
  });

  test('the window keeps its minimum size', async () => {
    const initial = await app.windowRect();
    assert.deepEqual([initial.width, initial.height], [800, 600]);
    await app.setWindowRect({ width: 200, height: 100 });
    const shrunk = await app.windowRect();
    assert.ok(shrunk.width >= 400 && shrunk.height >= 300, JSON.stringify(shrunk));
    await app.setWindowRect({ width: 800, height: 600 });
  });

  test('invoke round trip resolves with the JSON value, keys in order', async () => {
    const answer = await app.settle('__VUR_ROVU__.core.invoke("echo", { b: [1, "x"], a: { n: null } })');
    assert.deepEqual(answer, { ok: true, value: { command: 'echo', args: { b: [1, 'x'], a: { n: null } } } });
    const text = await app.run('__VUR_ROVU__.core.invoke("echo", { z: 1, a: 2 }).then((v) => done(JSON.stringify(v.args)))');
    assert.equal(text, '{"z":1,"a":2}');
  });

  test('errors reject with the error value; unknown commands with the framework text', async () => {
    assert.deepEqual(await app.settle('__VUR_ROVU__.core.invoke("fail", {})'), { ok: false, error: 'it failed' });
    assert.deepEqual(await app.settle('__VUR_ROVU__.core.invoke("Echo", {})'),
      { ok: false, error: 'Command Echo not found' });
    assert.deepEqual(await app.settle('__VUR_ROVU__.core.invoke("echo ", {})'),
      { ok: false, error: 'Command echo  not found' });
    assert.deepEqual(await app.settle('__VUR_ROVU__.core.invoke("plugin:fs|write_file", {})'),
      { ok: false, error: 'Command plugin:fs|write_file not allowed by ACL' });
  });

  test('binary arguments arrive as raw bytes', async () => {
    const answer = await app.settle('__VUR_ROVU__.core.invoke("echo", new Uint8Array([0, 1, 254, 255]))');
    assert.deepEqual(answer, { ok: true, value: { bytes: [0, 1, 254, 255] } });
  });

  test('a call without the right invoke key does not reach the handler', async () => {
    const before = await count();
    const outcomes = await app.run(`
      const h = window.webkit.messageHandlers.vurRovuIpc;
      const tries = [
        '{"cmd":"echo","args":{}}',
        '{"key":"0000000000000000000000000000000000000000000000000000000000000000","cmd":"echo","args":{}}',
        '{"key":"","cmd":"echo","args":{}}',
        'not json',
      ];
      Promise.all(tries.map((m) => h.postMessage(m).then((r) => JSON.parse(r)))).then(done);`);
    for (const outcome of outcomes) assert.deepEqual(outcome, { ok: false, error: 'IPC call refused' });
    assert.equal(await count(), before);
  });

  test('the key is not reachable from the global object', async () => {
    const found = await app.run(`
      const seen = [];
      const walk = (o, depth) => { if (!o || depth > 3) return;
        for (const k of Object.getOwnPropertyNames(o)) { const v = o[k];
          if (typeof v === 'string' && /^[0-9a-f]{64}$/.test(v)) seen.push(k);
          else if (typeof v === 'object') walk(v, depth + 1); } };
      walk(window.__VUR_ROVU__, 0);
      done(seen);`);
    assert.deepEqual(found, []);
  });

  test('calls from an iframe do not reach the handler', async () => {
    const before = await count();
    const report = await app.run(`
      const results = {};
      const sameOrigin = document.createElement('iframe');
      sameOrigin.src = 'frame.html';
      sameOrigin.onload = async () => {
        const w = sameOrigin.contentWindow;
        results.sameOriginBridge = typeof w.__VUR_ROVU__;
        results.sameOriginFrameReport = w.frameReport;
        results.sameOriginRaw = JSON.parse(await w.webkit.messageHandlers.vurRovuIpc.postMessage(
          '{"cmd":"echo","args":{}}'));
        // A sandboxed (opaque-origin) frame: no bridge; a raw message is refused.
        const sandboxed = document.createElement('iframe');
        sandboxed.setAttribute('sandbox', 'allow-scripts');
        sandboxed.srcdoc = '<script>' +
          'const h = window.webkit && window.webkit.messageHandlers.vurRovuIpc;' +
          'let parentBridge; try { parentBridge = typeof parent.__VUR_ROVU__; } catch (e) { parentBridge = "blocked"; }' +
          'const report = (raw) => parent.postMessage({ bridge: typeof window.__VUR_ROVU__, parentBridge, raw }, "*");' +
          'if (!h) report("no handler"); else h.postMessage(\\'{"cmd":"echo","args":{}}\\').then((r) => report(JSON.parse(r)), (e) => report(String(e)));' +
          '<' + '/script>';
        window.addEventListener('message', (e) => { results.sandboxed = e.data; done(results); }, { once: true });
        document.body.appendChild(sandboxed);
      };
      document.body.appendChild(sameOrigin);`);
    assert.equal(report.sameOriginBridge, 'undefined');
    assert.deepEqual(report.sameOriginFrameReport, { hasBridge: false });
    assert.deepEqual(report.sameOriginRaw, { ok: false, error: 'IPC call refused' });
    assert.equal(report.sandboxed.bridge, 'undefined');
    assert.equal(report.sandboxed.parentBridge, 'blocked');
    assert.deepEqual(report.sandboxed.raw, { ok: false, error: 'IPC call refused' });
    assert.equal(await count(), before);
  });

  test('events from native code reach listeners until they unlisten', async () => {
    const got = await app.run(`
      const seen = [];
      const still = [];
      const until = async (ok) => { while (!ok()) await new Promise((r) => setTimeout(r, 10)); };
      __VUR_ROVU__.event.listen('update-available', (e) => seen.push(e.payload)).then(async (unlisten) => {
        await __VUR_ROVU__.event.listen('update-available', (e) => still.push(e.payload));
        await __VUR_ROVU__.core.invoke('emit', { event: 'update-available', payload: '0.2.0' });
        await until(() => seen.length > 0);
        await unlisten();
        // The listener that stays hears the next event: the one that left would have by then.
        await __VUR_ROVU__.core.invoke('emit', { event: 'update-available', payload: '0.3.0' });
        await until(() => still.length > 1);
        done({ seen, still });
      });`);
    assert.deepEqual(got, { seen: ['0.2.0'], still: ['0.2.0', '0.3.0'] });
    // A page script cannot fake a native event: delivery needs the key.
    const faked = await app.run(`
      const seen = [];
      __VUR_ROVU__.event.listen('x', (e) => { seen.push(e.payload); if (e.payload === 2) done(seen); }).then(() => {
        __VUR_ROVU__.event.__deliver('wrong', 'x', 1);
        // A native event after it arrives; the faked one would have been first.
        __VUR_ROVU__.core.invoke('emit', { event: 'x', payload: 2 });
      });`);
    assert.deepEqual(faked, [2]);
  });

  test('window "main" does not navigate to another origin', async () => {
    // The navigation is decided before a round trip through the native side asked after it ends.
    const go = (target) => app.run(`window.sameDocument = true;
      setTimeout(() => { location.href = ${JSON.stringify(target)};
        __VUR_ROVU__.core.invoke('count', {}).then(() => done(true)); }, 0);`);
    const where = () => app.run('done({ href: location.href, same: window.sameDocument === true, ' +
      'bridge: typeof window.__VUR_ROVU__ })');
    // Loads from elsewhere never start: the same document stays.
    for (const target of ['https://example.invalid/', 'http://localhost:1420/', 'vurrovu://elsewhere/index.html',
                          'data:text/html,<p>x</p>', 'javascript:void(0)']) {
      await go(target);
      assert.deepEqual(await where(), { href: `${APP_ORIGIN}/index.html`, same: true, bridge: 'object' },
        `after trying ${target}`);
    }
    // Documents WebKit makes without a load are replaced by the start page at once.
    for (const target of ['about:blank', 'about:srcdoc']) {
      await app.run(`window.sameDocument = true;
        setTimeout(() => { location.href = ${JSON.stringify(target)}; }, 0); done(true);`);
      const replaced = () => where().then((at) => at.href === `${APP_ORIGIN}/index.html` && !at.same &&
        at.bridge === 'object', () => false); // an error: between the two documents
      while (!(await replaced())) await sleep(50);
    }
    assert.equal(await app.run('done(window.open("https://example.invalid/") === null)'), true);
  });
});

// Without a WebDriver session (whose own grant would answer first), so the window's permission
// handler decides; the automation switch gives WebKit's stand-in devices on a machine without any.
describe('the microphone of window "main"', { skip: !binary && 'VUR_ROVU_SHELL_TESTAPP not set' }, () => {
  async function probe(args) {
    const own = privateFolders();
    const env = { ...process.env, ...own.env };
    let xvfb;
    let bus;
    if (!env.DISPLAY) {
      xvfb = await startXvfb();
      env.DISPLAY = xvfb.display;
    }
    try {
      bus = await startSessionBus(env);
      env.DBUS_SESSION_BUS_ADDRESS = bus.address;
      const child = spawn(binary, [...args, '--microphone-probe'], { env, stdio: ['ignore', 'pipe', 'ignore'] });
      let out = '';
      child.stdout.on('data', (c) => { out += c.toString(); });
      const [code] = await once(child, 'exit');
      assert.equal(code, 0, out);
      return JSON.parse(out.trim().split('\n').filter((l) => l.startsWith('{')).at(-1));
    } finally {
      await bus?.stop();
      xvfb?.stop();
      await own.remove();
    }
  }

  test('its own page gets the microphone, never the camera', async () => {
    assert.deepEqual(await probe(['--automation']), {
      microphone: 'granted audio',
      camera: 'NotAllowedError',
      both: 'NotAllowedError',
    });
  });

  test('the stand-in devices exist only under the automation switch', async () => {
    const outcome = await probe([]);
    for (const [what, result] of Object.entries(outcome)) {
      assert.doesNotMatch(result, /^granted/, `${what}: ${result}`);
    }
  });
});
