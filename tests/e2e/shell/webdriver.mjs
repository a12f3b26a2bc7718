// Drives a shell application through WebKitWebDriver: starts Xvfb when there is no display,
// gives the application a session bus of its own (an application that keeps one instance per
// session bus would otherwise hand a parallel test's start over to another test's window),
// starts the driver on a free port, opens a session that launches the application with the
// automation switch, and runs scripts in window "main"'s page.
//
//   const app = await launchApp({ binary: '/path/to/app' });
//   const title = await app.run('done(document.title)');
//   await app.close();
//
// Scripts run as the body of an async WebDriver script: call `done(value)` to answer.
import { spawn } from 'node:child_process';
import { accessSync, constants, mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { once } from 'node:events';
import net from 'node:net';
import { setTimeout as sleep } from 'node:timers/promises';

const DRIVER = process.env.VUR_ROVU_WEBKIT_DRIVER || 'WebKitWebDriver';
const AUTOMATION_SWITCH = '--automation';

async function freePort() {
  const server = net.createServer();
  server.listen(0, '127.0.0.1');
  await once(server, 'listening');
  const { port } = server.address();
  server.close();
  await once(server, 'close');
  return port;
}

/** The ids of the running processes whose parent is `parent`, with their short names. */
export function childProcesses(parent) {
  const out = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const status = readFileSync(`/proc/${entry}/status`, 'utf8');
      const ppid = Number(/^PPid:\s+(\d+)/m.exec(status)?.[1]);
      const name = /^Name:\s+(.*)$/m.exec(status)?.[1] ?? '';
      if (ppid === parent) out.push({ pid: Number(entry), name });
    } catch {
      // gone while listing
    }
  }
  return out;
}

function running(pid) {
  try {
    return !/^\d+ \(.*\) Z/.test(readFileSync(`/proc/${pid}/stat`, 'utf8'));
  } catch {
    return false;
  }
}

// Waits for the processes to end, and ends those still there after 10 s.
async function waitUntilGone(pids) {
  const deadline = Date.now() + 10000;
  while (pids.some(running) && Date.now() < deadline) await sleep(50);
  for (const pid of pids.filter(running)) {
    try {
      process.kill(pid, 'SIGKILL');
    } catch {
      // ended meanwhile
    }
  }
  while (pids.some(running) && Date.now() < deadline + 5000) await sleep(50);
}

// Xvfb picks a free display itself and tells us its number on the given descriptor.
export async function startXvfb() {
  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1920x1080x24', '-nolisten', 'tcp'],
    { stdio: ['ignore', 'ignore', 'pipe', 'pipe'] });
  let text = '';
  const display = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('Xvfb did not report a display')), 15000);
    xvfb.stdio[3].on('data', (chunk) => {
      text += chunk.toString();
      if (text.includes('\n')) {
        clearTimeout(timer);
        resolve(`:${text.trim()}`);
      }
    });
    xvfb.on('exit', (code) => reject(new Error(`Xvfb exited with ${code}`)));
  });
  return { display, stop: () => xvfb.kill('SIGTERM') };
}

// A private session bus; dbus-daemon reports its address on the given descriptor.
export async function startSessionBus() {
  const daemon = spawn('dbus-daemon', ['--session', '--nofork', '--nopidfile', '--print-address=3'],
    { stdio: ['ignore', 'ignore', 'pipe', 'pipe'] });
  let text = '';
  const address = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('dbus-daemon did not report an address')), 15000);
    daemon.stdio[3].on('data', (chunk) => {
      text += chunk.toString();
      if (text.includes('\n')) {
        clearTimeout(timer);
        resolve(text.trim());
      }
    });
    daemon.on('error', (error) => { clearTimeout(timer); reject(error); });
    daemon.on('exit', (code) => reject(new Error(`dbus-daemon exited with ${code}`)));
  });
  return { address, stop: () => daemon.kill('SIGTERM') };
}

async function request(base, method, path, body) {
  const response = await fetch(base + path, {
    method,
    headers: { 'content-type': 'application/json; charset=utf-8' },
    // The driver does not keep JSON key order, so callers hand over finished JSON text.
    body: body === undefined ? undefined : typeof body === 'string' ? body : JSON.stringify(body),
  });
  const answer = await response.json();
  if (!response.ok) {
    const v = answer.value || {};
    throw new Error(`WebDriver ${method} ${path}: ${v.error || response.status}: ${v.message || ''}`);
  }
  return answer.value;
}

async function waitForDriver(base, driver) {
  for (let i = 0; i < 200; i++) {
    if (driver.exitCode !== null) throw new Error(`WebKitWebDriver exited with ${driver.exitCode}`);
    try {
      const status = await request(base, 'GET', '/status');
      if (status.ready !== false) return;
    } catch { /* not listening yet */ }
    await sleep(50);
  }
  throw new Error('WebKitWebDriver did not start');
}

/**
 * Starts `binary` under WebKitWebDriver. Options: binary (required), args (extra arguments;
 * the automation switch is always passed), env (extra environment; a DBUS_SESSION_BUS_ADDRESS
 * there is used instead of a private bus), scriptTimeoutMs. `app.env` is the environment the
 * application got (display and bus included), for starting it again in the same session.
 * Resolves once the page's bridge global exists (unless waitForBridge is false).
 */
export async function launchApp({ binary, args = [], env = {}, scriptTimeoutMs = 20000,
                                  waitForBridge = true, bridgeName = '__VUR_ROVU__' }) {
  if (!binary) throw new Error('launchApp needs the application binary');
  try {
    accessSync(binary, constants.X_OK);
  } catch {
    throw new Error(`no executable at ${binary} (is it built?)`);
  }
  const cleanups = [];
  let leftovers = [];
  const childEnv = { ...process.env, ...env };
  try {
    // A web-view profile of its own (storage under the data folder, caches under the cache
    // folder), so suites running side by side never read each other's signed-in state.
    if (!env.XDG_DATA_HOME) {
      const profile = mkdtempSync(path.join(tmpdir(), 'vur-rovu-shell-'));
      cleanups.push(() => rmSync(profile, { recursive: true, force: true }));
      // Runs after the session and the driver are gone: the profile goes once nothing of the
      // application writes to it any more.
      cleanups.push(() => waitUntilGone(leftovers));
      childEnv.XDG_DATA_HOME = path.join(profile, 'data');
      childEnv.XDG_CACHE_HOME = path.join(profile, 'cache');
    }
    if (!childEnv.DISPLAY) {
      const xvfb = await startXvfb();
      cleanups.push(xvfb.stop);
      childEnv.DISPLAY = xvfb.display;
    }
    if (!env.DBUS_SESSION_BUS_ADDRESS) {
      const bus = await startSessionBus();
      cleanups.push(bus.stop);
      childEnv.DBUS_SESSION_BUS_ADDRESS = bus.address;
    }
    const port = await freePort();
    const driver = spawn(DRIVER, [`--port=${port}`, '--host=127.0.0.1'],
      { env: childEnv, stdio: ['ignore', 'ignore', 'pipe'] });
    let driverLog = '';
    driver.stderr.on('data', (c) => { driverLog = (driverLog + c.toString()).slice(-8000); });
    cleanups.push(() => driver.kill('SIGTERM'));
    const base = `http://127.0.0.1:${port}`;
    await waitForDriver(base, driver);

    const capabilities = JSON.stringify({
      capabilities: {
        alwaysMatch: {
          'webkitgtk:browserOptions': { binary, args: [AUTOMATION_SWITCH, ...args] },
        },
      },
    });
    const session = await request(base, 'POST', '/session', capabilities);
    const id = session.sessionId;
    cleanups.push(() => request(base, 'DELETE', `/session/${id}`).catch(() => {}));
    await request(base, 'POST', `/session/${id}/timeouts`, JSON.stringify({ script: scriptTimeoutMs }));

    const app = {
      sessionId: id,
      env: childEnv,
      driverLog: () => driverLog,
      /** The application's process id (the driver starts it as its child), or null when none runs. */
      pid: () => {
        const name = path.basename(binary).slice(0, 15);
        return childProcesses(driver.pid).find((child) => child.name === name)?.pid ?? null;
      },
      /** Runs `body` in the page; it answers by calling done(value). Extra args as `args`. */
      run: (body, scriptArgs = []) => request(base, 'POST', `/session/${id}/execute/async`,
        JSON.stringify({
          script: `const done = arguments[arguments.length - 1];\n` +
            `const args = Array.prototype.slice.call(arguments, 0, -1);\n` +
            `try { ${body}\n} catch (e) { done({ thrown: String(e && e.message || e) }); }`,
          args: scriptArgs,
        })),
      /** Runs an expression that yields a promise and answers with its outcome. */
      settle: (expression) => app.run(
        `Promise.resolve().then(() => (${expression})).then(` +
        `(value) => done({ ok: true, value }), (error) => done({ ok: false, error }));`),
      url: () => request(base, 'GET', `/session/${id}/url`),
      windowRect: () => request(base, 'GET', `/session/${id}/window/rect`),
      setWindowRect: (rect) => request(base, 'POST', `/session/${id}/window/rect`, JSON.stringify(rect)),
      /** Any command of the session, e.g. ('POST', '/element', '{...}'); answers its value. */
      command: (method, path, body) => request(base, method, `/session/${id}${path}`, body),
      /** The window's picture as PNG bytes. */
      screenshot: async () => Buffer.from(await request(base, 'GET', `/session/${id}/screenshot`), 'base64'),
      close: async () => {
        // The application and its web and network processes, while they can still be found
        // (once the application has ended, its children are no longer its own).
        const pid = app.pid();
        leftovers = pid ? [pid, ...childProcesses(pid).map((child) => child.pid)] : [];
        while (cleanups.length) await cleanups.pop()();
      },
    };
    if (waitForBridge) {
      const deadline = Date.now() + 60000;
      for (;;) {
        const ready = await app.run(`done(document.readyState === 'complete' && ` +
          `typeof window[${JSON.stringify(bridgeName)}] === 'object')`);
        if (ready === true) break;
        if (Date.now() > deadline) throw new Error('the page never showed the bridge');
        await sleep(50);
      }
    }
    return app;
  } catch (error) {
    while (cleanups.length) await cleanups.pop()();
    throw error;
  }
}
