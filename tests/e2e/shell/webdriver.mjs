// Drives a shell application through WebKitWebDriver: gives it an Xvfb display of its own,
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
import { accessSync, constants, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { once } from 'node:events';
import net from 'node:net';
import { setTimeout as sleep } from 'node:timers/promises';

import { until } from '../web/until.mjs';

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

// Xvfb picks a free display itself and tells us its number on the given descriptor. `args`
// are further Xvfb options (e.g. "-wr", a white root window).
export async function startXvfb({ args = [] } = {}) {
  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1920x1080x24', '-nolisten', 'tcp', ...args],
    { stdio: ['ignore', 'ignore', 'pipe', 'pipe'] });
  let text = '';
  // Waits as long as it takes to report (a loaded machine is slow); ends when it cannot start.
  const display = await new Promise((resolve, reject) => {
    xvfb.stdio[3].on('data', (chunk) => {
      text += chunk.toString();
      if (text.includes('\n')) resolve(`:${text.trim()}`);
    });
    xvfb.on('error', reject);
    xvfb.on('exit', (code) => reject(new Error(`Xvfb exited with ${code}`)));
  });
  return { display, stop: () => xvfb.kill('SIGTERM') };
}

// A private session bus; dbus-daemon reports its address on the given descriptor. The services
// it starts on demand (accessibility, settings) run with `env`, so they keep their files in the
// application's folders; without one, in folders of the bus's own.
export async function startSessionBus(env) {
  const own = env ? null : privateFolders();
  if (own) env = { ...process.env, ...own.env };
  // In a process group of its own, ended with it: what it started (the accessibility bus and
  // its registry) would otherwise outlive the suite.
  // It listens in the runtime folder, which goes after it: a daemon ended by a signal leaves
  // its socket behind, and in the session configuration's /tmp nothing would remove it.
  const listen = env.XDG_RUNTIME_DIR ? [`--address=unix:dir=${env.XDG_RUNTIME_DIR}`] : [];
  const daemon = spawn('dbus-daemon',
    ['--session', '--nofork', '--nopidfile', ...listen, '--print-address=3'],
    { env, stdio: ['ignore', 'ignore', 'ignore', 'pipe'], detached: true });
  let text = '';
  const address = await new Promise((resolve, reject) => {
    daemon.stdio[3].on('data', (chunk) => {
      text += chunk.toString();
      if (text.includes('\n')) resolve(text.trim());
    });
    daemon.on('error', reject);
    daemon.on('exit', (code) => reject(new Error(`dbus-daemon exited with ${code}`)));
  });
  return {
    address,
    stop: async () => {
      if (daemon.exitCode === null && daemon.signalCode === null) {
        const ended = once(daemon, 'exit');
        // The whole group at once, while the daemon is not yet reaped and its id still names
        // the group (a reaped id may be another process's).
        process.kill(-daemon.pid, 'SIGKILL');
        await ended;
      }
      await own?.remove();
    },
  };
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

// Until the driver answers that it is ready, or has ended.
async function waitForDriver(base, driver) {
  for (;;) {
    if (driver.exitCode !== null) throw new Error(`WebKitWebDriver exited with ${driver.exitCode}`);
    try {
      const status = await request(base, 'GET', '/status');
      if (status.ready !== false) return;
    } catch { /* not listening yet */ }
    await sleep(50);
  }
}

/**
 * Data, configuration, cache and runtime folders of its own for one launched client (the web
 * view's storage, the tray's icon, caches, the sound client's socket), so suites running side by
 * side never read each other's signed-in state and nothing is left in the user's home or /tmp.
 * Folders named in `given` are kept. `env` holds the variables to set; `remove()` (a promise)
 * once the client has ended.
 */
export function privateFolders(given = {}) {
  const root = mkdtempSync(path.join(tmpdir(), 'vur-rovu-shell-'));
  const env = {};
  const folders = [['XDG_DATA_HOME', 'data'], ['XDG_CONFIG_HOME', 'config'], ['XDG_CACHE_HOME', 'cache'], ['XDG_RUNTIME_DIR', 'runtime']];
  for (const [name, folder] of folders) {
    if (given[name]) continue;
    env[name] = path.join(root, folder);
    mkdirSync(env[name], { mode: 0o700 });
  }
  // The client's processes still ending may write into the folders meanwhile: until they are gone.
  const remove = async () => {
    for (;;) {
      try {
        rmSync(root, { recursive: true, force: true });
        return;
      } catch (error) {
        if (error.code !== 'ENOTEMPTY' && error.code !== 'EBUSY') throw error;
        await sleep(100);
      }
    }
  };
  return { env, remove };
}

/**
 * Starts `binary` under WebKitWebDriver. Options: binary (required), args (extra arguments;
 * the automation switch is always passed), env (extra environment; a DBUS_SESSION_BUS_ADDRESS
 * there is used instead of a private bus; an XDG_*_HOME or XDG_RUNTIME_DIR there stands for the
 * private folder of that name), scriptTimeoutMs (none unless given: a script runs
 * until it answers, and the suite's own time-out is the limit). `app.env` is the environment the
 * application got (display and bus included), for starting it again in the same session.
 * Resolves once the page's bridge global exists (unless waitForBridge is false).
 */
export async function launchApp({ binary, args = [], env = {}, scriptTimeoutMs = null,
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
    const own = privateFolders(env);
    Object.assign(childEnv, own.env);
    cleanups.push(own.remove);
    // Runs after the session and the driver are gone: the folders go once nothing of the
    // application writes to them any more.
    cleanups.push(() => waitUntilGone(leftovers));
    // A display of its own unless the caller gives one: on a display shared with other
    // suites, their windows take the focus and send the view crossing events that end its
    // hover, whatever the driver's pointer did.
    if (!env.DISPLAY) {
      const xvfb = await startXvfb();
      cleanups.push(xvfb.stop);
      childEnv.DISPLAY = xvfb.display;
    }
    if (!env.DBUS_SESSION_BUS_ADDRESS) {
      const bus = await startSessionBus(childEnv);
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
    // The wall-clock time the driver was asked to start the application (for start-up figures).
    const launchedAt = Date.now();
    const session = await request(base, 'POST', '/session', capabilities);
    const id = session.sessionId;
    cleanups.push(() => request(base, 'DELETE', `/session/${id}`).catch(() => {}));
    await request(base, 'POST', `/session/${id}/timeouts`, JSON.stringify({ script: scriptTimeoutMs }));

    const app = {
      sessionId: id,
      launchedAt,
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
        // Ended as a user's quit ends it (SIGTERM ends its event loop as the tray's Quit does),
        // not by the driver, which kills it when the session goes, so that a next start in the
        // same profile begins from what a real end leaves behind.
        if (pid) {
          try {
            process.kill(pid, 'SIGTERM');
          } catch {
            // ended meanwhile
          }
          await until(() => !running(pid), `the application (pid ${pid}) to end on SIGTERM`);
        }
        while (cleanups.length) await cleanups.pop()();
      },
    };
    if (waitForBridge) {
      for (;;) {
        let ready = false;
        try {
          ready = await app.run(`done(document.readyState === 'complete' && ` +
            `typeof window[${JSON.stringify(bridgeName)}] === 'object')`);
        } catch (error) {
          // The start page gave way to another document (a signed-out client goes on to the
          // sign-in page's own) while the script was on its way.
          if (!/unload/i.test(error.message)) throw error;
        }
        if (ready === true) break;
        await sleep(50);
      }
    }
    return app;
  } catch (error) {
    while (cleanups.length) await cleanups.pop()();
    throw error;
  }
}
