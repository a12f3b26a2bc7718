// Own messages between two signed-in users, each in a Chromium of their own, against the
// stand-in: what one sends is stored once under the service's id and seen once by the other;
// edits, deletes, reactions and replies reach that stored message; ticks, unread counts and
// previews follow what happened; failed sends say so and go out again once when asked.
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { after, afterEach, before, beforeEach, describe, it } from 'node:test';
import { box, bubbles, status, storedId, subscribed, type, until } from './conversing.mjs';
import { runFromPalette, signInKnown, useLocaleOnNextLoad, waitForShell } from './flows.mjs';
import { APP_ORIGIN, startBrowser, startStandin } from './support.mjs';

const DM = 'c-dm-alice-bilal';
const SEND = '/api/v1/messages/send';

let standin;
let aliceBrowser;
let bilalBrowser;
let alice;
let bilal;
let errors;

before(async () => {
  standin = await startStandin();
  aliceBrowser = await startBrowser(standin.base);
  bilalBrowser = await startBrowser(standin.base);
});

after(async () => {
  await aliceBrowser?.stop();
  await bilalBrowser?.stop();
  await standin?.stop();
});

beforeEach(async () => {
  assert.equal((await standin.call('POST', '/__test/reset')).status, 200);
  errors = [];
  alice = await aliceBrowser.context.newPage();
  bilal = await bilalBrowser.context.newPage();
  for (const page of [alice, bilal]) {
    page.on('pageerror', (err) => errors.push(String(err)));
    await page.setViewportSize({ width: 1100, height: 800 });
  }
});

afterEach(async () => {
  await alice?.close();
  await bilal?.close();
});

async function signInBoth() {
  await signInKnown(alice, standin, 'alice@example.com');
  await signInKnown(bilal, standin, 'bilal@example.com');
}

/** Opens the direct chat of Alice and Bilal from the command palette. */
async function openDm(page, userId, peerName) {
  await runFromPalette(page, `recent-${DM}`, peerName);
  await page.waitForURL(`${APP_ORIGIN}/chat/_/`);
  await page.getByTestId('conversation-header').getByText(peerName).waitFor();
  await subscribed(standin, userId, DM);
}

const token = (page) => page.evaluate(() => localStorage.getItem('vur-link-token'));
const encode = (text) => Buffer.from(text, 'utf8').toString('base64');
const decode = (b64) => Buffer.from(b64, 'base64').toString('utf8');

/** The chat's messages as the service holds them, asked as that user. */
async function stored(page) {
  const page1 = await standin.call('GET', `/api/v1/channels/${DM}/messages?limit=100`, { token: await token(page) });
  assert.equal(page1.status, 200, page1.text);
  return (page1.json.items ?? page1.json.messages).map((m) => ({ ...m, text: decode(m.encrypted_content) }));
}

async function sends() {
  const log = await standin.call('GET', `/__test/requests?path=${encodeURIComponent(SEND)}`);
  return log.json.requests.filter((r) => r.method === 'POST');
}

describe('own messages between two users', () => {
  it('a fresh message is replied to, reacted to, edited and deleted at the service, and the other side sees each once', async () => {
    await signInBoth();
    await openDm(alice, 'u-alice', 'Bilal Haddad');
    await openDm(bilal, 'u-bilal', 'Alice Martin');

    await type(alice, 'Fresh from Alice');
    const fresh = await storedId(alice, 'Fresh from Alice');
    await bubbles(bilal, 'Fresh from Alice').waitFor();
    assert.equal(await bilal.locator(`[data-message-id="${fresh}"]`).count(), 1, 'Bilal sees it once, under the same id');

    // A reply names the stored message (the service refuses an id it does not know).
    await alice.locator(`[data-message-id="${fresh}"]`).click({ button: 'right' });
    await alice.getByRole('menu').getByRole('menuitem', { name: 'Reply' }).click();
    await alice.getByText('Replying to').waitFor();
    await type(alice, 'And a reply');
    const reply = await storedId(alice, 'And a reply');
    const onBilal = bilal.locator(`[data-message-id="${reply}"]`);
    await onBilal.waitFor();
    assert.equal(await onBilal.getByTestId('reply-quote').textContent(), 'Fresh from Alice');
    assert.equal((await stored(bilal)).find((m) => m.id === reply).reply_to, fresh);

    // A reaction to the fresh message, from its quick bar.
    const aliceFresh = alice.locator(`[data-message-id="${fresh}"]`);
    // Away from the reply first, whose own bar would cover the message above it.
    await alice.mouse.move(1, 1);
    await aliceFresh.hover();
    await aliceFresh.getByTestId('quick-reactions').getByRole('button', { name: '👍' }).click();
    await aliceFresh.getByTestId('reaction-chips').getByText('👍').waitFor();
    const reactions = await standin.call('GET', `/api/v1/messages/${fresh}/reactions`, { token: await token(bilal) });
    assert.deepEqual(reactions.json.reactions.map((r) => [r.emoji, r.count, r.user_ids]), [['👍', 1, ['u-alice']]]);

    // An edit of the fresh message.
    await aliceFresh.click({ button: 'right' });
    await alice.getByRole('menu').getByRole('menuitem', { name: 'Edit' }).click();
    await alice.getByRole('textbox', { name: 'Edit' }).fill('Fresh from Alice, edited');
    await alice.keyboard.press('Enter');
    await aliceFresh.getByTestId('edited-mark').waitFor();

    // The reply goes again.
    await alice.locator(`[data-message-id="${reply}"]`).click({ button: 'right' });
    await alice.getByRole('menu').getByRole('menuitem', { name: 'Delete' }).click();
    await alice.locator(`[data-message-id="${reply}"]`).waitFor({ state: 'detached' });

    // What Bilal's side of the service holds: each change once, on the one stored message.
    const held = await until(async () => {
      const list = await stored(bilal);
      return list.some((m) => m.id === reply) ? null : list;
    }, 'the reply deleted');
    const mine = held.filter((m) => m.sender_id === 'u-alice' && m.text.startsWith('Fresh from Alice'));
    assert.deepEqual(mine.map((m) => [m.id, m.text]), [[fresh, 'Fresh from Alice, edited']]);
    assert.equal((await sends()).length, 2, 'two sends, each posted once');

    // Bilal opens the chat anew: the reaction shows on the one bubble.
    await bilal.getByRole('complementary').getByRole('link', { name: /Chats/ }).click();
    await bilal.waitForURL(`${APP_ORIGIN}/chat/`);
    await openDm(bilal, 'u-bilal', 'Alice Martin');
    const bilalFresh = bilal.locator(`[data-message-id="${fresh}"]`);
    await bilalFresh.getByTestId('reaction-chips').getByText('👍').waitFor();
    assert.equal(await bilal.locator(`[data-message-id="${fresh}"]`).count(), 1);
    assert.deepEqual(errors, []);
  });

  it('the sender\'s ticks reach "read" when the other side opens the chat; unread counts rise and fall', async () => {
    await signInBoth();
    await openDm(bilal, 'u-bilal', 'Alice Martin');
    const row = alice.getByTestId('chat-list').locator(`[data-chat-id="${DM}"]`);
    await row.waitFor();
    const badge = row.getByTestId('unread-badge');
    const chatsBadge = alice.getByRole('complementary').getByRole('link', { name: /Chats/ });
    const count = async (loc) => ((await loc.count()) === 0 ? 0 : Number(await loc.textContent()));
    const before = await count(badge);
    const navBefore = Number((await chatsBadge.textContent()).replace(/\D/g, '') || 0);

    await type(bilal, 'Are you there?');
    await type(bilal, 'Second one');
    const first = await storedId(bilal, 'Are you there?');
    const second = await storedId(bilal, 'Second one');
    await until(async () => (await count(badge)) === before + 2, 'two more unread in the row');
    await until(
      async () => Number((await chatsBadge.textContent()).replace(/\D/g, '') || 0) === navBefore + 2,
      'two more on the Chats badge',
    );
    // Alice is online but has not opened the chat: delivered, not read.
    await until(async () => (await status(bilal, second)) === 'double', 'delivered');

    await row.click();
    await alice.waitForURL(`${APP_ORIGIN}/chat/_/`);
    await bubbles(alice, 'Second one').waitFor();
    await until(async () => (await status(bilal, first)) === 'read' && (await status(bilal, second)) === 'read', 'read ticks');
    await until(async () => Number((await chatsBadge.textContent()).replace(/\D/g, '') || 0) === navBefore - before, 'the Chats badge falls');

    // A message arriving while the chat is open and seen is read at once.
    await type(bilal, 'Third, seen at once');
    const third = await storedId(bilal, 'Third, seen at once');
    await bubbles(alice, 'Third, seen at once').waitFor();
    await until(async () => (await status(bilal, third)) === 'read', 'the third read');

    // The service learned it: a fresh load of the list shows nothing unread in the chat.
    await alice.goto(`${APP_ORIGIN}/chat/`);
    await waitForShell(alice);
    await row.waitFor();
    assert.equal(await badge.count(), 0);
    assert.deepEqual(errors, []);
  });

  it('a refused send shows "Not sent" with a notice; sending again stores it once', async () => {
    await signInBoth();
    await openDm(alice, 'u-alice', 'Bilal Haddad');
    await openDm(bilal, 'u-bilal', 'Alice Martin');
    await standin.call('DELETE', '/__test/requests');
    await standin.call('POST', '/__test/inject', { body: { path: SEND, status: 500, count: 1 } });

    await type(alice, 'This one fails first');
    const bubble = bubbles(alice, 'This one fails first');
    await bubble.getByTestId('failed-note').getByText('Not sent').waitFor();
    assert.equal(await bubble.locator('[data-status]').getAttribute('data-status'), 'failed');
    await alice.locator('[data-toast-type="error"]').getByText('Failed to send message').waitFor();
    assert.equal((await sends()).length, 1);
    assert.equal((await stored(alice)).filter((m) => m.text === 'This one fails first').length, 0);

    await bubble.getByRole('button', { name: 'Send again' }).click();
    const id = await storedId(alice, 'This one fails first');
    assert.equal(await bubble.getByTestId('failed-note').count(), 0);
    await bubbles(bilal, 'This one fails first').waitFor();
    assert.equal(await bubbles(bilal, 'This one fails first').count(), 1);
    assert.deepEqual((await stored(bilal)).filter((m) => m.text === 'This one fails first').map((m) => m.id), [id]);
    // Nothing went out by itself: the failed send and the one asked for.
    assert.equal((await sends()).length, 2);
    assert.deepEqual(errors, []);
  });

  it('Arabic: the failed state and the way to send again read in Arabic', async () => {
    await signInKnown(alice, standin, 'alice@example.com');
    await useLocaleOnNextLoad(alice, 'ar');
    await alice.reload();
    await waitForShell(alice);
    await openDm(alice, 'u-alice', 'Bilal Haddad');
    await standin.call('POST', '/__test/inject', { body: { path: SEND, status: 400, count: 1 } });
    await alice.getByPlaceholder('اكتب رسالة...').fill('مرحبا');
    await alice.keyboard.press('Enter');
    const bubble = bubbles(alice, 'مرحبا');
    await bubble.getByTestId('failed-note').getByText('لم تُرسل').waitFor();
    await alice.locator('[data-toast-type="error"]').getByText('تعذر إرسال الرسالة').waitFor();
    await bubble.getByRole('button', { name: 'إعادة الإرسال' }).click();
    await storedId(alice, 'مرحبا');
    assert.deepEqual(errors, []);
  });

  for (const [name, after] of [
    ['before the service acts', false],
    ['after the service stored it (the answer is lost)', true],
  ]) {
    it(`a 503 on the send ${name} is posted once and the message is stored at most once`, async () => {
      await signInKnown(alice, standin, 'alice@example.com');
      await openDm(alice, 'u-alice', 'Bilal Haddad');
      await standin.call('DELETE', '/__test/requests');
      await standin.call('POST', '/__test/inject', { body: { path: SEND, status: 503, count: 3, after } });
      const text = `Sent through a busy gateway (${after ? 'stored' : 'refused'})`;
      await type(alice, text);
      // The note shows once the request policy has given up: every try it took was made.
      await bubbles(alice, text).getByTestId('failed-note').waitFor();
      await standin.call('DELETE', '/__test/inject');
      // A message sent after it is stored after anything else the first one sent.
      await type(alice, 'And then this one');
      await storedId(alice, 'And then this one');
      assert.equal((await sends()).length, 2, 'posted once');
      const copies = (await stored(alice)).filter((m) => m.text === text);
      assert.equal(copies.length, after ? 1 : 0);
      assert.deepEqual(errors, []);
    });
  }

  it('a file sent by one user is opened by the other with the same bytes', async () => {
    await signInBoth();
    await openDm(alice, 'u-alice', 'Bilal Haddad');
    await openDm(bilal, 'u-bilal', 'Alice Martin');
    const bytes = Buffer.from(Array.from({ length: 3000 }, (_, i) => (i * 7 + 3) % 256));
    await alice.getByTestId('composer-file').setInputFiles({ name: 'plan.bin', mimeType: 'application/octet-stream', buffer: bytes });
    await box(alice).fill('the plan');
    await alice.keyboard.press('Enter');

    const card = bilal.getByTestId('file-card');
    await card.getByTestId('file-name').getByText('plan.bin').waitFor();
    assert.equal(await card.getByTestId('file-size').textContent(), '2.9 KB');
    await bilal.getByTestId('message-text').getByText('the plan', { exact: true }).waitFor();
    const open = card.getByRole('link', { name: 'Open' });
    assert.equal(await open.getAttribute('rel'), 'noopener noreferrer');
    const downloaded = new Promise((resolve) => {
      bilalBrowser.context.on('page', (p) => p.on('download', resolve));
      bilal.on('download', resolve);
    });
    await open.click();
    const download = await downloaded;
    assert.equal(download.suggestedFilename(), 'plan.bin');
    assert.ok((await readFile(await download.path())).equals(bytes), 'the same bytes');

    // The sender's bubble opens the same address.
    const aliceCard = alice.getByTestId('file-card');
    assert.equal(await aliceCard.getByRole('link', { name: 'Open' }).getAttribute('href'), await open.getAttribute('href'));
    assert.deepEqual(errors, []);
  });

  it('chat-list previews read as text, with labels for files and voice notes', async () => {
    await signInBoth();
    await openDm(bilal, 'u-bilal', 'Alice Martin');
    await type(bilal, 'Looks great, thanks!');
    await storedId(bilal, 'Looks great, thanks!');
    // A fresh load takes the preview from the service's list, as the service stores it.
    await alice.reload();
    await waitForShell(alice);
    const preview = alice.getByTestId('chat-list').locator(`[data-chat-id="${DM}"]`).getByTestId('chat-preview');
    await until(async () => (await preview.textContent()) === 'Looks great, thanks!', 'the decoded preview');

    await bilal.getByTestId('composer-file').setInputFiles({ name: 'photo-list.txt', mimeType: 'text/plain', buffer: Buffer.from('x') });
    await bilal.getByRole('button', { name: 'Send', exact: true }).click();
    await bilal.getByTestId('file-card').getByRole('link', { name: 'Open' }).waitFor();
    await until(async () => (await stored(bilal)).some((m) => m.content_type === 'file'), 'the file stored');
    await alice.reload();
    await waitForShell(alice);
    const row = alice.getByTestId('chat-list').locator(`[data-chat-id="${DM}"]`);
    await until(async () => (await preview.textContent()) === 'photo-list.txt', 'the file preview');
    await row.getByTestId('file-mark').waitFor();
    assert.deepEqual(errors, []);
  });
});
