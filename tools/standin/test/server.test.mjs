// The command line, static serving of a web export, CORS, and the test controls.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import http from 'node:http';
import { mkdir, mkdtemp, rm, writeFile } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, describe, test } from 'node:test';
import { eachCase, startStandin } from '../support/harness.mjs';

const serverPath = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', 'server.mjs');

// A miniature of what the web build exports.
const EXPORT = {
  'index.html': '<!doctype html><title>start</title>',
  'index.txt': 'root payload',
  '404.html': '<!doctype html><h1>404</h1><p>This page could not be found.</p>',
  '404/index.html': '<!doctype html><h1>404</h1>',
  'chat/index.html': '<!doctype html><title>chats</title>',
  'chat/_/index.html': '<!doctype html><title>conversation</title>',
  'chat/_/index.txt': 'conversation payload',
  'settings/index.html': '<!doctype html><title>settings</title>',
  '_next/static/chunks/app-1a2b.js': 'console.log(1);',
  '_next/static/css/app.css': 'body{}',
  'manifest.json': '{"name":"Vur Rovu"}',
  'icon-192.png': '\x89PNG',
  'fonts/a.woff2': 'wOF2',
  _redirects: '/chat/* /chat/_/index.html 200\n/settings/* /settings/index.html 200\n',
};

let dir;
let s;
before(async () => {
  dir = await mkdtemp(path.join(os.tmpdir(), 'standin-export-'));
  for (const [name, content] of Object.entries(EXPORT)) {
    await mkdir(path.dirname(path.join(dir, name)), { recursive: true });
    await writeFile(path.join(dir, name), content);
  }
  await writeFile(path.join(os.tmpdir(), 'standin-secret.txt'), 'outside');
  s = await startStandin({ staticDir: dir });
});
after(async () => {
  await s.stop();
  await rm(dir, { recursive: true, force: true });
  await rm(path.join(os.tmpdir(), 'standin-secret.txt'), { force: true });
});

// fetch() normalises "..", so traversal is sent on a raw socket.
function rawGet(base, rawPath) {
  const { port } = new URL(base);
  return new Promise((resolve, reject) => {
    http.get({ host: '127.0.0.1', port, path: rawPath, headers: { Host: `localhost:${port}` } }, (res) => {
      let text = '';
      res.on('data', (d) => { text += d; });
      res.on('end', () => resolve({ status: res.statusCode, text }));
    }).on('error', reject);
  });
}

describe('command line', () => {
  test('refuses a host that is not loopback, a bad port and an unknown flag', () => {
    for (const args of [['--host', '0.0.0.0'], ['--host', '192.168.1.2'], ['--port', 'x'],
      ['--port', '70000'], ['--frobnicate']]) {
      const r = spawnSync(process.execPath, [serverPath, ...args], { encoding: 'utf8' });
      assert.equal(r.status, 2, `args ${args.join(' ')}: ${r.stderr}`);
      assert.match(r.stderr, /^stand-in: /, `args ${args.join(' ')}`);
    }
  });

  test('listens on loopback only', async () => {
    const { port } = new URL(s.base);
    const reached = await new Promise((resolve) => {
      const req = http.get({ host: '127.0.0.1', port, path: '/' }, (res) => { res.resume(); resolve(true); });
      req.on('error', () => resolve(false));
    });
    assert.equal(reached, true);
    const external = Object.values(os.networkInterfaces()).flat()
      .find((i) => i && i.family === 'IPv4' && !i.internal);
    if (external) {
      const refused = await new Promise((resolve) => {
        const req = http.get({ host: external.address, port, path: '/', timeout: 2000 },
          (res) => { res.resume(); resolve(false); });
        req.on('error', () => resolve(true));
        req.on('timeout', () => { req.destroy(); resolve(true); });
      });
      assert.equal(refused, true, `reachable on ${external.address}`);
    }
  });
});

describe('static web export', () => {
  test('routes of the export', async () => {
    await eachCase([
      { name: 'root', path: '/', status: 200, type: /^text\/html/, text: 'start' },
      { name: 'folder with slash', path: '/chat/', status: 200, text: 'chats' },
      { name: 'conversation route', path: '/chat/_/', status: 200, text: 'conversation' },
      { name: 'payload with a query', path: '/chat/_/index.txt?_rsc=abc', status: 200, type: /^text\/plain/, text: 'conversation payload' },
      { name: 'script chunk', path: '/_next/static/chunks/app-1a2b.js', status: 200, type: /^text\/javascript/, cache: /immutable/ },
      { name: 'style sheet', path: '/_next/static/css/app.css', status: 200, type: /^text\/css/ },
      { name: 'manifest', path: '/manifest.json', status: 200, type: /^application\/json/ },
      { name: 'icon', path: '/icon-192.png', status: 200, type: /^image\/png$/ },
      { name: 'font', path: '/fonts/a.woff2', status: 200, type: /^font\/woff2$/ },
      { name: 'rewrite under /chat', path: '/chat/some-id/', status: 200, text: 'conversation' },
      { name: 'rewrite under /settings', path: '/settings/profile', status: 200, text: 'settings' },
      { name: 'unknown page', path: '/nowhere', status: 404, type: /^text\/html/, text: 'This page could not be found.' },
      { name: 'unknown file', path: '/missing.js', status: 404, text: 'could not be found' },
      { name: 'html without extension', path: '/404', status: 308 },
    ], async ({ path: p, status, type, text, cache }) => {
      const r = await s.request('GET', p);
      assert.equal(r.status, status);
      if (type) assert.match(r.headers.get('content-type'), type);
      if (text) assert.ok(r.text.includes(text), r.text);
      if (cache) assert.match(r.headers.get('cache-control'), cache);
    });
  });

  test('a folder without its slash redirects to it, keeping the query', async () => {
    const r = await s.request('GET', '/chat?x=1');
    assert.equal(r.status, 308);
    assert.equal(r.headers.get('location'), '/chat/?x=1');
  });

  test('HEAD answers headers only; POST to a page is 405', async () => {
    const head = await s.request('HEAD', '/chat/_/');
    assert.equal(head.status, 200);
    assert.equal(head.text, '');
    assert.equal(Number(head.headers.get('content-length')), EXPORT['chat/_/index.html'].length);
    assert.equal((await s.request('POST', '/chat/_/', { body: 'x' })).status, 405);
  });

  test('paths that climb out of the export are not served', async () => {
    for (const p of ['/../standin-secret.txt', '/%2e%2e/standin-secret.txt', '/chat/..%2f..%2fstandin-secret.txt',
      '/%2e%2e%2f%2e%2e%2fetc/passwd']) {
      const r = await rawGet(s.base, p);
      assert.notEqual(r.status, 200, p);
      assert.ok(!r.text.includes('outside'), p);
    }
  });

  test('a request naming another host is refused', async () => {
    const { port } = new URL(s.base);
    const status = await new Promise((resolve, reject) => {
      http.get({ host: '127.0.0.1', port, path: '/', headers: { Host: 'evil.example:80' } },
        (res) => { res.resume(); resolve(res.statusCode); }).on('error', reject);
    });
    assert.equal(status, 421);
  });
});

describe('API basics', () => {
  test('unknown API route is a JSON 404, a known path with another method 405', async () => {
    const r = await s.request('GET', '/api/v1/nothing-here');
    assert.equal(r.status, 404);
    assert.equal(r.body.code, 'NOT_FOUND');
    const m = await s.request('DELETE', '/api/v1/auth/verify');
    assert.equal(m.status, 405);
    assert.match(m.headers.get('allow'), /POST/);
  });

  test('bodies a JSON route cannot take', async () => {
    await eachCase([
      { name: 'no body', opts: {}, status: 400 },
      { name: 'text content type', opts: { body: '{"email":"a@b.co"}', headers: { 'Content-Type': 'text/plain' } }, status: 415 },
      { name: 'broken JSON', opts: { body: '{"email":', headers: { 'Content-Type': 'application/json' } }, status: 400 },
      { name: 'a JSON array', opts: { body: '[]', headers: { 'Content-Type': 'application/json' } }, status: 400 },
      { name: 'larger than 8 MiB', opts: { body: { email: 'x'.repeat(9 * 1024 * 1024) } }, status: 413 },
      { name: 'larger than any body', opts: { body: 'x'.repeat(26 * 1024 * 1024), headers: { 'Content-Type': 'application/json' } }, status: 413 },
    ], async ({ opts, status }) => {
      const r = await s.request('POST', '/api/v1/auth/register', opts);
      assert.equal(r.status, status);
      assert.match(r.headers.get('content-type'), /^application\/json/);
    });
  });

  test('CORS: preflight and answers carry the caller origin', async () => {
    const pre = await s.request('OPTIONS', '/api/v1/channels', {
      headers: { Origin: 'http://localhost:3000', 'Access-Control-Request-Method': 'POST',
        'Access-Control-Request-Headers': 'authorization,content-type' },
    });
    assert.equal(pre.status, 204);
    assert.equal(pre.headers.get('access-control-allow-origin'), 'http://localhost:3000');
    assert.match(pre.headers.get('access-control-allow-methods'), /PATCH/);
    assert.equal(pre.headers.get('access-control-allow-headers'), 'authorization,content-type');
    const r = await s.request('POST', '/api/v1/auth/register',
      { body: { email: 'alice@example.com' }, headers: { Origin: 'http://localhost:3000' } });
    assert.equal(r.headers.get('access-control-allow-origin'), 'http://localhost:3000');
    assert.match(r.headers.get('access-control-expose-headers'), /Retry-After/);
  });

  test('the update check finds no update', async () => {
    const r = await s.request('GET', '/api/v1/update/linux/x86_64/0.1.0');
    assert.equal(r.status, 204);
    assert.equal(r.text, '');
  });
});

describe('test controls', () => {
  test('inject answers the next N matching calls, then the real route answers', async () => {
    await s.reset();
    const add = await s.request('POST', '/__test/inject', {
      body: { path: '/api/v1/auth/register', status: 503, count: 2, headers: { 'Retry-After': '2' } },
    });
    assert.equal(add.status, 201);
    const send = () => s.request('POST', '/api/v1/auth/register', { body: { email: 'alice@example.com' } });
    const first = await send();
    assert.equal(first.status, 503);
    assert.equal(first.headers.get('retry-after'), '2');
    assert.equal(first.body.code, 'INJECTED');
    assert.equal((await send()).status, 503);
    assert.equal((await send()).status, 200);
  });

  test('inject with a JSON body, a text body and a 204', async () => {
    await s.reset();
    await s.request('POST', '/__test/inject', { body: { path: '/api/v1/channels', status: 400, body: { error: 'boom' } } });
    await s.request('POST', '/__test/inject', { body: { path: '/api/v1/contacts', status: 502, body: 'Bad gateway' } });
    await s.request('POST', '/__test/inject', { body: { path: '/api/v1/profile', status: 204 } });
    const a = await s.request('GET', '/api/v1/channels?x=1');
    assert.deepEqual([a.status, a.body], [400, { error: 'boom' }]);
    const b = await s.request('GET', '/api/v1/contacts');
    assert.deepEqual([b.status, b.text, b.headers.get('content-type')], [502, 'Bad gateway', 'text/plain; charset=utf-8']);
    const c = await s.request('GET', '/api/v1/profile');
    assert.deepEqual([c.status, c.text], [204, '']);
  });

  test('inject after: the request is carried out, only its answer is replaced', async () => {
    await s.reset();
    const login = { access_token: await s.token('alice@example.com') };
    const add = await s.request('POST', '/__test/inject', {
      body: { path: '/api/v1/messages/send', status: 503, after: true },
    });
    assert.deepEqual([add.status, add.body.after], [201, true]);
    const content = Buffer.from('stored though the answer was lost').toString('base64');
    const sent = await s.request('POST', '/api/v1/messages/send', {
      token: login.access_token,
      body: { channel_id: 'c-dm-alice-bilal', content_type: 'text', encrypted_content: content },
    });
    assert.deepEqual([sent.status, sent.body.code], [503, 'INJECTED']);
    const page = await s.request('GET', '/api/v1/channels/c-dm-alice-bilal/messages', { token: login.access_token });
    const items = page.body.items ?? page.body.messages;
    assert.equal(items.filter((m) => m.encrypted_content === content).length, 1, 'stored once');
    // A failing request is failed all the same: only the injected answer is seen.
    await s.request('POST', '/__test/inject', { body: { path: '/api/v1/channels/none', status: 502, after: true } });
    const missing = await s.request('GET', '/api/v1/channels/none', { token: login.access_token });
    assert.equal(missing.status, 502);
  });

  test('inject checks its record', async () => {
    await eachCase([
      { name: 'no path', body: { status: 503 } },
      { name: 'relative path', body: { path: 'api', status: 503 } },
      { name: 'status 100', body: { path: '/api', status: 100 } },
      { name: 'status text', body: { path: '/api', status: '503' } },
      { name: 'count 0', body: { path: '/api', status: 503, count: 0 } },
      { name: 'header number', body: { path: '/api', status: 503, headers: { 'Retry-After': 2 } } },
      { name: 'after not a flag', body: { path: '/api', status: 503, after: 'yes' } },
    ], async ({ body }) => {
      assert.equal((await s.request('POST', '/__test/inject', { body })).status, 400);
    });
  });

  test('the request log holds method, path, headers and body; reset empties it', async () => {
    await s.reset();
    await s.request('POST', '/api/v1/auth/register',
      { body: { email: 'alice@example.com' }, headers: { 'X-Probe': 'yes' } });
    await s.request('GET', '/chat/_/');
    const log = (await s.request('GET', '/__test/requests')).body.requests;
    assert.deepEqual(log.map((r) => `${r.method} ${r.path}`), ['POST /api/v1/auth/register', 'GET /chat/_/']);
    assert.deepEqual(log[0].body, { email: 'alice@example.com' });
    assert.equal(log[0].headers['x-probe'], 'yes');
    assert.equal(log[1].body, null);
    const filtered = (await s.request('GET', '/__test/requests?path=/api/')).body.requests;
    assert.equal(filtered.length, 1);
    await s.reset();
    assert.deepEqual((await s.request('GET', '/__test/requests')).body.requests, []);
  });

  test('otp control: 404 without a pending code, 400 without email', async () => {
    await s.reset();
    assert.equal((await s.request('GET', '/__test/otp?email=alice@example.com')).status, 404);
    assert.equal((await s.request('GET', '/__test/otp')).status, 400);
  });

  test('the controls carry no CORS headers', async () => {
    const r = await s.request('GET', '/__test/requests', { headers: { Origin: 'http://elsewhere.example' } });
    assert.equal(r.headers.get('access-control-allow-origin'), null);
  });

  test('without --test-mode the controls do not exist', async () => {
    const plain = await startStandin({ args: ['--quiet'], staticDir: dir });
    try {
      for (const [method, p] of [['POST', '/__test/reset'], ['GET', '/__test/otp?email=a@b.c'],
        ['POST', '/__test/inject'], ['GET', '/__test/requests'], ['POST', '/__test/seed/chats'],
        ['POST', '/__test/seed/messages']]) {
        const r = await plain.request(method, p, method === 'POST' ? { body: { path: '/', status: 500 } } : {});
        assert.equal(r.status, 404, `${method} ${p}`);
      }
      // And nothing is injected or logged.
      assert.equal((await plain.request('GET', '/chat/_/')).status, 200);
    } finally {
      await plain.stop();
    }
  });
});
