// Starts the real stand-in as a child process on a free loopback port and talks to it over HTTP.
import { spawn } from 'node:child_process';
import { after, before, beforeEach } from 'node:test';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const serverPath = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', 'server.mjs');

export async function startStandin({ args = ['--test-mode'], staticDir } = {}) {
  const argv = [serverPath, '--port', '0', ...args];
  if (staticDir) argv.push('--static', staticDir);
  const child = spawn(process.execPath, argv, { stdio: ['ignore', 'pipe', 'pipe'] });
  const lines = [];
  let stderr = '';
  child.stderr.on('data', (d) => { stderr += d; });
  const base = await new Promise((resolve, reject) => {
    let buffer = '';
    child.stdout.on('data', (d) => {
      buffer += d;
      let nl;
      while ((nl = buffer.indexOf('\n')) >= 0) {
        const line = buffer.slice(0, nl);
        buffer = buffer.slice(nl + 1);
        lines.push(line);
        const m = /^stand-in listening on (http:\/\/localhost:\d+)$/.exec(line);
        if (m) resolve(m[1]);
      }
    });
    child.on('exit', (code) => reject(new Error(`stand-in exited with ${code}: ${stderr}`)));
  });
  return new Standin(child, base, lines);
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
    const init = { method, headers: { ...headers }, redirect: 'manual' };
    if (token) init.headers.Authorization = `Bearer ${token}`;
    if (body !== undefined) {
      if (typeof body === 'string' || body instanceof Uint8Array || body instanceof FormData) {
        init.body = body;
      } else {
        init.body = JSON.stringify(body);
        init.headers['Content-Type'] ??= 'application/json';
      }
    }
    const res = await fetch(this.base + urlPath, init);
    const text = await res.text();
    let json;
    if ((res.headers.get('content-type') ?? '').includes('application/json') && text) json = JSON.parse(text);
    return { status: res.status, headers: res.headers, body: json, text };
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
