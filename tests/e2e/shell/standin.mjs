// The stand-in service for the shell suites, in test mode on a free port (the shell names it to
// the page at run time through VUR_ROVU_API_BASE), WebDriver steps, and the sign-in of a known
// user through the real sign-in page.
import assert from 'node:assert/strict';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { setTimeout as sleep } from 'node:timers/promises';

import { startStandin as startStandinProcess } from '../../../tools/standin/support/harness.mjs';
import { until } from '../web/until.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
export const root = path.resolve(here, '../../..');
export const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';

/** The stand-in in test mode on a free port; `call` answers { status, text, json }. */
export async function startStandin() {
  const process = await startStandinProcess();
  return {
    base: process.base,
    log: () => process.lines.join('\n'),
    call: async (method, p, body) => {
      const r = await process.request(method, p, body === undefined ? {} : { body });
      return { status: r.status, text: r.text, json: r.body ?? (r.text ? JSON.parse(r.text) : null) };
    },
    stop: () => process.stop(),
  };
}

/**
 * WebDriver steps on a launched app: find an element, type into it, wait for a condition. They
 * wait as long as the page takes; the suite's time-out is the limit.
 */
export function driving(app) {
  const find = async (css) => {
    for (;;) {
      try {
        const found = await app.command('POST', '/element',
          JSON.stringify({ using: 'css selector', value: css }));
        return found[ELEMENT];
      } catch {
        await sleep(100);
      }
    }
  };
  const type = (element, text) =>
    app.command('POST', `/element/${element}/value`, JSON.stringify({ text }));
  const waitFor = async (what, script) => {
    for (;;) {
      try {
        if ((await app.run(script)) === true) return;
      } catch (error) {
        // The document gave way to the next one while the check was on its way: not yet.
        if (!/unload/i.test(error.message)) throw error;
      }
      await sleep(100);
    }
  };
  /** Waits until the page's `expression` holds; `what` names it while the wait lasts. */
  const has = (what, expression) => until(async () => (await app.run(`done(!!(${expression}))`)) === true, what);
  /** Clicks the element `css` picks out, once there is one. */
  const click = async (css) => {
    const found = await until(async () => {
      try {
        return (await app.command('POST', '/element', JSON.stringify({ using: 'css selector', value: css })))[ELEMENT];
      } catch {
        return null;
      }
    }, css);
    await app.command('POST', `/element/${found}/click`, '{}');
  };
  return { find, type, waitFor, has, click };
}

/**
 * Clicks the sign-in page's Continue once it is enabled, as a user sees it: the page is painted
 * before its scripts take it over, and until they have taken in what was typed the button stays
 * disabled and a click on it does nothing.
 */
export async function clickContinue(app) {
  const { find, waitFor } = driving(app);
  await waitFor('Continue enabled', `const button = document.querySelector('form button[type="submit"]');
    done(!!button && !button.disabled)`);
  await app.command('POST', `/element/${await find('form button[type="submit"]')}/click`, '{}');
}

/** Signs `email` (a known user of the stand-in) in through the sign-in page, to the chats. */
export async function signIn(app, standin, email) {
  const { find, type, waitFor } = driving(app);
  await waitFor('the sign-in page', `done(location.pathname.startsWith('/onboarding') &&
    !!document.querySelector('input[placeholder="Email address"]'))`);
  await type(await find('input[placeholder="Email address"]'), email);
  await clickContinue(app);
  await find('input[aria-label="Digit 1"]');
  const otp = await standin.call('GET', `/__test/otp?email=${encodeURIComponent(email)}`);
  assert.equal(otp.status, 200, otp.text);
  await type(await find('input[aria-label="Digit 1"]'), otp.json.code);
  await waitFor('the chats', `done(location.pathname.startsWith('/chat') &&
    !!document.querySelector('[data-shell-ready="true"]'))`);
  return otp.json.code;
}
