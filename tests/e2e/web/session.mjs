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
