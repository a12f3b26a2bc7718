// Voice calls in the real shell, whose web view has no peer connections: pressing a call button
// says so in the user's language, the call placed at the service is ended there, and nothing
// is left running.
//
// The stand-in listens on a free port. The web build names the service by its baked-in origin,
// so the app is started with HTTP_PROXY pointing at a small proxy of this test, which carries
// every request for that origin (and any tunnel) to the stand-in.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import http from 'node:http';
import net from 'node:net';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { setTimeout as sleep } from 'node:timers/promises';
import { after, before, describe, test } from 'node:test';

import { launchApp } from './webdriver.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '../../..');
const binary = process.env.VUR_ROVU_DESKTOP_APP || process.env.VUR_ROVU_DESKTOP_BINARY;
const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';
const NOTICE = {
  en: 'Voice calls are not available in this window: it cannot make peer connections.',
  ar: 'المكالمات الصوتية غير متاحة في هذه النافذة: لا يمكنها إنشاء اتصال مباشر.',
};

async function startStandin() {
  const child = spawn(process.execPath, [path.join(root, 'tools/standin/server.mjs'), '--port', '0', '--test-mode'],
    { stdio: ['ignore', 'pipe', 'pipe'] });
  let log = '';
  child.stdout.on('data', (c) => { log += c.toString(); });
  child.stderr.on('data', (c) => { log += c.toString(); });
  const deadline = Date.now() + 20000;
  let match;
  while (!(match = /stand-in listening on http:\/\/localhost:(\d+)/.exec(log))) {
    if (child.exitCode !== null) throw new Error(`the stand-in exited: ${log}`);
    if (Date.now() > deadline) throw new Error(`the stand-in did not start: ${log}`);
    await sleep(50);
  }
  const port = Number(match[1]);
  const base = `http://127.0.0.1:${port}`;
  return {
    port,
    call: async (method, p, { body, token } = {}) => {
      const headers = {};
      if (token) headers.Authorization = `Bearer ${token}`;
      if (body !== undefined) headers['Content-Type'] = 'application/json';
      const r = await fetch(base + p, { method, headers, body: body === undefined ? undefined : JSON.stringify(body) });
      const text = await r.text();
      return { status: r.status, text, json: text ? JSON.parse(text) : null };
    },
    stop: () => child.kill('SIGTERM'),
  };
}

// A forward proxy for plain requests (absolute-form targets) and CONNECT tunnels, both to the
// stand-in; only loopback targets are carried.
function startProxy(targetPort) {
  const loopback = (host) => ['localhost', '127.0.0.1', '[::1]'].includes(host);
  const server = http.createServer((req, res) => {
    let url;
    try {
      url = new URL(req.url);
    } catch {
      res.writeHead(400).end();
      return;
    }
    if (!loopback(url.hostname)) {
      res.writeHead(502).end();
      return;
    }
    const upstream = http.request(
      { host: '127.0.0.1', port: targetPort, method: req.method, path: url.pathname + url.search, headers: req.headers },
      (answer) => {
        res.writeHead(answer.statusCode, answer.headers);
        answer.pipe(res);
      },
    );
    upstream.on('error', () => res.destroy());
    req.pipe(upstream);
  });
  server.on('connect', (req, socket, head) => {
    const host = req.url.replace(/:\d+$/, '');
    if (!loopback(host)) {
      socket.end('HTTP/1.1 502 Bad Gateway\r\n\r\n');
      return;
    }
    const upstream = net.connect(targetPort, '127.0.0.1', () => {
      socket.write('HTTP/1.1 200 Connection Established\r\n\r\n');
      upstream.write(head);
      upstream.pipe(socket);
      socket.pipe(upstream);
    });
    upstream.on('error', () => socket.destroy());
    socket.on('error', () => upstream.destroy());
  });
  server.listen(0, '127.0.0.1');
  return once(server, 'listening').then(() => server);
}

async function signIn(standin, email) {
  await standin.call('POST', '/api/v1/auth/login', { body: { email } });
  const otp = await standin.call('GET', `/__test/otp?email=${encodeURIComponent(email)}`);
  const verified = await standin.call('POST', '/api/v1/auth/verify', { body: { email, code: otp.json.code } });
  assert.equal(verified.status, 200, verified.text);
  return verified.json;
}

describe('voice calls in the real shell', { skip: !binary && 'VUR_ROVU_DESKTOP_APP not set' }, () => {
  let standin;
  let proxy;
  let app;
  let alice;

  before(async () => {
    standin = await startStandin();
    proxy = await startProxy(standin.port);
    const via = `http://127.0.0.1:${proxy.address().port}`;
    // The driver reaches the app's inspector on 127.0.0.1 itself: that stays direct.
    const direct = '127.0.0.1,::1';
    app = await launchApp({ binary, env: { HTTP_PROXY: via, http_proxy: via, NO_PROXY: direct, no_proxy: direct } });
    alice = await signIn(standin, 'alice@example.com');
  });
  after(async () => {
    if (app) await app.close();
    proxy?.close();
    standin?.stop();
  });

  const find = async (css) => {
    const deadline = Date.now() + 30000;
    for (;;) {
      try {
        const found = await app.command('POST', '/element', JSON.stringify({ using: 'css selector', value: css }));
        return found[ELEMENT];
      } catch (error) {
        if (Date.now() > deadline) throw new Error(`no element ${css} on ${await app.url()}: ${error.message}`);
        await sleep(100);
      }
    }
  };
  const waitFor = async (what, script) => {
    const deadline = Date.now() + 30000;
    let last;
    while ((last = await app.run(script)) !== true) {
      if (Date.now() > deadline) throw new Error(`${what} never happened (at ${await app.url()}; last ${JSON.stringify(last)})`);
      await sleep(100);
    }
  };

  // Signed in as Alice, in the given language, on a page loaded anew.
  const open = (route, locale) =>
    app.run(
      `localStorage.setItem('vur-link-token', args[0]);
       localStorage.setItem('vur-link-refresh', args[1]);
       localStorage.setItem('vur-link-state', JSON.stringify({ version: 3, state: {
         locale: args[2], isOnboarded: true,
         currentUser: { id: 'u-alice', phone: 'alice@example.com', displayName: 'Alice Martin' } } }));
       location.href = args[3];
       done(true);`,
      [alice.access_token, alice.refresh_token, locale, route],
    );

  // Presses the call button of Bilal's row and answers the call the service saw placed.
  const pressCall = async (label, locale) => {
    await standin.call('DELETE', '/__test/requests');
    const button = await find(`li[data-contact-id="u-bilal"] button[aria-label="${label}"]:not([disabled])`);
    assert.equal(
      await app.run(`done(document.querySelector('li[data-contact-id="u-bilal"] button[aria-label="${label}"]').title)`),
      NOTICE[locale],
      'the button says why before it is pressed',
    );
    await app.command('POST', `/element/${button}/click`, '{}');
    await waitFor('the notice', `done((document.querySelector('[aria-label="Notifications"]')?.innerText ?? '').includes(${JSON.stringify(NOTICE[locale])}))`);
    await waitFor(
      'the call screen gone and the button back',
      `done(!document.querySelector('[data-call-status]') &&
        !document.querySelector('li[data-contact-id="u-bilal"] button[aria-label="${label}"]').disabled)`,
    );
    const log = (await standin.call('GET', '/__test/requests?path=/api/v1/calls/')).json.requests.map((r) => `${r.method} ${r.path}`);
    const placed = log.filter((l) => l === 'POST /api/v1/calls/initiate');
    assert.equal(placed.length, 1, log.join(', '));
    const ended = log.filter((l) => /^POST \/api\/v1\/calls\/[^/]+\/end$/.test(l));
    assert.equal(ended.length, 1, log.join(', '));
    const callId = ended[0].split('/')[4];
    const state = await standin.call('GET', `/api/v1/calls/${callId}`, { token: alice.access_token });
    assert.equal(state.json.status, 'ended');
    assert.equal(log.some((l) => l.includes('/offer') || l.includes('/ice-candidate')), false, 'nothing else was sent');
    return callId;
  };

  test('the web view has no peer connections', async () => {
    assert.equal(await app.run(`done(typeof RTCPeerConnection)`), 'undefined');
  });

  test('a call button shows the notice in English, the call is ended at the service, all is idle again', async () => {
    await open('/people/', 'en');
    await pressCall('Call Bilal Haddad', 'en');
  });

  test('in Arabic the notice is Arabic', async () => {
    await open('/people/', 'ar');
    await pressCall('اتصال Bilal Haddad', 'ar');
  });

  test('the calls page says that calls cannot go from this window, instead of loading for ever', async () => {
    await open('/calls/', 'en');
    await waitFor('the header', `done(document.querySelector('main [role="status"]')?.innerText === ${JSON.stringify(NOTICE.en)})`);
  });
});
