// Figures for voice calls in the real shell (not a test), with a user in headless Chromium on
// the other side, through the stand-in: the time from pressing Accept to both call screens
// "active" (and to the shell's first received audio) with the shell as caller and as callee; the
// shell process's CPU use during a call of `seconds`; its resident memory before, during and after
// that call, and after each of `calls` consecutive calls. CPU and memory come from /proc.
//
//   node desktop/bench/calls.mjs build/default/desktop/vur-rovu-desktop [seconds=60] [calls=20] [setups=5]
import { loadavg } from 'node:os';
import { setTimeout as sleep } from 'node:timers/promises';

import { callScreen, startCallPair, usage, until } from '../../tests/e2e/shell/callPair.mjs';
import { childProcesses } from '../../tests/e2e/shell/webdriver.mjs';

const binary = process.argv[2];
const seconds = Number(process.argv[3] || 60);
const calls = Number(process.argv[4] || 20);
const setups = Number(process.argv[5] || 5);
const TICKS_PER_SECOND = 100; // USER_HZ on Linux
if (!binary) {
  console.error('usage: node desktop/bench/calls.mjs <desktop binary> [seconds] [calls] [setups]');
  process.exit(2);
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
};
const summary = (values) => ({ median: Math.round(median(values)), min: Math.round(Math.min(...values)), max: Math.round(Math.max(...values)) });

const pair = await startCallPair(binary);
const figures = { load: loadavg().map((l) => Number(l.toFixed(2))) };
try {
  await pair.openInShell('/people/');
  const pid = pair.app.pid();
  const webProcess = () => childProcesses(pid).find((child) => child.name.startsWith('WebKitWebProces'))?.pid;
  const latest = async () => (await pair.nativeIds()).at(-1);
  const shellEnded = () => pair.shellHas('the shell\'s call screen gone', `!document.querySelector('[data-call-status]')`);
  const closed = async (id) => until(async () => (await pair.nativeStats(id)).error !== undefined, 'the native call closed');
  await sleep(3000); // the page settles after loading
  figures.rssBeforeKiB = usage(pid).rssKiB;

  // Set-up: accept to both screens active, and to the first audio the shell receives.
  const timings = { shellCaller: { active: [], audio: [] }, shellCallee: { active: [], audio: [] } };
  for (let i = 0; i < setups; i++) {
    for (const side of ['shellCaller', 'shellCallee']) {
      const accepted = side === 'shellCaller' ? await pair.shellCalls() : await pair.browserCalls();
      await pair.bothActive();
      timings[side].active.push(performance.now() - accepted);
      const id = await latest();
      await until(async () => (await pair.nativeStats(id)).packetsReceived > 0, 'first audio into the shell');
      timings[side].audio.push(performance.now() - accepted);
      if (side === 'shellCaller') {
        await pair.shellHangsUp();
      } else {
        await pair.bilal.getByRole('button', { name: 'End Call' }).click();
        await callScreen(pair.bilal).waitFor({ state: 'detached' });
        await shellEnded();
      }
      await closed(id);
    }
  }
  figures.setupMs = Object.fromEntries(Object.entries(timings).map(([side, t]) => [side, { toActive: summary(t.active), toFirstAudio: summary(t.audio) }]));

  // One long call: CPU of the shell (and of its web process) and memory while it lasts.
  await sleep(3000);
  figures.rssBeforeLongCallKiB = usage(pid).rssKiB;
  await pair.shellCalls();
  await pair.bothActive();
  const id = await latest();
  await pair.shellReceives(id, 50);
  const web = webProcess();
  const start = { at: performance.now(), shell: usage(pid), web: web ? usage(web) : null };
  let rssPeak = 0;
  for (let s = 0; s < seconds; s += 5) {
    await sleep(5000);
    rssPeak = Math.max(rssPeak, usage(pid).rssKiB);
  }
  const end = { at: performance.now(), shell: usage(pid), web: web ? usage(web) : null };
  const elapsed = (end.at - start.at) / 1000;
  const percent = (a, b) => Number((((b.ticks - a.ticks) / TICKS_PER_SECOND / elapsed) * 100).toFixed(1));
  const stats = await pair.nativeStats(id);
  figures.longCall = {
    seconds: Number(elapsed.toFixed(1)),
    shellCpuPercentOfOneCore: percent(start.shell, end.shell),
    webProcessCpuPercentOfOneCore: start.web && end.web ? percent(start.web, end.web) : null,
    rssDuringKiB: end.shell.rssKiB,
    rssPeakKiB: rssPeak,
    packetsSent: stats.packetsSent,
    packetsReceived: stats.packetsReceived,
  };
  await pair.shellHangsUp();
  await closed(id);
  await sleep(5000);
  figures.rssAfterLongCallKiB = usage(pid).rssKiB;

  // Consecutive calls: the resident memory after each one.
  const after = [];
  for (let i = 0; i < calls; i++) {
    await pair.shellCalls();
    await pair.bothActive();
    const each = await latest();
    await pair.shellReceives(each, 50);
    await pair.shellHangsUp();
    await closed(each);
    after.push(usage(pid).rssKiB);
  }
  await sleep(5000);
  const n = after.length;
  const mean = (values) => values.reduce((a, b) => a + b, 0) / values.length;
  const xs = after.map((_, i) => i);
  const slope = n > 1 ? xs.reduce((acc, x, i) => acc + (x - mean(xs)) * (after[i] - mean(after)), 0) / xs.reduce((acc, x) => acc + (x - mean(xs)) ** 2, 0) : 0;
  figures.consecutiveCalls = {
    calls: n,
    rssAfterEachKiB: after,
    firstKiB: after[0],
    lastKiB: after[n - 1],
    growthFirstToLastKiB: after[n - 1] - after[0],
    slopeKiBPerCall: Number(slope.toFixed(1)),
    settledAfterKiB: usage(pid).rssKiB,
  };
  console.log(JSON.stringify(figures, null, 2));
} finally {
  await pair.stop();
}
