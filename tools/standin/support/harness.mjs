// Starts the real stand-in as a child process on a free loopback port and talks to it over HTTP.
import http from 'node:http';
import net from 'node:net';
import { after, before, beforeEach } from 'node:test';
import { launchStandin } from './launch.mjs';

export async function startStandin(options) {
  const { child, base, lines } = await launchStandin(options);
  return new Standin(child, base, lines);
}

// Bodies above this go out on a connection of their own (see #requestOnOwnSocket).
const LARGE_BODY = 1024 * 1024;

function answerOf(status, headers, text) {
  let json;
  if ((headers.get('content-type') ?? '').includes('application/json') && text) json = JSON.parse(text);
  return { status, headers, body: json, text };
}

export class Standin {
  constructor(child, base, lines) {
    this.child = child;
    this.base = base;
    this.lines = lines;
  }

  async stop() {
    if (this.child.exitCode !== null) return;
    const exited = new Promise((r) => this.child.once('exit', r));
    this.child.kill('SIGTERM');
    await exited;
  }

  // One request; a plain object body is sent as JSON. Answers { status, headers, body, text }.
  async request(method, urlPath, { body, token, headers = {} } = {}) {
    const sent = { ...headers };
    if (token) sent.Authorization = `Bearer ${token}`;
    let payload;
    if (body !== undefined) {
      if (typeof body === 'string' || body instanceof Uint8Array) {
        payload = body;
      } else if (body instanceof FormData) {
        const encoded = new Response(body);
        sent['Content-Type'] = encoded.headers.get('content-type');
        payload = Buffer.from(await encoded.arrayBuffer());
      } else {
        payload = JSON.stringify(body);
        sent['Content-Type'] ??= 'application/json';
      }
    }
    if (payload !== undefined && Buffer.byteLength(payload) > LARGE_BODY) {
      return this.#requestOnOwnSocket(method, urlPath, sent, Buffer.from(payload));
    }
    // A connection per request: a kept-alive one that the server closes as idle just as the
    // next request goes out would fail that request now and then on a loaded machine.
    return new Promise((resolve, reject) => {
      const req = http.request(this.base + urlPath, { method, headers: sent, agent: false }, (res) => {
        const chunks = [];
        res.on('data', (c) => chunks.push(c));
        res.on('error', reject);
        res.on('end', () => {
          const answerHeaders = new Headers();
          for (let i = 0; i < res.rawHeaders.length; i += 2) answerHeaders.append(res.rawHeaders[i], res.rawHeaders[i + 1]);
          resolve(answerOf(res.statusCode, answerHeaders, Buffer.concat(chunks).toString('utf8')));
        });
      });
      req.on('error', reject);
      req.end(payload);
    });
  }

  // Node's HTTP clients can hear a quick answer to a large body (a 413 as soon as its last
  // byte is in) before their own write has completed, and then break the connection under
  // that write. A large body goes out on a connection of its own, read to its answer's end.
  #requestOnOwnSocket(method, urlPath, headers, payload) {
    const url = new URL(this.base + urlPath);
    const head = [`${method} ${url.pathname}${url.search} HTTP/1.1`, `Host: ${url.host}`, 'Connection: close',
      `Content-Length: ${payload.length}`, ...Object.entries(headers).map(([k, v]) => `${k}: ${v}`)];
    return new Promise((resolve, reject) => {
      const socket = net.connect(Number(url.port), url.hostname);
      const chunks = [];
      socket.on('data', (c) => chunks.push(c));
      socket.on('error', reject);
      socket.on('end', () => {
        const raw = Buffer.concat(chunks);
        const split = raw.indexOf('\r\n\r\n');
        const lines = raw.subarray(0, split).toString('latin1').split('\r\n');
        const answerHeaders = new Headers();
        for (const line of lines.slice(1)) {
          const colon = line.indexOf(':');
          answerHeaders.append(line.slice(0, colon).trim(), line.slice(colon + 1).trim());
        }
        resolve(answerOf(Number(lines[0].split(' ')[1]), answerHeaders, raw.subarray(split + 4).toString('utf8')));
      });
      socket.write(`${head.join('\r\n')}\r\n\r\n`);
      socket.write(payload);
    });
  }

  reset() {
    return this.request('POST', '/__test/reset');
  }

  // Signs in through the real routes, reading the code through the test control.
  async signIn(email) {
    const sent = await this.request('POST', '/api/v1/auth/register', { body: { email } });
    if (sent.status !== 200) throw new Error(`register ${email}: ${sent.status} ${sent.text}`);
    const { body } = await this.request('GET', `/__test/otp?email=${encodeURIComponent(email)}`);
    const verified = await this.request('POST', '/api/v1/auth/verify', { body: { email, code: body.code } });
    if (verified.status !== 200) throw new Error(`verify ${email}: ${verified.status} ${verified.text}`);
    return verified.body;
  }

  async token(email) {
    return (await this.signIn(email)).access_token;
  }
}

// For a test file: one stand-in for the whole file (started before the first test, stopped
// after the last), back in its seeded world before every test. The answer stands in for the
// server from the start; `tokens('alice', 'bilal')` signs seeded users in.
export function useStandin(options) {
  const facade = {
    inner: null,
    get base() { return this.inner.base; },
    get lines() { return this.inner.lines; },
    request(...args) { return this.inner.request(...args); },
    reset() { return this.inner.reset(); },
    signIn(email) { return this.inner.signIn(email); },
    token(email) { return this.inner.token(email); },
    tokens(...names) { return Promise.all(names.map((n) => this.inner.token(`${n}@example.com`))); },
  };
  before(async () => { facade.inner = await startStandin(options); });
  after(() => facade.inner?.stop());
  beforeEach(() => facade.inner.reset());
  return facade;
}

// Runs `check` for each row, naming the row in any failure.
export async function eachCase(rows, check) {
  for (const row of rows) {
    try {
      await check(row);
    } catch (e) {
      e.message = `[${row.name}] ${e.message}`;
      throw e;
    }
  }
}
