// Every text and status symbol of every kind of message bubble, and the channel dialogs' choice
// lists, held to WCAG AA in both themes and both languages, in Chromium against the stand-in
// (the shell's page suite holds every page to the same audit in the web view).
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { auditContrast } from '../shell/contrast.mjs';
import { pushToUser } from './conversing.mjs';
import { runFromPalette, signInKnown, waitForShell } from './flows.mjs';
import { page, pageErrors, standin, useBrowserSession } from './session.mjs';
import { APP_ORIGIN } from './support.mjs';

useBrowserSession();

const DM = 'c-dm-alice-bilal';
const NEWS = 'c-chan-announcements';
// What the service answers for each of Alice's texts: the status the bubble then shows. The
// one named "sending" is never answered while the audit runs.
const OWN_TEXTS = [
  ['sent', 'Sent text'],
  ['delivered', 'Delivered text'],
  ['read', 'Read text'],
  ['failed', 'Failed text'],
  ['sending', 'Sending text'],
];

/** Every later load starts in this theme and language. */
async function useLook(theme, locale) {
  await page.addInitScript(([t, l]) => {
    const stored = JSON.parse(localStorage.getItem('vur-link-state') ?? 'null');
    if (!stored?.state || (stored.state.theme === t && stored.state.locale === l)) return;
    stored.state.theme = t;
    stored.state.locale = l;
    localStorage.setItem('vur-link-state', JSON.stringify(stored));
  }, [theme, locale]);
}

async function answerSends() {
  let n = 0;
  await page.route(`${APP_ORIGIN}/api/v1/messages/send`, async (route) => {
    const { encrypted_content: content, content_type: type } = route.request().postDataJSON();
    const text = Buffer.from(content, 'base64').toString('utf8');
    const status = type === 'text' ? OWN_TEXTS.find(([, t]) => t === text)?.[0] : type === 'file' ? 'read' : 'delivered';
    if (status === 'sending') return; // left on its way
    if (status === 'failed') {
      await route.fulfill({ status: 400, contentType: 'application/json', body: JSON.stringify({ error: 'Refused' }) });
      return;
    }
    n += 1;
    await route.fulfill({
      status: 201,
      contentType: 'application/json',
      body: JSON.stringify({ id: `m-own-${n}`, created_at: new Date().toISOString(), status }),
    });
  });
}

async function fillConversation(locale) {
  const box = page.locator('textarea');
  for (const [, text] of OWN_TEXTS) {
    await box.fill(text);
    await box.press('Enter');
  }
  // An own file and an own voice note.
  await page.getByTestId('composer-file').setInputFiles({ name: 'report.pdf', mimeType: 'application/pdf', buffer: Buffer.from('%PDF-1.4 bytes') });
  await page.getByRole('button', { name: locale === 'ar' ? 'إرسال' : 'Send', exact: true }).click();
  const record = page.getByRole('button', { name: locale === 'ar' ? 'رسالة صوتية' : 'Voice message' });
  const at = await record.boundingBox();
  await page.mouse.move(at.x + at.width / 2, at.y + at.height / 2);
  await page.mouse.down();
  await page.getByTestId('recording-time').getByText('0:01').waitFor();
  await page.mouse.up();
  // A file from Bilal.
  const file = { url: `${APP_ORIGIN}/api/v1/media/med-x/plan.pdf`, name: 'plan.pdf', size: 2048, type: 'application/pdf', text: 'The plan' };
  await pushToUser(standin, 'u-alice', { type: 'NewMessage', channel_id: DM, sender_id: 'u-bilal', message_id: 'm-file-in', content_type: 'file', content: JSON.stringify(file), timestamp: new Date().toISOString() });
  // Every state has its symbol on the page.
  await page.waitForFunction(() => {
    const marks = new Set(Array.from(document.querySelectorAll('[data-status]'), (e) => e.getAttribute('data-status')));
    return ['clock', 'tick', 'double', 'read', 'failed'].every((m) => marks.has(m)) &&
      document.querySelectorAll('[data-testid="file-card"]').length >= 2 &&
      document.querySelectorAll('[data-testid="voice-bubble"]').length >= 2;
  });
}

describe('bubble and dialog colours keep WCAG AA', () => {
  for (const theme of ['dark', 'light']) {
    for (const locale of ['en', 'ar']) {
      it(`${theme}, ${locale}: every bubble state, file and voice bubble, and the Add Member dialog`, async () => {
        // Tall enough that every bubble of the conversation is in view at once.
        await page.setViewportSize({ width: 1200, height: 2000 });
        await signInKnown(page, standin);
        await useLook(theme, locale);
        await page.reload();
        await waitForShell(page);
        await page.waitForFunction(([t, l]) => document.documentElement.dataset.theme === t && document.documentElement.lang === l, [theme, locale]);
        await answerSends();
        await runFromPalette(page, `recent-${DM}`, /Bilal Haddad|بلال/);
        await page.locator('[data-testid="message-scroller"]:not([data-history="loading"])').waitFor();
        await fillConversation(locale);
        const bubbles = await page.evaluate(auditContrast);
        assert.ok(bubbles.measured > 20, `only ${bubbles.measured} texts measured`);

        await page.goto(`${APP_ORIGIN}/channels/`);
        await waitForShell(page);
        await page.locator(`[data-channel-id="${NEWS}"]`).getByRole('button', { name: locale === 'ar' ? 'عرض الأعضاء' : 'View members' }).click();
        const panel = page.getByRole('dialog', { name: locale === 'ar' ? 'أعضاء القناة' : 'Channel members' });
        await panel.locator('[data-member-id="u-dana"]').waitFor();
        const members = await page.evaluate(auditContrast);
        await panel.getByRole('button', { name: locale === 'ar' ? 'إضافة عضو' : 'Add member' }).click();
        await page.getByRole('dialog', { name: locale === 'ar' ? 'إضافة عضو' : 'Add member' }).locator('select').waitFor();
        const add = await page.evaluate(auditContrast);

        const failing = [...bubbles.failures, ...members.failures, ...add.failures];
        assert.deepEqual(failing, [], JSON.stringify(failing, null, 1));
        assert.deepEqual(pageErrors, []);
      });
    }
  }
});
