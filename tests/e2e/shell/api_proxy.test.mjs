// `api_proxy` from the page of the real shell to a loopback server this test starts: the page
// gets the status, the headers and the body the server sent.
import assert from 'node:assert/strict';
import { once } from 'node:events';
import http from 'node:http';
import { after, before, describe, test } from 'node:test';

import { launchApp } from './webdriver.mjs';

const binary = process.env.VUR_ROVU_DESKTOP_APP || process.env.VUR_ROVU_DESKTOP_BINARY;

function startServer() {
  const server = http.createServer((req, res) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => {
      const url = new URL(req.url, 'http://x');
      if (url.pathname === '/echo') {
        res.setHeader('content-type', 'application/json');
        res.setHeader('X-Mixed-Case', 'kept');
        res.setHeader('set-cookie', ['first=1', 'second=2']);
        res.end(JSON.stringify({
          method: req.method,
          path: req.url,
          header: req.headers['x-from-page'] || null,
          body: Buffer.concat(chunks).toString('utf8'),
        }));
      } else if (url.pathname === '/empty') {
        res.statusCode = 204;
        res.end();
      } else if (url.pathname === '/text') {
        res.setHeader('content-type', 'text/plain; charset=utf-8');
        res.end(Buffer.from([0x63, 0x61, 0x66, 0xc3, 0xa9, 0x20, 0xff]));  // "café " + a stray byte
      } else {
        res.statusCode = 404;
        res.end('no such route');
      }
    });
  });
  server.listen(0, '127.0.0.1');
  return once(server, 'listening').then(() => server);
}

describe('api_proxy from the page of the real shell',
  { skip: !binary && 'VUR_ROVU_DESKTOP_APP not set' }, () => {
    let app;
    let server;
    let base;
    before(async () => {
      server = await startServer();
      base = `http://127.0.0.1:${server.address().port}`;
      app = await launchApp({ binary });
    });
    after(async () => {
      if (app) await app.close();
      if (server) server.close();
    });

    const proxy = (request) => app.settle(
      `__VUR_ROVU__.core.invoke("api_proxy", { request: ${JSON.stringify(request)} })`);

    test('a POST with headers and a body comes back with status, headers and body', async () => {
      const answer = await proxy({
        method: 'post', url: `${base}/echo?q=1`,
        headers: { 'x-from-page': 'yes', 'content-type': 'text/plain' }, body: 'hello from the page',
      });
      assert.equal(answer.ok, true, JSON.stringify(answer));
      const { status, headers, body } = answer.value;
      assert.equal(status, 200);
      assert.equal(headers['content-type'], 'application/json');
      assert.equal(headers['x-mixed-case'], 'kept', 'names arrive in lower case');
      assert.equal(headers['set-cookie'], 'second=2', 'the later line replaces the earlier one');
      assert.deepEqual(JSON.parse(body), {
        method: 'POST', path: '/echo?q=1', header: 'yes', body: 'hello from the page',
      });
    });

    test('status codes and bodies as the server sent them', async () => {
      const cases = [
        { path: '/empty', status: 204, body: '' },
        { path: '/missing', status: 404, body: 'no such route' },
        { path: '/text', status: 200, body: 'café \uFFFD' },
      ];
      for (const c of cases) {
        const answer = await proxy({ method: 'GET', url: base + c.path, headers: {}, body: null });
        assert.equal(answer.ok, true, `${c.path}: ${JSON.stringify(answer)}`);
        assert.equal(answer.value.status, c.status, c.path);
        assert.equal(answer.value.body, c.body, c.path);
      }
    });

    test('a server that is not there answers the request-failed text', async () => {
      const closed = await startServer();
      const { port } = closed.address();
      closed.close();
      await once(closed, 'close');
      const answer = await proxy({ method: 'GET', url: `http://127.0.0.1:${port}/`, headers: {}, body: null });
      assert.equal(answer.ok, false);
      assert.match(String(answer.error), /^Request failed: /);
    });
  });
