// Two signed-in users, each in a Chromium of their own, against the stand-in: what one does
// reaches the other's screen as the service holds it, without a reload. New chats and
// channels join the open list; deleted and edited messages show as they are at the service
// when a chat is opened again or the window gets the focus back; read ticks, unread counts and
// previews follow the messages that exist; a send whose answer was lost is stored once.
import assert from 'node:assert/strict';
import { after, afterEach, before, beforeEach, describe, it } from 'node:test';
import { bubbles, status, storedId, subscribed, type, until } from './conversing.mjs';
import { requestCode, serviceToken, signInKnown, typeCode, waitForShell } from './flows.mjs';
import { APP_ORIGIN, startBrowser, startStandin } from './support.mjs';

let standin;
let browsers;
let pages;
let errors;

before(async () => {
  standin = await startStandin();
  browsers = [await startBrowser(standin.base), await startBrowser(standin.base)];
});

after(async () => {
  for (const b of browsers ?? []) await b.stop();
  await standin?.stop();
});

beforeEach(async () => {
  assert.equal((await standin.call('POST', '/__test/reset')).status, 200);
  errors = [];
  pages = [];
  for (const b of browsers) {
    const page = await b.context.newPage();
    page.on('pageerror', (err) => errors.push(String(err)));
    await page.setViewportSize({ width: 1100, height: 800 });
    pages.push(page);
  }
});

afterEach(async () => {
  for (const page of pages) await page.close();
});

/** Signs the two seeded users in, one in each browser; answers their pages. */
async function signIn(first, second) {
  await signInKnown(pages[0], standin, first);
  await signInKnown(pages[1], standin, second);
  return pages;
}

const b64 = (text) => Buffer.from(text, 'utf8').toString('base64');
const list = (page) => page.getByTestId('chat-list');
const row = (page, chatId) => list(page).locator(`[data-chat-id="${chatId}"]`);
/** Marks the page, so that a later check can tell it was not loaded again meanwhile. */
const markLoad = (page) => page.evaluate(() => (window.__sameLoad = true));
const sameLoad = (page) => page.evaluate(() => window.__sameLoad === true);

/** The user's messages sent through the service's routes. */
async function post(token, channelId, text) {
  const sent = await standin.call('POST', '/api/v1/messages/send', {
    token,
    body: { channel_id: channelId, content_type: 'text', encrypted_content: b64(text) },
  });
  assert.equal(sent.status, 201, sent.text);
  return sent.json.id;
}

describe('chats that join the open list', () => {
  it('a direct chat someone starts shows in the other\'s list with its preview and count, without a reload', async (t) => {
    const [alice, dana] = await signIn('alice@example.com', 'dana@example.com');
    await list(dana).locator('[data-chat-id]').first().waitFor();
    await markLoad(dana);

    await alice.getByRole('button', { name: 'New Chat' }).click();
    const picker = alice.getByRole('dialog', { name: 'New Chat' });
    await picker.getByPlaceholder('Search by name or username...').fill('Dana');
    await picker.getByText('Dana Okafor').click();
    await alice.waitForURL(`${APP_ORIGIN}/chat/_/`);
    const chatId = await alice.getByTestId('conversation').getAttribute('data-chat-id');
    assert.match(chatId, /^c-/, `the service's chat: ${chatId}`);
    await type(alice, 'Hello Dana, a new chat');
    const sentAt = Date.now();

    const joined = row(dana, chatId);
    await joined.getByTestId('chat-preview').getByText('Hello Dana, a new chat').waitFor();
    t.diagnostic(`shown ${Date.now() - sentAt} ms after the send`);
    assert.equal(await joined.getByTestId('chat-name').textContent(), 'Alice Martin');
    assert.equal(await joined.getByTestId('unread-badge').textContent(), '1');
    assert.equal(await list(dana).locator('[data-chat-id]').first().getAttribute('data-chat-id'), chatId, 'first in the list');
    assert.ok(await sameLoad(dana), 'the page was not loaded again');

    await joined.click();
    await dana.waitForURL(`${APP_ORIGIN}/chat/_/`);
    await dana.getByTestId('message-text').getByText('Hello Dana, a new chat').waitFor();
    assert.deepEqual(errors, []);
  });

  it('a channel someone adds the user to shows in their list once someone posts in it', async (t) => {
    const [, bilal] = await signIn('alice@example.com', 'bilal@example.com');
    await row(bilal, 'c-dm-alice-bilal').waitFor();
    await markLoad(bilal);
    const token = await serviceToken(standin, 'alice@example.com');
    const made = await standin.call('POST', '/api/v1/channels', {
      token,
      body: { channel_type: 'channel', name: 'Launch room', member_ids: [] },
    });
    assert.equal(made.status, 201, made.text);
    const channelId = made.json.id;
    const added = await standin.call('POST', `/api/v1/channels/${channelId}/members`, { token, body: { user_id: 'u-bilal' } });
    assert.equal(added.status, 201, added.text);
    await post(token, channelId, 'Welcome to the launch room');
    await post(token, channelId, 'Doors open at nine');
    const sentAt = Date.now();

    const joined = row(bilal, channelId);
    await joined.getByTestId('chat-preview').getByText('Doors open at nine').waitFor();
    t.diagnostic(`shown ${Date.now() - sentAt} ms after the second post`);
    assert.equal(await joined.getByTestId('chat-name').textContent(), 'Launch room');
    await until(async () => (await joined.getByTestId('unread-badge').textContent()) === '2', 'two unread');
    assert.ok(await sameLoad(bilal), 'the page was not loaded again');
    assert.deepEqual(errors, []);
  });
});

const DM = 'c-dm-alice-bilal';

/** Opens a chat from the chat list, and waits until it is subscribed. */
async function openChat(page, userId, chatId) {
  await row(page, chatId).click();
  await page.waitForURL(`${APP_ORIGIN}/chat/_/`);
  await page.locator(`[data-testid="conversation"][data-chat-id="${chatId}"]`).waitFor();
  await subscribed(standin, userId, chatId);
}

async function backToList(page) {
  await page.getByRole('complementary').getByRole('link', { name: /Chats/ }).click();
  await page.waitForURL(`${APP_ORIGIN}/chat/`);
}

/** The window loses the focus and gets it back, as when the user comes back from another one. */
const refocus = (page) =>
  page.evaluate(() => {
    window.dispatchEvent(new Event('blur'));
    window.dispatchEvent(new Event('focus'));
  });

async function editOwn(page, id, text) {
  await page.locator(`[data-message-id="${id}"]`).click({ button: 'right' });
  await page.getByRole('menu').getByRole('menuitem', { name: 'Edit' }).click();
  await page.getByRole('textbox', { name: 'Edit' }).fill(text);
  await page.keyboard.press('Enter');
  await page.locator(`[data-message-id="${id}"]`).getByTestId('edited-mark').waitFor();
}

async function deleteOwn(page, id) {
  await page.locator(`[data-message-id="${id}"]`).click({ button: 'right' });
  await page.getByRole('menu').getByRole('menuitem', { name: 'Delete' }).click();
  await page.locator(`[data-message-id="${id}"]`).waitFor({ state: 'detached' });
}

describe('messages as the service holds them', () => {
  it('deleted and edited messages show as they are at the service on reopening and when the window gets the focus back', async () => {
    const [alice, bilal] = await signIn('alice@example.com', 'bilal@example.com');
    await openChat(alice, 'u-alice', DM);
    await openChat(bilal, 'u-bilal', DM);
    for (const text of ['First of three', 'Second of three', 'Third of three']) await type(bilal, text);
    const [first, second, third] = [
      await storedId(bilal, 'First of three'),
      await storedId(bilal, 'Second of three'),
      await storedId(bilal, 'Third of three'),
    ];
    await bubbles(alice, 'Third of three').waitFor();
    await backToList(alice);
    const preview = row(alice, DM).getByTestId('chat-preview');
    await preview.getByText('Third of three').waitFor();

    // Nothing of this is pushed: Alice learns it when she opens the chat again.
    await deleteOwn(bilal, third);
    await editOwn(bilal, second, 'Second, edited');
    await openChat(alice, 'u-alice', DM);
    await alice.locator(`[data-message-id="${third}"]`).waitFor({ state: 'detached' });
    const edited = alice.locator(`[data-message-id="${second}"]`);
    await edited.getByTestId('message-text').getByText('Second, edited', { exact: true }).waitFor();
    await edited.getByTestId('edited-mark').getByText('(edited)').waitFor();
    assert.equal(await alice.locator(`[data-message-id="${first}"]`).count(), 1);

    // With the chat open, while the window is elsewhere.
    await deleteOwn(bilal, second);
    await editOwn(bilal, first, 'First, edited');
    await refocus(alice);
    await alice.locator(`[data-message-id="${second}"]`).waitFor({ state: 'detached' });
    await alice.locator(`[data-message-id="${first}"]`).getByTestId('edited-mark').waitFor();
    await backToList(alice);
    await preview.getByText('First, edited').waitFor();
    assert.deepEqual(errors, []);
  });
});

const badge = async (page, chatId) => {
  const shown = row(page, chatId).getByTestId('unread-badge');
  return (await shown.count()) === 0 ? 0 : Number(await shown.textContent());
};

async function requests(method, path) {
  const log = await standin.call('GET', `/__test/requests?path=${encodeURIComponent(path)}`);
  return log.json.requests.filter((r) => r.method === method);
}

describe('read state that follows the messages that exist', () => {
  it('the sender\'s ticks reach "read" when the other side opens the chat, though the newest message was deleted', async () => {
    const [alice, bilal] = await signIn('alice@example.com', 'bilal@example.com');
    await openChat(alice, 'u-alice', DM);
    await type(alice, 'Tick one');
    await type(alice, 'Tick two');
    const one = await storedId(alice, 'Tick one');
    const two = await storedId(alice, 'Tick two');
    // Bilal's list holds both, pushed while he was elsewhere.
    await row(bilal, DM).getByTestId('chat-preview').getByText('Tick two').waitFor();
    await deleteOwn(alice, two);

    // His history does not load this time, so the deleted message is still on his screen.
    await standin.call('DELETE', '/__test/requests');
    await standin.call('POST', '/__test/inject', { body: { path: `/api/v1/channels/${DM}/messages`, status: 500, count: 1 } });
    await openChat(bilal, 'u-bilal', DM);
    await bilal.getByTestId('history-failed').waitFor();
    await bubbles(bilal, 'Tick two').waitFor();
    await until(async () => (await status(alice, one)) === 'read', '"Tick one" read');

    // Bilal's marks; Alice marks her own newest message read in her open chat too.
    const bilalToken = `Bearer ${await bilal.evaluate(() => localStorage.getItem('vur-link-token'))}`;
    const marks = async () =>
      (await requests('PUT', `/api/v1/channels/${DM}/read`)).filter((r) => r.headers.authorization === bilalToken).map((r) => r.body.last_read_message_id);
    assert.deepEqual(await marks(), [two, one], 'the refused mark, then the newest message that exists');
    await refocus(bilal);
    await type(alice, 'Tick three');
    const three = await storedId(alice, 'Tick three');
    await until(async () => (await status(alice, three)) === 'read', '"Tick three" read');
    assert.deepEqual(await marks(), [two, one, three], 'the refused one is not told again, and later ones go');
    assert.deepEqual(errors, []);
  });

  it('a deleted message leaves the other\'s preview and unread count when the window gets the focus back', async () => {
    const [alice, bilal] = await signIn('alice@example.com', 'bilal@example.com');
    await openChat(alice, 'u-alice', DM);
    await type(alice, 'Count one');
    await type(alice, 'Count two');
    await storedId(alice, 'Count one');
    const two = await storedId(alice, 'Count two');
    const preview = row(bilal, DM).getByTestId('chat-preview');
    await preview.getByText('Count two').waitFor();
    await until(async () => (await badge(bilal, DM)) === 2, 'two unread for Bilal');
    await markLoad(bilal);

    await deleteOwn(alice, two);
    await refocus(bilal);
    await preview.getByText('Count one').waitFor();
    await until(async () => (await badge(bilal, DM)) === 1, 'one unread for Bilal');
    assert.ok(await sameLoad(bilal), 'the page was not loaded again');

    // The sender's own count does not start over where her newest message went.
    await backToList(alice);
    await refocus(alice);
    await row(alice, DM).getByTestId('chat-preview').getByText('Count one').waitFor();
    assert.equal(await badge(alice, DM), 0);
    assert.deepEqual(errors, []);
  });
});

describe('sending again', () => {
  const SEND = '/api/v1/messages/send';

  it('a send whose answer was lost on the way back, sent again, is stored once', async () => {
    const [alice, bilal] = await signIn('alice@example.com', 'bilal@example.com');
    await openChat(alice, 'u-alice', DM);
    await openChat(bilal, 'u-bilal', DM);
    await standin.call('DELETE', '/__test/requests');
    // The service stores the message; a gateway loses its answer.
    await standin.call('POST', '/__test/inject', { body: { path: SEND, status: 502, count: 1, after: true } });
    const text = 'Lost on the way back';
    await type(alice, text);
    const bubble = bubbles(alice, text);
    await bubble.getByTestId('failed-note').getByText('Not sent').waitFor();
    const token = await serviceToken(standin, 'bilal@example.com');
    const copies = async () => {
      const held = await standin.call('GET', `/api/v1/channels/${DM}/messages`, { token });
      return held.json.items.filter((m) => Buffer.from(m.encrypted_content, 'base64').toString('utf8') === text).map((m) => m.id);
    };
    const [storedOnce] = await copies();
    assert.ok(storedOnce, 'the service stored it though the answer was lost');
    await bubbles(bilal, text).waitFor();

    await bubble.getByRole('button', { name: 'Send again' }).click();
    assert.equal(await storedId(alice, text), storedOnce, 'the bubble is the stored message');
    assert.equal(await bubble.getByTestId('failed-note').count(), 0);
    assert.deepEqual(await copies(), [storedOnce], 'stored once');
    assert.equal((await requests('POST', SEND)).length, 1, 'not posted again');
    assert.equal(await bubbles(bilal, text).count(), 1, 'the other side sees it once');

    // A send refused before the service acted goes out again when asked.
    await standin.call('POST', '/__test/inject', { body: { path: SEND, status: 500, count: 1 } });
    await type(alice, 'Refused at first');
    await bubbles(alice, 'Refused at first').getByTestId('failed-note').waitFor();
    await bubbles(alice, 'Refused at first').getByRole('button', { name: 'Send again' }).click();
    await storedId(alice, 'Refused at first');
    await bubbles(bilal, 'Refused at first').waitFor();
    assert.equal((await requests('POST', SEND)).length, 3);
    assert.equal(await bubbles(bilal, 'Refused at first').count(), 1);
    assert.deepEqual(errors, []);
  });
});

describe('read positions with Read Receipts off', () => {
  it('what the user read survives signing out and in: its unread badge does not come back', async () => {
    const [alice] = pages;
    await signInKnown(alice, standin, 'alice@example.com');
    await alice.getByRole('complementary').getByRole('link', { name: 'Settings' }).click();
    await alice.waitForURL(`${APP_ORIGIN}/settings/`);
    await alice.getByRole('button', { name: 'Privacy', exact: true }).click();
    const receipts = alice.getByRole('switch', { name: 'Read Receipts' });
    await receipts.click();
    await until(async () => (await receipts.getAttribute('aria-checked')) === 'false', 'Read Receipts off');

    const bilalToken = await serviceToken(standin, 'bilal@example.com');
    await post(bilalToken, DM, 'Read while receipts are off');
    await post(bilalToken, 'c-group-trip', 'Not read yet');
    await backToList(alice);
    await until(async () => (await badge(alice, DM)) > 0, 'unread in the direct chat');
    await until(async () => (await badge(alice, 'c-group-trip')) > 0, 'unread in the group');
    await standin.call('DELETE', '/__test/requests');
    await openChat(alice, 'u-alice', DM);
    await bubbles(alice, 'Read while receipts are off').waitFor();
    await backToList(alice);
    assert.equal(await badge(alice, DM), 0);
    assert.deepEqual(await requests('PUT', `/api/v1/channels/${DM}/read`), [], 'the service is not told');
    // One more after reading: it alone is unread.
    await post(bilalToken, DM, 'Sent after reading');
    await until(async () => (await badge(alice, DM)) === 1, 'the later one unread');

    await alice.getByRole('complementary').getByRole('link', { name: 'Settings' }).click();
    await alice.getByRole('button', { name: 'Log Out' }).click();
    await alice.getByRole('alertdialog', { name: 'Log Out?' }).getByRole('button', { name: 'Log Out' }).click();
    await alice.getByPlaceholder('Email address').waitFor();
    await typeCode(alice, await requestCode(alice, standin, 'alice@example.com'));
    await alice.waitForURL(`${APP_ORIGIN}/chat/`);
    await waitForShell(alice);
    await row(alice, 'c-group-trip').getByTestId('unread-badge').waitFor();
    await until(async () => (await badge(alice, DM)) === 1, 'only the message sent after reading unread');
    const aliceToken = await serviceToken(standin, 'alice@example.com');
    const listed = await standin.call('GET', '/api/v1/channels', { token: aliceToken });
    assert.ok(listed.json.items.find((c) => c.id === DM).unread_count > 0, 'the service still counts them: the client kept the position');
    assert.deepEqual(errors, []);
  });
});
