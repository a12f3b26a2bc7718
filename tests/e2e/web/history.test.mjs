// A conversation's history from the service: the latest page on opening, earlier pages as the
// list is scrolled up, replies that reach back, live messages meanwhile, failures and retries.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { pushToUser } from './conversing.mjs';
import { serviceToken, signInKnown } from './flows.mjs';
import { page, pageErrors, standin, useBrowserSession } from './session.mjs';
import { APP_ORIGIN, until } from './support.mjs';

useBrowserSession();

const CHAT = 'c-bulk-1';
const b64 = (text) => Buffer.from(text, 'utf8').toString('base64');
const id = (n) => `m-long-${n}`;
const bubble = (messageId) => page.locator(`[data-message-id="${messageId}"]`);
const scroller = () => page.getByTestId('message-scroller');

/** A group of Alice and Bilal with `count` messages "Line 1" to "Line N", taking turns two to one. */
async function seedLongChat(count = 300) {
  const chat = await standin.call('POST', '/__test/seed/chats', {
    body: { user_id: 'u-alice', count: 1, name: 'Long history', member_ids: ['u-bilal'] },
  });
  assert.equal(chat.status, 201, chat.text);
  const history = await standin.call('POST', '/__test/seed/messages', {
    body: { channel_id: CHAT, count, id_prefix: 'm-long', text: 'Line', sender_ids: ['u-bilal', 'u-bilal', 'u-alice'] },
  });
  assert.equal(history.status, 201, history.text);
}

/** Signs Alice in and opens the long chat from the chat list. */
async function openLongChat() {
  await page.setViewportSize({ width: 1280, height: 800 });
  await signInKnown(page, standin);
  await page.getByTestId('chat-list').locator(`[data-chat-id="${CHAT}"]`).click();
  await page.waitForURL(`${APP_ORIGIN}/chat/_/`);
  await page.getByTestId('conversation-header').getByText('Long history 1').waitFor();
}

async function historyRequests() {
  const log = await standin.call('GET', `/__test/requests?path=${encodeURIComponent(`/api/v1/channels/${CHAT}/messages`)}`);
  return log.json.requests.map((r) => r.path);
}

/** Ids of the messages drawn now, top to bottom. */
function drawnIds() {
  return page.evaluate(() =>
    [...document.querySelectorAll('[data-testid="message-scroller"] [data-message-id]')]
      .map((el) => [el.dataset.messageId, el.getBoundingClientRect().top])
      .sort((a, b) => a[1] - b[1])
      .map(([messageId]) => messageId),
  );
}

/** Waits until the list has no page loading and its drawing has settled (two frames). */
async function settled() {
  await page.locator('[data-testid="message-scroller"]:not([data-history="loading"])').waitFor();
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
}

async function atEnd() {
  await page.waitForFunction(() => {
    const el = document.querySelector('[data-testid="message-scroller"]');
    return el.scrollHeight - el.scrollTop - el.clientHeight < 100;
  });
}

/** Moves the list to `top` as a user would, and waits until it is drawn there. */
async function scrollTo(top) {
  await scroller().evaluate(async (el, to) => {
    el.scrollTop = to;
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  }, top);
}

/** The first message in view and how far below the view's top it stands. */
function markFirst() {
  return scroller().evaluate((el) => {
    const view = el.getBoundingClientRect();
    const first = [...el.querySelectorAll('[data-message-id]')]
      .map((m) => [m, m.getBoundingClientRect()])
      .filter(([, r]) => r.bottom > view.top && r.top < view.bottom)
      .sort((a, b) => a[1].top - b[1].top)[0];
    return { id: first[0].dataset.messageId, offset: first[1].top - view.top };
  });
}

async function scrollAndMark(top) {
  await scrollTo(top);
  return markFirst();
}

/**
 * Holds the answers of earlier pages until the test lets each go, so that what is in view can
 * be marked before a page comes in. `next()` waits for the next page asked for and answers a
 * function that lets it through.
 */
async function holdEarlierPages() {
  const waiting = [];
  const asked = [];
  const earlier = (url) => url.pathname === `/api/v1/channels/${CHAT}/messages` && url.searchParams.has('cursor');
  await page.route(earlier, (route) => {
    const release = () => route.fallback();
    const taker = waiting.shift();
    if (taker) taker(release);
    else asked.push(release);
  });
  return {
    next: () => (asked.length > 0 ? Promise.resolve(asked.shift()) : new Promise((resolve) => waiting.push(resolve))),
    stop: () => page.unroute(earlier),
  };
}

/**
 * Scrolls to the top until the first message is there, checking at every page that the
 * message first in view did not move; answers the number of rounds.
 */
async function scrollToFirst() {
  const pages = await holdEarlierPages();
  try {
    for (let round = 0; round < 20; round += 1) {
      if ((await scroller().getAttribute('data-history')) === 'complete') {
        await scrollTo(0);
        return round;
      }
      const asked = pages.next();
      await scrollTo(0);
      const release = await asked;
      await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
      const mark = await markFirst();
      await release();
      await settled();
      const now = await offsetOf(mark.id);
      assert.ok(now !== null && Math.abs(now - mark.offset) < 2, `round ${round}: ${mark.id} stayed at ${mark.offset} (now ${now})`);
    }
    assert.fail('the first message was not reached');
  } finally {
    await pages.stop();
  }
}

function offsetOf(messageId) {
  return scroller().evaluate((el, mid) => {
    const m = el.querySelector(`[data-message-id="${mid}"]`);
    return m ? m.getBoundingClientRect().top - el.getBoundingClientRect().top : null;
  }, messageId);
}

describe('a conversation with a long history', () => {
  it('opens on its latest messages and scrolls up to its first, each message once, nothing in view jumping', async () => {
    await seedLongChat(300);
    await openLongChat();
    await bubble(id(300)).getByText('Line 300').waitFor();
    await settled();
    await atEnd();
    assert.equal(await bubble(id(1)).count(), 0, 'the first message is not loaded yet');
    const opened = await drawnIds();
    assert.ok(opened.length < 60, `only rows near the view are drawn (${opened.length})`);
    assert.equal(opened.at(-1), id(300));
    assert.deepEqual(await historyRequests(), [`/api/v1/channels/${CHAT}/messages`], 'the latest page only');

    // Up to the top, again and again: each page comes in above what is in view.
    await scrollToFirst();
    await bubble(id(1)).getByText('Line 1', { exact: true }).waitFor();
    const pages = await historyRequests();
    assert.equal(pages.length, 6, `six pages of 50: ${pages.join(', ')}`);

    // Down again from the first to the last: every message once, in time order.
    const seen = [];
    for (let guard = 0; guard < 200; guard += 1) {
      const texts = await scroller().locator('[data-testid="message-text"]').allTextContents();
      assert.equal(new Set(texts).size, texts.length, `no text shown twice: ${texts.join(', ')}`);
      // Views overlap: a message already taken from the view before is taken once.
      for (const messageId of await drawnIds()) if (!seen.includes(messageId)) seen.push(messageId);
      const done = await scroller().evaluate((el) => {
        const before = el.scrollTop;
        el.scrollTop += el.clientHeight * 0.8;
        return el.scrollTop === before;
      });
      await settled();
      if (done) break;
    }
    assert.deepEqual(seen, Array.from({ length: 300 }, (_, i) => id(i + 1)));
    assert.equal((await drawnIds()).length < 60, true, 'still only the rows near the view');
    assert.deepEqual(pageErrors, []);
  });

  it('jumps from a reply to its quoted message three pages back, loading the pages between', async () => {
    await seedLongChat(300);
    const bilal = await serviceToken(standin, 'bilal@example.com');
    const reply = await standin.call('POST', '/api/v1/messages/send', {
      token: bilal,
      body: { channel_id: CHAT, content_type: 'text', encrypted_content: b64('About that one'), reply_to: id(140) },
    });
    assert.equal(reply.status, 201, reply.text);
    await openLongChat();
    const answer = bubble(reply.json.id);
    await answer.getByText('About that one').waitFor();
    // The quoted message is not loaded yet: its quote stands in until it is.
    const quote = answer.getByTestId('reply-quote');
    assert.equal(await quote.textContent(), 'Earlier message');
    await quote.click();
    await page.waitForFunction((mid) => document.querySelector(`[data-message-id="${mid}"]`)?.classList.contains('highlight-flash'), id(140));
    const box = await bubble(id(140)).boundingBox();
    const view = await scroller().boundingBox();
    assert.ok(Math.abs(box.y + box.height / 2 - (view.y + view.height / 2)) < 40, 'the quoted message stands in the middle of the view');
    assert.equal(await bubble(id(140)).getByText('Line 140').count(), 1);
    assert.equal((await historyRequests()).length, 4, 'the latest page and the three before it');

    // Back at the end, the quote reads as the quoted message now.
    await scroller().evaluate((el) => {
      el.scrollTop = el.scrollHeight;
    });
    await answer.getByTestId('reply-quote').getByText('Line 140').waitFor();
    assert.deepEqual(pageErrors, []);
  });

  it('raises "New messages" for a message pushed while scrolled up, without moving what is in view', async () => {
    await seedLongChat(120);
    await openLongChat();
    await bubble(id(120)).waitFor();
    await settled();
    const mark = await scrollAndMark(1500);
    await settled();
    await pushToUser(standin, 'u-alice', { type: 'NewMessage', message_id: 'm-live', channel_id: CHAT, sender_id: 'u-bilal', content_type: 'text', encrypted_content: b64('Fresh news'), timestamp: new Date().toISOString() });
    const pill = page.getByRole('button', { name: 'New messages' });
    await pill.waitFor();
    await settled();
    const now = await offsetOf(mark.id);
    assert.ok(now !== null && Math.abs(now - mark.offset) < 2, `${mark.id} stayed at ${mark.offset} (now ${now})`);
    await pill.click();
    await bubble('m-live').getByText('Fresh news').waitFor();
    await pill.waitFor({ state: 'detached' });
    await atEnd();
    assert.deepEqual(pageErrors, []);
  });

  it('offers a retry when a page of history fails, and the retry loads it', async () => {
    await seedLongChat(120);
    const fail = () =>
      standin.call('POST', '/__test/inject', {
        body: { path: `/api/v1/channels/${CHAT}/messages`, status: 500, count: 1, body: { error: 'boom' } },
      });
    assert.equal((await fail()).status, 201);
    await openLongChat();
    const failed = page.getByTestId('history-failed');
    await failed.getByText("Couldn't load messages.").waitFor();
    assert.equal(await page.getByText('No messages yet').count(), 0, 'not shown as an empty conversation');
    await failed.getByRole('button', { name: 'Retry' }).click();
    await bubble(id(120)).getByText('Line 120').waitFor();
    await failed.waitFor({ state: 'detached' });

    // An earlier page fails too: the list keeps what it shows and offers the retry at its top.
    await settled();
    assert.equal((await fail()).status, 201);
    await scrollAndMark(0);
    await failed.getByText("Couldn't load earlier messages.").waitFor();
    assert.equal(await bubble(id(71)).count(), 1, 'the loaded messages stay');
    await failed.getByRole('button', { name: 'Retry' }).click();
    await failed.waitFor({ state: 'detached' });
    await settled();
    await scrollToFirst();
    await bubble(id(1)).getByText('Line 1', { exact: true }).waitFor();
    assert.deepEqual(pageErrors, []);
  });

  it('asks for the reactions of the rows it draws, once per message while open', async () => {
    await seedLongChat(300);
    const bilal = await serviceToken(standin, 'bilal@example.com');
    const reacted = await standin.call('PUT', `/api/v1/messages/${id(299)}/reactions/${encodeURIComponent('👍')}`, { token: bilal });
    assert.equal(reacted.status, 200, reacted.text);
    await standin.call('DELETE', '/__test/requests');
    await openLongChat();
    await bubble(id(299)).getByTestId('reaction-chips').getByText('👍').waitFor();
    await settled();
    const asked = async () =>
      (await standin.call('GET', '/__test/requests?path=/api/v1/messages/')).json.requests
        .filter((r) => r.method === 'GET' && r.path.endsWith('/reactions'))
        .map((r) => r.path.split('/')[4]);
    const first = await asked();
    const drawn = await drawnIds();
    assert.ok(first.length > 0 && first.length <= drawn.length, `${first.length} asked for ${drawn.length} rows drawn`);
    assert.equal(new Set(first).size, first.length, 'each message once');
    assert.ok(first.every((m) => drawn.includes(m)), 'only rows drawn');

    // Away and back: the rows drawn again are not asked for again. A message pushed at the
    // end is asked for with whatever else the view at the end would ask, so once it has been,
    // every other ask of that view has been sent too.
    await scrollAndMark(1500);
    await settled();
    await scroller().evaluate((el) => {
      el.scrollTop = el.scrollHeight;
    });
    await settled();
    await atEnd();
    await pushToUser(standin, 'u-alice', { type: 'NewMessage', message_id: 'm-live', channel_id: CHAT, sender_id: 'u-bilal', content_type: 'text', encrypted_content: b64('Fresh news'), timestamp: new Date().toISOString() });
    await bubble('m-live').waitFor();
    const again = await until(async () => {
      const ids = await asked();
      return ids.includes('m-live') && ids;
    }, 'the new message asked for');
    assert.equal(new Set(again).size, again.length, `no message twice: ${again.join(', ')}`);
    assert.ok(again.length < 120, `bounded by the rows drawn (${again.length})`);
    assert.deepEqual(pageErrors, []);
  });
});
