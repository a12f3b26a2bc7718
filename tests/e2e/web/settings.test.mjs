import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { describe, it } from 'node:test';
import { signInKnown } from './flows.mjs';
import { page, pageErrors, standin, useBrowserSession } from './session.mjs';
import { startProxiedBrowser } from './proxy.mjs';
import { shellBridgeDouble } from './shellDouble.mjs';
import { APP_ORIGIN, until, withClockHeld } from './support.mjs';

useBrowserSession();

const PICTURE_LIMIT = 5_242_880;

async function openSettings() {
  await page.setViewportSize({ width: 1024, height: 800 });
  await signInKnown(page, standin);
  // A client-side move, as from the sidebar: the shell stays mounted.
  await page.getByRole('complementary').getByRole('link', { name: 'Settings' }).click();
  await page.waitForURL(`${APP_ORIGIN}/settings/`);
  await page.getByRole('heading', { name: 'Settings', level: 1 }).waitFor();
}

async function section(title) {
  const button = page.getByRole('button', { name: title, exact: true });
  if ((await button.getAttribute('aria-expanded')) !== 'true') await button.click();
  assert.equal(await button.getAttribute('aria-expanded'), 'true', `${title} is open`);
}

async function settingsRequests() {
  const log = await standin.call('GET', '/__test/requests?path=/api/v1/settings');
  return log.json.requests.filter((r) => r.method === 'PATCH').map((r) => (typeof r.body === 'string' ? JSON.parse(r.body) : r.body));
}

// Where a log-out or a deletion lands: the sign-in page, shown.
async function landedOnSignIn() {
  await page.getByPlaceholder('Email address').waitFor();
  assert.equal(new URL(page.url()).pathname, '/onboarding/');
}

/** The PATCH bodies once the stand-in has seen at least `count`, however long that takes. */
function settingsSent(count = 1) {
  return until(async () => {
    const sent = await settingsRequests();
    return sent.length >= count && sent;
  }, `${count} settings requests`);
}

async function storedState() {
  return page.evaluate(() => JSON.parse(localStorage.getItem('vur-link-state')).state);
}

function pngOfSize(size) {
  const bytes = Buffer.alloc(size);
  Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]).copy(bytes);
  return bytes;
}

describe('the Settings page', () => {
  it('shows seven sections, Profile open, the others closed, and the user as signed in', async () => {
    await openSettings();
    const headings = page.locator('section > h2 > button');
    assert.deepEqual(await headings.allTextContents(), [
      'Profile', 'Personas', 'Privacy', 'Notifications', 'Appearance', 'Security', 'About',
    ]);
    assert.deepEqual(await headings.evaluateAll((b) => b.map((x) => x.getAttribute('aria-expanded'))), [
      'true', 'false', 'false', 'false', 'false', 'false', 'false',
    ]);
    assert.equal(await page.getByLabel('Display Name').inputValue(), 'Alice Martin');
    const email = page.getByLabel('Email', { exact: true });
    assert.equal(await email.inputValue(), 'alice@example.com');
    assert.equal(await email.isDisabled(), true);
    assert.equal(await email.getAttribute('dir'), 'ltr');
    await page.getByText('Email cannot be changed').waitFor();

    await section('Security');
    // The stand-in's ids are no hex keys: the number is the SHA-256 of the id, not its stray letters.
    const digest = createHash('sha256').update('u-alice').digest('hex').slice(0, 60).match(/.{5}/g).join(' ');
    await page.getByTestId('safety-number').filter({ hasText: digest }).waitFor();
    await page.getByText('Vur Rovu — this device').waitFor();
    await page.getByText('This device', { exact: true }).waitFor();
    await section('About');
    await page.getByText('Vur Protocol V2').waitFor();
    const privacy = page.getByRole('link', { name: 'Privacy Policy' });
    assert.equal(await privacy.getAttribute('target'), '_blank');
    assert.equal(await privacy.getAttribute('rel'), 'noopener noreferrer');
    assert.deepEqual(pageErrors, []);
  });

  it('sends two switches changed within 800 ms in one request; one switched twice sends its last value once', async () => {
    await page.clock.install();
    await openSettings();
    await section('Privacy');
    // The page's clock moves only when told: the clicks are within 800 ms however slow the machine.
    await withClockHeld(page, async () => {
      const receipts = page.getByRole('switch', { name: 'Read Receipts' });
      const typing = page.getByRole('switch', { name: 'Typing Indicators' });
      await receipts.click();
      await typing.click();
      assert.equal(await receipts.getAttribute('aria-checked'), 'false');
      assert.equal((await storedState()).settings.readReceipts, false, 'the store has it at once');
      await page.clock.runFor(800);
      assert.deepEqual(await settingsSent(), [{ readReceipts: false, typingIndicators: false }]);

      await standin.call('DELETE', '/__test/requests');
      const prayer = page.getByRole('switch', { name: 'Prayer Time DND' });
      await prayer.click();
      await prayer.click();
      await page.clock.runFor(800);
      // A later change goes in a request of its own, after anything the two clicks sent.
      await typing.click();
      await page.clock.runFor(800);
      assert.deepEqual(await settingsSent(2), [{ prayerDnd: false }, { typingIndicators: true }]);
      assert.equal(await prayer.getAttribute('aria-checked'), 'false');
    });
  });

  it('chooses from a list that Escape and a press outside close', async () => {
    await openSettings();
    await section('Privacy');
    const choice = page.getByRole('button', { name: 'Last Seen' });
    assert.equal(await choice.textContent(), 'Contacts Only');
    await choice.click();
    const list = page.getByRole('listbox');
    await list.waitFor();
    assert.equal(await page.getByRole('option', { name: 'Contacts Only' }).getAttribute('aria-selected'), 'true');
    await page.keyboard.press('Escape');
    await list.waitFor({ state: 'detached' });
    await choice.click();
    await page.getByRole('heading', { name: 'Settings', level: 1 }).click();
    await list.waitFor({ state: 'detached' });
    await choice.click();
    await page.getByRole('option', { name: 'Nobody' }).click();
    await list.waitFor({ state: 'detached' });
    assert.equal(await choice.textContent(), 'Nobody');
    assert.deepEqual(await settingsSent(), [{ lastSeen: 'nobody' }]);
    const server = await standin.call('GET', '/api/v1/settings', {
      token: await page.evaluate(() => localStorage.getItem('vur-link-token')),
    });
    assert.equal(server.json.lastSeen, 'nobody', 'the stand-in stored it');
  });

  it('sends a schedule typed just before leaving the page, in one request', async () => {
    await openSettings();
    const token = await page.evaluate(() => localStorage.getItem('vur-link-token'));
    await section('Personas');
    const schedule = page.getByLabel('Work hours');
    assert.equal(await schedule.inputValue(), '08:00 - 18:00');
    await schedule.fill('09:00 - 17:30');
    // Away at once, well inside the 800 ms: a client-side move, so the page goes away.
    await page.getByRole('complementary').getByRole('link', { name: 'Chats' }).click();
    await page.waitForURL(`${APP_ORIGIN}/chat/`);
    assert.deepEqual(await settingsSent(), [{ workSchedule: '09:00 - 17:30' }]);
    assert.equal((await storedState()).settings.workSchedule, '09:00 - 17:30');
    const stored = await standin.call('GET', '/api/v1/settings', { token });
    assert.equal(stored.json.workSchedule, '09:00 - 17:30', 'the stand-in stored it');
  });

  it('sends a setting changed just before the window closes', async () => {
    // Through a real proxy: the driver's own interception does not see a closing page's requests.
    const proxied = await startProxiedBrowser(standin.base);
    try {
      const tab = await proxied.context.newPage();
      await tab.setViewportSize({ width: 1024, height: 800 });
      await signInKnown(tab, standin);
      const token = await tab.evaluate(() => localStorage.getItem('vur-link-token'));
      await tab.getByRole('complementary').getByRole('link', { name: 'Settings' }).click();
      await tab.getByRole('button', { name: 'Personas', exact: true }).click();
      await tab.getByLabel('Personal hours').fill('19:00 - 07:00');
      await tab.close({ runBeforeUnload: true });
      assert.deepEqual(await settingsSent(), [{ personalSchedule: '19:00 - 07:00' }]);
      const stored = await standin.call('GET', '/api/v1/settings', { token });
      assert.equal(stored.json.personalSchedule, '19:00 - 07:00');
    } finally {
      await proxied.stop();
    }
  });

  it('stores names when a field is left, as typed, shared between Profile and Personas', async () => {
    await openSettings();
    const display = page.getByLabel('Display Name');
    await display.fill('');
    assert.equal((await storedState()).currentUser.displayName, 'Alice Martin', 'not stored while typing');
    await display.blur();
    assert.equal((await storedState()).currentUser.displayName, '');
    // The main picture is then named "User".
    const main = page.locator('img[alt="User"], span:text-is("U")');
    await main.first().waitFor();

    await page.locator('#settings-work-name').fill('  Alice @ Work ');
    await page.locator('#settings-work-name').blur();
    assert.equal((await storedState()).currentUser.workName, '  Alice @ Work ');
    await section('Personas');
    assert.equal(await page.locator('#personas-work-name').inputValue(), '  Alice @ Work ');
    const profileRequests = (await standin.call('GET', '/__test/requests?path=/api/v1/profile')).json.requests;
    assert.deepEqual(profileRequests.filter((r) => r.method !== 'GET'), [], 'names stay in the client');
  });

  it('picks pictures with the browser chooser: a work picture also becomes the main one; 5 MiB + 1 byte is refused', async () => {
    await openSettings();
    const input = page.getByTestId('picture-file-input');
    assert.equal(await input.getAttribute('accept'), 'image/png,image/jpeg,image/webp');

    const chooser = page.waitForEvent('filechooser');
    await page.getByRole('button', { name: 'Personal', exact: true }).click();
    await (await chooser).setFiles({ name: 'big.png', mimeType: 'image/png', buffer: pngOfSize(PICTURE_LIMIT + 1) });
    await page.getByText('Image must be under 5 MB').waitFor();
    assert.equal((await storedState()).currentUser.personalAvatar, undefined);

    const next = page.waitForEvent('filechooser');
    await page.getByRole('button', { name: 'Work', exact: true }).click();
    await (await next).setFiles({ name: 'w.png', mimeType: 'image/png', buffer: pngOfSize(64) });
    await page.waitForFunction(() => JSON.parse(localStorage.getItem('vur-link-state')).state.currentUser.workAvatar);
    const user = (await storedState()).currentUser;
    assert.match(user.workAvatar, /^data:image\/png;base64,iVBORw0KGgo/);
    assert.equal(user.avatar, user.workAvatar, 'no main picture yet, so it is the main one too');
    assert.equal(user.personalAvatar, undefined);
  });

  it('inside the desktop shell picks through its dialog and file reading', async () => {
    // The shell's script interface, with the dialog answering a path and the file reading
    // answering bytes.
    await page.addInitScript(shellBridgeDouble);
    await page.addInitScript((limit) => {
      window.__dialogCalls = [];
      window.__nextPick = { path: '/home/alice/Photo.JPG', size: 32 };
      Object.assign(window.__VUR_ROVU__, {
        dialog: {
          open: async (options) => {
            window.__dialogCalls.push(options);
            return window.__nextPick.path;
          },
        },
        fs: {
          readFile: async (path) => {
            if (path === '/unreadable.png') throw 'forbidden path: /unreadable.png';
            // A real 1x1 PNG padded with zeros to the size asked for; decoders ignore
            // what follows its end.
            const png = atob('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==');
            const bytes = new Uint8Array(window.__nextPick.size);
            for (let i = 0; i < png.length && i < bytes.length; i++) bytes[i] = png.charCodeAt(i);
            return bytes;
          },
        },
      });
      window.__limit = limit;
    }, PICTURE_LIMIT);
    const consoleErrors = [];
    page.on('console', (m) => {
      if (m.type() === 'error') consoleErrors.push(m.text());
    });
    await openSettings();
    await page.getByRole('button', { name: 'Change', exact: true }).click();
    await page.waitForFunction(() => JSON.parse(localStorage.getItem('vur-link-state')).state.currentUser.avatar);
    assert.deepEqual(await page.evaluate(() => window.__dialogCalls), [
      { multiple: false, directory: false, filters: [{ name: 'Images', extensions: ['png', 'jpg', 'jpeg', 'webp'] }] },
    ]);
    const user = (await storedState()).currentUser;
    assert.match(user.avatar, /^data:image\/jpeg;base64,iVBORw0KGgo/);
    assert.equal(user.workAvatar, undefined);

    // Exactly at the limit is taken; a byte more is refused with a notice.
    await page.evaluate((limit) => (window.__nextPick = { path: '/p/noext', size: limit }), PICTURE_LIMIT);
    // A picture this large is more than local storage keeps, so it is checked on screen.
    await page.getByRole('button', { name: 'Personal', exact: true }).click();
    const personal = page.locator('img[src^="data:image/png;base64,iVBORw0KGgo"]');
    await personal.waitFor();
    assert.equal(await page.getByText('Image must be under 5 MB').count(), 0);
    await page.evaluate((limit) => (window.__nextPick = { path: '/p/w.webp', size: limit + 1 }), PICTURE_LIMIT);
    await page.getByRole('button', { name: 'Work', exact: true }).click();
    await page.getByText('Image must be under 5 MB').waitFor();

    // A read that fails goes to the console only.
    await page.evaluate(() => (window.__nextPick = { path: '/unreadable.png', size: 1 }));
    await page.getByRole('button', { name: 'Work', exact: true }).click();
    await until(() => consoleErrors.some((e) => e.startsWith('Avatar upload failed:')), 'the failed read on the console');
    assert.equal((await storedState()).currentUser.workAvatar, undefined);
  });

  it('switches theme and language at once, and neither is sent', async () => {
    await openSettings();
    await section('Appearance');
    await page.getByRole('button', { name: 'Light', exact: true }).click();
    assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), 'light');
    await page.getByRole('button', { name: 'Arabic', exact: true }).click();
    await page.getByRole('heading', { name: 'الإعدادات', level: 1 }).waitFor();
    assert.equal(await page.evaluate(() => document.documentElement.dir), 'rtl');
    await page.getByRole('button', { name: 'تسجيل الخروج' }).waitFor();
    await page.getByRole('button', { name: 'الإنجليزية' }).click();
    await page.getByRole('heading', { name: 'Settings', level: 1 }).waitFor();
    // A switch changed afterwards is the first thing sent, and only itself.
    await section('Privacy');
    await page.getByRole('switch', { name: 'Read Receipts' }).click();
    assert.deepEqual(await settingsSent(), [{ readReceipts: false }]);
  });

  it('logs out behind the confirmation: tokens and user gone, language and settings kept', async () => {
    await openSettings();
    await section('Privacy');
    await page.getByRole('switch', { name: 'Read Receipts' }).click();
    await page.getByRole('button', { name: 'Log Out' }).click();
    const dialog = page.getByRole('alertdialog', { name: 'Log Out?' });
    await dialog.getByText('You will need to verify your email again to log back in.').waitFor();
    await dialog.getByRole('button', { name: 'Cancel' }).click();
    await dialog.waitFor({ state: 'detached' });

    await page.getByRole('button', { name: 'Log Out' }).click();
    await dialog.getByRole('button', { name: 'Log Out' }).click();
    await landedOnSignIn();
    const left = await page.evaluate(() => ({
      token: localStorage.getItem('vur-link-token'),
      refresh: localStorage.getItem('vur-link-refresh'),
      state: JSON.parse(localStorage.getItem('vur-link-state')).state,
    }));
    assert.equal(left.token, null);
    assert.equal(left.refresh, null);
    assert.equal(left.state.currentUser, null);
    assert.equal(left.state.isOnboarded, false);
    assert.equal(left.state.settings.readReceipts, false);
    // The service was told: the session's refresh token works no more.
    const logouts = (await standin.call('GET', '/__test/requests?path=/api/v1/auth/logout')).json.requests;
    assert.equal(logouts.length, 1);
    const refused = await standin.call('POST', '/api/v1/auth/refresh', { body: { refresh_token: logouts[0].body.refresh_token } });
    assert.equal(refused.status, 401);
  });

  it('deletes the account behind the confirmation; a failed deletion keeps the user signed in with a notice', async () => {
    await openSettings();
    await page.getByRole('button', { name: 'Delete Account' }).click();
    const dialog = page.getByRole('alertdialog', { name: 'Delete Account' });
    await dialog
      .getByText('This will permanently delete your account and all associated data. This action cannot be undone.')
      .waitFor();
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });

    const token = await page.evaluate(() => localStorage.getItem('vur-link-token'));
    await standin.call('POST', '/__test/inject', { body: { path: '/api/v1/profile', status: 500, count: 1 } });
    await page.getByRole('button', { name: 'Delete Account' }).click();
    await dialog.getByRole('button', { name: 'I understand, delete my account' }).click();
    await page
      .getByLabel('Notifications', { exact: true })
      .getByText('Your account could not be deleted. You are still signed in.', { exact: true })
      .waitFor();
    await dialog.waitFor({ state: 'detached' });
    const deletes = (await standin.call('GET', '/__test/requests?path=/api/v1/profile')).json.requests.filter(
      (r) => r.method === 'DELETE',
    );
    assert.equal(deletes.length, 1);
    assert.equal(new URL(page.url()).pathname, '/settings/');
    assert.equal(await page.evaluate(() => localStorage.getItem('vur-link-token')), token);
    assert.equal((await storedState()).isOnboarded, true);
    assert.equal((await storedState()).currentUser.id, 'u-alice');
    assert.equal((await standin.call('GET', '/api/v1/profile', { token })).status, 200, 'the account is still there');
    assert.deepEqual(pageErrors, []);
  });

  it('deleting the account at the service ends it there', async () => {
    await openSettings();
    const token = await page.evaluate(() => localStorage.getItem('vur-link-token'));
    await page.getByRole('button', { name: 'Delete Account' }).click();
    await page.getByRole('button', { name: 'I understand, delete my account' }).click();
    await landedOnSignIn();
    const after = await standin.call('GET', '/api/v1/profile', { token });
    assert.equal(after.status, 401, 'the deleted account signs in no more');
  });
});
