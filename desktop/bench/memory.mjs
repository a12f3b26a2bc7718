// Memory of the desktop application signed in with a chat open, against the bare WebKitGTK
// window (shell/bench/bare_floor.c), both started by WebKitWebDriver under one Xvfb. Not a
// test: it prints figures and checks nothing.
//
//   node desktop/bench/memory.mjs <desktop-app> <bare-floor> [runs]
//
// Each run starts the bare window and waits for its page, then starts the application against
// the stand-in, signs a known user in through the sign-in page, opens the first chat of the
// list and waits for its messages. After a settling time, the proportional set size (PSS) of
// the application and of every process under it (the web and network processes) is summed
// from /proc/<pid>/smaps_rollup, likewise for the bare window, and each run's two sums are
// compared (private memory too, which other processes on the machine do not move). The
// last run also lists, per process, where the web process's memory lies (its largest mappings
// by PSS, anonymous ones together), to tell what the page holds.
import { readFileSync } from 'node:fs';
import { setTimeout as sleep } from 'node:timers/promises';

import { driving, signIn, startStandin } from '../../tests/e2e/shell/standin.mjs';
import { childProcesses, launchApp, startSessionBus, startXvfb } from '../../tests/e2e/shell/webdriver.mjs';

const [desktopApp, floorApp, runsArg] = process.argv.slice(2);
if (!desktopApp || !floorApp) {
  console.error('usage: node desktop/bench/memory.mjs <desktop-app> <bare-floor> [runs]');
  process.exit(2);
}
const RUNS = Number(runsArg || 3);
const SETTLE_MS = 5000;
const MiB = 1024 * 1024;

/** The process and all under it, with their names. */
function tree(pid) {
  const name = /^Name:\s+(.*)$/m.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))?.[1] ?? '?';
  return [{ pid, name }, ...childProcesses(pid).flatMap((child) => tree(child.pid))];
}

/** PSS and private memory (USS) of a process, in bytes. */
function usage(pid) {
  const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
  const field = (name) => Number(new RegExp(`^${name}:\\s+(\\d+) kB`, 'm').exec(rollup)?.[1] ?? 0) * 1024;
  return { pss: field('Pss'), uss: field('Private_Clean') + field('Private_Dirty') };
}

/** PSS by mapping of one process: files by path, anonymous memory as one entry. */
function mappings(pid) {
  const by = new Map();
  let current = '[anonymous]';
  for (const line of readFileSync(`/proc/${pid}/smaps`, 'utf8').split('\n')) {
    const head = /^[0-9a-f]+-[0-9a-f]+ \S+ \S+ \S+ \S+\s*(.*)$/.exec(line);
    if (head) {
      current = head[1] === '' ? '[anonymous]' : head[1];
      continue;
    }
    const pss = /^Pss:\s+(\d+) kB/.exec(line);
    if (pss) by.set(current, (by.get(current) ?? 0) + Number(pss[1]) * 1024);
  }
  return [...by.entries()].sort((a, b) => b[1] - a[1]);
}

function measureTree(rootPid) {
  const procs = tree(rootPid).map((p) => ({ ...p, ...usage(p.pid) }));
  return { total: procs.reduce((sum, p) => sum + p.pss, 0), uss: procs.reduce((sum, p) => sum + p.uss, 0), procs };
}

/** The PSS a settled process tree keeps: the median of a few samples a second apart. */
async function settledPss(rootPid) {
  await sleep(SETTLE_MS);
  const samples = [];
  for (let i = 0; i < 3; i += 1) {
    samples.push(measureTree(rootPid));
    await sleep(1000);
  }
  samples.sort((a, b) => a.total - b.total);
  return samples[1];
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const mib = (bytes) => (bytes / MiB).toFixed(1);

function describe(label, measured, detail) {
  console.log(
    `${label}: PSS ${mib(measured.total)} MiB (private ${mib(measured.uss)}) — ` +
      measured.procs.map((p) => `${p.name} ${mib(p.pss)}`).join(', '),
  );
  if (!detail) return;
  for (const p of measured.procs) {
    if (!/WebProces/.test(p.name)) continue;
    const top = mappings(p.pid).slice(0, 12);
    console.log(`  ${label} ${p.name} (${p.pid}), largest mappings by PSS:`);
    for (const [where, bytes] of top) console.log(`    ${mib(bytes).padStart(7)} MiB  ${where}`);
  }
}

const env = { ...process.env };
let xvfb;
if (!env.DISPLAY) {
  xvfb = await startXvfb();
  env.DISPLAY = xvfb.display;
}
const bus = await startSessionBus();
env.DBUS_SESSION_BUS_ADDRESS = bus.address;
const standin = await startStandin();
try {
  const floor = [];
  const shell = [];
  const ratios = [];
  const privateRatios = [];
  for (let run = 0; run < RUNS; run += 1) {
    const last = run === RUNS - 1;
    let bareMeasured;
    const bare = await launchApp({ binary: floorApp, env, waitForBridge: false });
    try {
      await driving(bare).waitFor('the bare page', `done(document.readyState === 'complete')`);
      bareMeasured = await settledPss(bare.pid());
      floor.push(bareMeasured.total);
      describe('floor', bareMeasured, last);
    } finally {
      await bare.close();
    }

    const app = await launchApp({ binary: desktopApp, env: { ...env, VUR_ROVU_API_BASE: standin.base } });
    try {
      await signIn(app, standin, 'alice@example.com');
      const drive = driving(app);
      const chat = await drive.find('[data-testid="chat-list"] [data-chat-id]');
      await app.command('POST', `/element/${chat}/click`, '{}');
      await drive.waitFor('the open chat', `done(!!document.querySelector('[data-testid="message-scroller"]') &&
        !document.querySelector('[data-testid="message-scroller"][data-history="loading"]'))`);
      const measured = await settledPss(app.pid());
      shell.push(measured.total);
      ratios.push(measured.total / bareMeasured.total);
      privateRatios.push(measured.uss / bareMeasured.uss);
      describe('shell', measured, last);
    } finally {
      await app.close();
    }
  }
  const f = median(floor);
  const s = median(shell);
  console.log(`floor  PSS of all processes (median of ${RUNS}): ${mib(f)} MiB`);
  console.log(`shell  PSS of all processes, signed in with a chat open (median of ${RUNS}): ${mib(s)} MiB`);
  // The shared libraries' pages are shared with every other WebKit process on the machine,
  // so PSS moves with what else runs: each run's shell is compared with the floor just before it.
  console.log(`ratio  PSS, median of the runs' ratios: ${median(ratios).toFixed(3)} x (goal 1.5)`);
  console.log(`ratio  private memory, median of the runs' ratios: ${median(privateRatios).toFixed(3)} x`);
} finally {
  await standin.stop();
  bus.stop();
  if (xvfb) xvfb.stop();
}
