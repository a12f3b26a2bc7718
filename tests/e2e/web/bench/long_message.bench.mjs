// Benchmark of one very long text message arriving in the open conversation, in headless
// Chromium (1280 x 800) against the stand-in. Not a test: it prints figures and checks nothing.
//
//   cd tests/e2e/web && node bench/long_message.bench.mjs [--chars 716800] [--runs 3]
//
// Alice has her chat with Bilal open; Bilal sends, through the service's own route, one text of
// `--chars` characters (sentences with a link every few words, so the bubble has links to find).
// From the moment before the send until the message is on screen and the page has settled,
// the page records its main-thread tasks of 50 ms and more (Long Tasks, through a performance
// observer) and the gaps between animation frames. Figures, each the median of `--runs` runs:
//   longest task    the longest of those tasks (0 when none reached 50 ms)
//   blocked         the sum of their durations
//   longest frame   the longest gap between two animation frames
//   shown after     from the send until the message's bubble is in the document
//   longest task CPU  the thread time of the renderer main thread's longest task (a trace of
//                   the browser's top-level tasks): what the page's work costs, without the
//                   waits of a loaded machine, which the other figures (wall-clock) include
// The page's WebSocket goes straight to the stand-in here, not through the suites' carrier,
// which hands every frame to the page through the browser's debugging protocol and would time
// itself, not the page (the browser's local-network check, which stops a page of the carried
// origin from reaching a loopback port, is turned off for it).
import { serviceToken, signInKnown } from '../flows.mjs';
import { APP_ORIGIN, CHROMIUM_FLAGS } from '../support.mjs';
import { medians, option, withStandinAndBrowser } from './runs.mjs';

const CHARS = Number(option('chars', '716800'));
const RUNS = Number(option('runs', '3'));
const DM = 'c-dm-alice-bilal';
const SETTLE_MS = 1500;

function longText(chars, run) {
  const sentence = `Run ${run}: see https://example.com/docs/page-${run}?ref=bench for the notes, then reply. `;
  return sentence.repeat(Math.ceil(chars / sentence.length)).slice(0, chars);
}

/** Starts recording long tasks and frame gaps in the page; `stopRecording` answers them. */
function startRecording(page) {
  return page.evaluate(() => {
    const rec = { tasks: [], longestFrame: 0, running: true };
    window.__bench = rec;
    rec.observer = new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) rec.tasks.push(entry.duration);
    });
    rec.observer.observe({ type: 'longtask', buffered: false });
    let last = performance.now();
    const frame = (now) => {
      rec.longestFrame = Math.max(rec.longestFrame, now - last);
      last = now;
      if (rec.running) requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
  });
}

function stopRecording(page) {
  return page.evaluate(() => {
    const rec = window.__bench;
    rec.running = false;
    for (const entry of rec.observer.takeRecords()) rec.tasks.push(entry.duration);
    rec.observer.disconnect();
    return { tasks: rec.tasks, longestFrame: rec.longestFrame };
  });
}

/** Starts a trace of the browser's top-level tasks; the answer stops it and reads the longest. */
async function startTrace(cdp) {
  const events = [];
  const collect = ({ value }) => events.push(...value);
  cdp.on('Tracing.dataCollected', collect);
  await cdp.send('Tracing.start', {
    traceConfig: { includedCategories: ['toplevel', '__metadata'] },
    transferMode: 'ReportEvents',
  });
  return async () => {
    const complete = new Promise((resolve) => cdp.once('Tracing.tracingComplete', resolve));
    await cdp.send('Tracing.end');
    await complete;
    cdp.off('Tracing.dataCollected', collect);
    const main = new Set(events.filter((e) => e.name === 'thread_name' && e.args?.name === 'CrRendererMain')
      .map((e) => `${e.pid}:${e.tid}`));
    const tasks = events.filter((e) => e.ph === 'X' && /RunTask/.test(e.name) && main.has(`${e.pid}:${e.tid}`));
    return tasks.reduce((most, e) => Math.max(most, (e.tdur ?? 0) / 1000), 0);
  };
}

async function measureOnce(page, cdp, standin, token, run) {
  const content = Buffer.from(longText(CHARS, run), 'utf8').toString('base64');
  const stopTrace = await startTrace(cdp);
  await startRecording(page);
  const t0 = Date.now();
  const sent = await standin.call('POST', '/api/v1/messages/send', {
    token,
    body: { channel_id: DM, content_type: 'text', encrypted_content: content },
  });
  if (sent.status !== 201) throw new Error(`send: ${sent.status} ${sent.text.slice(0, 200)}`);
  const mark = `Run ${run}: see`;
  await page.waitForFunction(
    (start) => [...document.querySelectorAll('[data-testid="message-text"]')].some((el) => el.textContent.startsWith(start)),
    mark,
    { timeout: 120_000, polling: 50 },
  );
  const shownMs = Date.now() - t0;
  // The page goes on laying out and painting after the bubble is in the document.
  await page.waitForTimeout(SETTLE_MS);
  const { tasks, longestFrame } = await stopRecording(page);
  const longestCpu = await stopTrace();
  return {
    longestCpu,
    longest: tasks.length === 0 ? 0 : Math.max(...tasks),
    blocked: tasks.reduce((a, b) => a + b, 0),
    longestFrame,
    shownMs,
  };
}

await withStandinAndBrowser(
  async (standin, browser) => {
    const token = await serviceToken(standin, 'bilal@example.com');
    const page = await browser.context.newPage();
    await page.addInitScript(
      ({ from, to }) => {
        const Native = window.WebSocket;
        window.WebSocket = class extends Native {
          constructor(url, protocols) {
            super(String(url).replace(from, to), protocols);
          }
        };
      },
      { from: APP_ORIGIN.replace(/^http/, 'ws'), to: standin.base.replace(/^http/, 'ws') },
    );
    await page.setViewportSize({ width: 1280, height: 800 });
    await signInKnown(page, standin);
    const supported = await page.evaluate(() => PerformanceObserver.supportedEntryTypes.includes('longtask'));
    if (!supported) throw new Error('this Chromium reports no long tasks');
    await page.getByTestId('chat-list').locator(`[data-chat-id="${DM}"]`).click();
    await page.waitForURL(`${APP_ORIGIN}/chat/_/`);
    await page.getByTestId('conversation-header').getByText('Bilal Haddad').waitFor();
    // The open chat is subscribed, so the message comes as it is sent.
    for (;;) {
      const open = await standin.call('GET', '/__test/ws/connections');
      if (open.json.connections.some((c) => c.user_id === 'u-alice' && c.subscriptions.includes(DM))) break;
      await new Promise((r) => setTimeout(r, 100));
    }
    const runs = [];
    const cdp = await page.context().newCDPSession(page);
    for (let run = 1; run <= RUNS; run += 1) runs.push(await measureOnce(page, cdp, standin, token, run));
    const m = medians(runs, ['longest', 'blocked', 'longestFrame', 'shownMs', 'longestCpu']);
    console.log(
      `${CHARS} characters: longest task ${m.longest.toFixed(0)} ms, blocked ${m.blocked.toFixed(0)} ms, ` +
        `longest frame ${m.longestFrame.toFixed(0)} ms, shown after ${m.shownMs.toFixed(0)} ms, ` +
        `longest task CPU ${m.longestCpu.toFixed(0)} ms ` +
        `(median of ${RUNS}; runs: ${runs.map((r) => r.longest.toFixed(0)).join(', ')} ms)`,
    );
  },
  { webSockets: false, args: [...CHROMIUM_FLAGS, '--disable-features=LocalNetworkAccessChecks'] },
);
