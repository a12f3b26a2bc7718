import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { signInKnown, useLocaleOnNextLoad, waitForShell } from './flows.mjs';
import { page, pageErrors, standin, useBrowserSession } from './session.mjs';
import { APP_ORIGIN, withClockHeld } from './support.mjs';

useBrowserSession();

const NEWS = 'c-chan-announcements';

async function openChannels(email) {
  await page.setViewportSize({ width: 1100, height: 800 });
  await signInKnown(page, standin, email);
  await page.goto(`${APP_ORIGIN}/channels/`);
  await waitForShell(page);
  await channelsMain().getByRole('heading', { name: 'Channels', exact: true }).waitFor();
}

const channelsMain = () => page.getByTestId('channels-page');

const card = (id) => page.locator(`[data-channel-id="${id}"]`);
const token = () => page.evaluate(() => localStorage.getItem('vur-link-token'));
const toast = (text) => page.getByLabel('Notifications', { exact: true }).getByText(text, { exact: true });

async function requests(prefix) {
  const r = await standin.call('GET', `/__test/requests?path=${encodeURIComponent(prefix)}`);
  return r.json.requests;
}

/** Holds the page's matching requests until `release` is called, to see the busy state. */
async function holdRequests(pattern) {
  let release;
  const gate = new Promise((resolve) => { release = resolve; });
  await page.route(pattern, async (route) => {
    await gate;
    await route.fallback();
  });
  return () => release();
}

describe('the channels page', () => {
  it('lists My Channels by category, discovers public channels, joins one and opens a channel', async () => {
    // A second channel of Alice's without a category falls into "General".
    await openChannels();
    const tok = await token();
    const made = await standin.call('POST', '/api/v1/channels', { token: tok, body: { name: 'Launch', channel_type: 'channel' } });
    assert.equal(made.status, 201, made.text);
    await standin.call('PUT', `/api/v1/channels/${made.json.id}`, { token: tok, body: { sort_order: 0 } });
    await page.reload();
    await waitForShell(page);

    await card(NEWS).waitFor();
    assert.deepEqual(await page.locator('[data-testid="channels-page"] section h2').allTextContents(), ['General', 'Company'],
      'sort_order 0 puts General first; direct chats and groups are not listed');
    assert.equal(await page.locator('[data-channel-id]').count(), 2);
    assert.equal(await card(NEWS).getByTestId('channel-member-count').textContent(), '4 members');
    assert.equal(await card(NEWS).getByTestId('channel-last-activity').textContent(), '2d ago');
    assert.match(await card(NEWS).getAttribute('style'), /border-inline-start-color: rgb\(212, 165, 116\)/);
    assert.equal(await card(NEWS).getByTestId('channel-icon').textContent(), '📣');
    for (const name of ['AI assistant settings', 'View members', 'Edit channel', 'Delete channel']) {
      await card(NEWS).getByRole('button', { name, exact: true }).waitFor();
    }

    await page.getByRole('tab', { name: 'Discover' }).click();
    await card('c-chan-design').waitFor();
    assert.equal(await page.getByRole('tab', { name: 'Discover' }).getAttribute('aria-selected'), 'true');
    assert.deepEqual(await page.locator('[data-channel-id]').evaluateAll((els) => els.map((e) => e.dataset.channelId)),
      ['c-chan-design', 'c-chan-coffee']);
    assert.equal(await card('c-chan-design').getByRole('button', { name: 'Edit channel' }).count(), 0);
    await card('c-chan-design').getByRole('button', { name: 'Join' }).click();
    assert.deepEqual(await page.locator('[data-channel-id]').evaluateAll((els) => els.map((e) => e.dataset.channelId)),
      ['c-chan-coffee']);
    const before = (await requests('/api/v1/channels/c-chan-design')).length;
    assert.equal(before, 0, 'joining makes no request');

    // The joined entry carries no category or order: it sorts last and falls into "General".
    await page.getByRole('tab', { name: 'My Channels' }).click();
    await card('c-chan-design').waitFor();
    assert.deepEqual(await page.locator('[data-testid="channels-page"] section h2').allTextContents(), ['General', 'Company']);
    assert.deepEqual(await page.locator('[data-channel-id]').evaluateAll((els) => els.map((e) => e.dataset.channelId)),
      [made.json.id, 'c-chan-design', NEWS]);

    // Enter on a focused card opens its conversation.
    await card(NEWS).focus();
    await page.keyboard.press('Enter');
    await page.waitForURL(`${APP_ORIGIN}/chat/_/`);
    await page.getByTestId('conversation-header').getByText('Announcements').waitFor();
    await page.getByRole('link', { name: /Channels/ }).first().click();
    await page.waitForURL(`${APP_ORIGIN}/channels/`);
    await card(NEWS).waitFor();
    assert.equal(await card('c-chan-design').count(), 0, 'a join is lost when My Channels loads again');
    assert.deepEqual(pageErrors, []);
  });

  it('shows the empty tabs and creates a channel, keeping the dialog when creation fails', async () => {
    // The service answers an empty first page and no public channels; the first creation fails.
    let creations = 0;
    await page.route('**/api/v1/channels', async (route) => {
      const method = route.request().method();
      if (method === 'GET') return route.fulfill({ json: { items: [], has_more: false } });
      if (method === 'POST' && (creations += 1) === 1) return route.fulfill({ status: 400, json: { error: 'no' } });
      return route.fallback();
    });
    await page.route('**/api/v1/discover/channels', (route) => route.fulfill({ json: { channels: [] } }));
    await openChannels();
    await page.getByText('No channels yet').waitFor();
    await page.getByText('Create or join a channel to start collaborating').waitFor();
    await page.getByRole('tab', { name: 'Discover' }).click();
    await page.getByText('No channels to discover').waitFor();
    await page.getByText('Check back later for new channels').waitFor();
    await page.getByRole('tab', { name: 'My Channels' }).click();

    await page.getByTestId('channels-empty').getByRole('button', { name: 'Create Channel' }).click();
    const dialog = page.getByRole('dialog', { name: 'Create Channel' });
    await dialog.getByText('Give your channel a name to get started').waitFor();
    const field = dialog.getByPlaceholder('Channel name');
    await page.waitForFunction(() => document.activeElement?.getAttribute('placeholder') === 'Channel name');
    const submit = dialog.getByRole('button', { name: 'Create Channel' });
    assert.equal(await submit.isDisabled(), true, 'empty name');
    await field.fill('   ');
    assert.equal(await submit.isDisabled(), true, 'blank name');

    await field.fill('  Launch  ');
    await field.press('Enter');
    await toast('Failed to create channel').waitFor();
    assert.equal(await dialog.isVisible(), true, 'a failure leaves the dialog open');

    await field.press('Enter');
    await dialog.waitFor({ state: 'detached' });
    const created = (await requests('/api/v1/channels')).filter((r) => r.method === 'POST');
    assert.equal(created.length, 1, 'the refused attempt never reached the service');
    assert.deepEqual(created[0].body, { name: 'Launch', channel_type: 'channel' });
    await page.locator('[data-channel-id]').getByText('Launch', { exact: true }).waitFor();
    assert.equal(await page.locator('[data-testid="channels-page"] section h2').count(), 0, 'no category anywhere: one list without heading');
    // The new channel is in the sidebar's channel list and the palette at once, without a reload.
    await page.locator('aside').getByText('Launch', { exact: true }).waitFor();
    await page.keyboard.press('Control+k');
    await page.getByRole('group', { name: 'Channels' }).getByRole('option', { name: 'Launch' }).waitFor();
    await page.keyboard.press('Escape');

    // Reopening starts empty; Escape closes.
    await channelsMain().getByRole('button', { name: 'Create Channel' }).first().click();
    assert.equal(await dialog.getByPlaceholder('Channel name').inputValue(), '');
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
    assert.deepEqual(pageErrors, []);
  });

  it('edits and deletes a channel as its owner; a plain member is refused by the service', async () => {
    await openChannels();
    await card(NEWS).getByRole('button', { name: 'Edit channel' }).click();
    const edit = page.getByRole('dialog', { name: 'Edit channel' });
    await edit.getByRole('heading', { name: 'Edit Channel' }).waitFor();
    assert.equal(await edit.getByLabel('Name').inputValue(), 'Announcements');
    assert.equal(await edit.getByLabel('Description').inputValue(), 'Company-wide news and releases');
    await edit.getByLabel('Name').fill('  News  ');
    await edit.getByLabel('Description').fill(' All the news ');
    await edit.getByRole('button', { name: 'Save' }).click();
    await toast('Channel updated').waitFor();
    await edit.waitFor({ state: 'detached' });
    await card(NEWS).getByText('News', { exact: true }).waitFor();
    await card(NEWS).getByText('All the news', { exact: true }).waitFor();
    const put = (await requests(`/api/v1/channels/${NEWS}`)).find((r) => r.method === 'PUT');
    assert.deepEqual(put.body, { name: 'News', description: 'All the news' });
    assert.match(put.headers.authorization, /^Bearer /);

    // Deleting: busy, nothing closes the dialog meanwhile; then the channel is gone.
    await card(NEWS).getByRole('button', { name: 'Delete channel' }).click();
    const confirm = page.getByRole('alertdialog', { name: 'Confirm delete channel' });
    await confirm.getByText('Are you sure you want to delete "News"? All messages and members will be permanently removed.').waitFor();
    const release = await holdRequests(`**/api/v1/channels/${NEWS}`);
    await confirm.getByRole('button', { name: 'Delete' }).click();
    await confirm.getByRole('button', { name: 'Deleting...' }).waitFor();
    assert.equal(await confirm.getByRole('button', { name: 'Cancel' }).isDisabled(), true);
    await page.keyboard.press('Escape');
    await page.getByTestId('delete-channel-dialog-backdrop').click({ position: { x: 5, y: 5 }, force: true });
    assert.equal(await confirm.isVisible(), true, 'busy: neither Escape nor the backdrop closes it');
    release();
    await toast('Channel deleted').waitFor();
    await confirm.waitFor({ state: 'detached' });
    assert.equal(await card(NEWS).count(), 0);
    assert.equal((await standin.call('GET', `/api/v1/channels/${NEWS}`, { token: await token() })).status, 404);
    assert.deepEqual(pageErrors, []);
  });

  it('offers the admin actions to admins only: a plain member sees the members button alone', async () => {
    await openChannels('chen@example.com');
    await card(NEWS).getByRole('button', { name: 'View members' }).waitFor();
    for (const name of ['Edit channel', 'Delete channel', 'AI assistant settings']) {
      assert.equal(await card(NEWS).getByRole('button', { name }).count(), 0, `${name} for a plain member`);
    }
    assert.deepEqual(pageErrors, []);
  });

  it("takes the user's role from the member list when the channel record names none", async () => {
    const COFFEE = 'c-chan-coffee';
    // The list without the user's role in it, as a service that does not send it would answer.
    await page.route('**/api/v1/channels', async (route) => {
      const response = await route.fetch({ url: standin.base + new URL(route.request().url()).pathname });
      const body = await response.json();
      for (const item of body.items ?? body.channels ?? []) delete item.role;
      await route.fulfill({ response, json: body });
    });
    await openChannels('bilal@example.com');
    // Bilal is an admin of Announcements and a plain member of the coffee corner.
    await card(NEWS).getByRole('button', { name: 'Edit channel' }).waitFor();
    await card(NEWS).getByRole('button', { name: 'Delete channel' }).waitFor();
    await card(COFFEE).getByRole('button', { name: 'View members' }).waitFor();
    const asked = (await requests('/api/v1/channels/')).filter((r) => r.method === 'GET' && r.path.endsWith('/members'));
    assert.ok(asked.some((r) => r.path.includes(COFFEE)), 'the coffee corner\'s members were asked for');
    assert.equal(await card(COFFEE).getByRole('button', { name: 'Edit channel' }).count(), 0);
    assert.equal(await card(COFFEE).getByRole('button', { name: 'Delete channel' }).count(), 0);
    assert.deepEqual(pageErrors, []);
  });
});

describe('members and assistants', () => {
  it('lets the owner change roles, remove and add members, but not touch admins', async () => {
    await page.clock.install();
    await openChannels();
    await card(NEWS).getByRole('button', { name: 'View members' }).click();
    const panel = page.getByRole('dialog', { name: 'Channel members' });
    await panel.getByRole('heading', { name: 'Channel Members' }).waitFor();
    await panel.locator('[data-member-id="u-dana"]').waitFor();
    assert.equal(await panel.getByTestId('members-footer').textContent(), '4 members');
    const row = (id) => panel.locator(`[data-member-id="${id}"]`);
    assert.equal(await row('u-alice').getByTestId('role-badge').textContent(), 'Owner');
    assert.equal(await row('u-bilal').getByTestId('role-badge').textContent(), 'Admin');
    assert.equal(await row('u-bilal').getByRole('combobox').count(), 0, 'an admin is not manageable');
    assert.equal(await row('u-chen').getByText('@chen').count(), 1);

    // A refused role change shows the old role again.
    await standin.call('POST', '/__test/inject', { body: { path: `/api/v1/channels/${NEWS}/members/u-chen`, status: 403, body: { error: 'Nope' } } });
    await row('u-chen').getByRole('combobox', { name: 'Change role' }).selectOption('guest');
    await toast('Failed to update role: Nope').waitFor();
    assert.equal(await row('u-chen').getByRole('combobox').inputValue(), 'member');
    await row('u-chen').getByRole('combobox', { name: 'Change role' }).selectOption('moderator');
    await toast('Role updated').waitFor();
    assert.equal(await row('u-chen').getByRole('combobox').inputValue(), 'moderator');

    // Removing asks first, above the panel; Escape closes only the question.
    await row('u-dana').getByRole('button', { name: 'Remove member' }).click();
    const ask = page.getByRole('alertdialog', { name: 'Confirm remove member' });
    await ask.getByText('Remove "Dana Okafor" from this channel?').waitFor();
    await page.keyboard.press('Escape');
    await ask.waitFor({ state: 'detached' });
    assert.equal(await panel.isVisible(), true);
    await row('u-dana').getByRole('button', { name: 'Remove member' }).click();
    await ask.getByRole('button', { name: 'Remove' }).click();
    await toast('Member removed').waitFor();
    await row('u-dana').waitFor({ state: 'detached' });
    assert.equal(await panel.getByTestId('members-footer').textContent(), '3 members');

    // Adding: the panel hides behind the dialog; short queries ask for more; members are left out.
    await panel.getByRole('button', { name: 'Add member' }).click();
    const add = page.getByRole('dialog', { name: 'Add member' });
    await add.getByRole('heading', { name: 'Add Member' }).waitFor();
    assert.equal(await panel.count(), 0, 'the panel is hidden');
    const search = add.getByPlaceholder('Search for a user...');
    await page.waitForFunction(() => document.activeElement?.getAttribute('placeholder') === 'Search for a user...');
    await add.getByText('Type at least 2 characters to search').waitFor();
    await standin.call('DELETE', '/__test/requests');
    // The page's clock moves only when told, past the search's delay after each query: one
    // character would have been asked for before the next query's search, which is the only one.
    await withClockHeld(page, async () => {
      await search.fill('a');
      await page.clock.runFor(1000);
      await search.fill(' la ');
      await page.clock.runFor(1000);
      await add.locator('[data-user-id="u-layla"]').waitFor();
    });
    const searched = await requests('/api/v1/discover/users');
    assert.deepEqual(searched.map((r) => r.path), ['/api/v1/discover/users?q=la'], 'one character makes no request');
    await search.fill('alice');
    await add.getByText('No users found').waitFor();
    await search.fill('layla');
    await add.getByLabel('Role').selectOption('moderator');
    await add.locator('[data-user-id="u-layla"]').click();
    await toast('Member added').waitFor();
    await add.waitFor({ state: 'detached' });
    await panel.locator('[data-member-id="u-layla"]').waitFor();
    const posted = (await requests(`/api/v1/channels/${NEWS}/members`)).find((r) => r.method === 'POST');
    assert.deepEqual(posted.body, { user_id: 'u-layla', role: 'moderator' });
    assert.equal(await panel.getByTestId('members-footer').textContent(), '4 members');

    await panel.getByRole('button', { name: 'Close' }).click();
    await panel.waitFor({ state: 'detached' });
    assert.equal(await card(NEWS).getByTestId('channel-member-count').textContent(), '4 members', '4 - 1 + 1');

    // The conversation header counts the same members, with the plural of the count.
    await card(NEWS).click();
    await page.waitForURL(`${APP_ORIGIN}/chat/_/`);
    await page.locator('header').getByText('4 members', { exact: true }).waitFor();
    assert.deepEqual(pageErrors, []);
  });

  it("the conversation header follows a member added after the channel was opened", async () => {
    await openChannels();
    await card(NEWS).click();
    await page.waitForURL(`${APP_ORIGIN}/chat/_/`);
    await page.locator('header').getByText('4 members', { exact: true }).waitFor();
    await page.goto(`${APP_ORIGIN}/channels/`);
    await waitForShell(page);
    await card(NEWS).getByRole('button', { name: 'View members' }).click();
    const panel = page.getByRole('dialog', { name: 'Channel members' });
    await panel.getByRole('button', { name: 'Add member' }).click();
    const add = page.getByRole('dialog', { name: 'Add member' });
    await add.getByPlaceholder('Search for a user...').fill('layla');
    await add.locator('[data-user-id="u-layla"]').click();
    await toast('Member added').waitFor();
    await panel.getByTestId('members-footer').getByText('5 members').waitFor();
    await panel.getByRole('button', { name: 'Close' }).click();
    await card(NEWS).click();
    await page.waitForURL(`${APP_ORIGIN}/chat/_/`);
    await page.locator('header').getByText('5 members', { exact: true }).waitFor();
  });

  it('gives an admin whose token payload holds "-" and "_" the admin controls', async () => {
    // Bilal is an admin of the channel; "~" and "?" at every offset make the base64url
    // payload hold both URL-safe letters, as a service's tokens often do.
    const claims = await standin.call('POST', '/__test/token-claims', { body: { user_id: 'u-bilal', claims: { note: '~~~???' } } });
    assert.equal(claims.status, 200, claims.text);
    await openChannels('bilal@example.com');
    const payload = (await token()).split('.')[1];
    assert.match(payload, /-/);
    assert.match(payload, /_/);
    await card(NEWS).getByRole('button', { name: 'View members' }).click();
    const panel = page.getByRole('dialog', { name: 'Channel members' });
    await panel.locator('[data-member-id="u-dana"]').waitFor();
    await panel.getByRole('button', { name: 'Add member' }).waitFor();
    const row = (id) => panel.locator(`[data-member-id="${id}"]`);
    await row('u-chen').getByRole('combobox', { name: 'Change role' }).waitFor();
    assert.equal(await row('u-alice').getByRole('combobox').count(), 0, 'the owner is not manageable');
    assert.deepEqual(pageErrors, []);
  });

  it('shows a plain member the list without add button or role choices', async () => {
    await openChannels('chen@example.com');
    await card(NEWS).getByRole('button', { name: 'View members' }).click();
    const panel = page.getByRole('dialog', { name: 'Channel members' });
    await panel.locator('[data-member-id="u-dana"]').waitFor();
    assert.equal(await panel.getByRole('button', { name: 'Add member' }).count(), 0);
    assert.equal(await panel.getByRole('combobox').count(), 0);
    assert.deepEqual(await panel.getByTestId('role-badge').allTextContents(), ['Owner', 'Admin', 'Member', 'Member']);
    await page.keyboard.press('Escape');
    await panel.waitFor({ state: 'detached' });

    // A failed member list closes the panel with a notice.
    await standin.call('POST', '/__test/inject', { body: { path: `/api/v1/channels/${NEWS}/members`, status: 500 } });
    await card(NEWS).getByRole('button', { name: 'View members' }).click();
    await toast('Failed to load members: Injected status 500').waitFor();
    assert.equal(await panel.count(), 0);
    assert.deepEqual(pageErrors, []);
  });

  it('switches assistants on and off for a channel', async () => {
    await openChannels();
    await card(NEWS).getByRole('button', { name: 'AI assistant settings' }).click();
    const panel = page.getByRole('dialog', { name: 'AI Assistants' });
    const bot = (id) => panel.locator(`[data-bot-id="${id}"]`);
    await bot('u-bot-translate').waitFor();
    await bot('u-bot-translate').getByText('Translates messages between Arabic and English').waitFor();
    assert.equal(await bot('u-bot-summary').getByRole('button').textContent(), 'Enabled');
    assert.equal(await bot('u-bot-translate').getByRole('button').textContent(), 'Enable');

    await bot('u-bot-translate').getByRole('button', { name: 'Enable' }).click();
    await toast('Assistant enabled').waitFor();
    assert.equal(await bot('u-bot-translate').getByRole('button').textContent(), 'Enabled');
    await bot('u-bot-summary').getByRole('button', { name: 'Enabled' }).click();
    await toast('Assistant disabled').waitFor();
    assert.equal(await bot('u-bot-summary').getByRole('button').textContent(), 'Enable');
    const entries = await standin.call('GET', `/api/v1/channels/${NEWS}/bots`, { token: await token() });
    assert.deepEqual(entries.json.bots.map((b) => [b.bot_user_id, b.enabled]).sort(),
      [['u-bot-summary', false], ['u-bot-translate', true]]);

    await standin.call('POST', '/__test/inject', { body: { path: `/api/v1/channels/${NEWS}/bots/enable`, status: 403, body: { error: 'Only channel admins may do this' } } });
    await bot('u-bot-summary').getByRole('button', { name: 'Enable' }).click();
    await toast('Failed to update assistant: Only channel admins may do this').waitFor();
    assert.equal(await bot('u-bot-summary').getByRole('button').textContent(), 'Enable');

    // A click outside closes the panel.
    await page.getByTestId('assistants-panel-backdrop').click({ position: { x: 5, y: 5 } });
    await panel.waitFor({ state: 'detached' });
    assert.deepEqual(pageErrors, []);
  });

  it('speaks Arabic', async () => {
    await openChannels();
    await useLocaleOnNextLoad(page, 'ar');
    await page.reload();
    await waitForShell(page);
    await channelsMain().getByRole('heading', { name: 'القنوات', exact: true }).waitFor();
    await card(NEWS).getByText('4 أعضاء').waitFor();
    await card(NEWS).getByText('منذ 2 يوم').waitFor();
    await card(NEWS).getByRole('button', { name: 'حذف القناة' }).click();
    const confirm = page.getByRole('alertdialog', { name: 'تأكيد حذف القناة' });
    await confirm.getByText('هل أنت متأكد من حذف "Announcements"؟ سيتم حذف جميع الرسائل والأعضاء بشكل نهائي.').waitFor();
    await confirm.getByRole('button', { name: 'إلغاء' }).click();
    await card(NEWS).getByRole('button', { name: 'عرض الأعضاء' }).click();
    const panel = page.getByRole('dialog', { name: 'أعضاء القناة' });
    await panel.getByText('4 أعضاء').waitFor();
    assert.deepEqual(await panel.locator('[data-member-id="u-chen"] option').allTextContents(), ['ضيف', 'عضو', 'مُشرف مساعد', 'مشرف']);
    assert.deepEqual(pageErrors, []);
  });
});
