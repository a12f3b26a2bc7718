import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { signInKnown, useLocaleOnNextLoad, waitForShell } from './flows.mjs';
import { page, pageErrors, standin, useBrowserSession } from './session.mjs';
import { APP_ORIGIN } from './support.mjs';

useBrowserSession();

const list = () => page.getByTestId('people-list');
const rowIds = () => list().locator('[data-contact-id]').evaluateAll((rows) => rows.map((r) => r.dataset.contactId));
const row = (id) => list().locator(`[data-contact-id="${id}"]`);
const toasts = () => page.locator('[aria-live="polite"][aria-label="Notifications"]');

/** Signs Alice in and opens People through the sidebar (client-side, so the shell stays). */
async function openPeople() {
  await page.setViewportSize({ width: 1100, height: 800 });
  await signInKnown(page, standin);
  await page.getByRole('complementary').getByRole('link', { name: /People/ }).click();
  await page.waitForURL(`${APP_ORIGIN}/people/`);
  await row('u-layla').waitFor();
}

async function requestsTo(path, method) {
  const log = await standin.call('GET', `/__test/requests?path=${encodeURIComponent(path)}`);
  return log.json.requests.filter((r) => r.method === method);
}

describe('the People page', () => {
  it('loads the contacts once per visit and filters them by tab and search', async () => {
    await openPeople();
    const loads = await requestsTo('/api/v1/contacts', 'GET');
    assert.deepEqual(loads.map((r) => r.path), ['/api/v1/contacts?limit=200&offset=0']);
    await page.getByRole('heading', { name: 'People' }).waitFor();
    assert.deepEqual(await rowIds(), ['u-layla', 'u-chen', 'u-bilal']);
    assert.equal(await row('u-layla').getByTestId('persona-badge').textContent(), 'All');
    assert.equal(await row('u-chen').getByTestId('persona-badge').textContent(), 'Work');
    assert.equal(await row('u-bilal').getByTestId('persona-badge').textContent(), 'Personal');
    await row('u-chen').getByText('@chen').waitFor();

    const tab = (name) => page.getByRole('tab', { name, exact: true });
    assert.equal(await tab('All').getAttribute('aria-selected'), 'true');
    await tab('Work').click();
    assert.deepEqual(await rowIds(), ['u-layla', 'u-chen'], 'a "both" contact is under every tab');
    await tab('Personal').click();
    assert.deepEqual(await rowIds(), ['u-layla', 'u-bilal']);

    const search = page.getByPlaceholder('Search contacts...');
    await search.fill('   ');
    assert.deepEqual(await rowIds(), ['u-layla', 'u-bilal'], 'blanks list every contact of the tab');
    await search.fill(' BIL ');
    assert.deepEqual(await rowIds(), ['u-bilal']);
    await search.fill('chen');
    await list().getByText('No contacts yet', { exact: true }).waitFor();
    await list().getByText('No contacts yet. Search for people to add.').waitFor();
    await list().getByRole('button', { name: 'Add Contact' }).click();
    await page.getByRole('dialog', { name: 'Add Contact' }).waitFor();
    await page.keyboard.press('Escape');

    // This browser can carry calls, so the call buttons are there to press.
    await tab('All').click();
    await search.fill('');
    await row('u-bilal').locator('button[aria-label="Call Bilal Haddad"]:not([disabled])').waitFor();

    // Leaving and coming back loads the list again.
    await page.getByRole('complementary').getByRole('link', { name: /Calls/ }).click();
    await page.waitForURL(`${APP_ORIGIN}/calls/`);
    await page.getByRole('complementary').getByRole('link', { name: /People/ }).click();
    await row('u-layla').waitFor();
    assert.equal((await requestsTo('/api/v1/contacts', 'GET')).length, 2);
    assert.deepEqual(pageErrors, []);
  });

  it('adds a person from the picker, and an existing contact moves to the front once', async () => {
    await openPeople();
    await page.getByRole('button', { name: 'Add Contact' }).first().click();
    const picker = page.getByRole('dialog', { name: 'Add Contact' });
    await picker.getByPlaceholder('Search by name or username...').fill('Dana');
    await picker.getByText('Dana Okafor').click();
    await toasts().getByText('Added Dana Okafor').waitFor();
    await row('u-dana').waitFor();
    assert.deepEqual(await rowIds(), ['u-dana', 'u-layla', 'u-chen', 'u-bilal']);
    const posts = await requestsTo('/api/v1/contacts', 'POST');
    assert.deepEqual(posts.map((r) => r.body), [{ contact_id: 'u-dana', persona: 'personal' }]);

    // Bilal is a contact already: the picker lists him among the contacts; adding replaces him.
    await page.getByRole('button', { name: 'Add Contact' }).first().click();
    await picker.getByText('Bilal Haddad').click();
    await toasts().getByText('Added Bilal Haddad').waitFor();
    await page.waitForFunction(
      () => document.querySelector('[data-testid="people-list"] [data-contact-id]')?.getAttribute('data-contact-id') === 'u-bilal',
    );
    assert.deepEqual(await rowIds(), ['u-bilal', 'u-dana', 'u-layla', 'u-chen']);

    const injected = await standin.call('POST', '/__test/inject', { body: { path: '/api/v1/contacts', status: 400, count: 1 } });
    assert.equal(injected.status, 201, injected.text);
    await page.getByRole('button', { name: 'Add Contact' }).first().click();
    await picker.getByText('Chen Wei').click();
    await toasts().getByText('Failed to add contact').waitFor();
    assert.deepEqual(await rowIds(), ['u-bilal', 'u-dana', 'u-layla', 'u-chen']);
    assert.deepEqual(pageErrors, []);
  });

  it('removes without asking, disabling each remove button until its answer arrives', async () => {
    await openPeople();
    // Hold both removals until the test lets them through to the stand-in.
    const held = [];
    await page.route('**/api/v1/contacts/*', async (route) => {
      if (route.request().method() !== 'DELETE') return route.fallback();
      await new Promise((release) => held.push(release));
      await route.fallback();
    });
    const remove = (id, name) => row(id).getByRole('button', { name: `Remove ${name}` });
    await remove('u-bilal', 'Bilal Haddad').click();
    await remove('u-chen', 'Chen Wei').click();
    await page.waitForFunction(() => document.querySelectorAll('[aria-label^="Remove "]:disabled').length === 2);
    assert.equal(await remove('u-layla', 'ليلى العلي').isDisabled(), false);
    while (held.length < 2) await new Promise((r) => setTimeout(r, 20));

    held[0]();
    await row('u-bilal').waitFor({ state: 'detached' });
    assert.equal(await remove('u-chen', 'Chen Wei').isDisabled(), true, 'still running');
    held[1]();
    await row('u-chen').waitFor({ state: 'detached' });
    assert.equal(await toasts().getByText('Contact removed').count(), 2);
    assert.deepEqual(await rowIds(), ['u-layla']);
    await page.unroute('**/api/v1/contacts/*');

    const injected = await standin.call('POST', '/__test/inject', { body: { path: '/api/v1/contacts/u-layla', status: 404, count: 1 } });
    assert.equal(injected.status, 201, injected.text);
    await remove('u-layla', 'ليلى العلي').click();
    await toasts().getByText('Failed to remove contact').waitFor();
    assert.deepEqual(await rowIds(), ['u-layla']);
    assert.equal(await remove('u-layla', 'ليلى العلي').isDisabled(), false);
    assert.deepEqual(pageErrors, []);
  });

  it('opens a direct conversation with Message, and says so when it fails', async () => {
    await openPeople();
    const injected = await standin.call('POST', '/__test/inject', { body: { path: '/api/v1/channels', status: 400, count: 1 } });
    assert.equal(injected.status, 201, injected.text);
    await row('u-chen').getByRole('button', { name: 'Message Chen Wei' }).click();
    await toasts().getByText('Failed to open chat').waitFor();
    assert.equal(page.url(), `${APP_ORIGIN}/people/`);

    await row('u-chen').getByRole('button', { name: 'Message Chen Wei' }).click();
    await page.waitForURL(`${APP_ORIGIN}/chat/_/`);
    await page.getByTestId('conversation-header').getByText('Chen Wei').waitFor();
    const posts = await requestsTo('/api/v1/channels', 'POST');
    assert.deepEqual(posts.at(-1).body, { channel_type: 'dm', name: 'Chen Wei', member_ids: ['u-chen'] });
    assert.deepEqual(pageErrors, []);
  });

  it('reads in Arabic', async () => {
    await page.setViewportSize({ width: 1100, height: 800 });
    await signInKnown(page, standin);
    await useLocaleOnNextLoad(page, 'ar');
    await page.goto(`${APP_ORIGIN}/people/`);
    await waitForShell(page);
    await row('u-chen').waitFor();
    await page.getByRole('heading', { name: 'الأشخاص' }).waitFor();
    await page.getByPlaceholder('ابحث في جهات الاتصال...').waitFor();
    assert.deepEqual(await page.getByRole('tab').allTextContents(), ['الكل', 'عمل', 'شخصي']);
    await row('u-chen').getByRole('button', { name: 'رسالة Chen Wei' }).waitFor();
    await row('u-chen').getByRole('button', { name: 'إزالة Chen Wei' }).click();
    await toasts().getByText('تمت إزالة جهة الاتصال').waitFor();
    assert.equal(await row('u-layla').getByTestId('persona-badge').textContent(), 'All');
    assert.deepEqual(pageErrors, []);
  });
});
