import assert from 'node:assert/strict';
import { beforeEach, describe, it } from 'node:test';
import { pushToUser } from './conversing.mjs';
import { runFromPalette, serviceToken, signInKnown, waitForShell } from './flows.mjs';
import { browser, page, pageErrors, standin, useBrowserSession } from './session.mjs';
import { APP_ORIGIN, noonToday, until, withClockHeld } from './support.mjs';

useBrowserSession();

const DM = 'c-dm-alice-bilal';
const DAY = 24 * 60 * 60 * 1000;
// A direct chat with Dana that the service makes for each test, empty until the test pushes
// into it: what it shows does not depend on the seeded history or the time of day.
let FRESH = null;

async function aliceConnections() {
  const open = await standin.call('GET', '/__test/ws/connections');
  return open.json.connections.filter((c) => c.user_id === 'u-alice');
}

async function waitForSubscription(chatId, subscribed) {
  await until(async () => {
    const conns = await aliceConnections();
    return conns.length === 1 && conns[0].subscriptions.includes(chatId) === subscribed;
  }, `${chatId} ${subscribed ? '' : 'not '}subscribed`);
}

/** Opens a chat from the command palette, once the chat list has it. */
async function pickFromPalette(chatId = DM, name = /Bilal Haddad/) {
  await runFromPalette(page, `recent-${chatId}`, name);
}

/** Makes Alice's (empty) direct chat with Dana at the service, before she signs in. */
async function makeFreshChat() {
  const token = await serviceToken(standin);
  const made = await standin.call('POST', '/api/v1/channels', { token, body: { channel_type: 'dm', name: 'Dana Okafor', member_ids: ['u-dana'] } });
  assert.equal(made.status, 201, made.text);
  FRESH = made.json.id;
}

/** Signs Alice in and opens a direct chat through the command palette: with Bilal, or the fresh one with Dana. */
async function openChat(which = 'bilal') {
  if (which === 'fresh') await makeFreshChat();
  const [chatId, name] = which === 'fresh' ? [FRESH, 'Dana Okafor'] : [DM, 'Bilal Haddad'];
  await page.setViewportSize({ width: 1100, height: 800 });
  await signInKnown(page, standin);
  await pickFromPalette(chatId, new RegExp(name));
  await page.waitForURL(`${APP_ORIGIN}/chat/_/`);
  await page.getByTestId('conversation-header').getByText(name).waitFor();
  await waitForSubscription(chatId, true);
  // The latest page of the history is in.
  await page.locator('[data-testid="message-scroller"]:not([data-history="loading"])').waitFor();
}

const openBilalChat = () => openChat('bilal');

/** A message pushed to Alice over her real-time connection, as the service sends it (into the fresh chat by default). */
async function push(fields) {
  const event = {
    type: 'NewMessage',
    channel_id: FRESH ?? DM,
    sender_id: 'u-dana',
    content_type: 'text',
    timestamp: new Date().toISOString(),
    ...fields,
  };
  await pushToUser(standin, 'u-alice', event);
}

function bubble(id) {
  return page.locator(`[data-message-id="${id}"]`);
}

async function aliceToken() {
  return page.evaluate(() => localStorage.getItem('vur-link-token'));
}

describe('the conversation view', () => {
  beforeEach(() => {
    FRESH = null;
  });

  it('shows the welcome panel without an open chat, and subscribes the open chat while it is shown', async () => {
    await makeFreshChat();
    await page.setViewportSize({ width: 1100, height: 800 });
    await signInKnown(page, standin);
    await page.goto(`${APP_ORIGIN}/chat/_/`);
    await waitForShell(page);
    await page.getByRole('heading', { name: 'Welcome to Vur Rovu' }).waitFor();
    await page.getByText('Select a conversation or start a new one').waitFor();

    await pickFromPalette(FRESH, /Dana Okafor/);
    await page.getByTestId('conversation-header').getByText('Dana Okafor').waitFor();
    await page.getByText('Messages are not end-to-end encrypted').first().waitFor();
    await page.getByText('No messages yet').waitFor();
    await page.getByText('Start the conversation.').waitFor();
    await waitForSubscription(FRESH, true);

    // Leaving the conversation unsubscribes it.
    await page.getByRole('complementary').getByRole('link', { name: /Calls/ }).click();
    await page.waitForURL(`${APP_ORIGIN}/calls/`);
    await waitForSubscription(FRESH, false);
    assert.deepEqual(pageErrors, []);
  });

  it('moves from chat to chat in the open view without loading the view again', async () => {
    await openBilalChat();
    const entries = await page.evaluate(() => history.length);
    const viewLoads = [];
    page.on('request', (request) => {
      if (new URL(request.url()).pathname.startsWith('/chat/_/')) viewLoads.push(request.url());
    });

    await pickFromPalette('c-dm-alice-chen', /Chen Wei/);
    await page.getByTestId('conversation-header').getByText('Chen Wei').waitFor();
    await runFromPalette(page, 'channel-c-chan-announcements', /Announcements/);
    await page.getByTestId('conversation-header').getByText('Announcements').waitFor();
    await pickFromPalette();
    await page.getByTestId('conversation-header').getByText('Bilal Haddad').waitFor();
    await page.getByText('Hi Alice! Are we still on for Friday?').first().waitFor();

    assert.equal(page.url(), `${APP_ORIGIN}/chat/_/`);
    assert.equal(await page.evaluate(() => history.length), entries);
    assert.deepEqual(viewLoads, []);
    assert.deepEqual(pageErrors, []);
  });

  it('groups pushed messages by day and sender and prepares their text', async () => {
    const now = noonToday();
    await page.clock.install({ time: now });
    await openChat('fresh');
    const at = (ms) => new Date(now + ms).toISOString();
    await push({ message_id: 'm-a', content: 'SGVsbG8=', timestamp: at(-DAY) });
    await push({ message_id: 'm-b', content: 'abcd', timestamp: at(1000) });
    await push({ message_id: 'm-c', sender_id: 'u-alice', content: '👍👍👍', timestamp: at(2000) });
    await push({ message_id: 'm-d', content: 'see https://example.com/a and more, then https://other.org/x', timestamp: at(3000) });
    await bubble('m-d').waitFor();

    assert.deepEqual(await page.getByTestId('day-label').allTextContents(), ['Yesterday', 'Today']);
    assert.equal(await bubble('m-a').getByTestId('message-text').textContent(), 'Hello');
    assert.equal(await bubble('m-b').getByTestId('message-text').textContent(), 'abcd');
    assert.equal(await bubble('m-c').getByTestId('emoji-only').textContent(), '👍👍👍');
    const runs = await page.getByTestId('sender-run').evaluateAll((els) => els.map((e) => e.dataset.own));
    assert.deepEqual(runs, ['false', 'false', 'true', 'false'], 'one run yesterday, then Bilal, Alice, Bilal today');
    assert.equal(await bubble('m-c').locator('[data-status]').getAttribute('data-status'), 'double');
    assert.equal(await bubble('m-a').locator('[data-status]').count(), 0, 'received messages carry no ticks');

    const links = bubble('m-d').getByTestId('message-text').getByRole('link');
    assert.deepEqual(await links.evaluateAll((as) => as.map((a) => [a.textContent, a.target, a.rel])), [
      ['https://example.com/a and more', '_blank', 'noopener noreferrer'],
      ['https://other.org/x', '_blank', 'noopener noreferrer'],
    ]);
    const cards = page.getByTestId('link-preview');
    assert.equal(await cards.count(), 1, 'only the first link gets a preview');
    assert.match(await cards.textContent(), /^example\.comhttps:\/\/example\.com\/a and more$/);

    // The avatar of a received run opens the profile panel; the backdrop closes it.
    await page.getByRole('button', { name: 'View profile Dana Okafor' }).first().click();
    const panel = page.getByRole('dialog', { name: 'Dana Okafor' });
    await panel.getByText('End-to-end encrypted').waitFor();
    // Nobody has said where Dana is: the panel tells no presence.
    assert.equal(await panel.getByText(/^(Online|Offline)$/).count(), 0);
    await page.getByTestId('profile-backdrop').click({ position: { x: 5, y: 5 } });
    await panel.waitFor({ state: 'detached' });
    assert.deepEqual(pageErrors, []);
  });

  it('edits and deletes own messages at the service, and keeps the editor open when an edit fails', async () => {
    await openBilalChat();
    const token = await aliceToken();
    // Alice's seeded message in this chat, from its history.
    await bubble('m-seed-2').click({ button: 'right' });
    const menu = page.getByRole('menu');
    assert.deepEqual(await menu.getByRole('menuitem').allTextContents(), ['Copy', 'Reply', 'Edit', 'Delete']);
    await browser.context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: APP_ORIGIN });
    await menu.getByRole('menuitem', { name: 'Copy' }).click();
    await page.locator('[data-toast-type="success"]').getByText('Copied to clipboard').waitFor();
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), 'Yes, 7 pm works for me 🙂');
    await menu.waitFor({ state: 'detached' });

    await bubble('m-seed-2').click({ button: 'right' });
    await menu.getByRole('menuitem', { name: 'Edit' }).click();
    const editor = bubble('m-seed-2').getByRole('textbox');
    assert.equal(await editor.inputValue(), 'Yes, 7 pm works for me 🙂');
    await editor.fill('  Make it 8 pm  ');
    await editor.press('Enter');
    await bubble('m-seed-2').getByText('Make it 8 pm', { exact: true }).waitFor();
    await bubble('m-seed-2').getByTestId('edited-mark').waitFor();
    const stored = await standin.call('GET', '/api/v1/messages/m-seed-2', { token });
    assert.equal(Buffer.from(stored.json.encrypted_content, 'base64').toString('utf8'), 'Make it 8 pm');

    // A message the service does not know: the notice names its error and the editor stays.
    await push({ message_id: 'm-unknown', sender_id: 'u-alice', content: 'draft' });
    await bubble('m-unknown').click({ button: 'right' });
    await page.getByRole('menuitem', { name: 'Edit' }).click();
    const second = bubble('m-unknown').getByRole('textbox');
    await second.fill('changed');
    await bubble('m-unknown').getByRole('button', { name: 'Save' }).click();
    await page.locator('[data-toast-type="error"]').getByText(/^Failed to edit message: .+/).waitFor();
    assert.equal(await second.count(), 1, 'the editor stays open');
    await second.press('Escape');
    await bubble('m-unknown').getByTestId('message-text').getByText('draft').waitFor();

    // Delete through the hover bar's menu: gone here and at the service.
    await page.mouse.move(1, 1);
    await bubble('m-seed-2').hover();
    await bubble('m-seed-2').getByRole('button', { name: 'More', exact: true }).click();
    await page.getByRole('menuitem', { name: 'Delete' }).click();
    await bubble('m-seed-2').waitFor({ state: 'detached' });
    const gone = await standin.call('GET', '/api/v1/messages/m-seed-2', { token });
    assert.equal(gone.status, 404);
    assert.deepEqual(pageErrors, []);
  });

  it('toggles reactions with the chips, the quick bar and the picker, and recovers from a failed toggle', async () => {
    await openBilalChat();
    const token = await aliceToken();
    const serviceReactions = async () => {
      const res = await standin.call('GET', '/api/v1/messages/m-seed-3/reactions', { token });
      return res.json.reactions.map((r) => [r.emoji, r.count]);
    };
    // Bilal's seeded message, from the chat's history, carries Alice's heart.
    const chips = bubble('m-seed-3').getByTestId('reaction-chips').getByRole('button');
    const heart = chips.filter({ hasText: '❤️' });
    await heart.waitFor();
    // The pointer away from the voice note below, whose quick bar would cover the chips.
    await page.mouse.move(1, 1);
    assert.equal(await heart.getAttribute('title'), 'Remove reaction');
    assert.equal(await bubble('m-seed-3').getByTestId('message-text').getAttribute('dir'), 'rtl');

    await heart.click();
    await heart.waitFor({ state: 'detached' });
    assert.deepEqual(await serviceReactions(), []);

    // Away from the voice note below it, whose bar would cover this message.
    await page.mouse.move(1, 1);
    await bubble('m-seed-3').hover();
    const bar = bubble('m-seed-3').getByTestId('quick-reactions');
    await bar.getByRole('button', { name: '👍' }).click();
    await chips.filter({ hasText: '👍' }).waitFor();
    assert.deepEqual(await chips.allTextContents(), ['👍1']);

    await bar.getByRole('button', { name: 'More emojis' }).click();
    const picker = page.getByRole('dialog', { name: 'Emoji picker' });
    await picker.getByPlaceholder('Search emojis...').fill('HEART');
    assert.equal(await picker.getByRole('tablist').count(), 0, 'no tabs while searching');
    assert.equal(await picker.getByTestId('emoji-grid').getByRole('button').count(), 10);
    await picker.getByRole('button', { name: '💙' }).click();
    await picker.waitFor({ state: 'detached' });
    await chips.filter({ hasText: '💙' }).waitFor();
    assert.deepEqual(await serviceReactions(), [['👍', 1], ['💙', 1]]);

    // The service refuses the next toggle: the list is fetched again and replaces the guess.
    const injected = await standin.call('POST', '/__test/inject', {
      body: { path: '/api/v1/messages/m-seed-3/reactions/', status: 500, count: 1, body: { error: 'boom' } },
    });
    assert.equal(injected.status, 201);
    await bubble('m-seed-3').hover();
    await bar.getByRole('button', { name: '🔥' }).click();
    await page.waitForFunction(() => {
      const chipsNow = document.querySelector('[data-message-id="m-seed-3"] [data-testid="reaction-chips"]');
      return chipsNow && !chipsNow.textContent.includes('🔥');
    });
    assert.deepEqual(await chips.allTextContents(), ['👍1', '💙1']);
    assert.deepEqual(pageErrors, []);
  });

  it('shows typing, offers "New messages" when scrolled up, and jumps to the quoted message of a reply', async () => {
    await openChat('fresh');
    const atEnd = () =>
      page.waitForFunction(() => {
        const el = document.querySelector('[data-testid="message-scroller"]');
        return el.scrollHeight - el.scrollTop - el.clientHeight < 100;
      });
    // Messages in quick succession: the list follows each to its end, also while it is still
    // gliding towards the one before.
    for (let i = 0; i < 25; i += 1) await push({ message_id: `m-fill-${i}`, content: `message number ${i}` });
    await bubble('m-fill-24').waitFor();
    const scroller = page.getByTestId('message-scroller');
    await atEnd();

    await pushToUser(standin, 'u-alice', { type: 'TypingIndicator', channel_id: FRESH, user_id: 'u-dana', is_typing: true });
    await page.getByTestId('typing-bubble').getByText('typing...').waitFor();
    await atEnd();

    await scroller.evaluate((el) => {
      el.scrollTop = 0;
    });
    await bubble('m-fill-0').waitFor();
    await push({ message_id: 'm-late', content: 'one more' });
    const pillButton = page.getByRole('button', { name: 'New messages' });
    await pillButton.waitFor();
    assert.equal(await bubble('m-fill-0').isVisible(), true, 'the list stays where the user is');
    await pillButton.click();
    // More arrive while the list glides down: it still ends at the newest.
    for (let i = 0; i < 5; i += 1) await push({ message_id: `m-more-${i}`, content: `later ${i}` });
    await pillButton.waitFor({ state: 'detached' });
    await bubble('m-more-4').waitFor();
    await atEnd();

    // Reply to the first message through the composer; the quote jumps back to it.
    await scroller.evaluate((el) => {
      el.scrollTop = 0;
    });
    await bubble('m-fill-0').hover();
    await bubble('m-fill-0').getByTestId('quick-reactions').getByRole('button', { name: 'Reply' }).click();
    const box = page.getByPlaceholder('Type a message...');
    await box.fill('answering the first');
    await box.press('Enter');
    // Sent while scrolled up: the pill offers the end, where the reply is.
    await pillButton.click();
    const quote = page.getByTestId('reply-quote').filter({ hasText: 'message number 0' });
    await quote.waitFor();
    await atEnd();
    // The flash lasts a moment; a watcher in the page sees it however late a poll would come
    // (the row may also be drawn with it).
    await page.evaluate(() => {
      window.flashSeen = false;
      const root = document.querySelector('[data-testid="message-scroller"]');
      new MutationObserver(() => {
        if (document.querySelector('[data-message-id="m-fill-0"]')?.classList.contains('highlight-flash')) window.flashSeen = true;
      }).observe(root, { subtree: true, childList: true, attributes: true, attributeFilter: ['class'] });
    });
    await quote.click();
    await page.waitForFunction(() => window.flashSeen === true);
    const jumped = await bubble('m-fill-0').boundingBox();
    const view = await scroller.boundingBox();
    // The first message cannot come to the middle: the list stops at its top with it in view.
    assert.ok(jumped.y >= view.y && jumped.y + jumped.height <= view.y + view.height, 'the quoted message is in view');
    await page.waitForFunction(
      () => !document.querySelector('[data-message-id="m-fill-0"]')?.classList.contains('highlight-flash'),
    );
    assert.deepEqual(pageErrors, []);
  });

  it('plays a 65 s voice note at speed 2 to its end in 32.5 s of page time', async () => {
    await page.clock.install();
    await openBilalChat();
    const waveform = Array.from({ length: 100 }, (_, i) => (i % 10) / 10);
    await push({ message_id: 'm-voice', content_type: 'voice_message', content: '', voice_metadata: { duration: 65, waveform } });
    const note = bubble('m-voice');
    await note.getByTestId('voice-duration').getByText('1:05').waitFor();
    assert.equal(await note.getByRole('slider', { name: 'Audio waveform' }).getAttribute('data-bars'), '48');

    // From here on page time moves only when the test moves it.
    await withClockHeld(page, async () => {
      await note.getByRole('button', { name: 'Playback speed' }).click();
      await note.getByRole('option', { name: '2x' }).click();
      await note.getByRole('button', { name: 'Play', exact: true }).click();
      await note.getByRole('button', { name: 'Pause' }).waitFor();
      await page.clock.runFor(32_450);
      assert.equal(await note.getByRole('button', { name: 'Pause' }).count(), 1, 'still playing before 32.5 s');
      await page.clock.runFor(50);
      await note.getByRole('button', { name: 'Play', exact: true }).waitFor();
      assert.equal(await note.getByTestId('voice-position').textContent(), '1:05 / 1:05');
      assert.equal(await note.getByRole('slider').getAttribute('aria-valuenow'), '100');
    });
    assert.deepEqual(pageErrors, []);
  });
});
