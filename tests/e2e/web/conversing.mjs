// What the suites with two users messaging each other share: waiting for a condition, the
// composer, the bubbles by their text and the ids the service gave them, ticks, and the
// subscription that lets pushes reach an open chat, and events pushed as the service sends them.
import assert from 'node:assert/strict';
import { serviceToken } from './flows.mjs';
import { until } from './support.mjs';

export { until };

/** Waits until the user's socket has subscribed the chat, so pushes reach the open view. */
export async function subscribed(standin, userId, chatId) {
  await until(async () => {
    const open = await standin.call('GET', '/__test/ws/connections');
    return open.json.connections.some((c) => c.user_id === userId && c.subscriptions.includes(chatId));
  }, `${userId} subscribed to ${chatId}`);
}

/**
 * Pushes `event` to the user's real-time connection once the service holds it: a page just
 * signed in or opened may not have connected yet, and a push then reaches nobody.
 */
export async function pushToUser(standin, userId, event) {
  await until(async () => {
    const open = await standin.call('GET', '/__test/ws/connections');
    return open.json.connections.some((c) => c.user_id === userId);
  }, `a connection of ${userId}`);
  const pushed = await standin.call('POST', '/__test/ws/push', { body: { user_id: userId, event } });
  assert.equal(pushed.json.delivered, 1, `${event.type} ${event.message_id ?? ''} delivered to ${userId}`);
}

/** Sends `text` into the chat as the user of `email` does, through the service; answers its id. */
export async function sendAs(standin, email, channelId, contentType, text) {
  const token = await serviceToken(standin, email);
  const sent = await standin.call('POST', '/api/v1/messages/send', {
    token,
    body: { channel_id: channelId, content_type: contentType, encrypted_content: Buffer.from(text, 'utf8').toString('base64') },
  });
  assert.equal(sent.status, 201, sent.text.slice(0, 200));
  return sent.json.id;
}

export const box = (page) => page.getByPlaceholder('Type a message...');

/** Types the text into the composer and sends it with Enter. */
export async function type(page, text) {
  await box(page).fill(text);
  await page.keyboard.press('Enter');
}

/** The bubbles whose text is exactly `text`. */
export const bubbles = (page, text) =>
  page.locator('[data-message-id]').filter({ has: page.getByTestId('message-text').getByText(text, { exact: true }) });

/** The id of the one bubble showing `text`, once the service has stored it. */
export async function storedId(page, text) {
  const bubble = bubbles(page, text);
  return until(async () => {
    if ((await bubble.count()) !== 1) return null;
    const id = await bubble.getAttribute('data-message-id');
    return id && !id.startsWith('msg-') ? id : null;
  }, `"${text}" stored`);
}

/** The delivery mark of an own message: "single", "double", "read" and so on. */
export const status = (page, id) => page.locator(`[data-message-id="${id}"] [data-status]`).getAttribute('data-status');
