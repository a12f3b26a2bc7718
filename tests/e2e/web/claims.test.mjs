// Message content goes to the service as Base64 of its text, so no signed-in page may tell the
// user that messages are end-to-end or post-quantum encrypted. Every page is shown in both
// languages, with its closed parts opened, and its text and labels are searched.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { pushToUser } from './conversing.mjs';
import { runFromPalette, signInKnown, useLocaleOnNextLoad, waitForShell } from './flows.mjs';
import { page, pageErrors, standin, useBrowserSession } from './session.mjs';
import { APP_ORIGIN } from './support.mjs';

useBrowserSession();

const DM = 'c-dm-alice-bilal';
// A mention of such encryption, in either language.
const MENTION = /end[-\s]to[-\s]end|\bE2EE?\b|quantum|الطرف إلى الطرف|الكم/i;
// A sentence that says messages do not have it is the truth, not a claim.
const NEGATION = /\bnot\b|\bno\b|n't|غير|ليس|ليست|(^|\s)لا(\s|$)/i;

/** The page's visible text and its labels, titles, placeholders and alternative texts. */
async function shownTexts() {
  return page.evaluate(() => {
    const texts = [document.body.innerText];
    for (const el of document.querySelectorAll('[aria-label], [title], [placeholder], [alt]')) {
      for (const name of ['aria-label', 'title', 'placeholder', 'alt']) {
        const value = el.getAttribute(name);
        if (value) texts.push(value);
      }
    }
    return texts;
  });
}

function claimsIn(texts) {
  return texts
    .flatMap((text) => text.split(/[.!?؟:\n]/))
    .map((sentence) => sentence.trim())
    .filter((sentence) => MENTION.test(sentence) && !NEGATION.test(sentence));
}

// The page starts in English; Arabic is set for the loads after it. Changed from the open
// page, the stored locale would be written back by its next store update before the move.
async function setLocale(locale) {
  if (locale !== 'en') await useLocaleOnNextLoad(page, locale);
}

async function openBilalChat() {
  await runFromPalette(page, `recent-${DM}`, /Bilal Haddad/);
  await page.waitForURL(`${APP_ORIGIN}/chat/_/`);
  await page.getByTestId('conversation-header').waitFor();
}

test('no signed-in page claims that messages are end-to-end or post-quantum encrypted, in either language', async () => {
  await page.setViewportSize({ width: 1100, height: 800 });
  await signInKnown(page, standin);
  const found = {};
  const note = async (where) => {
    const claims = claimsIn(await shownTexts());
    if (claims.length > 0) found[where] = claims;
  };

  for (const locale of ['en', 'ar']) {
    await setLocale(locale);
    for (const route of ['/chat/', '/channels/', '/people/', '/calls/', '/settings/']) {
      await page.goto(APP_ORIGIN + route);
      await waitForShell(page);
      await page.locator(`html[lang="${locale}"]`).waitFor();
      if (route === '/settings/') {
        // Every section open, About included.
        const closed = page.locator('section > h2 > button[aria-expanded="false"]');
        for (let left = await closed.count(); left > 0; left -= 1) {
          await closed.first().click();
          await page.waitForFunction((n) => document.querySelectorAll('section > h2 > button[aria-expanded="false"]').length === n, left - 1);
        }
        assert.equal(await page.locator('section > h2 > button[aria-expanded="true"]').count(), 7);
      }
      await note(`${locale} ${route}`);
    }

    // The open conversation: its strip, the composer, and the profile panel of a received run.
    await page.goto(`${APP_ORIGIN}/chat/`);
    await waitForShell(page);
    await openBilalChat();
    await pushToUser(standin, 'u-alice', {
      type: 'NewMessage', message_id: `m-claims-${locale}`, channel_id: DM, sender_id: 'u-bilal',
      encrypted_content: Buffer.from('hello').toString('base64'), content_type: 'text', timestamp: new Date().toISOString(),
    });
    await page.getByPlaceholder(locale === 'ar' ? 'اكتب رسالة...' : 'Type a message...').waitFor();
    await note(`${locale} conversation`);
    // The strip says what is true, and the search sees it.
    const notice = locale === 'ar' ? 'الرسائل غير مشفرة من الطرف إلى الطرف' : 'Messages are not end-to-end encrypted';
    assert.ok((await shownTexts()).join('\n').includes(notice), `${locale}: the conversation's notice is read`);
    await page.getByRole('button', { name: locale === 'ar' ? 'عرض ملف Bilal Haddad' : 'View profile Bilal Haddad' }).first().click();
    await page.getByRole('heading', { name: 'Bilal Haddad', level: 3 }).waitFor();
    await note(`${locale} profile panel`);
    await page.keyboard.press('Escape');

    // The collapsed sidebar and the narrow layout show their own marks.
    await page.goto(`${APP_ORIGIN}/chat/`);
    await waitForShell(page);
    await page.getByRole('button', { name: 'Collapse sidebar' }).click();
    await page.getByRole('button', { name: 'Expand sidebar' }).waitFor();
    await note(`${locale} collapsed sidebar`);
    await page.getByRole('button', { name: 'Expand sidebar' }).click();
    await page.setViewportSize({ width: 700, height: 800 });
    await page.getByRole('navigation').last().waitFor();
    await note(`${locale} narrow layout`);
    await page.setViewportSize({ width: 1100, height: 800 });
  }

  assert.deepEqual(found, {});
  assert.deepEqual(pageErrors, []);
});
