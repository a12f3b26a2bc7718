// Voice calls between a user in the real shell and a user in headless Chromium, through the
// stand-in on a free port. The shell's web view has no peer connections of its own: its calls
// go through the shell's native ones (a test tone for a microphone and a silent sink for the
// speaker, under the automation switch only); Chromium uses its synthetic microphone. Both
// directions: each side reaches "active", audio flows both ways, mute in the shell stops what it
// sends, either side's hang-up ends both, and nothing of the call is left running in the shell;
// when Chromium dies the shell finds its peer silent and ends the call there and at the service,
// while a muted side (either) keeps the call for longer than that takes; a crash of the shell's
// web process ends the native call at once, and quitting or closing the window during a call
// lets the page end the call at the service before the application ends. The media framework
// is loaded at the first call, not at start. Without a capture source a call ends with the
// microphone's text, as in a browser.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, symlinkSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import { childProcesses } from './webdriver.mjs';
import { browserStats, callScreen, callThreads, startCallPair, threads, until } from './callPair.mjs';

const binary = process.env.VUR_ROVU_DESKTOP_APP || process.env.VUR_ROVU_DESKTOP_BINARY;
// Closes the application's window as a window manager does (shell/gtk/test/window_closer.c).
const closer = process.env.VUR_ROVU_TEST_CLOSE;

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

  // The service's id of the newest call the shell's page asked about.
  async function serviceCallId() {
    const asked = (await pair.standin.call('GET', '/__test/requests?path=/api/v1/calls/')).json.requests;
    return asked.map((r) => /\/calls\/(call-[^/]+)/.exec(r.path)?.[1]).filter(Boolean).at(-1);
  }

  const shellToken = () => pair.inShell("done(localStorage.getItem('vur-link-token'))");

  // Whether the shell's page shows a notice with `text`.
  const shellNotice = (text) =>
    pair.inShell(`done((document.querySelector('[aria-label="Notifications"]')?.innerText ?? '').includes(args[0]))`, [text]);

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
    }, 'the call\'s threads gone').catch(() => threads(pid));
    assert.deepEqual(callThreads(left, before), [], 'no thread of the call remains');
  }

  test('the web view has no peer connections of its own, and the shell offers native ones', async () => {
    assert.equal(await pair.inShell('done(typeof RTCPeerConnection)'), 'undefined');
    assert.equal(await pair.inShell('done(typeof window.__VUR_ROVU__.call.create)'), 'function');
  });

  test('the media framework is loaded at the first call, not at start', async () => {
    // Each start has a cache folder of its own, where the framework would keep its registry of
    // plug-ins after scanning them.
    const registry = path.join(pair.app.env.XDG_CACHE_HOME, 'gstreamer-1.0');
    await pair.openInShell('/people/');
    const pid = pair.app.pid();
    const loaded = () => ({
      registry: existsSync(registry),
      clock: [...threads(pid).values()].includes('GstSystemClock'),
      scanner: childProcesses(pid).some((child) => child.name.startsWith('gst-plugin-scan')),
    });
    assert.deepEqual(loaded(), { registry: false, clock: false, scanner: false }, 'nothing of it before a call');
    // The microphone check, the first step of placing or answering a call, loads it.
    assert.deepEqual(await pair.app.settle('window.__VUR_ROVU__.call.checkMicrophone()'), { ok: true, value: null });
    assert.equal(loaded().registry, true, 'its registry once a call starts');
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

  // The shell hears its peer's audio and RTCP reports; a peer quiet for 8 s is reported as a
  // disconnected link, which the page gives up 10 s later.
  const LOST_BOUND_MS = 8_000 + 10_000;
  // Decoded energy (mean square times seconds): below SILENT_ENERGY over a mute is silence, a
  // rise of HEARD_ENERGY is a voice (the shell's test tone brings about 0.045 a second).
  const SILENT_ENERGY = 0.0001;
  const HEARD_ENERGY = 0.002;

  test('Bilal\'s browser dies during a call: the shell\'s call ends within the bound with the notice, the service has it ended, and they call again at once', async (t) => {
    await pair.openInShell('/people/');
    await pair.shellCalls();
    await pair.bothActive();
    const id = await nativeCall();
    await pair.shellReceives(id, 50);
    const serviceId = await serviceCallId();
    assert.ok(serviceId, 'the service\'s call');
    const token = await shellToken();

    const killed = performance.now();
    await pair.killBilal();
    // The ICE agent goes on saying the pair is fine; the shell finds the peer gone by itself.
    await until(() => shellNotice('Call ended: connection lost'), 'the shell\'s "connection lost"');
    t.diagnostic(`browser killed to the shell's "connection lost": ${Math.round(performance.now() - killed)} ms (8 s of silence, then the page's 10 s)`);
    await pair.shellHas('the shell\'s call screen gone', `!document.querySelector('[data-call-status]')`);
    assert.equal((await pair.nativeStates()).at(-1), 'disconnected', 'the shell told the page the link was down');
    assert.match(String((await pair.nativeStats(id)).error), /no call/, 'the native call closed');
    // The page ended it at the service: the other side polls no more, so nothing else would.
    const state = await pair.standin.call('GET', `/api/v1/calls/${serviceId}`, { token });
    assert.equal(state.json.status, 'ended', state.text);
    const ends = (await pair.standin.call('GET', `/__test/requests?path=/api/v1/calls/${serviceId}/end`)).json.requests;
    assert.equal(ends.filter((r) => r.headers.authorization === `Bearer ${token}`).length, 1, 'the shell\'s page ended it');

    await pair.bilalAgain();
    await pair.openInShell('/people/');
    await pair.shellCalls();
    await pair.bothActive();
    await pair.shellReceives(await nativeCall(), 25);
    await pair.shellHangsUp();
    assert.deepEqual(pair.errors, []);
  });

  // The figures of the shell's statistics that only ever grow over a call.
  const TOTALS = ['bytesSent', 'bytesReceived', 'packetsSent', 'packetsReceived', 'totalAudioEnergy'];

  test('a long mute keeps the call, and its audio comes back: Bilal muted in Chromium, Alice muted in the shell, then both', async (t) => {
    await pair.openInShell('/people/');
    await pair.shellCalls();
    await pair.bothActive();
    const id = await nativeCall();
    await pair.shellReceives(id, 50);
    const bilal = {
      who: 'Bilal in Chromium',
      mute: () => callScreen(pair.bilal).getByRole('button', { name: 'Mute', exact: true }).click(),
      unmute: () => callScreen(pair.bilal).getByRole('button', { name: 'Unmute', exact: true }).click(),
      // The energy the other side decoded of this one's audio.
      heard: async () => (await pair.nativeStats(id)).totalAudioEnergy,
    };
    const alice = {
      who: 'Alice in the shell',
      mute: () => pair.shellClick('button[aria-label="Mute"]'),
      unmute: () => pair.shellClick('button[aria-label="Unmute"]'),
      heard: async () => (await browserStats(pair.bilal)).inEnergy,
    };
    // Each reading of the shell's statistics, none lower than the one before.
    let last = await pair.nativeStats(id);
    const shellStats = async () => {
      const now = await pair.nativeStats(id);
      for (const figure of TOTALS) assert.ok(now[figure] >= last[figure], `the shell's ${figure} went down: ${last[figure]} -> ${now[figure]}`);
      last = now;
      return now;
    };
    for (const muted of [[bilal], [alice], [bilal, alice]]) {
      const who = muted.map((side) => side.who).join(' and ');
      for (const side of muted) await side.mute();
      // What is on the way when the button goes down still arrives.
      await sleep(1_000);
      const start = { shell: await shellStats(), browser: await browserStats(pair.bilal), heard: await Promise.all(muted.map((side) => side.heard())) };
      // What is tested is the time itself: muted for longer than a dead call would last.
      await sleep(LOST_BOUND_MS + 2_000);
      const end = { shell: await shellStats(), browser: await browserStats(pair.bilal), heard: await Promise.all(muted.map((side) => side.heard())) };
      t.diagnostic(`${who} muted for ${LOST_BOUND_MS + 2_000} ms: audio packets into the shell ${end.shell.packetsReceived - start.shell.packetsReceived}, into Chromium ${end.browser.inPackets - start.browser.inPackets}; energy heard of the muted ${end.heard.map((e, i) => e - start.heard[i]).join(', ')}`);
      assert.equal(await pair.shellStatus(), 'connected', `${who} muted: the shell's call goes on`);
      assert.equal(await callScreen(pair.bilal).getAttribute('data-call-status'), 'connected', `${who} muted: Bilal's call goes on`);
      assert.ok(!(await pair.nativeStates()).includes('disconnected'), `${who} muted: the shell never found the link down`);
      assert.equal(await shellNotice('Call ended'), false);
      muted.forEach((side, i) => assert.ok(end.heard[i] - start.heard[i] < SILENT_ENERGY, `nothing of ${side.who}'s voice is heard while muted`));
      // Unmuted one after the other: each one's audio is decoded again on the other side.
      for (const side of muted) {
        const before = { heard: await side.heard(), shell: await shellStats() };
        const unmuted = performance.now();
        await side.unmute();
        const heard = await until(async () => {
          const now = await side.heard();
          return now >= before.heard + HEARD_ENERGY ? now : null;
        }, `${side.who}'s audio heard again`);
        t.diagnostic(`${side.who} unmuted: heard again after ${Math.round(performance.now() - unmuted)} ms (energy ${heard - before.heard})`);
        const after = await shellStats();
        if (side === alice) assert.ok(after.packetsSent > before.shell.packetsSent, 'the shell counts what it sends again');
        else assert.ok(after.packetsReceived > before.shell.packetsReceived, 'the shell counts what it receives again');
      }
    }
    await pair.browserReceives(50);
    await pair.shellHangsUp();
    assert.deepEqual(pair.errors, []);
  });

  test('a crash of the shell\'s web process ends its native call at once, and the other side\'s within the bound', async (t) => {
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
    const killed = performance.now();
    for (const page of pages) process.kill(page.pid, 'SIGKILL');
    // No new page has loaded (that would end the calls an earlier page left as well).
    const remaining = () => [...threads(pid)].filter(([tid]) => mine.has(tid)).map(([, name]) => name);
    await until(() => remaining().length === 0, 'the call\'s threads gone').catch(() => {});
    assert.deepEqual(remaining(), [], 'no thread of the call remains');
    // Bilal's side finds the connection gone and ends the call by itself, with the notice.
    await pair.bilal.getByLabel('Notifications').getByText('Call ended: connection lost', { exact: true }).waitFor({ timeout: 0 });
    await callScreen(pair.bilal).waitFor({ state: 'detached' });
    t.diagnostic(`web process killed to bilal's "connection lost": ${Math.round(performance.now() - killed)} ms`);
    // The driver gives up a session whose page crashed: the next test starts the shell anew.
    await pair.relaunch();
  });

  // Alice in the shell and Bilal in a call, then the shell goes by `leave` (its process id):
  // the page ends the call at the service before the application ends, and Bilal's call ends.
  async function shellGoesDuringACall(t, what, leave) {
    await pair.openInShell('/people/');
    await pair.shellCalls();
    await pair.bothActive();
    await pair.shellReceives(await nativeCall(), 50);
    const serviceId = await serviceCallId();
    assert.ok(serviceId, 'the service\'s call');
    const token = await shellToken();
    const pid = pair.app.pid();
    const helpers = childProcesses(pid).map((child) => child.pid);
    const ended = (id) => {
      try {
        return /^\d+ \(.*\) Z/.test(readFileSync(`/proc/${id}/stat`, 'utf8'));
      } catch {
        return true;
      }
    };
    const gone = performance.now();
    await leave(pid);
    await until(() => ended(pid), 'the application ended');
    await until(() => helpers.every(ended), 'its web and network processes ended');
    const ends = (await pair.standin.call('GET', `/__test/requests?path=/api/v1/calls/${serviceId}/end`)).json.requests;
    assert.equal(ends.filter((r) => r.headers.authorization === `Bearer ${token}`).length, 1, 'the page ended the call at the service');
    await callScreen(pair.bilal).waitFor({ state: 'detached', timeout: 0 });
    t.diagnostic(`${what} to bilal's call screen gone: ${Math.round(performance.now() - gone)} ms`);
    assert.deepEqual(pair.errors, []);
  }

  test('quitting the shell during a call (SIGTERM ends the loop as the tray\'s Quit does) lets the page end it at the service first, and ends it on both sides', async (t) => {
    // As the application ends the shell asks the page to end the call at the service, then to
    // close it natively: the page's own call handling does both.
    await shellGoesDuringACall(t, 'shell quit', (pid) => process.kill(pid, 'SIGTERM'));
  });

  test('closing the shell\'s window during a call lets the page end it at the service first, and ends it on both sides', { skip: !closer && 'VUR_ROVU_TEST_CLOSE not set' }, async (t) => {
    await pair.relaunch();
    // The window is asked to close as a window manager's close button asks it; with the last
    // window the application ends.
    await shellGoesDuringACall(t, 'window closed', (pid) => {
      const asked = spawnSync(closer, [String(pid)], { env: { ...process.env, DISPLAY: pair.app.env.DISPLAY }, encoding: 'utf8' });
      assert.equal(asked.status, 0, `the close helper found the window: ${asked.stdout}${asked.stderr}`);
    });
  });

  test('without a capture source, placing and answering end the call with the no-microphone texts; the caller hears it could not be answered', async () => {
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
      // The shell asks nobody for its sound device: there is nothing to allow, only none found.
      const texts = {
        place: 'No microphone found: connect one to place a call.',
        answer: 'No microphone found: connect one to answer a call.',
      };
      const notice = (text) => until(() => shellNotice(text), `the notice "${text}"`);
      const idle = async () => {
        await pair.shellHas('the shell\'s call screen gone', `!document.querySelector('[data-call-status]')`);
        await callScreen(pair.bilal).waitFor({ state: 'detached' });
      };
      await pair.openInShell('/people/');
      await pair.shellClick('li[data-contact-id="u-bilal"] button[aria-label="Call Bilal Haddad"]:not([disabled])');
      await notice(texts.place);
      await idle();

      await pair.openInShell('/people/');
      const notAnswered = pair.bilal.getByLabel('Notifications').getByText('The call could not be answered', { exact: true }).waitFor();
      await pair.browserCalls();
      await notice(texts.answer);
      await notAnswered;
      await idle();
      assert.deepEqual(await pair.nativeIds(), [], 'no native call was left');
    } finally {
      rmSync(folder, { recursive: true, force: true });
    }
  });
});
