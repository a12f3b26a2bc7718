// The set-up the browser suites share: one stand-in and one headless Chromium for the file, and
// for each test a reset stand-in and a fresh page whose script errors are collected.
import assert from 'node:assert/strict';
import { after, afterEach, before, beforeEach } from 'node:test';
import { startBrowser, startStandin } from './support.mjs';

// Exported bindings are live: a suite that imports them sees the current test's values.
export let standin;
export let browser;
export let page;
export let pageErrors;

/** Registers the hooks; call once at the top of a suite file. */
export function useBrowserSession() {
  before(async () => {
    standin = await startStandin();
    browser = await startBrowser(standin.base);
  });

  after(async () => {
    await browser?.stop();
    await standin?.stop();
  });

  beforeEach(async () => {
    const reset = await standin.call('POST', '/__test/reset');
    assert.equal(reset.status, 200, 'reset the stand-in');
    page = await browser.context.newPage();
    pageErrors = [];
    page.on('pageerror', (err) => pageErrors.push(String(err)));
  });

  // A test may close its page itself; closing again does nothing.
  afterEach(async () => {
    await page?.close();
  });
}

/**
 * Two signed-out users side by side, each with a Chromium of their own, for a suite where a
 * feature has two sides: `pair` holds the stand-in, the pages of `alice` and `bilal` (1100 x
 * 800, fresh for each test) and the script errors of both. Call once at the top of a suite file.
 */
export const pair = { standin: null, alice: null, bilal: null, errors: [] };

export function usePairSession() {
  let browsers = [];
  before(async () => {
    pair.standin = await startStandin();
    browsers = [await startBrowser(pair.standin.base), await startBrowser(pair.standin.base)];
  });

  after(async () => {
    for (const b of browsers) await b.stop();
    await pair.standin?.stop();
  });

  beforeEach(async () => {
    assert.equal((await pair.standin.call('POST', '/__test/reset')).status, 200, 'reset the stand-in');
    pair.errors = [];
    pair.alice = await browsers[0].context.newPage();
    pair.bilal = await browsers[1].context.newPage();
    for (const page of [pair.alice, pair.bilal]) {
      page.on('pageerror', (err) => pair.errors.push(String(err)));
      await page.setViewportSize({ width: 1100, height: 800 });
    }
  });

  afterEach(async () => {
    await pair.alice?.close();
    await pair.bilal?.close();
  });
}
