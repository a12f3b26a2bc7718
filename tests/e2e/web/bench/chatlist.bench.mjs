// Benchmark of the chat list at 4, 100 and 1,000 chats, in headless Chromium (1280 x 800)
// against the stand-in. Not a test: it prints figures and checks nothing.
//
//   cd tests/e2e/web && node bench/chatlist.bench.mjs [--sizes 4,100,1000] [--runs 5]
//
// Alice has 4 chats of her own; for a larger size the rest are seeded. She signs in and the
// list is scrolled to its end until every page of it is in the store. Then, `--runs` times,
// the figures below are taken; each is the median of the runs:
//   DOM         elements in the document with the list shown and settled
//   scroll p95  95th percentile of frame intervals while the list is scrolled down 40 px a frame;
//               beside it how many of those frames drew rows and the longest of them
//   return ms   from the click on "Chats" in the sidebar, on the Calls page, until the list's
//               rows are painted
// The ratios asked of a windowed list close the output: the DOM at the largest size against
// 100 chats, and the return at the largest size against the smallest.
import { signInKnown } from '../flows.mjs';
import { APP_ORIGIN } from '../support.mjs';
import { measureSizes, medians, option, withStandinAndBrowser } from './runs.mjs';

const SIZES = option('sizes', '4,100,1000').split(',').map(Number);
const RUNS = Number(option('runs', '5'));
const OWN_CHATS = 4;
const SCROLL_FRAMES = 150;

/** Chats in the list, drawn or not: the rows' set sizes, or the rows where a list draws all. */
function chatsInList(page) {
  return page.getByTestId('chat-list').evaluate((el) => {
    const rows = el.querySelectorAll('[data-chat-id]').length;
    let sized = 0;
    for (const section of el.querySelectorAll('[data-section]')) {
      sized += Number(section.querySelector('li[aria-setsize]')?.getAttribute('aria-setsize') ?? 0);
    }
    return Math.max(rows, sized);
  });
}

/** Scrolls to the end of the list until it holds `total` chats (each end asks for a page). */
async function loadWholeList(page, total) {
  const list = page.getByTestId('chat-list');
  for (let i = 0; i < 1000 && (await chatsInList(page)) < total; i += 1) {
    await list.evaluate(async (el) => {
      el.scrollTop = el.scrollHeight;
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    });
    await page.waitForFunction(() => !document.querySelector('[data-testid="chat-list"] [role="status"]'));
  }
  const have = await chatsInList(page);
  if (have < total) throw new Error(`the list holds ${have} chats, not ${total}`);
  await list.evaluate((el) => {
    el.scrollTop = 0;
  });
}

function domElements(page) {
  return page.evaluate(async () => {
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    return document.getElementsByTagName('*').length;
  });
}

/**
 * Scrolls the list down 40 px a frame and answers the 95th percentile of the frame intervals,
 * and the longest interval of a frame in which rows were drawn (added to or taken from the
 * page): on a loaded machine the other frames are late too, for reasons outside the list.
 */
function scrollFrames(page) {
  return page.getByTestId('chat-list').evaluate(async (el, frames) => {
    el.scrollTop = 0;
    let changes = 0;
    const watch = new MutationObserver((records) => {
      changes += records.length;
    });
    watch.observe(el, { childList: true, subtree: true });
    const gaps = [];
    const drawing = [];
    let last = await new Promise((r) => requestAnimationFrame(r));
    for (let i = 0; i < frames; i += 1) {
      // Back to the top at the end, so a short list still scrolls every frame.
      el.scrollTop = el.scrollTop + el.clientHeight >= el.scrollHeight ? 0 : el.scrollTop + 40;
      const before = changes;
      const now = await new Promise((r) => requestAnimationFrame(r));
      gaps.push(now - last);
      if (changes !== before) drawing.push(now - last);
      last = now;
    }
    watch.disconnect();
    el.scrollTop = 0;
    gaps.sort((a, b) => a - b);
    return { p95: gaps[Math.floor(gaps.length * 0.95)], drawingMax: drawing.length ? Math.max(...drawing) : 0, drawing: drawing.length };
  }, SCROLL_FRAMES);
}

const sidebarLink = (page, name) => page.getByRole('complementary').getByRole('link', { name });

/** From the Calls page, clicks "Chats" and answers the time until the list's rows are painted. */
async function returnToChats(page) {
  await sidebarLink(page, /Calls/).click();
  await page.waitForURL(`${APP_ORIGIN}/calls/`);
  await page.getByTestId('chat-list').waitFor({ state: 'detached' });
  await sidebarLink(page, /Chats/).evaluate((link) => {
    window.__benchReturn = new Promise((resolve) => {
      const t0 = performance.now();
      link.click();
      const check = () => {
        if (document.querySelector('[data-testid="chat-list"] [data-chat-id]')) {
          // The frame that shows the rows, and the one after it: painted.
          requestAnimationFrame(() => requestAnimationFrame(() => resolve(performance.now() - t0)));
          return;
        }
        requestAnimationFrame(check);
      };
      check();
    });
  });
  return page.evaluate(() => window.__benchReturn);
}

function measure(size) {
  return withStandinAndBrowser(async (standin, browser) => {
    if (size > OWN_CHATS) {
      const made = await standin.call('POST', '/__test/seed/chats', {
        body: { user_id: 'u-alice', count: size - OWN_CHATS, name: 'Bench', member_ids: ['u-bilal'] },
      });
      if (made.status !== 201) throw new Error(made.text);
    }
    const page = await browser.context.newPage();
    await page.setViewportSize({ width: 1280, height: 800 });
    await signInKnown(page, standin);
    await page.getByTestId('chat-list').locator('[data-chat-id]').first().waitFor();
    await loadWholeList(page, size);

    const runs = [];
    for (let i = 0; i < RUNS; i += 1) {
      const returnMs = await returnToChats(page);
      const dom = await domElements(page);
      const scroll = await scrollFrames(page);
      runs.push({ returnMs, dom, ...scroll });
    }
    return { size, ...medians(runs, ['dom', 'p95', 'drawingMax', 'drawing', 'returnMs']) };
  });
}

const results = await measureSizes(
  SIZES,
  measure,
  (r) =>
    `${String(r.size).padStart(5)} chats: ${r.dom} DOM elements, scroll p95 ${r.p95.toFixed(1)} ms ` +
    `(${r.drawing} frames drew rows, the longest ${r.drawingMax.toFixed(1)} ms), return to Chats ${r.returnMs.toFixed(0)} ms`,
);
const at = (size) => results.find((r) => r.size === size);
const largest = results[results.length - 1];
if (at(100) && largest.size > 100) {
  console.log(`DOM at ${largest.size} / DOM at 100: ${(largest.dom / at(100).dom).toFixed(2)}x (goal 1.2)`);
}
if (results.length > 1) {
  console.log(`return at ${largest.size} / return at ${results[0].size}: ${(largest.returnMs / results[0].returnMs).toFixed(2)}x (goal 1.5)`);
}
console.log(`scroll p95 at ${largest.size}: ${largest.p95.toFixed(1)} ms (goal under 17)`);
