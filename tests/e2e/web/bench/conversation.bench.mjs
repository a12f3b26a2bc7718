// Benchmark of the conversation view at 200, 2,000 and 10,000 messages, in headless Chromium
// (1280 x 800) against the stand-in. Not a test: it prints figures and checks nothing.
//
//   cd tests/e2e/web && node bench/conversation.bench.mjs [--sizes 200,2000,10000] [--opens 3]
//
// For each size a chat of Alice and Bilal is seeded with that many messages. It is opened once
// from the chat list ("cold": only the latest page comes from the service) and its whole
// history is then loaded by scrolling to the top, so the store holds every message. Then, with
// the whole history in the store, it is opened again `--opens` times; each figure is the
// median of those opens:
//   open ms     from the click on the chat's row until the newest message is painted
//   DOM         elements in the document once the open has settled
//   heap MiB    JS heap in use after a forced garbage collection
//   scroll p95  95th percentile of frame intervals while the list is scrolled up 40 px a frame
//   reactions   reaction requests the open made (GET /messages/{id}/reactions)
// The cold open's time and reaction requests are printed too.
import { signInKnown } from '../flows.mjs';
import { APP_ORIGIN } from '../support.mjs';
import { measureSizes, medians, option, withStandinAndBrowser } from './runs.mjs';

const SIZES = option('sizes', '200,2000,10000').split(',').map(Number);
const OPENS = Number(option('opens', '3'));
const CHAT = 'c-bulk-1';
const SCROLL_FRAMES = 150;

async function reactionRequests(standin) {
  const log = await standin.call('GET', '/__test/requests?path=/api/v1/messages/');
  return log.json.requests.filter((r) => r.method === 'GET' && r.path.endsWith('/reactions')).length;
}

/** Waits until no reaction request has come for `quietMs` (the list asks once the view rests). */
async function reactionsQuiet(standin, quietMs = 600) {
  let last = -1;
  for (;;) {
    const now = await reactionRequests(standin);
    if (now === last) return now;
    last = now;
    await new Promise((r) => setTimeout(r, quietMs));
  }
}

/** Clicks the chat's row and answers the time until the newest message has been painted. */
async function openFromList(page, newestId) {
  await page.getByTestId('chat-list').locator(`[data-chat-id="${CHAT}"]`).waitFor();
  return page.evaluate(
    async ({ chat, newest }) => {
      const row = document.querySelector(`[data-testid="chat-list"] [data-chat-id="${chat}"]`);
      const t0 = performance.now();
      row.click();
      await new Promise((resolve) => {
        const check = () => {
          const el = document.querySelector(`[data-message-id="${newest}"]`);
          const view = document.querySelector('[data-testid="message-scroller"]');
          if (el && view) {
            const r = el.getBoundingClientRect();
            const v = view.getBoundingClientRect();
            if (r.bottom <= v.bottom + 1 && r.top >= v.top) return resolve();
          }
          requestAnimationFrame(check);
        };
        check();
      });
      // The frame that shows it, and the one after it: painted.
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
      return performance.now() - t0;
    },
    { chat: CHAT, newest: newestId },
  );
}

async function backToList(page) {
  await page.getByRole('complementary').getByRole('link', { name: /Chats/ }).click();
  await page.waitForURL(`${APP_ORIGIN}/chat/`);
  await page.getByTestId('chat-list').waitFor();
}

async function loadWholeHistory(page) {
  const scroller = page.getByTestId('message-scroller');
  for (let i = 0; i < 100_000; i += 1) {
    const state = await scroller.getAttribute('data-history');
    if (state === 'complete') return;
    if (state === 'failed') throw new Error('a page of history failed');
    await scroller.evaluate(async (el) => {
      el.scrollTop = 0;
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    });
    await page.locator('[data-testid="message-scroller"]:not([data-history="loading"])').waitFor({ timeout: 60_000 });
  }
}

async function heapMiB(cdp) {
  await cdp.send('HeapProfiler.collectGarbage');
  const { usedSize } = await cdp.send('Runtime.getHeapUsage');
  return usedSize / (1024 * 1024);
}

function domElements(page) {
  return page.evaluate(() => document.getElementsByTagName('*').length);
}

/** Scrolls the list up 40 px a frame and answers the 95th percentile of the frame intervals. */
function scrollP95(page) {
  return page.getByTestId('message-scroller').evaluate(async (el, frames) => {
    const gaps = [];
    let last = await new Promise((r) => requestAnimationFrame(r));
    for (let i = 0; i < frames; i += 1) {
      el.scrollTop = Math.max(0, el.scrollTop - 40);
      const now = await new Promise((r) => requestAnimationFrame(r));
      gaps.push(now - last);
      last = now;
    }
    gaps.sort((a, b) => a - b);
    return gaps[Math.floor(gaps.length * 0.95)];
  }, SCROLL_FRAMES);
}

function measure(size) {
  return withStandinAndBrowser(async (standin, browser) => {
    const made = await standin.call('POST', '/__test/seed/chats', {
      body: { user_id: 'u-alice', count: 1, name: 'Bench', member_ids: ['u-bilal'] },
    });
    if (made.status !== 201) throw new Error(made.text);
    const seeded = await standin.call('POST', '/__test/seed/messages', {
      body: { channel_id: CHAT, count: size, id_prefix: 'm-bench', text: 'Benchmark message', sender_ids: ['u-bilal', 'u-bilal', 'u-alice'] },
    });
    if (seeded.status !== 201) throw new Error(seeded.text);
    const newest = seeded.json.last_id;

    const page = await browser.context.newPage();
    const cdp = await browser.context.newCDPSession(page);
    await page.setViewportSize({ width: 1280, height: 800 });
    await signInKnown(page, standin);

    await standin.call('DELETE', '/__test/requests');
    const coldMs = await openFromList(page, newest);
    const coldReactions = await reactionsQuiet(standin);
    const loadStart = performance.now();
    await loadWholeHistory(page);
    const loadAllMs = performance.now() - loadStart;
    await backToList(page);

    const runs = [];
    for (let i = 0; i < OPENS; i += 1) {
      await standin.call('DELETE', '/__test/requests');
      const openMs = await openFromList(page, newest);
      const reactions = await reactionsQuiet(standin);
      const dom = await domElements(page);
      const heap = await heapMiB(cdp);
      const p95 = await scrollP95(page);
      runs.push({ openMs, dom, heap, p95, reactions });
      await backToList(page);
    }
    return { size, ...medians(runs, ['openMs', 'dom', 'heap', 'p95', 'reactions']), coldMs, coldReactions, loadAllMs };
  });
}

const results = await measureSizes(
  SIZES,
  measure,
  (r) =>
    `${String(r.size).padStart(6)} messages: open ${r.openMs.toFixed(0)} ms, ${r.dom} DOM elements, heap ${r.heap.toFixed(1)} MiB, ` +
    `scroll p95 ${r.p95.toFixed(1)} ms, ${r.reactions} reaction requests; cold open ${r.coldMs.toFixed(0)} ms ` +
    `(${r.coldReactions} reaction requests), whole history loaded in ${(r.loadAllMs / 1000).toFixed(1)} s`,
);
if (results.length > 1) {
  const first = results[0];
  const last = results[results.length - 1];
  console.log(`open at ${last.size} / open at ${first.size}: ${(last.openMs / first.openMs).toFixed(2)}x`);
}
