// Voice calls between a user in the real shell and a user in headless Chromium, through the
// stand-in on a free port. The shell's web view has no peer connections of its own: its calls
// go through the shell's native ones (a test tone for a microphone and a silent sink for the
// speaker, under the automation switch only); Chromium uses its synthetic microphone. Both
// directions: each side reaches "active", audio flows both ways, mute in the shell stops what it
// sends, either side's hang-up ends both, and nothing of the call is left running in the shell;
// a crash of the shell's web process ends the native call at once, and quitting during a call
// ends the application. Without a capture source a call ends with the microphone's text, as in a
// browser.
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, symlinkSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { childProcesses } from './webdriver.mjs';
import { browserStats, callScreen, callThreads, startCallPair, threads, until } from './callPair.mjs';

const binary = process.env.VUR_ROVU_DESKTOP_APP || process.env.VUR_ROVU_DESKTOP_BINARY;

describe('voice calls between the real shell and a browser', { skip: !binary && 'VUR_ROVU_DESKTOP_APP not set' }, () => {
  let pair;
  before(async () => {
    pair = await startCallPair(binary);
  });
  after(async () => {
    await pair?.stop();
  });

  // Audio both ways, mute in the shell, and the figures of a connected call.
  async function connectedCall(t, id) {
    const { bilal } = pair;
    await until(async () => (await browserStats(bilal)).connection === 'connected', 'Chromium connected');
    const heard = await pair.browserReceives(100);
    assert.ok(heard.end.inBytes > heard.start.inBytes, 'Chromium receives the shell\'s audio');
    const got = await pair.shellReceives(id, 100);
    assert.ok(got.end.bytesReceived > got.start.bytesReceived, 'the shell receives Chromium\'s audio');
    assert.ok(got.end.packetsSent > got.start.packetsSent, 'the shell sends');

    // Mute: the shell sends nothing, while it still receives; unmute: it sends again.
    await pair.shellClick('button[aria-label="Mute"]');
    await pair.shellHas('the unmute button', `document.querySelector('button[aria-label="Unmute"]')`);
    await pair.shellReceives(id, 25); // what was on the way when the button went down
    const muted = await pair.shellReceives(id, 100);
    assert.equal(muted.end.packetsSent, muted.start.packetsSent, 'no packet leaves the shell while muted');
    const silent = await browserStats(bilal);
    await pair.shellReceives(id, 50);
    assert.equal((await browserStats(bilal)).inPackets, silent.inPackets, 'none reaches Chromium');
    await pair.shellClick('button[aria-label="Unmute"]');
    await pair.browserReceives(50);
    t.diagnostic(`shell statistics at unmute: ${JSON.stringify(await pair.nativeStats(id))}`);
  }

  async function nativeCall() {
    const [id] = await pair.nativeIds();
    assert.ok(id, 'the shell made a native call');
    return id;
  }

  // After the call: the shell's call is gone natively and its threads with it.
  async function nothingLeft(id, before) {
    const pid = pair.app.pid();
    await until(async () => (await pair.nativeStats(id)).error !== undefined, 'the native call closed');
    assert.match(String((await pair.nativeStats(id)).error), /no call/);
    const left = await until(() => {
      const now = threads(pid);
      return callThreads(now, before).length === 0 ? now : null;
    }, 'the call\'s threads gone', 30000).catch(() => threads(pid));
    assert.deepEqual(callThreads(left, before), [], 'no thread of the call remains');
  }

  test('the web view has no peer connections of its own, and the shell offers native ones', async () => {
    assert.equal(await pair.inShell('done(typeof RTCPeerConnection)'), 'undefined');
    assert.equal(await pair.inShell('done(typeof window.__VUR_ROVU__.call.create)'), 'function');
  });

  test('Alice in the shell calls Bilal in Chromium; he accepts; audio both ways; mute; she hangs up', async (t) => {
    await pair.openInShell('/people/');
    const pid = pair.app.pid();
    assert.ok(pid, 'the application runs');
    const before = threads(pid);
    const accepted = await pair.shellCalls();
    await pair.bothActive();
    t.diagnostic(`accept to "active" on both screens: ${Math.round(performance.now() - accepted)} ms`);
    const id = await nativeCall();
    await connectedCall(t, id);
    t.diagnostic(`threads: ${before.size} before, ${threads(pid).size} during the call`);

    await pair.shellHangsUp();
    await until(async () => (await browserStats(pair.bilal)).connection === 'closed', 'Chromium closed its connection');
    await nothingLeft(id, before);
    assert.deepEqual(pair.errors, []);
  });

  test('Bilal in Chromium calls Alice in the shell; she accepts; audio both ways; he hangs up', async (t) => {
    await pair.openInShell('/chat/');
    const before = threads(pair.app.pid());
    const accepted = await pair.browserCalls();
    await pair.bothActive();
    t.diagnostic(`accept to "active" on both screens: ${Math.round(performance.now() - accepted)} ms`);
    const id = await nativeCall();
    await connectedCall(t, id);

    await pair.bilal.getByRole('button', { name: 'End Call' }).click();
    await callScreen(pair.bilal).waitFor({ state: 'detached' });
    await pair.shellHas('the shell\'s call screen gone', `!document.querySelector('[data-call-status]')`);
    await nothingLeft(id, before);
    assert.deepEqual(pair.errors, []);
  });

  test('a crash of the shell\'s web process ends its native call at once', async () => {
    await pair.openInShell('/people/');
    const pid = pair.app.pid();
    const before = threads(pid);
    await pair.shellCalls();
    await pair.bothActive();
    await pair.shellReceives(await nativeCall(), 50);
    // The call's threads: those that came with it (the web view may start threads of its own
    // once its page is gone; they are not the call's).
    const mine = new Set(callThreads(threads(pid), before, true));
    assert.ok(mine.size > 0, 'the call runs threads of its own');
    const pages = childProcesses(pid).filter((child) => child.name.startsWith('WebKitWebProces'));
    assert.ok(pages.length > 0, 'the page runs in a web process of its own');
    for (const page of pages) process.kill(page.pid, 'SIGKILL');
    // No new page has loaded (that would end the calls an earlier page left as well).
    const remaining = () => [...threads(pid)].filter(([tid]) => mine.has(tid)).map(([, name]) => name);
    await until(() => remaining().length === 0, 'the call\'s threads gone', 30000).catch(() => {});
    assert.deepEqual(remaining(), [], 'no thread of the call remains');
    await pair.bilal.getByRole('button', { name: 'End Call' }).click();
    await callScreen(pair.bilal).waitFor({ state: 'detached' });
    // The driver gives up a session whose page crashed: the next test starts the shell anew.
    await pair.relaunch();
  });

  test('quitting the shell during a call (SIGTERM ends the loop as the tray\'s Quit does) ends it promptly', async () => {
    await pair.openInShell('/people/');
    await pair.shellCalls();
    await pair.bothActive();
    await pair.shellReceives(await nativeCall(), 50);
    const pid = pair.app.pid();
    const helpers = childProcesses(pid).map((child) => child.pid);
    process.kill(pid, 'SIGTERM');
    const ended = (id) => {
      try {
        return /^\d+ \(.*\) Z/.test(readFileSync(`/proc/${id}/stat`, 'utf8'));
      } catch {
        return true;
      }
    };
    await until(() => ended(pid), 'the application ended', 30000);
    await until(() => helpers.every(ended), 'its web and network processes ended', 30000);
    await pair.bilal.getByRole('button', { name: 'End Call' }).click();
    await callScreen(pair.bilal).waitFor({ state: 'detached' });
    assert.deepEqual(pair.errors, []);
  });

  test('without a capture source, placing and answering end the call with the microphone\'s texts', async () => {
    // The shell's media framework without its test-tone source (the automation switch's
    // microphone): a private plug-in folder holding every other plug-in, and a registry of its own.
    const system = '/usr/lib/x86_64-linux-gnu/gstreamer-1.0';
    const folder = mkdtempSync(path.join(tmpdir(), 'vur-rovu-gst-'));
    const plugins = path.join(folder, 'plugins');
    mkdirSync(plugins);
    for (const name of readdirSync(system)) {
      if (name !== 'libgstaudiotestsrc.so') symlinkSync(path.join(system, name), path.join(plugins, name));
    }
    try {
      await pair.relaunch({ GST_PLUGIN_SYSTEM_PATH_1_0: plugins, GST_PLUGIN_PATH_1_0: '', GST_REGISTRY_1_0: path.join(folder, 'registry.bin') });
      const texts = {
        place: 'Microphone access is required to place a call. Please allow microphone access and try again.',
        answer: 'Microphone access is required to answer a call. Please allow microphone access and try again.',
      };
      const notice = (text) => pair.shellHas(`the notice "${text}"`,
        `(document.querySelector('[aria-label="Notifications"]')?.innerText ?? '').includes(${JSON.stringify(text)})`);
      const idle = async () => {
        await pair.shellHas('the shell\'s call screen gone', `!document.querySelector('[data-call-status]')`);
        await callScreen(pair.bilal).waitFor({ state: 'detached' });
      };
      await pair.openInShell('/people/');
      await pair.shellClick('li[data-contact-id="u-bilal"] button[aria-label="Call Bilal Haddad"]:not([disabled])');
      await notice(texts.place);
      await idle();

      await pair.openInShell('/people/');
      await pair.browserCalls();
      await notice(texts.answer);
      await idle();
      assert.deepEqual(await pair.nativeIds(), [], 'no native call was left');
    } finally {
      rmSync(folder, { recursive: true, force: true });
    }
  });
});
