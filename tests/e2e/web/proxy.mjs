// A browser that reaches the stand-in through a real HTTP proxy instead of the test driver's
// request interception. The driver does not see requests that a page sends while it closes
// (a keepalive fetch on "pagehide"); a proxy carries them as the network would.
import http from 'node:http';
import net from 'node:net';
import { chromium } from 'playwright-core';
import { APP_ORIGIN, CHROMIUM, CHROMIUM_FLAGS, browserFolders, waitWithoutLimit } from './support.mjs';

const app = new URL(APP_ORIGIN);

/** Starts the proxy and a headless Chromium that sends everything, loopback included, through it. */
export async function startProxiedBrowser(standinBase) {
  const target = new URL(standinBase);
  const sockets = new Set();
  const server = http.createServer((req, res) => {
    let url;
    try {
      url = new URL(req.url);
    } catch {
      res.writeHead(400).end();
      return;
    }
    // Only the service's origin is carried; there is no outside network here.
    if (url.host !== app.host) {
      res.writeHead(502).end();
      return;
    }
    const upstream = http.request(
      { host: target.hostname, port: target.port, method: req.method, path: url.pathname + url.search, headers: req.headers },
      (answer) => {
        res.writeHead(answer.statusCode, answer.headers);
        answer.pipe(res);
      },
    );
    upstream.on('error', () => res.destroy());
    req.pipe(upstream);
  });
  // WebSockets (and anything else tunnelled) to the service's origin go to the stand-in.
  server.on('connect', (req, client, head) => {
    if (req.url !== app.host) {
      client.end('HTTP/1.1 502 Bad Gateway\r\n\r\n');
      return;
    }
    const upstream = net.connect(Number(target.port), target.hostname, () => {
      client.write('HTTP/1.1 200 Connection Established\r\n\r\n');
      if (head.length) upstream.write(head);
      upstream.pipe(client);
      client.pipe(upstream);
    });
    for (const s of [client, upstream]) {
      sockets.add(s);
      s.on('close', () => sockets.delete(s));
      s.on('error', () => {});
    }
  });
  server.on('connection', (s) => {
    sockets.add(s);
    s.on('close', () => sockets.delete(s));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  const folders = await browserFolders();
  const browser = await chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: CHROMIUM_FLAGS,
    env: folders.env,
    timeout: 0,
    proxy: { server: `http://127.0.0.1:${port}`, bypass: '<-loopback>' },
  });
  const context = await browser.newContext();
  waitWithoutLimit(context);
  return {
    context,
    async stop() {
      await browser.close();
      await folders.remove();
      for (const s of sockets) s.destroy();
      await new Promise((resolve) => server.close(resolve));
    },
  };
}
