import assert from 'node:assert/strict';
import { mkdir } from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, it } from 'node:test';
import { KNOWN_EMAIL, openSignedOut, runFromPalette, signInKnown, typeCode, waitForShell } from './flows.mjs';
import { browser, page, pageErrors, standin, useBrowserSession } from './session.mjs';
import { shellBridgeDouble } from './shellDouble.mjs';
import { APP_ORIGIN, until, withClockHeld } from './support.mjs';

const ARTIFACTS = process.env.VUR_ROVU_TEST_ARTIFACTS ?? path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..', '..', 'test-artifacts');

useBrowserSession();

async function layout() {
  return page.locator('[data-layout]').getAttribute('data-layout');
}

describe('the application shell', () => {
  it('shows the sidebar at 800 px and the bottom navigation at 700 px, switching live', async () => {
    await page.setViewportSize({ width: 800, height: 700 });
    await signInKnown(page, standin);
    await page.locator('[data-layout="wide"]').waitFor();
    await page.getByRole('complementary').getByRole('navigation', { name: 'Main navigation' }).waitFor();
    const current = page.getByRole('complementary').getByRole('link', { name: /Chats/ });
    assert.equal(await current.getAttribute('aria-current'), 'page');

    await page.setViewportSize({ width: 700, height: 700 });
    await page.locator('[data-layout="narrow"]').waitFor();
    assert.equal(await page.getByRole('complementary').count(), 0, 'no sidebar below 768 px');
    const bottomLinks = page.getByRole('navigation', { name: 'Main navigation' }).getByRole('link');
    const labels = (await bottomLinks.allTextContents()).map((text) => text.replace(/\d+|99\+/g, ''));
    assert.deepEqual(labels, ['Chats', 'Calls', 'People', 'Channels', 'Settings']);

    await page.setViewportSize({ width: 800, height: 700 });
    await page.locator('[data-layout="wide"]').waitFor();
    assert.equal(await layout(), 'wide');
    assert.deepEqual(pageErrors, []);
  });

  it('opens the command palette with Control+K and runs an entry found by its id', async () => {
    await page.setViewportSize({ width: 1024, height: 700 });
    await signInKnown(page, standin);
    await page.keyboard.press('Control+k');
    const dialog = page.getByRole('dialog');
    await dialog.waitFor();
    await page.getByPlaceholder('Type a command...').waitFor();
    assert.equal(await page.getByPlaceholder('Type a command...').evaluate((el) => el === document.activeElement), true);
    await page.keyboard.type('GO-CAL');
    assert.deepEqual(await page.getByRole('option').allTextContents(), ['CallsGL']);
    await page.keyboard.press('Enter');
    await page.waitForURL(`${APP_ORIGIN}/calls/`);
    assert.equal(await dialog.count(), 0, 'the palette closes');
    // The layout stayed mounted: this was a client-side move.
    await page.keyboard.press('Control+k');
    await dialog.waitFor();
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
  });

  it('loads the chats as a new page on Control+N', async () => {
    await page.setViewportSize({ width: 1024, height: 700 });
    await signInKnown(page, standin);
    await page.goto(`${APP_ORIGIN}/settings/`);
    await waitForShell(page);
    const loaded = page.waitForEvent('load');
    await page.keyboard.press('Control+n');
    await loaded;
    assert.equal(new URL(page.url()).pathname, '/chat/');
  });

  it('shows the update notice from the desktop shell as a toast that expires after 4 s', async () => {
    await page.clock.install();
    // The shell's script interface, with event listening that the test can fire.
    await page.addInitScript(shellBridgeDouble);
    await page.addInitScript(() => {
      window.__testUpdate = [];
      window.__VUR_ROVU__.event.listen = async (name, handler) => {
        window.__testUpdate.push({ name, handler });
        return () => {};
      };
    });
    await page.setViewportSize({ width: 1024, height: 700 });
    await signInKnown(page, standin);
    await page.waitForFunction(() => window.__testUpdate.some((l) => l.name === 'update-available'));
    // The page clock stands still from before the notice is made, however long the machine
    // takes to get there, and is then stepped.
    await withClockHeld(page, async () => {
      await page.evaluate(() => {
        for (const l of window.__testUpdate) if (l.name === 'update-available') l.handler({ event: 'update-available', payload: '0.2.0' });
      });
      const toast = page.getByText('Update v0.2.0 is downloading and will install automatically.');
      await toast.waitFor();
      assert.equal(await page.locator('[data-toast-type="info"]').count(), 1);
      await page.clock.runFor(3_900);
      assert.equal(await toast.count(), 1, 'still shown 3.9 s after it was made');
      await page.clock.runFor(200);
      await toast.waitFor({ state: 'detached' });
    });
  });

  it('mirrors the shell in Arabic', async () => {
    await page.setViewportSize({ width: 1024, height: 700 });
    // Signed in with the sign-in page switched to Arabic: the language is kept.
    await openSignedOut(page);
    await page.getByRole('button', { name: 'Switch to Arabic' }).click();
    await page.getByPlaceholder('البريد الإلكتروني').fill(KNOWN_EMAIL);
    await page.getByRole('button', { name: 'متابعة' }).click();
    await page.getByLabel('الرقم 1', { exact: true }).waitFor();
    const otp = await standin.call('GET', `/__test/otp?email=${encodeURIComponent(KNOWN_EMAIL)}`);
    await typeCode(page, otp.json.code, 'الرقم 1');
    await page.waitForURL(`${APP_ORIGIN}/chat/`);
    await waitForShell(page);
    await page.getByRole('navigation', { name: 'التنقل الرئيسي' }).waitFor();
    assert.equal(await page.evaluate(() => document.documentElement.dir), 'rtl');
    // The sidebar sits at the inline start: the right edge in right-to-left.
    const box = await page.getByRole('complementary').boundingBox();
    assert.equal(Math.round(box.x + box.width), 1024);
    await mkdir(ARTIFACTS, { recursive: true });
    await page.screenshot({ path: path.join(ARTIFACTS, 'web-shell-arabic.png') });
  });

  it('looks right when signed in (screenshot for review)', async () => {
    await page.setViewportSize({ width: 1280, height: 800 });
    await signInKnown(page, standin);
    await page.goto(`${APP_ORIGIN}/channels/`);
    await page.locator('[data-layout="wide"]').waitFor();
    await page.evaluate(() => document.fonts.ready);
    await mkdir(ARTIFACTS, { recursive: true });
    await page.screenshot({ path: path.join(ARTIFACTS, 'web-shell-signed-in.png'), animations: 'disabled' });
    await page.keyboard.press('Control+k');
    await page.getByRole('dialog').waitFor();
    await page.screenshot({ path: path.join(ARTIFACTS, 'web-shell-palette.png') });
    assert.deepEqual(pageErrors, []);
  });
});

describe('the shell over the real-time connection', () => {
  async function aliceSockets() {
    const open = await standin.call('GET', '/__test/ws/connections');
    return open.json.connections.filter((c) => c.user_id === 'u-alice').length;
  }

  async function waitForSockets(count) {
    await until(async () => (await aliceSockets()) === count, `${count} open sockets of u-alice`);
  }

  it('shows a pushed typing indicator in the top bar of the open chat', async () => {
    await page.setViewportSize({ width: 1024, height: 700 });
    await signInKnown(page, standin);
    await waitForSockets(1);
    // Open the direct chat with Bilal through the palette (its entry id names the chat).
    await runFromPalette(page, 'recent-c-dm-alice-bilal', /Bilal Haddad/);
    await page.waitForURL(`${APP_ORIGIN}/chat/_/`);
    const header = page.getByRole('banner');
    await header.getByText('Bilal Haddad').waitFor();
    const status = header.getByTestId('chat-status');

    const pushed = await standin.call('POST', '/__test/ws/push', {
      body: { user_id: 'u-alice', event: { type: 'TypingIndicator', channel_id: 'c-dm-alice-bilal', user_id: 'u-bilal', is_typing: true } },
    });
    assert.equal(pushed.json.delivered, 1);
    await header.getByText('typing...').waitFor();

    await standin.call('POST', '/__test/ws/push', {
      body: { user_id: 'u-alice', event: { type: 'TypingIndicator', channel_id: 'c-dm-alice-bilal', user_id: 'u-bilal', is_typing: false } },
    });
    await page.waitForFunction(() => !document.querySelector('header')?.textContent?.includes('typing...'));
    // With the typing gone the line shows the presence, or nothing when none is known.
    assert.ok((await status.count()) === 0 || (await status.textContent()) !== 'typing...');
    assert.deepEqual(pageErrors, []);
  });

  it('shows "Reconnecting..." while the socket is down and recovers', async () => {
    await page.clock.install();
    await page.setViewportSize({ width: 1024, height: 700 });
    await signInKnown(page, standin);
    await waitForSockets(1);
    const pill = page.getByRole('banner').getByText('Reconnecting...');
    assert.equal(await pill.count(), 0);

    // Drop the socket and refuse the first attempt again, so the page stays down a while.
    const dropped = await standin.call('POST', '/__test/ws/drop', { body: { user_id: 'u-alice', code: 1012, refuse_next: 1 } });
    assert.equal(dropped.json.dropped, 1);
    await pill.waitFor();
    // Back-off: about a second for the first try (refused), about two for the second.
    await page.clock.runFor(1_600);
    await until(() => standin.log.some((line) => line.includes('u-alice (refused by test control)')), 'the refused attempt');
    // The refused socket opened before the service closed it: once the page has heard the close,
    // it is reconnecting still, until its next try.
    await pill.waitFor();
    await page.clock.runFor(2_600);
    await pill.waitFor({ state: 'detached' });
    await waitForSockets(1);
  });

  it('shows the offline state while the browser is offline', async () => {
    await page.setViewportSize({ width: 1024, height: 700 });
    await signInKnown(page, standin);
    const pill = page.getByRole('banner').getByText('No connection');
    await browser.context.setOffline(true);
    try {
      await pill.waitFor();
      assert.equal(await page.locator('[data-connection="offline"]').count(), 1);
    } finally {
      await browser.context.setOffline(false);
    }
    await pill.waitFor({ state: 'detached' });
  });
});
