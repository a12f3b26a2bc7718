// The plug-ins of the desktop application in the real WebKitGTK shell: the permission set,
// the fs scope, the shell's open pattern with the desktop's default handler, and links that
// open a new browsing context. The default handler for web, mail and phone addresses is a
// recording script, installed through a private XDG configuration.
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { link, mkdir, mkdtemp, rename, rm, stat, symlink, truncate, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { execFileSync, spawn } from 'node:child_process';
import { createInterface } from 'node:readline';
import { after, before, describe, test } from 'node:test';

import { recordingHandler } from './handler.mjs';
import { launchApp, startSessionBus, startXvfb } from './webdriver.mjs';

const binary = process.env.VUR_ROVU_DESKTOP_APP || process.env.VUR_ROVU_DESKTOP_BINARY;
// Answers the native open dialog at the keyboard (XTEST), so that a pick is a real user's pick.
const picker = process.env.VUR_ROVU_TEST_PICK;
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

  // Once every expected target was handed over, however long that takes.
  async function launchedSoon(expected) {
    for (;;) {
      const seen = await handler.launched();
      if (expected.every((uri) => seen.includes(uri))) return seen;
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

  test('shell open refuses control characters, so the handler gets exactly what was checked',
    async () => {
      const cases = [['https://ab\u0000file:///etc', 10], ['https://example.com/x\nfile:///etc', 21],
        ['https://example.com/y\r\nX: z', 21]];
      for (const [path, at] of cases) {
        assert.deepEqual(await invoke('plugin:shell|open', { path }),
          { ok: false, error: `open target not allowed: control character at byte ${at}` }, path);
      }
      assert.deepEqual(await invoke('plugin:shell|open', { path: 'https://example.com/after' }),
        { ok: true, value: null });
      const seen = await launchedSoon(['https://example.com/after']);
      assert.ok(!seen.some((uri) => uri === 'https://ab' || uri.includes('file:') ||
        uri.startsWith('X:')), JSON.stringify(seen));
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
        const log = console.error;
        console.error = (...parts) => { console.error = log; a.remove(); done([parts.join(' ')]); };
        a.click();`);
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
      make('https://example.org/after').click();
      done(location.href);`);
    assert.equal(clicked, before);
    // The link clicked last is handed over after anything the two before it brought about.
    const seen = await launchedSoon(['https://example.org/blank', 'https://example.org/after']);
    assert.ok(seen.includes('https://example.org/blank'), JSON.stringify(seen));
    assert.ok(!seen.some((uri) => uri.startsWith('javascript:')), JSON.stringify(seen));
    assert.equal(await app.url(), before);
  });

  test('the page\'s notification permission is answered as granted', async () => {
    assert.deepEqual(await app.settle('Notification.requestPermission()'),
      { ok: true, value: 'granted' });
    assert.equal(await app.run('done(Notification.permission)'), 'granted');
  });

  // The user picks `file` in the native open dialog (started in its folder), as at the keyboard.
  async function pick(file) {
    const title = 'Pick a file for the page';
    const typist = spawn(picker, [title, file], {
      env: { ...process.env, DISPLAY: xvfb.display }, stdio: ['ignore', 'ignore', 'inherit'],
    });
    const ended = new Promise((resolve) => typist.on('exit', resolve));
    const answer = await app.settle(`__VUR_ROVU__.dialog.open(${JSON.stringify(
      { title, defaultPath: path.dirname(file) })})`);
    assert.equal(await ended, 0, 'the dialog was answered at the keyboard');
    assert.deepEqual(answer, { ok: true, value: file });
  }
  // The bytes read_file answers for `file`, or its refusal.
  async function readBack(file) {
    const read = await invoke('plugin:fs|read_file', { path: file });
    return read.ok ? { ok: true, bytes: Buffer.from(read.value, 'base64') } : read;
  }
  const forbidden = (file) => ({ ok: false, error: `forbidden path: ${file}` });
  const peakKiB = (pid) => Number(/^VmHWM:\s+(\d+)/m.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]);

  describe('a picked file', { skip: !picker && 'VUR_ROVU_TEST_PICK not set' }, () => {
    let root;
    before(async () => {
      root = await mkdtemp(path.join(tmpdir(), 'vur-rovu-picks-'));
    });
    after(async () => {
      if (root) await rm(root, { recursive: true, force: true });
    });
    // A folder holding only the file to pick (the dialog shows it), and one for everything else.
    async function pickable(name, bytes) {
      const folder = path.join(root, name);
      await mkdir(folder);
      await mkdir(path.join(folder, 'beside'));
      const file = path.join(folder, 'picked', `${name}.bin`);
      await mkdir(path.dirname(file));
      await writeFile(file, bytes);
      return { file, beside: (entry) => path.join(folder, 'beside', entry) };
    }

    test('reads byte for byte, and only by the path that was picked', async () => {
      const bytes = randomBytes(100 * 1024);
      const { file, beside } = await pickable('exact', bytes);
      const other = beside('other.bin');
      await writeFile(other, 'not picked');
      await link(file, beside('hard-link.bin'));
      await symlink(file, beside('symlink.bin'));
      assert.deepEqual(await readBack(file), forbidden(file), 'nothing is readable before the pick');
      await pick(file);
      const read = await readBack(file);
      assert.ok(read.ok && read.bytes.equals(bytes), JSON.stringify(read).slice(0, 200));
      // The same file by another name, or another file beside it, is not what was picked.
      const dir = path.dirname(file);
      for (const another of [other, beside('hard-link.bin'), beside('symlink.bin'),
        `${dir}/./exact.bin`, `${dir}/../picked/exact.bin`, `${dir}//exact.bin`]) {
        assert.deepEqual(await readBack(another), forbidden(another), another);
      }
      assert.deepEqual(await readBack(file), read, 'the pick still holds');
    });

    // The grant ends once the path names no file or another one. A new file written where the
    // picked one was removed cannot get its inode (the shell holds it); and once the grant has
    // ended, even the picked file put back at the path (its inode, through a link kept aside)
    // must be picked again.
    const endings = [
      { how: 'removed', keep: true, change: (file) => rm(file) },
      { how: 'removed, and a new file written at its path', keep: false, change: async (file) => {
        await rm(file);
        await writeFile(file, 'SECRET of another program');
      } },
      { how: 'replaced by another file renamed over it', keep: true, change: async (file, beside) => {
        await writeFile(beside('new.bin'), 'SECRET of another program');
        await rename(beside('new.bin'), file);
      } },
    ];
    for (const [index, { how, keep, change }] of endings.entries()) {
      test(`is no longer readable once ${how}`, async () => {
        const bytes = randomBytes(4096);
        const { file, beside } = await pickable(`ending${index}`, bytes);
        const kept = beside('kept.bin');
        if (keep) await link(file, kept);
        await pick(file);
        assert.ok((await readBack(file)).bytes?.equals(bytes));
        const picked = await stat(file);
        await change(file, beside);
        const now = await stat(file).catch(() => null);
        assert.ok(!now || now.ino !== picked.ino, 'the path names another file');
        assert.deepEqual(await readBack(file), forbidden(file));
        if (!keep) return;
        await rename(kept, file);
        assert.equal((await stat(file)).ino, picked.ino);
        assert.deepEqual(await readBack(file), forbidden(file), 'the grant has ended');
      });
    }

    test('grown past 8 MiB, is refused with its size at once and never held in memory', async (t) => {
      const limit = 8 * 1024 * 1024;
      const { file } = await pickable('grown', Buffer.alloc(16, 1));
      await pick(file);
      const full = randomBytes(limit);
      await writeFile(file, full);  // the same file, grown to the limit
      assert.ok((await readBack(file)).bytes?.equals(full), 'a file of 8 MiB is read whole');
      await writeFile(file, 'x', { flag: 'a' });
      assert.deepEqual(await readBack(file),
        { ok: false, error: `file too large to read: ${limit + 1} bytes (at most ${limit})` });
      // 1 GiB without taking the disk: a sparse file.
      await truncate(file, 1024 * 1024 * 1024);
      const pid = app.pid();
      const peakBefore = peakKiB(pid);
      const started = Date.now();
      assert.deepEqual(await readBack(file),
        { ok: false, error: `file too large to read: 1073741824 bytes (at most ${limit})` });
      const took = Date.now() - started;
      const grewKiB = peakKiB(pid) - peakBefore;
      t.diagnostic(`1 GiB file refused in ${took} ms; the shell's peak resident size grew by ${grewKiB} KiB`);
      assert.ok(grewKiB < 256 * 1024, `the shell's peak resident size grew by ${grewKiB} KiB`);
      // Shrunk back under the limit, it is the picked file still.
      await truncate(file, 10);
      assert.equal((await readBack(file)).bytes?.length, 10);
    });
  });

  test('the call plug-in refuses a description webrtc cannot take, and the call goes on as it was',
    async (t) => {
      const call = (command, args) => invoke(`plugin:call|${command}`, args);
      const made = await call('create', { id: 'offering' });
      if (!made.ok && made.error === 'calls are not available in this window') {
        t.skip('the shell was built without its call engine');
        return;
      }
      assert.deepEqual(made, { ok: true, value: null });
      assert.deepEqual(await call('create', { id: 'answering' }), { ok: true, value: null });
      try {
        const offer = await call('create_offer', { id: 'offering' });
        assert.ok(offer.ok && offer.value.includes('\r\nm=audio '), JSON.stringify(offer));
        assert.deepEqual(await call('set_local_description',
          { id: 'offering', type: 'offer', sdp: offer.value }), { ok: true, value: null });
        // What a hostile page hands over instead of the other side's description, each made from
        // the real offer with what webrtc needs taken out.
        const without = (sdp, prefix) => sdp.split('\r\n').filter((line) => !line.startsWith(prefix))
          .join('\r\n');
        const garbage = [
          ['v=0\r\ngarbage\r\n', 'a line is not of the form <letter>=<value>'],
          [offer.value.replace(/\r\nm=audio /g, '\r\nm=video '), 'has no audio section (m=audio)'],
          [without(offer.value, 'o='), 'has no origin line (o=)'],
          [without(offer.value, 'a=ice-ufrag:'),
            'its audio section has no ICE credentials (a=ice-ufrag, a=ice-pwd)'],
          [without(offer.value, 'a=fingerprint:'),
            'its audio section has no DTLS fingerprint (a=fingerprint)'],
        ];
        for (const [id, type] of [['answering', 'offer'], ['offering', 'answer']]) {
          for (const [sdp, reason] of garbage) {
            assert.deepEqual(await call('set_remote_description', { id, type, sdp }), { ok: false,
              error: `invalid args \`sdp\` for command \`set_remote_description\`: ${reason}` },
            `${id}: ${reason}`);
          }
        }
        // Each call is where it was: the answering one has no offer to answer yet.
        assert.deepEqual(await call('create_answer', { id: 'answering' }),
          { ok: false, error: 'call `answering` cannot take an answer in this state' });
        assert.deepEqual(await call('set_remote_description',
          { id: 'answering', type: 'offer', sdp: offer.value }), { ok: true, value: null });
        const answer = await call('create_answer', { id: 'answering' });
        assert.ok(answer.ok, JSON.stringify(answer));
        for (const line of ['\r\no=', '\r\nm=audio ', '\r\na=fingerprint:', '\r\na=ice-ufrag:']) {
          assert.ok(answer.value.includes(line), `the answer has ${line.trim()}`);
        }
        assert.deepEqual(await call('set_local_description',
          { id: 'answering', type: 'answer', sdp: answer.value }), { ok: true, value: null });
        assert.deepEqual(await call('set_remote_description',
          { id: 'offering', type: 'answer', sdp: answer.value }), { ok: true, value: null });
        assert.ok((await call('stats', { id: 'offering' })).ok);
      } finally {
        for (const id of ['offering', 'answering']) await call('close', { id });
      }
    });

  // Last: the page waits on the dialog, which nobody answers here.
  test('confirm() opens a native dialog over window main',
    { skip: !hasXwininfo && 'xwininfo (x11-utils) is not installed' }, async () => {
    const before = toplevels(xvfb.display);
    const main = before.find((w) => w.width === 1200 && w.height === 800);
    assert.ok(main, JSON.stringify(before));
    await app.run(`setTimeout(() => { window.__answer = confirm('Delete everything?'); }, 0); done(1);`);
    let dialog;
    while (!dialog) {
      await sleep(100);
      dialog = toplevels(xvfb.display).find((w) => !before.some((b) => b.id === w.id) &&
        w.name === main.name);
    }
    assert.ok(dialog, JSON.stringify(toplevels(xvfb.display)));
    assert.ok(dialog.width < main.width && dialog.height < main.height, JSON.stringify(dialog));
  });
});

// A page that stacks dialogs or floods the desktop with notifications: a notification server of
// the test's own on the application's private session bus sees what reaches the desktop.
const notificationServer = process.env.VUR_ROVU_TEST_NOTIFICATIONS;
describe('dialogs and notifications a page cannot abuse', {
  skip: (!binary && 'VUR_ROVU_DESKTOP_APP not set') ||
    (!notificationServer && 'VUR_ROVU_TEST_NOTIFICATIONS not set'),
}, () => {
  let app;
  let bus;
  let server;
  let xvfb;
  const received = [];
  before(async () => {
    xvfb = await startXvfb();
    bus = await startSessionBus();
    server = spawn(notificationServer, [], {
      env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: bus.address },
      stdio: ['ignore', 'pipe', 'inherit'],
    });
    let ready;
    const isReady = new Promise((resolve) => { ready = resolve; });
    createInterface({ input: server.stdout }).on('line', (line) => {
      if (line === 'ready') ready();
      else received.push(JSON.parse(line));
    });
    await isReady;
    app = await launchApp({ binary,
      env: { DISPLAY: xvfb.display, DBUS_SESSION_BUS_ADDRESS: bus.address } });
  });
  after(async () => {
    if (app) await app.close();
    if (server) server.kill('SIGTERM');
    if (bus) bus.stop();
    if (xvfb) await xvfb.stop();
  });

  const invoke = (cmd, args) =>
    app.settle(`__VUR_ROVU__.core.invoke(${JSON.stringify(cmd)}, ${JSON.stringify(args)})`);
  async function receivedAtLeast(count) {
    while (received.length < count) await sleep(50);
    return received;
  }

  test('a notification body reaches the desktop as text, and sizes and rate are bounded',
    async () => {
      const body = '<a href="file:///etc/passwd">x</a> <img src="file:///etc/shadow"/> & more';
      assert.deepEqual(await app.settle(
        `__VUR_ROVU__.notification.sendNotification({ title: 'Bilal', body: ${JSON.stringify(body)} })`),
      { ok: true, value: null });
      assert.deepEqual((await receivedAtLeast(1))[0], { summary: 'Bilal',
        body: '&lt;a href="file:///etc/passwd"&gt;x&lt;/a&gt; &lt;img src="file:///etc/shadow"/&gt; &amp; more' });
      assert.deepEqual(await invoke('plugin:notification|notify',
        { options: { title: 't'.repeat(1 << 20) } }),
      { ok: false, error: `notification title too long: ${1 << 20} bytes (at most 256)` });
      // The page's own Notification interface goes the same way: 200 in a loop.
      const outcome = await app.run(`
        let shown = 0, refused = 0;
        const all = [];
        for (let i = 0; i < 200; i++) {
          all.push(new Promise((resolve) => {
            const n = new Notification('flood ' + i);
            n.onshow = () => { shown++; resolve(); };
            n.onerror = () => { refused++; resolve(); };
          }));
        }
        Promise.all(all).then(() => done({ shown, refused }));`);
      assert.deepEqual(outcome, { shown: 9, refused: 191 });
      // The server writes each line before it answers, and every call has been answered.
      await receivedAtLeast(10);
      assert.equal(received.length, 10, JSON.stringify(received.map((r) => r.summary)));
    });

  test('thirty message dialogs open one native window; the rest are refused',
    { skip: !hasXwininfo && 'xwininfo (x11-utils) is not installed' }, async () => {
      const before = toplevels(xvfb.display);
      const main = before.find((w) => w.width === 1200 && w.height === 800);
      assert.ok(main, JSON.stringify(before));
      const answers = await app.run(`
        const calls = [];
        for (let i = 0; i < 30; i++) {
          calls.push(__VUR_ROVU__.dialog.message('Dialog ' + i, 'Stacked').then(
            (v) => ({ ok: true, v }), (e) => ({ ok: false, e: String(e) })));
        }
        // The first stays open (nobody answers it); the others answer at once.
        Promise.all(calls.slice(1)).then(done);`);
      assert.equal(answers.length, 29);
      for (const answer of answers) {
        assert.deepEqual(answer, { ok: false, e: 'a dialog is already open in this window' });
      }
      // Every other call is answered already: no window comes after the first.
      let dialogs = [];
      while (dialogs.length === 0) {
        await sleep(100);
        dialogs = toplevels(xvfb.display).filter((w) => w.name === 'Stacked');
      }
      assert.equal(dialogs.length, 1, JSON.stringify(toplevels(xvfb.display)));
    });
});
