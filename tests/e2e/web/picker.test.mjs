// The contact picker (from the People page, which fills the store's contacts) and the
// confirmation dialog (from Settings), in Chromium against the stand-in.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { signInKnown, useLocaleOnNextLoad, waitForShell } from './flows.mjs';
import { page, pageErrors, standin, useBrowserSession } from './session.mjs';
import { APP_ORIGIN, until, withClockHeld } from './support.mjs';

useBrowserSession();

async function openPicker() {
  await page.setViewportSize({ width: 1100, height: 800 });
  await signInKnown(page, standin);
  await page.goto(`${APP_ORIGIN}/people/`);
  await waitForShell(page);
  // The contacts are listed once the page has filled the store.
  await page.getByText('Bilal Haddad').first().waitFor();
  await standin.call('DELETE', '/__test/requests');
  await page.getByRole('button', { name: 'Add Contact' }).first().click();
  const dialog = page.getByRole('dialog', { name: 'Add Contact' });
  await dialog.waitFor();
  return dialog;
}

async function searches() {
  const log = await standin.call('GET', '/__test/requests?path=/api/v1/contacts/search');
  return log.json.requests.map((r) => new URL(r.path, APP_ORIGIN).searchParams.get('q'));
}

// With the page's clock held (installed before the page loads), keys typed in one step are
// within the search's 300 ms however slow the machine.
const settle = () => page.clock.runFor(300);
/** Searches "dana" (the one user the picker finds): once it is answered, every search before it was asked. */
async function searchDana(dialog) {
  await field(dialog).fill('dana');
  await settle();
  await dialog.getByText('Other users').waitFor();
}
const field = (dialog) => dialog.getByPlaceholder('Search by name or username...');
const names = (dialog) => dialog.locator('[data-person-id]').evaluateAll((rows) => rows.map((r) => r.dataset.personId));
const headings = (dialog) => dialog.locator('h3').allTextContents();

describe('the contact picker', () => {
  it('opens with the focus in its field and the contacts under "Contacts"', async () => {
    const dialog = await openPicker();
    await page.waitForFunction(() => document.activeElement?.placeholder === 'Search by name or username...');
    assert.deepEqual(await headings(dialog), ['Contacts']);
    assert.deepEqual((await names(dialog)).sort(), ['u-bilal', 'u-chen', 'u-layla']);
    await dialog.getByText('@bilal', { exact: true }).waitFor();
    assert.deepEqual(pageErrors, []);
  });

  it('makes one search for three letters typed within 300 ms; a known contact shows once', async () => {
    await page.clock.install();
    const dialog = await openPicker();
    await withClockHeld(page, async () => {
      await field(dialog).pressSequentially('bil', { delay: 60 });
      await settle();
      await until(async () => (await searches()).includes('bil'), 'the search for "bil"');
      assert.deepEqual(await headings(dialog), [], 'no heading over the contacts with a query');
      assert.deepEqual(await names(dialog), ['u-bilal']);
      await searchDana(dialog);
    });
    assert.deepEqual(await searches(), ['bil', 'dana']);
    assert.deepEqual(await headings(dialog), ['Other users']);
    assert.deepEqual(await names(dialog), ['u-dana']);

    await field(dialog).fill('zzzz');
    await dialog.getByText('No results found').waitFor();
  });

  it('a query of blanks lists every contact and searches nothing', async () => {
    await page.clock.install();
    const dialog = await openPicker();
    await withClockHeld(page, async () => {
      await field(dialog).fill('   ');
      await settle();
      assert.deepEqual(await headings(dialog), ['Contacts']);
      assert.equal((await names(dialog)).length, 3);
      await searchDana(dialog);
    });
    assert.deepEqual(await searches(), ['dana']);
  });

  it('hides matching contacts behind "Searching..." while the search runs', async () => {
    let release;
    const held = new Promise((resolve) => {
      release = resolve;
    });
    await page.route('**/api/v1/contacts/search**', async (route) => {
      await held;
      await route.fallback();
    });
    const dialog = await openPicker();
    await field(dialog).fill('chen');
    await dialog.getByText('Searching...').waitFor();
    assert.deepEqual(await names(dialog), []);
    release();
    await dialog.locator('[data-person-id="u-chen"]').waitFor();
    assert.equal(await dialog.getByText('Searching...').count(), 0);
  });

  it('Escape, the backdrop and the close button close it; reopening shows an empty field', async () => {
    let dialog = await openPicker();
    await field(dialog).fill('dana');
    await dialog.getByText('Other users').waitFor();
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });

    await page.getByRole('button', { name: 'Add Contact' }).first().click();
    dialog = page.getByRole('dialog', { name: 'Add Contact' });
    await dialog.waitFor();
    assert.equal(await field(dialog).inputValue(), '');
    assert.equal(await dialog.getByText('Other users').count(), 0, 'no results of the last search');
    assert.deepEqual(await headings(dialog), ['Contacts']);

    await page.getByTestId('picker-backdrop').click({ position: { x: 10, y: 10 } });
    await dialog.waitFor({ state: 'detached' });
    await page.getByRole('button', { name: 'Add Contact' }).first().click();
    await dialog.getByRole('button', { name: 'Close' }).click();
    await dialog.waitFor({ state: 'detached' });

    // With the focus out of the picker (pressed before the field takes it, or after a press on
    // the panel), Escape still closes it.
    await page.getByRole('button', { name: 'Add Contact' }).first().click();
    await page.waitForFunction(() => document.activeElement?.getAttribute('aria-label') === 'Search by name or username...');
    await page.evaluate(() => document.activeElement?.blur());
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
  });

  it('a click on a person chooses them and closes the picker', async () => {
    const dialog = await openPicker();
    await field(dialog).fill('dana');
    await dialog.locator('[data-person-id="u-dana"]').click();
    await dialog.waitFor({ state: 'detached' });
    // The People page adds the chosen person.
    const log = await standin.call('GET', '/__test/requests?path=/api/v1/contacts');
    const added = log.json.requests.filter((r) => r.method === 'POST');
    assert.equal(added.length, 1);
    assert.equal(added[0].body.contact_id, 'u-dana');
  });

  it('reads in Arabic', async () => {
    await page.setViewportSize({ width: 1100, height: 800 });
    await signInKnown(page, standin);
    await useLocaleOnNextLoad(page, 'ar');
    await page.goto(`${APP_ORIGIN}/people/`);
    await waitForShell(page);
    await page.getByText('Bilal Haddad').first().waitFor();
    await page.getByRole('button', { name: 'إضافة جهة اتصال' }).first().click();
    const dialog = page.getByRole('dialog', { name: 'إضافة جهة اتصال' });
    await dialog.getByPlaceholder('ابحث بالاسم أو اسم المستخدم...').waitFor();
    await dialog.getByRole('button', { name: 'إغلاق' }).waitFor();
    assert.deepEqual(await headings(dialog), ['جهات الاتصال']);
  });
});

describe('the confirmation dialog', () => {
  async function openLogOut() {
    await page.setViewportSize({ width: 1100, height: 800 });
    await signInKnown(page, standin);
    await page.goto(`${APP_ORIGIN}/settings/`);
    await waitForShell(page);
    await page.getByRole('button', { name: 'Log Out' }).click();
    const dialog = page.getByRole('alertdialog', { name: 'Log Out?' });
    await dialog.waitFor();
    return dialog;
  }

  it('is described by its text; Escape anywhere, the backdrop and Cancel each cancel', async () => {
    let dialog = await openLogOut();
    const describedBy = await dialog.getAttribute('aria-describedby');
    assert.equal(
      await page.locator(`[id="${describedBy}"]`).textContent(),
      'You will need to verify your email again to log back in.',
    );
    // Focus is on the page, not in the dialog: Escape still cancels.
    await page.evaluate(() => document.activeElement?.blur());
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });

    await page.getByRole('button', { name: 'Log Out' }).click();
    dialog = page.getByRole('alertdialog', { name: 'Log Out?' });
    await page.getByTestId('confirm-backdrop').click({ position: { x: 10, y: 10 } });
    await dialog.waitFor({ state: 'detached' });

    await page.getByRole('button', { name: 'Log Out' }).click();
    await dialog.getByRole('button', { name: 'Cancel' }).click();
    await dialog.waitFor({ state: 'detached' });
    assert.equal(new URL(page.url()).pathname, '/settings/', 'still signed in');
  });

  it('the confirm button carries out the step', async () => {
    const dialog = await openLogOut();
    await dialog.getByRole('button', { name: 'Log Out' }).click();
    await page.waitForURL(`${APP_ORIGIN}/onboarding/`);
  });
});
