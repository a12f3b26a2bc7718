// Where the keyboard goes after a choice, in Chromium against the stand-in: the composer keeps
// or takes the focus after an emoji, a reaction, Reply or a saved edit, so Enter sends what is
// typed next; onboarding's profile step is ready for the name and Enter continues; the focus
// rings of the command palette and the composer are drawn whole, on the control the user sees.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { pushToUser } from './conversing.mjs';
import { openSignedOut, requestCode, runFromPalette, signInKnown, typeCode } from './flows.mjs';
import { page, standin, useBrowserSession } from './session.mjs';
import { APP_ORIGIN } from './support.mjs';

useBrowserSession();

const DM = 'c-dm-alice-bilal';

async function openBilalChat() {
  await page.setViewportSize({ width: 1100, height: 800 });
  await signInKnown(page, standin);
  await runFromPalette(page, `recent-${DM}`, /Bilal Haddad/);
  await page.waitForURL(`${APP_ORIGIN}/chat/_/`);
  const box = page.getByPlaceholder('Type a message...');
  await box.waitFor();
  return box;
}

/** A message from Bilal pushed over Alice's real-time connection. */
async function pushFromBilal(id, content) {
  const event = {
    type: 'NewMessage', channel_id: DM, sender_id: 'u-bilal', content_type: 'text',
    timestamp: new Date().toISOString(), message_id: id, content,
  };
  await pushToUser(standin, 'u-alice', event);
  await page.locator(`[data-message-id="${id}"]`).waitFor();
}

/**
 * Points at a message once the list is at rest, as a user does before reaching for its bar. The
 * list asks for the chat's reactions once its view rests, and the seeded chip they bring grows a
 * row above the newest, moving it down; a hover before that ends beside the message and the bar
 * hides. At rest: that chip drawn, the scroller at its end, the row's box the same for a few frames.
 */
async function hoverAtRest(id) {
  await page.locator('[data-message-id="m-seed-3"]').getByTestId('reaction-chips').waitFor();
  await page.waitForFunction(
    (rowId) => {
      const row = document.querySelector(`[data-message-id="${rowId}"]`);
      const scroller = document.querySelector('[data-testid="message-scroller"]');
      if (!row || !scroller) return false;
      const box = row.getBoundingClientRect();
      const key = `${box.top} ${box.left} ${box.height} ${scroller.scrollTop}`;
      const seen = window.__restingRow;
      window.__restingRow = seen?.key === key ? { key, frames: seen.frames + 1 } : { key, frames: 0 };
      const atEnd = scroller.scrollHeight - scroller.clientHeight - scroller.scrollTop < 1;
      return atEnd && window.__restingRow.frames >= 3;
    },
    id,
    { polling: 'raf' },
  );
  const message = page.locator(`[data-message-id="${id}"]`);
  await message.hover();
  return message;
}

/** The messages Alice sent, as the stand-in received them. */
async function sentMessages(count) {
  for (let i = 0; i < 100; i += 1) {
    const log = await standin.call('GET', `/__test/requests?path=${encodeURIComponent('/api/v1/messages/send')}`);
    const posts = log.json.requests.filter((r) => r.method === 'POST');
    if (posts.length >= count) return posts.map((r) => r.body);
    await new Promise((r) => setTimeout(r, 100));
  }
  assert.fail(`expected ${count} sent message(s)`);
}

const decode = (b64) => Buffer.from(b64, 'base64').toString('utf8');

const composerFocused = () => page.waitForFunction(() => document.activeElement?.getAttribute('placeholder') === 'Type a message...');

describe('focus after a choice', () => {
  it('an emoji chosen from the composer panel keeps the focus there: Enter sends', async () => {
    const box = await openBilalChat();
    await standin.call('DELETE', '/__test/requests');
    await box.fill('Hi');
    await page.getByRole('button', { name: 'Emoji', exact: true }).click();
    await page.getByRole('dialog', { name: 'Emoji' }).getByRole('button', { name: '🔥' }).click();
    await composerFocused();
    await page.keyboard.type('!');
    await page.keyboard.press('Enter');
    const [sent] = await sentMessages(1);
    assert.equal(decode(sent.encrypted_content), 'Hi🔥!');
    assert.equal(await box.inputValue(), '');
  });

  it('a reaction from the quick bar or the picker hands the keyboard to the composer', async () => {
    const box = await openBilalChat();
    await pushFromBilal('m-focus-1', 'Lunch at noon?');
    const message = await hoverAtRest('m-focus-1');
    await message.getByTestId('quick-reactions').getByRole('button', { name: '👍' }).click();
    await composerFocused();

    await hoverAtRest('m-focus-1');
    await message.getByTestId('quick-reactions').getByRole('button', { name: 'More emojis' }).click();
    const picker = page.getByRole('dialog', { name: 'Emoji picker' });
    await picker.getByPlaceholder('Search emojis...').fill('HEART');
    await picker.getByRole('button', { name: '💙' }).click();
    await picker.waitFor({ state: 'detached' });
    await composerFocused();
    await standin.call('DELETE', '/__test/requests');
    await page.keyboard.type('Sure');
    await page.keyboard.press('Enter');
    const [sent] = await sentMessages(1);
    assert.equal(decode(sent.encrypted_content), 'Sure');
    assert.equal(await box.inputValue(), '');
  });

  it('choosing Reply focuses the composer, and what is typed goes out as the reply', async () => {
    await openBilalChat();
    // A message the service holds, so the reply is one it takes.
    await pushFromBilal('m-seed-3', 'السلام عليكم، كيف الحال؟');
    const message = await hoverAtRest('m-seed-3');
    await message.getByTestId('quick-reactions').getByRole('button', { name: 'Reply' }).click();
    await page.getByText('Replying to').waitFor();
    await composerFocused();
    await standin.call('DELETE', '/__test/requests');
    await page.keyboard.type('Yes');
    await page.keyboard.press('Enter');
    const [sent] = await sentMessages(1);
    assert.equal(sent.reply_to, 'm-seed-3', JSON.stringify(sent));
    assert.equal(decode(sent.encrypted_content), 'Yes');
  });

  it('saving an edit hands the keyboard back to the composer: what is typed next is sent', async () => {
    await openBilalChat();
    const own = page.locator('[data-message-id="m-seed-2"]');
    await own.getByTestId('message-text').click({ button: 'right' });
    await page.getByRole('menuitem', { name: 'Edit' }).click();
    const editor = own.getByRole('textbox', { name: 'Edit' });
    await editor.fill('Yes, 8 pm works better');
    await editor.press('Enter');
    await own.getByTestId('edited-mark').waitFor();
    await composerFocused();
    await standin.call('DELETE', '/__test/requests');
    await page.keyboard.type('See you then');
    await page.keyboard.press('Enter');
    const [sent] = await sentMessages(1);
    assert.equal(decode(sent.encrypted_content), 'See you then');
  });

  it("a palette opened before a new chat's composer takes the focus keeps it", async () => {
    await openBilalChat();
    await composerFocused();
    // The composer takes the focus a frame after its chat opens; the page's frames are held
    // so that the palette is open again before that frame comes.
    await page.evaluate(() => {
      const real = window.requestAnimationFrame.bind(window);
      const held = [];
      window.requestAnimationFrame = (callback) => held.push(callback);
      window.releaseFrames = () => {
        window.requestAnimationFrame = real;
        for (const callback of held) real(callback);
      };
    });
    await runFromPalette(page, 'recent-c-dm-alice-chen', /Chen Wei/);
    await page.getByTestId('conversation-header').getByText('Chen Wei').waitFor();
    await page.keyboard.press('Control+k');
    const field = page.getByPlaceholder('Type a command...');
    await page.waitForFunction(() => document.activeElement?.getAttribute('placeholder') === 'Type a command...', null, { polling: 50 });
    await page.evaluate(() => window.releaseFrames());
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));

    await page.keyboard.type('recent-c-dm-alice-bilal');
    assert.equal(await field.inputValue(), 'recent-c-dm-alice-bilal');
    const box = page.getByPlaceholder('Type a message...');
    assert.equal(await box.inputValue(), '');
    // Once the palette has opened the chat, its composer has the focus.
    await page.keyboard.press('Enter');
    await page.getByTestId('conversation-header').getByText('Bilal Haddad').waitFor();
    await composerFocused();
  });

  it("onboarding's profile step focuses the name field and Enter continues, not before a name", async () => {
    await openSignedOut(page);
    const code = await requestCode(page, standin, 'newcomer@example.com');
    await typeCode(page, code);
    const field = page.getByPlaceholder('Display name');
    await field.waitFor();
    await page.waitForFunction(() => document.activeElement?.id === 'display-name');
    await page.keyboard.press('Enter');
    assert.equal(await field.count(), 1, 'Enter without a name stays on the step');
    await page.keyboard.type('Nour');
    await page.keyboard.press('Enter');
    await page.getByText('See Vur Rovu in action').waitFor();
    assert.equal(await field.count(), 0);
  });
});

// The outline an element (or its parent) draws, and the box of the nearest ancestor that clips it.
function ringOf(target, ofParent) {
  const element = ofParent ? target.parentElement : target;
  const style = getComputedStyle(element);
  const rect = element.getBoundingClientRect();
  const width = parseFloat(style.outlineWidth) || 0;
  const offset = parseFloat(style.outlineOffset) || 0;
  const grow = style.outlineStyle === 'none' ? 0 : width + offset;
  let clip = null;
  for (let up = element.parentElement; up; up = up.parentElement) {
    const o = getComputedStyle(up);
    if (o.overflow !== 'visible' || o.overflowX !== 'visible' || o.overflowY !== 'visible') {
      const r = up.getBoundingClientRect();
      clip = { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
      break;
    }
  }
  return {
    style: style.outlineStyle, width, colour: style.outlineColor, radius: style.borderTopLeftRadius,
    ring: { left: rect.left - grow, top: rect.top - grow, right: rect.right + grow, bottom: rect.bottom + grow },
    clip,
  };
}

function inside(ring, clip) {
  return !clip || (ring.left >= clip.left && ring.top >= clip.top && ring.right <= clip.right && ring.bottom <= clip.bottom);
}

describe('focus rings', () => {
  it("the command palette's field shows its whole ring inside the palette", async () => {
    await page.setViewportSize({ width: 1100, height: 800 });
    await signInKnown(page, standin);
    await page.keyboard.press('Control+k');
    const field = page.getByPlaceholder('Type a command...');
    await field.waitFor();
    await page.waitForFunction(() => document.activeElement?.getAttribute('placeholder') === 'Type a command...');
    const seen = await field.evaluate(ringOf, false);
    assert.equal(seen.style, 'solid', JSON.stringify(seen));
    assert.equal(seen.width, 2);
    assert.equal(seen.colour, 'rgb(212, 165, 116)');
    assert.ok(inside(seen.ring, seen.clip), `clipped: ${JSON.stringify(seen)}`);
  });

  it("the composer's ring follows its rounded frame, not the text box inside it", async () => {
    const box = await openBilalChat();
    await box.focus();
    const text = await box.evaluate(ringOf, false);
    assert.equal(text.style, 'none', `the text box draws no ring of its own: ${JSON.stringify(text)}`);
    // The frame is the text box's parent: the rounded field the user sees.
    const seen = await box.evaluate(ringOf, true);
    assert.equal(seen.style, 'solid', JSON.stringify(seen));
    assert.equal(seen.colour, 'rgb(212, 165, 116)');
    assert.equal(seen.radius, '16px', 'the ring is the frame\'s, with its rounded corners');
    const textRect = await box.evaluate((el) => el.getBoundingClientRect().toJSON());
    assert.ok(seen.ring.left < textRect.left && seen.ring.right > textRect.right, 'the ring encloses the text box');
    assert.ok(inside(seen.ring, seen.clip), `clipped: ${JSON.stringify(seen)}`);
  });
});
