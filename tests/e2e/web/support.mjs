// Starts the local stand-in in test mode and a headless Debian Chromium for the suites.
import { spawn } from 'node:child_process';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import WebSocket from 'ws';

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

export async function startStandin() {
  const server = path.join(repoRoot, 'tools', 'standin', 'server.mjs');
  const child = spawn(process.execPath, [server, '--port', '0', '--test-mode', '--static', WEB_OUT], {
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  const log = [];
  const base = await new Promise((resolve, reject) => {
    let buffer = '';
    const timer = setTimeout(() => reject(new Error(`stand-in did not start:\n${log.join('\n')}`)), 15000);
    child.stdout.on('data', (chunk) => {
      buffer += chunk;
      for (let nl = buffer.indexOf('\n'); nl >= 0; nl = buffer.indexOf('\n')) {
        const line = buffer.slice(0, nl);
        buffer = buffer.slice(nl + 1);
        log.push(line);
        const m = /^stand-in listening on (http:\/\/localhost:\d+)$/.exec(line);
        if (m) {
          clearTimeout(timer);
          resolve(m[1]);
        }
      }
    });
    child.stderr.on('data', (chunk) => log.push(String(chunk)));
    child.once('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`stand-in exited with ${code}:\n${log.join('\n')}`));
    });
  });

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

function pageGone(route) {
  try {
    return route.request().frame().page().isClosed();
  } catch {
    return true;
  }
}

/** Carries a context's requests and WebSockets for the baked-in origin to this run's stand-in. */
export async function routeToStandin(context, standinBase) {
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
  // WebSockets to the baked-in origin are carried to this run's stand-in frame by frame,
  // close codes included, so the page sees the service's own socket behaviour.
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
  // No outside network here: the web-font service fails at once, as an unreachable one
  // would, and the page must fall back to its local faces.
  await context.route(/^https:\/\/fonts\.(googleapis|gstatic)\.com\//, (route) => route.abort('internetdisconnected'));
}

export async function startBrowser(standinBase) {
  const profile = await mkdtemp(path.join(tmpdir(), 'vur-rovu-e2e-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    args: CHROMIUM_FLAGS,
  });
  await routeToStandin(context, standinBase);
  return {
    context,
    async stop() {
      await context.close();
      await rm(profile, { recursive: true, force: true });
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
  const browser = await chromium.launch({ executablePath: CHROMIUM, headless: true, args: [...CHROMIUM_FLAGS, ...CALL_FLAGS] });
  return {
    browser,
    async newUser() {
      const context = await browser.newContext();
      await context.grantPermissions(['microphone'], { origin: APP_ORIGIN });
      await routeToStandin(context, standinBase);
      return context;
    },
    async stop() {
      await browser.close();
    },
  };
}
