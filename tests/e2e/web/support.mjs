// Starts the local stand-in in test mode and a headless Debian Chromium for the suites.
import { mkdir, mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import WebSocket from 'ws';
import { launchStandin } from '../../../tools/standin/support/launch.mjs';

const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..', '..');

export const WEB_OUT = process.env.VUR_ROVU_WEB_OUT ?? path.join(repoRoot, 'apps', 'web', 'out');
// The origin baked into the export at build time; the browser's requests to it are carried
// to the stand-in of this run, so the page sees one origin and needs no CORS.
export const APP_ORIGIN = (process.env.VUR_ROVU_API_BASE ?? 'http://localhost:8787').replace(/\/+$/, '');
export const CHROMIUM = process.env.VUR_ROVU_CHROMIUM ?? '/usr/bin/chromium';
export const CHROMIUM_FLAGS = [
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  // A synthetic microphone, granted without a prompt, for voice notes and calls.
  '--use-fake-ui-for-media-stream',
  '--use-fake-device-for-media-stream',
];

/**
 * Noon of today in local time. Suites that show times give the page this clock, so a run just
 * after midnight reads the same "Yesterday" and hh:mm as one at noon.
 */
export function noonToday() {
  const noon = new Date();
  noon.setHours(12, 0, 0, 0);
  return noon.getTime();
}

export { until } from './until.mjs';

/**
 * Runs `steps` with the page's clock (installed before the page loaded) held, so it moves only
 * when a step tells it to, then lets it run again: the clock is the whole browser context's, and
 * the next test's pages would find it still held.
 */
export async function withClockHeld(page, steps) {
  await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 1000);
  try {
    return await steps();
  } finally {
    await page.clock.resume();
  }
}

export async function startStandin() {
  const { child, base, lines: log } = await launchStandin({ args: ['--test-mode'], staticDir: WEB_OUT });
  child.stderr.on('data', (chunk) => log.push(String(chunk)));

  return {
    base,
    log,
    /** A call to the stand-in from the test itself (test controls, checks). */
    async call(method, urlPath, { body, token } = {}) {
      const headers = {};
      if (token) headers.Authorization = `Bearer ${token}`;
      if (body !== undefined) headers['Content-Type'] = 'application/json';
      const res = await fetch(base + urlPath, {
        method,
        headers,
        body: body === undefined ? undefined : JSON.stringify(body),
      });
      const text = await res.text();
      let json;
      try {
        json = JSON.parse(text);
      } catch {
        json = undefined;
      }
      return { status: res.status, json, text };
    },
    async stop() {
      if (child.exitCode !== null) return;
      const exited = new Promise((resolve) => child.once('exit', resolve));
      child.kill('SIGTERM');
      await exited;
    },
  };
}

const NO_REQUEST = 'http://no-request.invalid/';

function pageGone(route) {
  try {
    return route.request().frame().page().isClosed();
  } catch {
    return true;
  }
}

/**
 * Carries a context's requests and (unless `webSockets` is false) WebSockets for the baked-in
 * origin to this run's stand-in.
 */
export async function routeToStandin(context, standinBase, { webSockets = true } = {}) {
  // When a page's last own route goes (page.unroute), Playwright sends the requests still on
  // their way through it straight to the network: the page meets the baked-in origin, where
  // nothing of this run listens, and the carrier's answer comes too late ("Route is already
  // handled!"). A route on every page that matches nothing keeps a suite's page routes from
  // ever being the last.
  const keepPageRoutes = (page) => page.route(NO_REQUEST, (route) => route.fallback()).catch(() => {});
  context.pages().forEach(keepPageRoutes);
  context.on('page', keepPageRoutes);
  await context.route(`${APP_ORIGIN}/**`, (route) =>
    carry(route).catch(async (err) => {
      // A request still on its way when its page or context closes has nobody to answer.
      // (Its page may be gone before the error says so: then the route was already handled.)
      if (/closed|disposed/i.test(String(err)) || pageGone(route)) return;
      await route.abort().catch(() => {});
      throw err;
    }),
  );
  async function carry(route) {
    const url = new URL(route.request().url());
    const target = { url: standinBase + url.pathname + url.search, maxRedirects: 0 };
    let response;
    try {
      response = await route.fetch(target);
    } catch (err) {
      // The stand-in closes a kept-alive connection after a few idle seconds; a request that
      // reuses it at that moment is reset before it is read. A browser sends such a request
      // again on a new connection, and so does this carrier.
      if (!/ECONNRESET|EPIPE|socket hang up/i.test(String(err))) throw err;
      response = await route.fetch(target);
    }
    const headers = response.headers();
    if (headers.location?.startsWith(standinBase)) {
      headers.location = APP_ORIGIN + headers.location.slice(standinBase.length);
    }
    // Chromium follows a redirect answered here on its own network stack, past this carrier, to
    // the baked-in origin where nothing listens. The interface loads folder paths ("/x/") and
    // never needs one; a page that asks for one fails here by name, not by a refused connection.
    if (response.status() >= 300 && response.status() < 400 && route.request().isNavigationRequest()) {
      throw new Error(`navigation to ${url.pathname} was redirected to ${headers.location}: load the folder path`);
    }
    // Addresses the stand-in hands out (upload and download URLs) name this run's port; the
    // page must meet them under the origin it talks to, as it would with the service.
    if (/json/i.test(headers['content-type'] ?? '')) {
      const text = await response.text();
      if (text.includes(standinBase)) {
        delete headers['content-length'];
        await route.fulfill({ response, headers, body: text.replaceAll(standinBase, APP_ORIGIN) });
        return;
      }
    }
    await route.fulfill({ response, headers });
  }
  if (webSockets) await carryWebSockets(context, standinBase);
  // No outside network here: the web-font service fails at once, as an unreachable one
  // would, and the page must fall back to its local faces.
  await context.route(/^https:\/\/fonts\.(googleapis|gstatic)\.com\//, (route) => route.abort('internetdisconnected'));
}

// WebSockets to the baked-in origin are carried to this run's stand-in frame by frame, close
// codes included, so the page sees the service's own socket behaviour.
async function carryWebSockets(context, standinBase) {
  const wsOrigin = APP_ORIGIN.replace(/^http/, 'ws');
  const standinWs = standinBase.replace(/^http/, 'ws');
  await context.routeWebSocket(
    (url) => url.href.startsWith(`${wsOrigin}/`),
    (route) => {
      const url = new URL(route.url());
      const upstream = new WebSocket(standinWs + url.pathname + url.search);
      const pending = [];
      upstream.on('open', () => {
        for (const frame of pending.splice(0)) upstream.send(frame);
      });
      upstream.on('message', (data, isBinary) => route.send(isBinary ? data : data.toString()));
      upstream.on('close', (code, reason) => {
        // 1005 and 1006 cannot be sent in a close frame; the page sees an abnormal end.
        const sendable = code === 1000 || (code >= 3000 && code <= 4999) || (code >= 1007 && code <= 1014);
        route.close(sendable ? { code, reason: reason.toString() } : { code: 1011, reason: 'upstream lost' }).catch(() => {});
      });
      upstream.on('error', () => {});
      route.onMessage((frame) => {
        if (upstream.readyState === WebSocket.OPEN) upstream.send(frame);
        else pending.push(frame);
      });
      route.onClose((code, reason) => {
        if (upstream.readyState === WebSocket.OPEN || upstream.readyState === WebSocket.CONNECTING) {
          try {
            upstream.close(code && code !== 1005 ? code : 1000, reason);
          } catch {
            upstream.terminate();
          }
        }
      });
    },
  );
}

// Steps wait for what they wait for (an element, a navigation) as long as a loaded machine
// takes: the suite's time-out is the one limit. A step given a limit of its own keeps it.
export function waitWithoutLimit(context) {
  context.setDefaultTimeout(0);
}

/**
 * Folders of its own for one Chromium: its profile, temporary files (a killed browser leaves
 * its singleton socket there), configuration (crash reports), caches and the runtime folder its
 * sound client keeps a socket in, so nothing of it stays in the user's home or /tmp. `env` is
 * its environment (without a session bus); `remove()` once it has ended.
 */
export async function browserFolders() {
  const root = await mkdtemp(path.join(tmpdir(), 'vur-rovu-e2e-'));
  // Its temporary folder is the root itself: the singleton socket's path must stay short. It
  // gets no session bus: on the runner's, the services the bus starts for it (dconf) would
  // write into the user's home; an address with nothing there also keeps it from starting one.
  const env = { ...process.env, TMPDIR: root, DBUS_SESSION_BUS_ADDRESS: `unix:path=${path.join(root, 'no-bus')}` };
  for (const [name, folder] of [['XDG_CONFIG_HOME', 'config'], ['XDG_CACHE_HOME', 'cache'], ['XDG_RUNTIME_DIR', 'runtime']]) {
    env[name] = path.join(root, folder);
    await mkdir(env[name], { mode: 0o700 });
  }
  const profile = path.join(root, 'profile');
  await mkdir(profile);
  return { env, profile, remove: () => rm(root, { recursive: true, force: true }) };
}

/**
 * `options` go to the browser context as they are (a benchmark may give its own `args`), but
 * `webSockets`, which goes to `routeToStandin`.
 */
export async function startBrowser(standinBase, { webSockets = true, ...options } = {}) {
  const folders = await browserFolders();
  const context = await chromium
    .launchPersistentContext(folders.profile, {
      executablePath: CHROMIUM,
      headless: true,
      args: CHROMIUM_FLAGS,
      env: folders.env,
      timeout: 0,
      ...options,
    })
    .catch(async (error) => {
      await folders.remove();
      throw error;
    });
  waitWithoutLimit(context);
  await routeToStandin(context, standinBase, { webSockets });
  return {
    context,
    async stop() {
      await context.close();
      await folders.remove();
    },
  };
}

// Two pages that call each other over loopback: candidates on 127.0.0.1, not hidden behind
// mDNS names, and the remote voice played without a gesture.
const CALL_FLAGS = [
  '--allow-loopback-in-peer-connection',
  '--disable-features=WebRtcHideLocalIpsWithMdns',
  '--autoplay-policy=no-user-gesture-required',
];

/** One Chromium with a separate context (own storage) for each user of a test. */
export async function startCallBrowser(standinBase) {
  // A browser server of its own, so a test can kill it as a crash would (no page is told).
  const folders = await browserFolders();
  const server = await chromium.launchServer({
    executablePath: CHROMIUM,
    headless: true,
    args: [...CHROMIUM_FLAGS, ...CALL_FLAGS],
    env: folders.env,
    timeout: 0,
  });
  const browser = await chromium.connect(server.wsEndpoint(), { timeout: 0 });
  return {
    browser,
    async newUser() {
      const context = await browser.newContext();
      waitWithoutLimit(context);
      await context.grantPermissions(['microphone'], { origin: APP_ORIGIN });
      await routeToStandin(context, standinBase);
      return context;
    },
    /** Ends the browser's processes at once, with no chance to unload a page. */
    async kill() {
      await server.kill();
    },
    async stop() {
      await browser.close().catch(() => {});
      await server.close();
      await folders.remove();
    },
  };
}
