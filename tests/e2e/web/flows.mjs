// Steps through the sign-in page that several suites share.
import assert from 'node:assert/strict';
import { APP_ORIGIN } from './support.mjs';

export const KNOWN_EMAIL = 'alice@example.com';

/** A fresh start: nothing stored for the origin, on the sign-in page. */
export async function openSignedOut(page) {
  await page.goto(`${APP_ORIGIN}/onboarding/`);
  await page.evaluate(async () => {
    localStorage.clear();
    // Kept composer attachments live in IndexedDB.
    for (const { name } of await indexedDB.databases()) {
      await new Promise((resolve) => {
        const request = indexedDB.deleteDatabase(name);
        request.onsuccess = request.onerror = request.onblocked = resolve;
      });
    }
  });
  await page.reload();
  await signInPageTaken(page);
}

/**
 * Waits until the sign-in page's scripts have taken over its prerendered form: the page is
 * painted before they run, and a click that comes earlier (on the language switch, say) lands
 * on a page that does not answer it yet.
 */
async function signInPageTaken(page) {
  await page.getByPlaceholder('Email address').waitFor();
  await page.waitForFunction(() => {
    const field = document.querySelector('input[placeholder="Email address"]');
    return !!field && Object.keys(field).some((key) => key.startsWith('__reactProps$'));
  });
}

/** Asks for a code for `email` and answers the code the stand-in holds for it. */
export async function requestCode(page, standin, email) {
  await page.getByPlaceholder('Email address').fill(email);
  await page.getByRole('button', { name: 'Continue' }).click();
  await page.getByLabel('Digit 1', { exact: true }).waitFor();
  const otp = await standin.call('GET', `/__test/otp?email=${encodeURIComponent(email)}`);
  assert.equal(otp.status, 200, `one-time code for ${email}: ${otp.text}`);
  assert.match(otp.json.code, /^\d{6}$/);
  return otp.json.code;
}

/** Types a code digit by digit from the first box; the sixth digit submits. */
export async function typeCode(page, code, firstBoxLabel = 'Digit 1') {
  await page.getByLabel(firstBoxLabel, { exact: true }).focus();
  await page.keyboard.type(code);
}

/** Pastes `text` into the first box as the clipboard would. */
export async function pasteIntoFirstBox(page, text) {
  await page.getByLabel('Digit 1', { exact: true }).evaluate((box, pasted) => {
    const data = new DataTransfer();
    data.setData('text/plain', pasted);
    box.focus();
    box.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
  }, text);
}

export async function codeBoxValues(page) {
  return page.locator('input[aria-label^="Digit "]').evaluateAll((boxes) => boxes.map((b) => b.value));
}

/** Signs in a seeded user, who goes straight to the chats. */
export async function signInKnown(page, standin, email = KNOWN_EMAIL) {
  await openSignedOut(page);
  const code = await requestCode(page, standin, email);
  await typeCode(page, code);
  await page.waitForURL(`${APP_ORIGIN}/chat/`);
  await waitForShell(page);
}

/**
 * Makes the next page load start in `locale`. The stored state is changed by the new page
 * before its own scripts run: changed from the page that is open, it would be written back
 * by that page's next store update before the reload.
 */
export async function useLocaleOnNextLoad(page, locale) {
  await page.addInitScript((wanted) => {
    if (sessionStorage.getItem('e2e-locale') === wanted) return;
    sessionStorage.setItem('e2e-locale', wanted);
    const stored = JSON.parse(localStorage.getItem('vur-link-state') ?? 'null');
    if (!stored?.state) return;
    stored.state.locale = wanted;
    localStorage.setItem('vur-link-state', JSON.stringify(stored));
  }, locale);
}

/** Waits until the shell's listeners are in place. */
export async function waitForShell(page) {
  await page.locator('[data-shell-ready="true"]').waitFor();
}

/**
 * Runs a command-palette entry found by its id (as "recent-" + a chat id), waiting until the
 * query has picked out the entry named `name` and selected it: the same name also shows in
 * the palette's list before any query. The query is filled into the palette's own field, so
 * keys typed before it has the focus cannot land in the composer.
 */
export async function runFromPalette(page, id, name) {
  await page.keyboard.press('Control+k');
  const dialog = page.getByRole('dialog', { name: /^(Search|بحث)$/ });
  const field = dialog.getByRole('textbox');
  await field.fill(id);
  await dialog.locator(`[data-entry-id="${id}"]`).and(page.getByRole('option', { name, selected: true })).waitFor();
  await field.press('Enter');
}

/** An access token of a seeded user, signed in through the service's routes (not the page). */
export async function serviceToken(standin, email = KNOWN_EMAIL) {
  const sent = await standin.call('POST', '/api/v1/auth/register', { body: { email } });
  assert.equal(sent.status, 200, `register ${email}: ${sent.text}`);
  const otp = await standin.call('GET', `/__test/otp?email=${encodeURIComponent(email)}`);
  const verified = await standin.call('POST', '/api/v1/auth/verify', { body: { email, code: otp.json.code } });
  assert.equal(verified.status, 200, `verify ${email}: ${verified.text}`);
  return verified.json.access_token;
}
