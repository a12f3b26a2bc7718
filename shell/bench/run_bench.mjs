// Start-up (process start to the page's first answered call, seen as the "ready" line) and
// the mean round trip over 2,000 sequential calls, for the shell and for a bare WebKitGTK
// window, under one Xvfb. Usage: node run_bench.mjs <shell-bench-app> <bare-floor> [runs]
import { spawn } from 'node:child_process';
import { startXvfb } from '../../tests/e2e/shell/webdriver.mjs';

const [shellApp, floorApp, runsArg] = process.argv.slice(2);
if (!shellApp || !floorApp) {
  console.error('usage: node run_bench.mjs <shell-bench-app> <bare-floor> [runs]');
  process.exit(2);
}
const runs = Number(runsArg || 10);

function once(binary, env) {
  return new Promise((resolve, reject) => {
    const start = process.hrtime.bigint();
    const child = spawn(binary, [], { env, stdio: ['ignore', 'pipe', 'ignore'] });
    let out = '';
    let startupMs;
    let roundtripUs;
    child.stdout.on('data', (chunk) => {
      out += chunk.toString();
      if (startupMs === undefined && out.includes('ready\n')) {
        startupMs = Number(process.hrtime.bigint() - start) / 1e6;
      }
      const m = out.match(/roundtrip_us ([0-9.]+)/);
      if (m) roundtripUs = Number(m[1]);
    });
    const timer = setTimeout(() => { child.kill('SIGKILL'); reject(new Error(`${binary} timed out`)); }, 60000);
    child.on('exit', () => {
      clearTimeout(timer);
      if (startupMs === undefined || roundtripUs === undefined) reject(new Error(`${binary}: no figures in ${out}`));
      else resolve({ startupMs, roundtripUs });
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
  const results = { shell: [], floor: [] };
  await once(floorApp, env);  // warm the caches once for both
  await once(shellApp, env);
  for (let i = 0; i < runs; i++) {
    results.floor.push(await once(floorApp, env));
    results.shell.push(await once(shellApp, env));
  }
  const table = {};
  for (const [name, list] of Object.entries(results)) {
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
  console.log(`runs: ${runs} each, alternating; 2,000 sequential calls per run`);
} finally {
  if (xvfb) xvfb.stop();
}
