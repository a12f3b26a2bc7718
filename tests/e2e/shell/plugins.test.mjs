// The plug-ins of the desktop application in the real WebKitGTK shell: the permission set,
// the fs scope, the shell's open pattern with the desktop's default handler, and links that
// open a new browsing context. The default handler for web, mail and phone addresses is a
// recording script, installed through a private XDG configuration.
import assert from 'node:assert/strict';
import { chmod, mkdtemp, mkdir, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { execFileSync } from 'node:child_process';
import { after, before, describe, test } from 'node:test';

import { launchApp, startXvfb } from './webdriver.mjs';

const binary = process.env.VUR_ROVU_DESKTOP_APP || process.env.VUR_ROVU_DESKTOP_BINARY;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

const hasXwininfo = (() => {
  try {
    execFileSync('xwininfo', ['-version'], { stdio: 'ignore' });
    return true;
  } catch {
    return false;
  }
})();

// The top-level windows of a display, as xwininfo lists them (nothing without xwininfo).
function toplevels(display) {
  try {
    const tree = execFileSync('xwininfo', ['-display', display, '-root', '-children']).toString();
    return [...tree.matchAll(/^\s+(0x[0-9a-f]+) "([^"]*)".*?(\d+)x(\d+)[+-]/gm)]
      .map(([, id, name, width, height]) => ({ id, name, width: +width, height: +height }));
  } catch {
    return null;
  }
}

// XDG folders whose only handler for http, https, mailto and tel appends its argument to a file.
async function recordingHandler() {
  const root = await mkdtemp(join(tmpdir(), 'vur-rovu-plugins-'));
  const config = join(root, 'config');
  const apps = join(root, 'data', 'applications');
  await mkdir(config, { recursive: true });
  await mkdir(apps, { recursive: true });
  const log = join(root, 'launched.txt');
  const script = join(root, 'record.sh');
  await writeFile(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${log}'\n`);
  await chmod(script, 0o755);
  const schemes = ['http', 'https', 'mailto', 'tel'].map((s) => `x-scheme-handler/${s}`);
  await writeFile(join(apps, 'vur-rovu-recorder.desktop'), [
    '[Desktop Entry]', 'Type=Application', 'Name=Recorder', 'NoDisplay=true',
    `Exec=${script} %u`, `MimeType=${schemes.join(';')};`, '',
  ].join('\n'));
  await writeFile(join(config, 'mimeapps.list'), ['[Default Applications]',
    ...schemes.map((s) => `${s}=vur-rovu-recorder.desktop`), ''].join('\n'));
  return {
    root,
    env: { XDG_CONFIG_HOME: config, XDG_DATA_HOME: join(root, 'data') },
    launched: async () => (await readFile(log, 'utf8').catch(() => '')).split('\n').filter(Boolean),
  };
}

describe('plug-ins under WebKitWebDriver', { skip: !binary && 'VUR_ROVU_DESKTOP_APP not set' }, () => {
  let app;
  let handler;
  let xvfb;
  before(async () => {
    handler = await recordingHandler();
    // A display of our own, so that the native dialogs can be seen on it.
    xvfb = await startXvfb();
    app = await launchApp({ binary, env: { ...handler.env, DISPLAY: xvfb.display } });
  });
  after(async () => {
    if (app) await app.close();
    if (xvfb) await xvfb.stop();
    if (handler) await rm(handler.root, { recursive: true, force: true });
  });

  const invoke = (cmd, args) =>
    app.settle(`__VUR_ROVU__.core.invoke(${JSON.stringify(cmd)}, ${JSON.stringify(args)})`);

  async function launchedSoon(expected) {
    const deadline = Date.now() + 10000;
    for (;;) {
      const seen = await handler.launched();
      if (expected.every((uri) => seen.includes(uri)) || Date.now() > deadline) return seen;
      await sleep(100);
    }
  }

  test('the global object carries every plug-in namespace', async () => {
    const kinds = await app.run(`const r = __VUR_ROVU__; done({
      dialog: typeof r.dialog.open, fs: typeof r.fs.readFile, shell: typeof r.shell.open,
      notification: typeof r.notification.sendNotification, updater: typeof r.updater.check,
      call: typeof r.call.createOffer })`);
    assert.deepEqual(kinds, { dialog: 'function', fs: 'function', shell: 'function',
      notification: 'function', updater: 'function', call: 'function' });
  });

  test('plug-in commands outside the permission set are refused with the ACL text', async () => {
    for (const key of ['plugin:fs|write_file', 'plugin:shell|execute', 'plugin:shell|spawn',
      'plugin:window|close']) {
      assert.deepEqual(await invoke(key, { path: '/tmp/x' }),
        { ok: false, error: `Command ${key} not allowed by ACL` }, key);
    }
    assert.deepEqual(await invoke('plugin:fs|scope-app-index', {}),
      { ok: false, error: 'Command plugin:fs|scope-app-index not found' });
  });

  test('a file the user did not pick cannot be read', async () => {
    for (const path of ['/etc/hostname', '/tmp/../etc/passwd']) {
      assert.deepEqual(await invoke('plugin:fs|read_file', { path }),
        { ok: false, error: `forbidden path: ${path}` }, path);
    }
    assert.deepEqual(await app.settle(`__VUR_ROVU__.fs.readFile('/etc/passwd')`),
      { ok: false, error: 'forbidden path: /etc/passwd' });
  });

  test('shell open hands only matching targets to the default handler', async () => {
    for (const path of ['javascript:alert(1)', 'file:///etc/passwd', 'example']) {
      assert.deepEqual(await invoke('plugin:shell|open', { path }),
        { ok: false, error: `open target not allowed: ${path}` }, path);
    }
    assert.deepEqual(await app.settle(`__VUR_ROVU__.shell.open('https://example.com/opened')`),
      { ok: true, value: null });
    const seen = await launchedSoon(['https://example.com/opened']);
    assert.ok(seen.includes('https://example.com/opened'), JSON.stringify(seen));
    assert.ok(!seen.some((uri) => uri.startsWith('javascript:') || uri.startsWith('file:')),
      JSON.stringify(seen));
  });

  test('a link far over the length limit is refused with its length and nothing goes down',
    async () => {
      const prefix = 'https://example.com/long/';
      const huge = prefix + 'a'.repeat(40 * 1024 - prefix.length);
      assert.deepEqual(await invoke('plugin:shell|open', { path: huge }),
        { ok: false, error: 'open target too long: 40960 bytes (at most 16384)' });
      // The same link in a message, clicked: refused the same way, and the page goes on.
      const clicked = await app.run(`
        const a = document.createElement('a');
        a.href = ${JSON.stringify(huge)}; a.target = '_blank';
        document.body.appendChild(a);
        const errors = [];
        const log = console.error;
        console.error = (...parts) => errors.push(parts.join(' '));
        a.click();
        setTimeout(() => { console.error = log; a.remove(); done(errors); }, 500);`);
      assert.deepEqual(clicked, ['[shell] open target too long: 40960 bytes (at most 16384)']);
      const atLimit = prefix + 'b'.repeat(16384 - prefix.length);
      assert.deepEqual(await invoke('plugin:shell|open', { path: atLimit }), { ok: true, value: null });
      const seen = await launchedSoon([atLimit]);
      assert.ok(seen.includes(atLimit), `${seen.length} launched`);
      assert.ok(!seen.some((uri) => uri.includes('/long/a')), 'the long link was not handed over');
      assert.deepEqual(await invoke('is_post_quantum', {}), { ok: true, value: true });
    });

  test('a target "_blank" link opens in the default handler and window main stays', async () => {
    const before = await app.url();
    const clicked = await app.run(`
      const make = (href) => {
        const a = document.createElement('a');
        a.href = href; a.target = '_blank';
        const inner = document.createElement('span');
        inner.textContent = href;
        a.appendChild(inner);
        document.body.appendChild(a);
        return inner;
      };
      make('https://example.org/blank').click();
      make('javascript:void(1)').click();
      setTimeout(() => done(location.href), 500);`);
    assert.equal(clicked, before);
    const seen = await launchedSoon(['https://example.org/blank']);
    assert.ok(seen.includes('https://example.org/blank'), JSON.stringify(seen));
    assert.ok(!seen.some((uri) => uri.startsWith('javascript:')), JSON.stringify(seen));
    assert.equal(await app.url(), before);
  });

  test('the page\'s notification permission is answered as granted', async () => {
    assert.deepEqual(await app.settle('Notification.requestPermission()'),
      { ok: true, value: 'granted' });
    assert.equal(await app.run('done(Notification.permission)'), 'granted');
  });

  // Last: the page waits on the dialog, which nobody answers here.
  test('confirm() opens a native dialog over window main',
    { skip: !hasXwininfo && 'xwininfo (x11-utils) is not installed' }, async () => {
    const before = toplevels(xvfb.display);
    const main = before.find((w) => w.width === 1200 && w.height === 800);
    assert.ok(main, JSON.stringify(before));
    await app.run(`setTimeout(() => { window.__answer = confirm('Delete everything?'); }, 0); done(1);`);
    const deadline = Date.now() + 10000;
    let dialog;
    while (!dialog && Date.now() < deadline) {
      await sleep(100);
      dialog = toplevels(xvfb.display).find((w) => !before.some((b) => b.id === w.id) &&
        w.name === main.name);
    }
    assert.ok(dialog, JSON.stringify(toplevels(xvfb.display)));
    assert.ok(dialog.width < main.width && dialog.height < main.height, JSON.stringify(dialog));
  });
});
