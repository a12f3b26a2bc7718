// Two users who call each other: Alice in the real shell (its native peer connections, with test
// devices under the automation switch) and Bilal in headless Chromium (its synthetic microphone),
// against the stand-in on a free port. Shared by the shell's call suite and the call benchmark.
import assert from 'node:assert/strict';
import { readdirSync, readFileSync } from 'node:fs';

import { launchApp } from './webdriver.mjs';
import { pastStartPage } from './shellSignIn.mjs';
import { driving } from './standin.mjs';
import { signInKnown } from '../web/flows.mjs';
import { APP_ORIGIN, startCallBrowser, startStandin, until } from '../web/support.mjs';

export const ALICE = { id: 'u-alice', email: 'alice@example.com', name: 'Alice Martin' };
export const BILAL = { id: 'u-bilal', email: 'bilal@example.com', name: 'Bilal Haddad' };

/**
 * Polls `check` until it answers something truthy, however long that takes; the suite's
 * time-out is the limit. `what` names the condition for the reader.
 */
export { until };

/** The threads of a process: id and name, the main thread (named as the process) first. */
export function threads(pid) {
  const out = new Map();
  try {
    out.set(String(pid), readFileSync(`/proc/${pid}/task/${pid}/comm`, 'utf8').trim());
  } catch {
    // the process has ended
  }
  for (const tid of readdirSync(`/proc/${pid}/task`)) {
    try {
      out.set(tid, readFileSync(`/proc/${pid}/task/${tid}/comm`, 'utf8').trim());
    } catch {
      // ended while listing
    }
  }
  return out;
}

// Threads that came since `before` and may be a call's. GStreamer and its ICE agent name every
// thread they start; not a call's are GStreamer's system clock (one thread for the whole process,
// made at its first use and kept until the process ends) and the process's own pools, which come
// and go by themselves: unnamed workers (named as the process) and GLib's pool workers.
export function callThreads(now, before, ids = false) {
  const own = [...now].find(([tid]) => before.has(tid))?.[1];
  const generic = (name) => name === 'GstSystemClock' || name === own || name.startsWith('pool-');
  return [...now].filter(([tid, name]) => !before.has(tid) && !generic(name)).map(([tid, name]) => (ids ? tid : name));
}

/** CPU time (user + system, in clock ticks) and resident memory (KiB) of a process. */
export function usage(pid) {
  const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  const status = readFileSync(`/proc/${pid}/status`, 'utf8');
  return { ticks: Number(fields[11]) + Number(fields[12]), rssKiB: Number(/^VmRSS:\s+(\d+)/m.exec(status)?.[1] ?? 0) };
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

/** The audio counts of the Chromium page's newest peer connection, and the energy it decoded. */
export function browserStats(page) {
  return page.evaluate(async () => {
    const pc = window.__peers.at(-1);
    const out = { connection: pc?.connectionState ?? null, inBytes: 0, inPackets: 0, inEnergy: 0, outPackets: 0 };
    if (!pc || pc.connectionState === 'closed') return out;
    (await pc.getStats()).forEach((r) => {
      if (r.kind !== 'audio') return;
      if (r.type === 'inbound-rtp') {
        out.inBytes += r.bytesReceived ?? 0;
        out.inPackets += r.packetsReceived ?? 0;
        out.inEnergy += r.totalAudioEnergy ?? 0;
      } else if (r.type === 'outbound-rtp') {
        out.outPackets += r.packetsSent ?? 0;
      }
    });
    return out;
  });
}

export const callScreen = (page) => page.getByRole('dialog', { name: /^(Calling\.\.\.|Incoming call) - / });

/** The stand-in, Bilal signed in in Chromium, and the shell started (Alice not yet on a page). */
export async function startCallPair(binary) {
  const standin = await startStandin();
  const errors = [];
  // Bilal in a browser of his own, signed in on its first page.
  const openBilal = async () => {
    const browser = await startCallBrowser(standin.base);
    try {
      const context = await browser.newUser();
      await context.addInitScript(observePeers);
      const page = await context.newPage();
      page.on('pageerror', (err) => errors.push(String(err)));
      await page.setViewportSize({ width: 1024, height: 800 });
      await signInKnown(page, standin, BILAL.email);
      return { browser, page };
    } catch (error) {
      await browser.stop();
      throw error;
    }
  };
  let chromium = null;
  let bilal = null;
  let app = null;
  try {
    ({ browser: chromium, page: bilal } = await openBilal());

    const launch = (env = {}) => launchApp({ binary, env: { ...env, VUR_ROVU_API_BASE: standin.base } });
    app = await launch();
    await standin.call('POST', '/api/v1/auth/login', { body: { email: ALICE.email } });
    const otp = await standin.call('GET', `/__test/otp?email=${encodeURIComponent(ALICE.email)}`);
    const verified = await standin.call('POST', '/api/v1/auth/verify', { body: { email: ALICE.email, code: otp.json.code } });
    assert.equal(verified.status, 200, verified.text);
    const aliceToken = verified.json.access_token;

    const pair = {
      standin,
      errors,
      get app() {
        return app;
      },
      get bilal() {
        return bilal;
      },
      /** Ends Bilal's browser at once, as a crash would: no page of it is told. */
      killBilal: () => chromium.kill(),
      /** Bilal in a new browser, signed in again (after his last one was killed). */
      async bilalAgain() {
        await chromium.stop();
        ({ browser: chromium, page: bilal } = await openBilal());
      },
      /** Starts the shell anew (the driver gives up a session whose page crashed), with `env` added. */
      async relaunch(env = {}) {
        await app.close();
        app = await launch(env);
      },
      inShell: (script, args) => app.run(script, args),
      shellHas: (what, expression) => until(async () => (await app.run(`done(!!(${expression}))`)) === true, what),
      async shellClick(css) {
        const { find } = driving(app);
        await app.command('POST', `/element/${await find(css)}/click`, '{}');
      },
      shellStatus: () => app.run(`done(document.querySelector('[data-call-status]')?.getAttribute('data-call-status') ?? null)`),
      /** The native calls the shell told the page about (any event of theirs names the call). */
      nativeIds: async () => (await app.run('done(window.__nativeCalls ? [...window.__nativeCalls] : null)')) ?? [],
      /** The connection states the shell told the page, in order. */
      nativeStates: async () => (await app.run('done(window.__nativeStates ?? [])')) ?? [],
      async nativeStats(id) {
        const answer = await app.settle(`window.__VUR_ROVU__.call.stats({ id: ${JSON.stringify(id)} })`);
        return answer.ok ? answer.value : { error: answer.error };
      },
      /** Waits until `packets` more packets reached the shell; answers the stats before and after. */
      async shellReceives(id, packets) {
        const start = await pair.nativeStats(id);
        const end = await until(async () => {
          const now = await pair.nativeStats(id);
          return now.packetsReceived >= start.packetsReceived + packets ? now : null;
        }, `${packets} packets into the shell`);
        return { start, end };
      },
      async browserReceives(packets) {
        const start = await browserStats(bilal);
        const end = await until(async () => {
          const now = await browserStats(bilal);
          return now.inPackets >= start.inPackets + packets ? now : null;
        }, `${packets} packets into Chromium`);
        return { start, end };
      },

      /** Alice, signed in, on a page of the shell loaded anew, with the call events recorded. */
      async openInShell(route) {
        const state = {
          state: { locale: 'en', isOnboarded: true, currentUser: { id: ALICE.id, phone: ALICE.email, displayName: ALICE.name } },
          version: 3,
        };
        await pastStartPage(app);
        await app.run(
          `localStorage.setItem('vur-link-token', args[0]);
           localStorage.setItem('vur-link-state', args[1]);
           location.href = args[2];
           done(true);`,
          [aliceToken, JSON.stringify(state), route],
        );
        await pair.shellHas('the page', `location.pathname === ${JSON.stringify(route)} && document.querySelector('[data-shell-ready="true"]')`);
        await app.run(`window.__nativeCalls = new Set();
          window.__nativeStates = [];
          const note = (event) => {
            window.__nativeCalls.add(event.payload.id);
            if (typeof event.payload.state === 'string') window.__nativeStates.push(event.payload.state);
          };
          Promise.all(['call://state', 'call://ice-candidate']
            .map((name) => window.__VUR_ROVU__.event.listen(name, note))).then(() => done(true));`);
        await until(async () => {
          const open = (await standin.call('GET', '/__test/ws/connections')).json.connections;
          return open.some((c) => c.user_id === ALICE.id);
        }, 'the shell\'s real-time connection');
      },

      /** Both call screens at "active"; on a time-out the error names what each side had. */
      async bothActive() {
        let seen;
        await until(async () => {
          const shell = await pair.shellStatus();
          // Read as it is now, without waiting for a call screen to be there.
          const browser = await callScreen(bilal).evaluateAll((els) => els[0]?.getAttribute('data-call-status') ?? null);
          if (shell === 'connected' && browser === 'connected') return true;
          seen = { shell, browser };
          return false;
        }, 'both active').catch(async (error) => {
          const asked = (await standin.call('GET', '/__test/requests?path=/api/v1/calls/')).json.requests;
          const id = asked.map((r) => /\/calls\/(call-[^/]+)/.exec(r.path)?.[1]).find(Boolean);
          const detail = {
            ...seen,
            native: await Promise.all((await pair.nativeIds()).map(pair.nativeStats)),
            chromium: await browserStats(bilal),
            service: id ? (await standin.call('GET', `/api/v1/calls/${id}`, { token: aliceToken })).json : null,
          };
          throw new Error(`${error.message}: ${JSON.stringify(detail)}\n${app.driverLog()}`);
        });
      },

      /** Alice places the call from the shell's People page (open), Bilal accepts; answers when he pressed. */
      async shellCalls() {
        await pair.shellClick(`li[data-contact-id="${BILAL.id}"] button[aria-label="Call ${BILAL.name}"]:not([disabled])`);
        await bilal.getByRole('dialog', { name: `Incoming call - ${ALICE.name}` }).waitFor();
        await bilal.getByRole('button', { name: 'Accept' }).click();
        return performance.now();
      },
      /** Bilal places the call from Chromium's People page, Alice accepts in the shell; answers when she pressed. */
      async browserCalls() {
        if (!bilal.url().endsWith('/people/')) {
          await bilal.getByRole('complementary').getByRole('link', { name: 'People' }).click();
          await bilal.waitForURL(`${APP_ORIGIN}/people/`);
        }
        await bilal.getByRole('button', { name: `Call ${ALICE.name}` }).click();
        await pair.shellHas('the incoming call', `document.querySelector('[role="dialog"][aria-label="Incoming call - ${BILAL.name}"]')`);
        await pair.shellClick('button[aria-label="Accept"]');
        return performance.now();
      },
      /** Alice hangs up in the shell; answers once both call screens are gone. */
      async shellHangsUp() {
        await pair.shellClick('button[aria-label="End Call"]');
        await pair.shellHas('the call screen gone', `!document.querySelector('[data-call-status]')`);
        await callScreen(bilal).waitFor({ state: 'detached' });
      },

      async stop() {
        try {
          await app?.close();
        } finally {
          try {
            await chromium?.stop();
          } finally {
            await standin.stop();
          }
        }
      },
    };
    return pair;
  } catch (error) {
    await app?.close();
    await chromium?.stop();
    await standin.stop();
    throw error;
  }
}
