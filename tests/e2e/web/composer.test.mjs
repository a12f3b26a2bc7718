// The message composer at the foot of a conversation, in Chromium against the stand-in:
// text, emoji, a pending file, and voice notes recorded from Chromium's synthetic microphone.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { signInKnown, useLocaleOnNextLoad, waitForShell } from './flows.mjs';
import { page, pageErrors, standin, useBrowserSession } from './session.mjs';
import { subscribed } from './conversing.mjs';
import { APP_ORIGIN, until } from './support.mjs';

useBrowserSession();

const DM = 'c-dm-alice-bilal';

/**
 * Opens Alice's conversation with Bilal from the command palette's recent chats; with
 * `viaPeople` the People page is shown first, which fills the store's contacts.
 */
async function openConversation({ viaPeople = false, locale = 'en' } = {}) {
  await page.setViewportSize({ width: 1100, height: 800 });
  await signInKnown(page, standin);
  if (locale !== 'en') {
    // Changed from the open page, the stored locale could be written back before the reload.
    await useLocaleOnNextLoad(page, locale);
    await page.reload();
    await waitForShell(page);
  }
  if (viaPeople) {
    await page.goto(`${APP_ORIGIN}/people/`);
    await waitForShell(page);
    await page.getByText('Chen Wei').first().waitFor();
  }
  await page.keyboard.press('Control+k');
  await page.getByRole('option', { name: 'Bilal Haddad' }).click();
  await page.waitForURL(`${APP_ORIGIN}/chat/_/`);
  const box = page.getByPlaceholder(locale === 'ar' ? 'اكتب رسالة...' : 'Type a message...');
  await box.waitFor();
  await standin.call('DELETE', '/__test/requests');
  return box;
}

async function requests(prefix, method = 'POST') {
  const log = await standin.call('GET', `/__test/requests?path=${encodeURIComponent(prefix)}`);
  return log.json.requests.filter((r) => r.method === method);
}

/** Waits until `count` requests of that kind reached the stand-in, and returns them. */
async function waitForRequests(prefix, method = 'POST', count = 1) {
  return until(async () => {
    const found = await requests(prefix, method);
    return found.length >= count && found;
  }, `${method} ${prefix}`);
}

const decode = (b64) => Buffer.from(b64, 'base64').toString('utf8');

/**
 * A voice note recorded and sent after a step that must send nothing: the one upload and the
 * one message that reach the service are this note's.
 */
async function onlyTheNoteAfter() {
  await holdRecordButton();
  await page.getByTestId('recording-time').getByText('0:01').waitFor();
  await page.mouse.up();
  const [sent] = await waitForRequests('/api/v1/messages/send');
  assert.equal(sent.body.content_type, 'voice_message');
  assert.equal((await requests('/api/v1/media/upload')).length, 1, 'no upload before the note');
  assert.equal((await requests('/api/v1/messages/send')).length, 1, 'no message before the note');
}

async function holdRecordButton() {
  const button = page.getByRole('button', { name: 'Voice message' });
  const box = await button.boundingBox();
  const x = box.x + box.width / 2;
  const y = box.y + box.height / 2;
  await page.mouse.move(x, y);
  await page.mouse.down();
  await page.getByTestId('recording-row').waitFor();
  return { x, y };
}

describe('the message composer', () => {
  it('sends typed text on Enter, keeps Shift+Enter as a line break and sends no blanks', async () => {
    const box = await openConversation();
    await page.waitForFunction(() => document.activeElement?.tagName === 'TEXTAREA');

    await box.fill('   ');
    assert.equal(await page.getByRole('button', { name: 'Send', exact: true }).count(), 0, 'no send button for blanks');
    await page.getByRole('button', { name: 'Voice message' }).waitFor();
    await box.press('Enter');

    await box.fill('Hello');
    await box.press('Shift+Enter');
    await box.pressSequentially('wörld ');
    assert.equal(await box.inputValue(), 'Hello\nwörld ');
    await box.press('Enter');
    const [sent] = await waitForRequests('/api/v1/messages/send');
    // The blanks' Enter came first: had it sent anything, that would have been first.
    assert.equal((await requests('/api/v1/messages/send')).length, 1, 'blanks are not sent');
    assert.equal(sent.body.channel_id, DM);
    assert.equal(sent.body.content_type, 'text');
    assert.equal(decode(sent.body.encrypted_content), 'Hello\nwörld');
    assert.equal(await box.inputValue(), '', 'the text box is cleared');
    assert.deepEqual(pageErrors, []);
  });

  it('completes a mention from the contacts and sends the reply target with the text', async () => {
    const box = await openConversation({ viaPeople: true });
    await box.fill('hello @ch');
    const mentions = page.getByRole('listbox', { name: 'Mentions' });
    await mentions.getByText('Chen Wei').click();
    await mentions.waitFor({ state: 'detached' });
    assert.equal(await box.inputValue(), 'hello @Chen Wei ');
    await page.waitForFunction(() => document.activeElement?.tagName === 'TEXTAREA');
    await box.pressSequentially('@chen wei x');
    assert.equal(await mentions.count(), 0, 'a blank after the "@" ends the query');

    // A message of Bilal's arrives; answering it shows the reply strip above the text box.
    await subscribed(standin, 'u-alice', DM);
    const pushed = await standin.call('POST', '/__test/ws/push', {
      body: {
        user_id: 'u-alice',
        event: {
          type: 'NewMessage', channel_id: DM, sender_id: 'u-bilal', message_id: 'm-seed-1',
          content_type: 'text', content: 'Hi Alice! Are we still on for Friday?', timestamp: new Date().toISOString(),
        },
      },
    });
    assert.equal(pushed.json.delivered, 1);
    const bubble = page.locator('[data-message-id="m-seed-1"]');
    const reply = async () => {
      await bubble.hover();
      await bubble.getByTestId('quick-reactions').getByRole('button', { name: 'Reply' }).click();
    };
    await reply();
    await page.getByText('Replying to').waitFor();
    await page.getByRole('button', { name: 'Cancel reply' }).click();
    await page.getByText('Replying to').waitFor({ state: 'detached' });
    await reply();
    await box.fill('See you then');
    await box.press('Enter');
    const [sent] = await waitForRequests('/api/v1/messages/send');
    assert.equal(sent.body.reply_to, 'm-seed-1');
    assert.equal(decode(sent.body.encrypted_content), 'See you then');
    await page.getByText('Replying to').waitFor({ state: 'detached' });
    assert.deepEqual(pageErrors, []);
  });

  it('appends a chosen emoji, closes the panel and gives the focus back; a press outside closes it', async () => {
    const box = await openConversation();
    await box.fill('Hi');
    await page.getByRole('button', { name: 'Emoji', exact: true }).click();
    const panel = page.getByRole('dialog', { name: 'Emoji' });
    await panel.waitFor();
    assert.equal(await panel.getByRole('button').count(), 32);
    await panel.getByRole('button', { name: '🔥' }).click();
    await panel.waitFor({ state: 'detached' });
    assert.equal(await box.inputValue(), 'Hi🔥');
    await page.waitForFunction(() => document.activeElement?.tagName === 'TEXTAREA');

    await page.getByRole('button', { name: 'Emoji', exact: true }).click();
    await panel.waitFor();
    await page.mouse.click(5, 400);
    await panel.waitFor({ state: 'detached' });
    assert.equal(await box.inputValue(), 'Hi🔥');
  });

  it('refuses a file over 25 MB, uploads a small one and sends its address; an empty one goes as "[file]"', async () => {
    await openConversation();
    const chooser = page.getByTestId('composer-file');
    // Made in the page: 25 MB through the driver would take most of the test's time.
    await chooser.evaluate((input) => {
      const picked = new DataTransfer();
      picked.items.add(new File([new Uint8Array(26_214_401)], 'big.bin', { type: 'application/octet-stream' }));
      input.files = picked.files;
      input.dispatchEvent(new Event('change', { bubbles: true }));
    });
    await page.getByText('File too large (max 25 MB)').waitFor();
    assert.equal(await page.getByRole('group', { name: 'Attachment preview' }).count(), 0);

    await chooser.setInputFiles({ name: 'notes.txt', mimeType: 'text/plain', buffer: Buffer.from('hello') });
    const strip = page.getByRole('group', { name: 'Attachment preview' });
    await strip.getByText('notes.txt').waitFor();
    await strip.getByText('5 B', { exact: true }).waitFor();
    assert.equal(await chooser.inputValue(), '', 'the chooser is reset for the same file again');
    await page.getByRole('button', { name: 'Send', exact: true }).click();
    await strip.waitFor({ state: 'detached' });

    const [slot] = await waitForRequests('/api/v1/media/upload');
    assert.deepEqual(slot.body, { content_type: 'text/plain', file_name: 'notes.txt' });
    const [put] = await waitForRequests('/api/v1/media/', 'PUT');
    assert.match(put.path, /^\/api\/v1\/media\/[^/]+\/upload\?signature=/);
    assert.equal(put.body, 'hello', 'the bytes reached the upload address');
    const [sent] = await waitForRequests('/api/v1/messages/send');
    assert.equal(sent.body.content_type, 'file');
    const described = JSON.parse(decode(sent.body.encrypted_content));
    assert.deepEqual({ ...described, url: undefined }, { url: undefined, name: 'notes.txt', size: 5, type: 'text/plain' });
    const stored = await standin.call('GET', new URL(described.url).pathname);
    assert.equal(stored.text, 'hello', 'the stored upload holds the file');

    // The sender's own bubble shows the file, with an opening link once it is uploaded.
    const card = page.getByTestId('file-card');
    await card.getByTestId('file-name').getByText('notes.txt').waitFor();
    assert.equal(await card.getByTestId('file-size').textContent(), '5 B');
    assert.equal(await card.getByRole('link', { name: 'Open' }).getAttribute('href'), described.url);
    await page.locator('[data-status="tick"], [data-status="double"]').first().waitFor();

    // An empty file has nothing to upload.
    await standin.call('DELETE', '/__test/requests');
    await chooser.setInputFiles({ name: 'empty.txt', mimeType: 'text/plain', buffer: Buffer.alloc(0) });
    await page.getByRole('button', { name: 'Send', exact: true }).click();
    const [empty] = await waitForRequests('/api/v1/messages/send');
    assert.equal(decode(empty.body.encrypted_content), '[file]');
    assert.deepEqual(await requests('/api/v1/media/upload'), []);

    // An image gets a preview; removing it leaves the hold-to-record button.
    const png = Buffer.from(
      'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==',
      'base64',
    );
    await chooser.setInputFiles({ name: 'dot.png', mimeType: 'image/png', buffer: png });
    const preview = strip.getByRole('img', { name: 'dot.png' });
    assert.match(await preview.getAttribute('src'), /^blob:/);
    await strip.getByRole('button', { name: 'Remove attachment' }).click();
    await strip.waitFor({ state: 'detached' });
    await page.getByRole('button', { name: 'Voice message' }).waitFor();
    assert.deepEqual(pageErrors, []);
  });

  it('holding the voice button records; letting go uploads the note and sends it', async () => {
    await openConversation();
    await holdRecordButton();
    assert.equal(await page.getByPlaceholder('Type a message...').count(), 0, 'the recording row replaces the input row');
    await page.getByTestId('recording-time').getByText('0:01').waitFor();
    await page.mouse.up();
    await page.getByPlaceholder('Type a message...').waitFor();

    const [slot] = await waitForRequests('/api/v1/media/upload');
    assert.match(slot.body.content_type, /^audio\/webm/);
    assert.match(slot.body.file_name, /^voice-msg-\d{13}-[0-9a-z]{7}\.webm$/);
    const [put] = await waitForRequests('/api/v1/media/', 'PUT');
    assert.match(put.path, /^\/api\/v1\/media\/[^/]+\/upload\?signature=/);
    assert.ok(put.body.bytes > 0, 'the recording reached the upload address');
    assert.match(put.headers['content-type'], /^audio\/webm/);

    const [sent] = await waitForRequests('/api/v1/messages/send');
    assert.equal(sent.body.channel_id, DM);
    assert.equal(sent.body.content_type, 'voice_message');
    const { duration, waveform } = sent.body.voice_metadata;
    assert.ok(duration >= 1, `duration ${duration}`);
    assert.ok(waveform.length > 0 && waveform.length <= 48, `${waveform.length} levels`);
    assert.ok(waveform.every((v) => v >= 0 && v <= 1));
    const audio = new URL(decode(sent.body.encrypted_content));
    const fetched = await standin.call('GET', audio.pathname);
    assert.equal(fetched.status, 200, 'the note is downloadable at the address it was sent with');
    assert.deepEqual(pageErrors, []);
  });

  it('a slide of 119 px still sends; 120 px arms cancel and nothing is sent', async () => {
    await openConversation();
    for (const [slide, sends] of [
      [119, true],
      [120, false],
    ]) {
      await standin.call('DELETE', '/__test/requests');
      const { x, y } = await holdRecordButton();
      await page.mouse.move(x - slide, y, { steps: 4 });
      const hint = page.getByTestId('slide-hint');
      assert.equal(await hint.evaluate((el) => getComputedStyle(el).opacity), '1', `hint shown at ${slide} px`);
      assert.equal(await hint.evaluate((el) => el.classList.contains('text-error')), !sends, `error colour at ${slide} px`);
      await page.mouse.up();
      await page.getByPlaceholder('Type a message...').waitFor();
      if (sends) {
        await waitForRequests('/api/v1/messages/send');
      } else {
        await onlyTheNoteAfter();
      }
    }
  });

  it('a recording that reaches 300 s ends by itself and nothing is sent', async () => {
    await page.clock.install();
    await openConversation();
    await holdRecordButton();
    await page.clock.runFor(299_000);
    await page.getByTestId('recording-time').getByText('4:59').waitFor();
    await page.clock.runFor(1_000);
    await page.getByPlaceholder('Type a message...').waitFor();
    await page.mouse.up();
    await page.clock.runFor(2_000);
    await onlyTheNoteAfter();
    assert.deepEqual(pageErrors, []);
  });

  it('the cancel button drops a running recording', async () => {
    await openConversation();
    await holdRecordButton();
    await page.getByRole('button', { name: 'Cancel', exact: true }).dispatchEvent('click');
    await page.getByPlaceholder('Type a message...').waitFor();
    await page.mouse.up();
    await onlyTheNoteAfter();
  });

  for (const [name, error, locale, notice] of [
    ['access is refused', 'NotAllowedError', 'en', 'Microphone access denied'],
    ['there is no microphone', 'NotFoundError', 'en', 'No microphone found'],
    ['there is no microphone (Arabic)', 'NotFoundError', 'ar', 'لم يُعثر على ميكروفون'],
    ['access is refused (Arabic)', 'NotAllowedError', 'ar', 'تعذّر الوصول إلى الميكروفون'],
  ]) {
    it(`tells the user when ${name}`, async () => {
      await page.addInitScript((errorName) => {
        navigator.mediaDevices.getUserMedia = () => Promise.reject(new DOMException('No', errorName));
      }, error);
      await openConversation({ locale });
      const button = page.getByRole('button', { name: locale === 'ar' ? 'رسالة صوتية' : 'Voice message' });
      await button.hover();
      await page.mouse.down();
      await page.locator('[data-toast-type="error"]').getByText(notice, { exact: true }).waitFor();
      await page.mouse.up();
      assert.equal(await page.getByTestId('recording-row').count(), 0);
      await button.waitFor();
      // A text sent afterwards is the one message that reaches the service.
      await page.getByPlaceholder(locale === 'ar' ? 'اكتب رسالة...' : 'Type a message...').fill('after');
      await page.keyboard.press('Enter');
      await waitForRequests('/api/v1/messages/send');
      assert.equal((await requests('/api/v1/messages/send')).length, 1);
    });
  }
});
