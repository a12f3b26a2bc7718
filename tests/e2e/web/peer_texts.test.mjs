// What another person sends is shown as it is and without holding the page: a text of any
// length the service takes shows its first part with "Show more", and names with
// bidirectional controls are shown without them.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { sendAs } from './conversing.mjs';
import { signInKnown } from './flows.mjs';
import { page, pageErrors, standin, useBrowserSession } from './session.mjs';
import { APP_ORIGIN, until } from './support.mjs';

useBrowserSession();

const DM = 'c-dm-alice-bilal';


/** Alice signs in and opens her chat with Bilal, subscribed, so his messages come as sent. */
async function openChatWithBilal() {
  await signInKnown(page, standin);
  await page.getByTestId('chat-list').locator(`[data-chat-id="${DM}"]`).click();
  await page.waitForURL(`${APP_ORIGIN}/chat/_/`);
  await page.getByTestId('conversation-header').getByText('Bilal Haddad').waitFor();
  await until(async () => {
    const open = await standin.call('GET', '/__test/ws/connections');
    return open.json.connections.some((c) => c.user_id === 'u-alice' && c.subscriptions.includes(DM));
  }, 'the chat subscribed');
}

const bilalSends = (contentType, text) => sendAs(standin, 'bilal@example.com', DM, contentType, text);

describe('texts and names from another person', () => {
  it('shows a text of 716,800 characters by its first part, and more of it at each "Show more"', async () => {
    await openChatWithBilal();
    const sentence = 'Read https://example.com/notes?part=1 before the call, please. ';
    const text = sentence.repeat(Math.ceil(716_800 / sentence.length)).slice(0, 716_800);
    const id = await bilalSends('text', text);
    const bubble = page.locator(`[data-message-id="${id}"]`);
    const shown = bubble.getByTestId('message-text');
    await shown.waitFor();
    const first = await shown.textContent();
    assert.ok(first.length < 5_000, `the bubble lays out ${first.length} characters at first`);
    assert.ok(text.startsWith(first.replace(/…$/, '')), 'the first part is the start of the text');
    // Links are found in the part that is shown, and only there.
    const links = await shown.getByRole('link').count();
    assert.ok(links > 0 && links < 100, `${links} links in the first part`);

    await bubble.getByRole('button', { name: 'Show more' }).click();
    await until(async () => (await shown.textContent()).length > first.length, 'more of the text');
    const more = await shown.textContent();
    assert.ok(text.startsWith(more.replace(/…$/, '')));
    assert.ok(more.length < 10_000, `${more.length} characters after one "Show more"`);
    assert.deepEqual(pageErrors, []);
  });

  it('shows a file name with a right-to-left override as the name it is, in the bubble and the chat list', async () => {
    await openChatWithBilal();
    const name = 'evil\u202Efdp.exe';
    const id = await bilalSends('file', JSON.stringify({ url: 'https://files.example/1', name, size: 2048, type: 'application/octet-stream' }));
    const fileName = page.locator(`[data-message-id="${id}"]`).getByTestId('file-name');
    await fileName.waitFor();
    assert.equal(await fileName.textContent(), 'evilfdp.exe');
    await page.getByRole('complementary').getByRole('link', { name: /Chats/ }).click();
    const row = page.getByTestId('chat-list').locator(`[data-chat-id="${DM}"]`);
    await row.getByText('evilfdp.exe').waitFor();
    assert.ok(!(await row.textContent()).includes('\u202E'));
    assert.deepEqual(pageErrors, []);
  });
});
