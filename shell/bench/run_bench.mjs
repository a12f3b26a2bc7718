// Start-up (process start to the page's first answered call, seen as the "ready" line) and
// the mean round trip over 2,000 sequential calls, for the shell and for a bare WebKitGTK
// window, under one Xvfb. Usage:
//   node run_bench.mjs <shell-bench-app> <bare-floor> [runs] [desktop-app]
// With the desktop application (or VUR_ROVU_DESKTOP_APP), also, warm: from the driver's
// request to start it until the sign-in page's e-mail field is painted (it takes typing from
// then on: the page's scripts keep what was typed before they ran) and until the scripts have
// taken the field over (Continue answers), against the bare window's first paint; both are
// started by WebKitWebDriver, each with one profile kept over its runs; and cold: each start
// with new data and cache folders.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { launchApp, startSessionBus, startXvfb } from '../../tests/e2e/shell/webdriver.mjs';

const [shellApp, floorApp, runsArg, desktopArg] = process.argv.slice(2);
if (!shellApp || !floorApp) {
  console.error('usage: node run_bench.mjs <shell-bench-app> <bare-floor> [runs] [desktop-app]');
  process.exit(2);
}
const desktopApp = desktopArg || process.env.VUR_ROVU_DESKTOP_APP;
const roundtripApp = process.env.VUR_ROVU_ROUNDTRIP_APP;
const runs = Number(runsArg || 10);

function once(binary, env) {
  return new Promise((resolve, reject) => {
    const start = process.hrtime.bigint();
    const child = spawn(binary, [], { env, stdio: ['ignore', 'pipe', 'ignore'] });
    let out = '';
    let startupMs;
    let roundtripUs;
    const commands = {};
    child.stdout.on('data', (chunk) => {
      out += chunk.toString();
      if (startupMs === undefined && out.includes('ready\n')) {
        startupMs = Number(process.hrtime.bigint() - start) / 1e6;
      }
      const m = out.match(/roundtrip_us ([0-9.]+)/);
      if (m) roundtripUs = Number(m[1]);
      for (const [, name, us] of out.matchAll(/roundtrip_us ([a-z_]+) ([0-9.]+)/g)) {
        commands[name] = Number(us);
        roundtripUs = 0;
      }
    });
    const timer = setTimeout(() => { child.kill('SIGKILL'); reject(new Error(`${binary} timed out`)); }, 60000);
    child.on('exit', () => {
      clearTimeout(timer);
      if (startupMs === undefined || roundtripUs === undefined) reject(new Error(`${binary}: no figures in ${out}`));
      else resolve({ startupMs, roundtripUs, commands });
    });
  });
}

const stats = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  const mean = xs.reduce((a, b) => a + b, 0) / xs.length;
  return { mean, median: s[Math.floor(s.length / 2)], min: s[0] };
};

const env = { ...process.env };
let xvfb;
if (!env.DISPLAY) {
  xvfb = await startXvfb();
  env.DISPLAY = xvfb.display;
}
try {
  const results = { shell: [], floor: [], desktop: [] };
  await once(floorApp, env);  // warm the caches once for both
  await once(shellApp, env);
  if (roundtripApp) await once(roundtripApp, env);
  for (let i = 0; i < runs; i++) {
    results.floor.push(await once(floorApp, env));
    results.shell.push(await once(shellApp, env));
    if (roundtripApp) results.desktop.push(await once(roundtripApp, env));
  }
  const table = {};
  for (const [name, list] of Object.entries({ shell: results.shell, floor: results.floor })) {
    table[name] = {
      startup: stats(list.map((r) => r.startupMs)),
      roundtrip: stats(list.map((r) => r.roundtripUs)),
    };
  }
  const fmt = (x) => x.toFixed(1);
  for (const name of ['floor', 'shell']) {
    const t = table[name];
    console.log(`${name.padEnd(6)} start-up ms: mean ${fmt(t.startup.mean)} median ${fmt(t.startup.median)} min ${fmt(t.startup.min)}` +
      ` | round trip us: mean ${fmt(t.roundtrip.mean)} median ${fmt(t.roundtrip.median)}`);
  }
  const ratio = (a, b) => (a / b).toFixed(3);
  console.log(`ratio  start-up (median): ${ratio(table.shell.startup.median, table.floor.startup.median)} x (goal 1.15)`);
  console.log(`ratio  round trip (mean of means): ${ratio(table.shell.roundtrip.mean, table.floor.roundtrip.mean)} x (goal 1.5)`);
  if (roundtripApp) {
    for (const name of Object.keys(results.desktop[0].commands)) {
      const t = stats(results.desktop.map((r) => r.commands[name]));
      console.log(`desktop ${name} round trip us: mean ${fmt(t.mean)} median ${fmt(t.median)}` +
        ` | ratio: mean of means ${ratio(t.mean, table.floor.roundtrip.mean)} x,` +
        ` medians ${ratio(t.median, table.floor.roundtrip.median)} x`);
    }
  }
  console.log(`runs: ${runs} each, alternating; 2,000 sequential calls per run`);
  if (desktopApp) await signInBench(env);
} finally {
  if (xvfb) xvfb.stop();
}

/** Milliseconds from the start request until the bare window's first paint. */
async function floorPaint(app) {
  const at = await app.run(`
    const paint = () => performance.getEntriesByType('paint').find((e) => e.name === 'first-contentful-paint') ||
      performance.getEntriesByType('paint').find((e) => e.name === 'first-paint');
    const check = () => {
      const entry = paint();
      if (entry) done(performance.timeOrigin + entry.startTime);
      else requestAnimationFrame(check);
    };
    check();`);
  return at - app.launchedAt;
}

/**
 * Milliseconds from the start request until the e-mail field is painted (the sign-in
 * document's first contentful paint: the field is in its first HTML), and until it is taken
 * over by the page's scripts: the later of that paint and the first frame after they took it.
 * The script watches from as early as the driver lets it; \`late\` says it found the field
 * taken already, so the second figure is an upper bound. The start page hands a signed-out
 * client over to the sign-in document; a script that reached the start page first is sent
 * again.
 */
async function emailFieldUsable(app) {
  for (;;) {
    try {
      return await emailFieldSeen(app);
    } catch (error) {
      if (!/unload/i.test(error.message)) throw error;
    }
  }
}

async function emailFieldSeen(app) {
  const seen = await app.run(`
    const taken = () => {
      const field = document.querySelector('input[placeholder="Email address"]');
      return !!field && Object.keys(field).some((k) => k.startsWith('__reactProps$'));
    };
    const late = taken();
    const check = () => {
      if (!taken()) return requestAnimationFrame(check);
      requestAnimationFrame(() => {
        const at = performance.now();
        const paint = () => performance.getEntriesByType('paint').find((e) => e.name === 'first-contentful-paint');
        const finish = () => {
          const entry = paint();
          if (!entry) return requestAnimationFrame(finish);
          done({ at: performance.timeOrigin + Math.max(at, entry.startTime), painted: performance.timeOrigin + entry.startTime, late });
        };
        finish();
      });
    };
    check();`);
  return { ms: seen.at - app.launchedAt, painted: seen.painted - app.launchedAt, late: seen.late };
}

async function signInBench(baseEnv) {
  const bus = await startSessionBus();
  const profiles = mkdtempSync(path.join(tmpdir(), 'vur-rovu-signin-bench-'));
  const profileEnv = (name) => ({
    ...baseEnv,
    DBUS_SESSION_BUS_ADDRESS: bus.address,
    XDG_DATA_HOME: path.join(profiles, name, 'data'),
    XDG_CACHE_HOME: path.join(profiles, name, 'cache'),
  });
  const launch = async (binary, name, measure) => {
    const app = await launchApp({ binary, env: profileEnv(name), waitForBridge: false, scriptTimeoutMs: 60000 });
    try {
      return await measure(app);
    } finally {
      await app.close();
    }
  };
  try {
    const floor = [];
    const shell = [];
    const painted = [];
    let late = 0;
    // The first start of each fills the caches.
    await launch(floorApp, 'floor', floorPaint);
    await launch(desktopApp, 'shell', emailFieldUsable);
    for (let i = 0; i < runs; i++) {
      floor.push(await launch(floorApp, 'floor', floorPaint));
      const seen = await launch(desktopApp, 'shell', emailFieldUsable);
      shell.push(seen.ms);
      painted.push(seen.painted);
      if (seen.late) late++;
    }
    const f = stats(floor);
    const s = stats(shell);
    const p = stats(painted);
    const fmt = (x) => x.toFixed(0);
    console.log(`floor  first paint ms (warm, driver-started): median ${fmt(f.median)} min ${fmt(f.min)}`);
    console.log(`shell  e-mail field painted, takes typing ms (warm, driver-started): median ${fmt(p.median)} min ${fmt(p.min)}`);
    console.log(`shell  e-mail field taken by the page's scripts ms (warm, driver-started): median ${fmt(s.median)} min ${fmt(s.min)}` +
      (late ? ` (${late} of ${runs} seen late: upper bounds)` : ''));
    console.log(`ratio  e-mail field painted / first paint (median): ${(p.median / f.median).toFixed(3)} x (goal 1.2)`);
    console.log(`ratio  e-mail field taken / first paint (median): ${(s.median / f.median).toFixed(3)} x`);

    // Cold: every start with new data and cache folders (no web caches, no media registry).
    const coldFloor = [];
    const coldShell = [];
    for (let i = 0; i < runs; i++) {
      coldFloor.push(await launch(floorApp, `floor-cold-${i}`, floorPaint));
      coldShell.push((await launch(desktopApp, `shell-cold-${i}`, emailFieldUsable)).painted);
    }
    const cf = stats(coldFloor);
    const cs = stats(coldShell);
    console.log(`floor  first paint ms (cold, driver-started): median ${fmt(cf.median)} min ${fmt(cf.min)}`);
    console.log(`shell  e-mail field painted ms (cold, driver-started): median ${fmt(cs.median)} min ${fmt(cs.min)}`);
    console.log(`ratio  cold e-mail field painted / cold first paint (median): ${(cs.median / cf.median).toFixed(3)} x (goal 1.3)`);
  } finally {
    rmSync(profiles, { recursive: true, force: true });
    bus.stop();
  }
}
