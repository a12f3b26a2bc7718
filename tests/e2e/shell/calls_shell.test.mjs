// Voice calls between a user in the real shell and a user in headless Chromium, through the
// stand-in on a free port. The shell's web view has no peer connections of its own: its calls
// go through the shell's native ones (a test tone for a microphone and a silent sink for the
// speaker, under the automation switch only); Chromium uses its synthetic microphone. Both
// directions: each side reaches "active", audio flows both ways, mute in the shell stops what it
// sends, either side's hang-up ends both, and nothing of the call is left running in the shell;
// a crash of the shell's web process ends the native call at once, and quitting during a call
// ends the application.
import assert from 'node:assert/strict';
import { readdirSync, readFileSync } from 'node:fs';
import { setTimeout as sleep } from 'node:timers/promises';
import { after, before, describe, test } from 'node:test';

import { childProcesses, launchApp } from './webdriver.mjs';
import { driving } from './standin.mjs';
import { signInKnown } from '../web/flows.mjs';
import { APP_ORIGIN, startCallBrowser, startStandin } from '../web/support.mjs';

const binary = process.env.VUR_ROVU_DESKTOP_APP || process.env.VUR_ROVU_DESKTOP_BINARY;
const ALICE = { id: 'u-alice', email: 'alice@example.com', name: 'Alice Martin' };
const BILAL = { id: 'u-bilal', email: 'bilal@example.com', name: 'Bilal Haddad' };

/** Polls `check` until it answers something truthy. */
async function until(check, what, timeoutMs = 30000) {
  const deadline = Date.now() + timeoutMs;
  let last;
  for (;;) {
    last = await check();
    if (last) return last;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what} (last ${JSON.stringify(last)})`);
    await sleep(100);
  }
}

// Threads that came since `before` and are not GStreamer's system clock: the clock is one thread
// for the whole process, made at its first use and kept until the process ends.
function callThreads(now, before, ids = false) {
  return [...now].filter(([tid, name]) => !before.has(tid) && name !== 'GstSystemClock').map(([tid, name]) => (ids ? tid : name));
}

/** The threads of a process: id and name. */
function threads(pid) {
  const out = new Map();
  for (const tid of readdirSync(`/proc/${pid}/task`)) {
    try {
      out.set(tid, readFileSync(`/proc/${pid}/task/${tid}/comm`, 'utf8').trim());
    } catch {
      // ended while listing
    }
  }
  return out;
}

// Watches, without changing them, the peer connections a Chromium page makes.
function observePeers() {
  window.__peers = [];
  const Native = window.RTCPeerConnection;
  window.RTCPeerConnection = class extends Native {
    constructor(...args) {
      super(...args);
      window.__peers.push(this);
    }
  };
}

/** The audio counts of the Chromium page's newest peer connection. */
function browserStats(page) {
  return page.evaluate(async () => {
    const pc = window.__peers.at(-1);
    const out = { connection: pc?.connectionState ?? null, inBytes: 0, inPackets: 0, outPackets: 0 };
    if (!pc || pc.connectionState === 'closed') return out;
    (await pc.getStats()).forEach((r) => {
      if (r.kind !== 'audio') return;
      if (r.type === 'inbound-rtp') {
        out.inBytes += r.bytesReceived ?? 0;
        out.inPackets += r.packetsReceived ?? 0;
      } else if (r.type === 'outbound-rtp') {
        out.outPackets += r.packetsSent ?? 0;
      }
    });
    return out;
  });
}

const callScreen = (page) => page.getByRole('dialog', { name: /^(Calling\.\.\.|Incoming call) - / });

describe('voice calls between the real shell and a browser', { skip: !binary && 'VUR_ROVU_DESKTOP_APP not set' }, () => {
  let standin;
  let chromium;
  let app;
  let bilal;
  let aliceToken;
  const errors = [];

  const inShell = (script, args) => app.run(script, args);
  const shellHas = (what, expression) => until(async () => (await inShell(`done(!!(${expression}))`)) === true, what);
  const shellClick = async (css) => {
    const { find } = driving(app);
    await app.command('POST', `/element/${await find(css)}/click`, '{}');
  };
  const shellStatus = () => inShell(`done(document.querySelector('[data-call-status]')?.getAttribute('data-call-status') ?? null)`);
  // The native calls the shell told the page about (any event of theirs names the call).
  const nativeIds = async () => (await inShell('done(window.__nativeCalls ? [...window.__nativeCalls] : null)')) ?? [];
  const nativeStats = async (id) => {
    const answer = await app.settle(`window.__VUR_ROVU__.call.stats({ id: ${JSON.stringify(id)} })`);
    return answer.ok ? answer.value : { error: answer.error };
  };
  // Waits until `packets` more packets reached the shell, and answers the stats before and after.
  const shellReceives = async (id, packets) => {
    const start = await nativeStats(id);
    const end = await until(async () => {
      const now = await nativeStats(id);
      return now.packetsReceived >= start.packetsReceived + packets ? now : null;
    }, `${packets} packets into the shell`);
    return { start, end };
  };
  const browserReceives = async (packets) => {
    const start = await browserStats(bilal);
    const end = await until(async () => {
      const now = await browserStats(bilal);
      return now.inPackets >= start.inPackets + packets ? now : null;
    }, `${packets} packets into Chromium`);
    return { start, end };
  };

  // Alice, signed in, on a page of the shell loaded anew, with the call events recorded.
  const openInShell = async (route) => {
    const state = {
      state: { locale: 'en', isOnboarded: true, currentUser: { id: ALICE.id, phone: ALICE.email, displayName: ALICE.name } },
      version: 3,
    };
    await inShell(
      `localStorage.setItem('vur-link-token', args[0]);
       localStorage.setItem('vur-link-state', args[1]);
       location.href = args[2];
       done(true);`,
      [aliceToken, JSON.stringify(state), route],
    );
    await shellHas('the page', `location.pathname === ${JSON.stringify(route)} && document.querySelector('[data-shell-ready="true"]')`);
    await inShell(`window.__nativeCalls = new Set();
      const note = (event) => window.__nativeCalls.add(event.payload.id);
      Promise.all(['call://state', 'call://ice-candidate', 'call://track']
        .map((name) => window.__VUR_ROVU__.event.listen(name, note))).then(() => done(true));`);
    await until(async () => {
      const open = (await standin.call('GET', '/__test/ws/connections')).json.connections;
      return open.some((c) => c.user_id === ALICE.id);
    }, 'the shell\'s real-time connection');
  };

  const launchShell = () => launchApp({ binary, env: { VUR_ROVU_API_BASE: standin.base } });

  before(async () => {
    standin = await startStandin();
    chromium = await startCallBrowser(standin.base);
    const context = await chromium.newUser();
    await context.addInitScript(observePeers);
    bilal = await context.newPage();
    bilal.on('pageerror', (err) => errors.push(String(err)));
    await bilal.setViewportSize({ width: 1024, height: 800 });
    await signInKnown(bilal, standin, BILAL.email);

    app = await launchShell();
    await standin.call('POST', '/api/v1/auth/login', { body: { email: ALICE.email } });
    const otp = await standin.call('GET', `/__test/otp?email=${encodeURIComponent(ALICE.email)}`);
    const verified = await standin.call('POST', '/api/v1/auth/verify', { body: { email: ALICE.email, code: otp.json.code } });
    assert.equal(verified.status, 200, verified.text);
    aliceToken = verified.json.access_token;
  });

  after(async () => {
    await app?.close();
    await chromium?.stop();
    await standin?.stop();
  });

  // Audio both ways, mute in the shell, and the figures of a connected call.
  async function connectedCall(t, id) {
    await until(async () => (await browserStats(bilal)).connection === 'connected', 'Chromium connected');
    const heard = await browserReceives(100);
    assert.ok(heard.end.inBytes > heard.start.inBytes, 'Chromium receives the shell\'s audio');
    const got = await shellReceives(id, 100);
    assert.ok(got.end.bytesReceived > got.start.bytesReceived, 'the shell receives Chromium\'s audio');
    assert.ok(got.end.packetsSent > got.start.packetsSent, 'the shell sends');

    // Mute: the shell sends nothing, while it still receives; unmute: it sends again.
    await shellClick('button[aria-label="Mute"]');
    await shellHas('the unmute button', `document.querySelector('button[aria-label="Unmute"]')`);
    await shellReceives(id, 25); // what was on the way when the button went down
    const muted = await shellReceives(id, 100);
    assert.equal(muted.end.packetsSent, muted.start.packetsSent, 'no packet leaves the shell while muted');
    const silent = await browserStats(bilal);
    await shellReceives(id, 50);
    assert.equal((await browserStats(bilal)).inPackets, silent.inPackets, 'none reaches Chromium');
    await shellClick('button[aria-label="Unmute"]');
    await browserReceives(50);
    t.diagnostic(`shell statistics at unmute: ${JSON.stringify(await nativeStats(id))}`);
  }

  // Both call screens at "active"; on a time-out the error names what each side had.
  const bothActive = () => until(async () => {
    const shell = await shellStatus();
    const browser = await callScreen(bilal).getAttribute('data-call-status').catch(() => null);
    if (shell === 'connected' && browser === 'connected') return true;
    const asked = (await standin.call('GET', '/__test/requests?path=/api/v1/calls/')).json.requests;
    both = {
      shell,
      browser,
      native: await Promise.all((await nativeIds()).map(nativeStats)),
      chromium: await browserStats(bilal),
      service: [...new Set(asked.map((r) => `${r.method} ${r.path.replace(/^\/api\/v1\/calls\/[^/]+/, '')} ${r.headers.authorization === `Bearer ${aliceToken}` ? 'alice' : 'bilal'}`))].join(', '),
      call: await (async () => {
        const placed = asked.find((r) => r.path.endsWith('/initiate'));
        const id = asked.map((r) => /\/calls\/(call-[^/]+)/.exec(r.path)?.[1]).find(Boolean);
        return placed && id ? (await standin.call('GET', `/api/v1/calls/${id}`, { token: aliceToken })).json : null;
      })(),
    };
    return false;
  }, 'both active').catch((error) => {
    throw new Error(`${error.message}: ${JSON.stringify(both)}\n${app.driverLog()}`);
  });
  let both;

  // Alice calls Bilal from the shell's People page; answers once both are active.
  async function activeCall() {
    await openInShell('/people/');
    await shellClick(`li[data-contact-id="${BILAL.id}"] button[aria-label="Call ${BILAL.name}"]:not([disabled])`);
    await bilal.getByRole('dialog', { name: `Incoming call - ${ALICE.name}` }).waitFor();
    await bilal.getByRole('button', { name: 'Accept' }).click();
    await bothActive();
    const [id] = await nativeIds();
    assert.ok(id, 'the shell made a native call');
    await shellReceives(id, 50);
    return id;
  }

  // After the call: the shell's call is gone natively and its threads with it.
  async function nothingLeft(id, before) {
    const pid = app.pid();
    await until(async () => (await nativeStats(id)).error !== undefined, 'the native call closed');
    assert.match(String((await nativeStats(id)).error), /no call/);
    const left = await until(() => {
      const now = threads(pid);
      return callThreads(now, before).length === 0 ? now : null;
    }, 'the call\'s threads gone', 30000).catch(() => threads(pid));
    assert.deepEqual(callThreads(left, before), [], 'no thread of the call remains');
  }

  test('the web view has no peer connections of its own, and the shell offers native ones', async () => {
    assert.equal(await inShell('done(typeof RTCPeerConnection)'), 'undefined');
    assert.equal(await inShell('done(typeof window.__VUR_ROVU__.call.create)'), 'function');
  });

  test('Alice in the shell calls Bilal in Chromium; he accepts; audio both ways; mute; she hangs up', async (t) => {
    await openInShell('/people/');
    const pid = app.pid();
    assert.ok(pid, 'the application runs');
    const before = threads(pid);
    await shellClick(`li[data-contact-id="${BILAL.id}"] button[aria-label="Call ${BILAL.name}"]:not([disabled])`);
    await bilal.getByRole('dialog', { name: `Incoming call - ${ALICE.name}` }).waitFor();
    const accepted = Date.now();
    await bilal.getByRole('button', { name: 'Accept' }).click();
    await bothActive();
    t.diagnostic(`accept to "active" on both screens: ${Date.now() - accepted} ms`);
    const [id] = await nativeIds();
    assert.ok(id, 'the shell made a native call');
    await connectedCall(t, id);
    const during = threads(pid);
    t.diagnostic(`threads: ${before.size} before, ${during.size} during the call`);

    await shellClick('button[aria-label="End Call"]');
    await shellHas('the call screen gone', `!document.querySelector('[data-call-status]')`);
    await callScreen(bilal).waitFor({ state: 'detached' });
    await until(async () => (await browserStats(bilal)).connection === 'closed', 'Chromium closed its connection');
    await nothingLeft(id, before);
    assert.deepEqual(errors, []);
  });

  test('Bilal in Chromium calls Alice in the shell; she accepts; audio both ways; he hangs up', async (t) => {
    await openInShell('/chat/');
    const pid = app.pid();
    const before = threads(pid);
    await bilal.getByRole('complementary').getByRole('link', { name: 'People' }).click();
    await bilal.waitForURL(`${APP_ORIGIN}/people/`);
    await bilal.getByRole('button', { name: `Call ${ALICE.name}` }).click();
    await shellHas('the incoming call', `document.querySelector('[role="dialog"][aria-label="Incoming call - ${BILAL.name}"]')`);
    const accepted = Date.now();
    await shellClick('button[aria-label="Accept"]');
    await bothActive();
    t.diagnostic(`accept to "active" on both screens: ${Date.now() - accepted} ms`);
    const [id] = await nativeIds();
    assert.ok(id, 'the shell made a native call');
    await connectedCall(t, id);

    await bilal.getByRole('button', { name: 'End Call' }).click();
    await callScreen(bilal).waitFor({ state: 'detached' });
    await shellHas('the shell\'s call screen gone', `!document.querySelector('[data-call-status]')`);
    await nothingLeft(id, before);
    assert.deepEqual(errors, []);
  });

  test('a crash of the shell\'s web process ends its native call at once', async () => {
    await openInShell('/chat/');
    const pid = app.pid();
    const before = threads(pid);
    await activeCall();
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
    await bilal.getByRole('button', { name: 'End Call' }).click();
    await callScreen(bilal).waitFor({ state: 'detached' });
    // The driver gives up a session whose page crashed: the next test starts the shell anew.
    await app.close();
    app = await launchShell();
  });

  test('quitting the shell during a call (SIGTERM ends the loop as the tray\'s Quit does) ends it promptly', async () => {
    await activeCall();
    const pid = app.pid();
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
    await bilal.getByRole('button', { name: 'End Call' }).click();
    await callScreen(bilal).waitFor({ state: 'detached' });
    assert.deepEqual(errors, []);
  });
});
