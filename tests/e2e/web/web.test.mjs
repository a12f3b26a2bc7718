import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, it } from 'node:test';
import { APP_ORIGIN, startBrowser, startStandin } from './support.mjs';

let standin;
let browser;
let page;
let pageErrors;

before(async () => {
  standin = await startStandin();
  browser = await startBrowser(standin.base);
});

after(async () => {
  await browser?.stop();
  await standin?.stop();
});

beforeEach(async () => {
  const reset = await standin.call('POST', '/__test/reset');
  assert.equal(reset.status, 200, 'reset the stand-in');
  page = await browser.context.newPage();
  pageErrors = [];
  page.on('pageerror', (err) => pageErrors.push(String(err)));
});

describe('the built web interface', () => {
  const routes = ['/', '/onboarding/', '/chat/', '/chat/_/', '/channels/', '/people/', '/calls/', '/settings/'];

  for (const route of routes) {
    it(`serves ${route} from the export`, async () => {
      const response = await page.goto(APP_ORIGIN + route);
      assert.equal(response.status(), 200, route);
      assert.equal(await page.title(), 'Vur Rovu');
      assert.deepEqual(pageErrors, [], `script errors on ${route}`);
      await page.close();
    });
  }

  it('shows the not-found page for any other path', async () => {
    const response = await page.goto(`${APP_ORIGIN}/no/such/page/`);
    assert.equal(response.status(), 404);
    await page.getByText('This page could not be found.').waitFor();
    await page.close();
  });

  it('serves the web-app manifest', async () => {
    const response = await page.goto(`${APP_ORIGIN}/manifest.json`);
    const manifest = await response.json();
    assert.equal(manifest.name, 'Vur Rovu');
    assert.equal(manifest.start_url, '/');
    await page.close();
  });
});

describe('sign-in through the API client', () => {
  // Pages of one browser profile share local storage: start each case signed out.
  async function openSignedOut() {
    await page.goto(`${APP_ORIGIN}/onboarding/`);
    await page.evaluate(() => localStorage.clear());
    await page.reload();
  }

  /** Signed out, asks for a code for `email`; answers the code field and the code sent. */
  async function requestCode(email) {
    await openSignedOut();
    await page.locator('input[name="email"]').fill(email);
    await page.getByRole('button', { name: 'Continue' }).click();
    const codeField = page.locator('input[name="code"]');
    await codeField.waitFor();
    const otp = await standin.call('GET', `/__test/otp?email=${encodeURIComponent(email)}`);
    assert.equal(otp.status, 200, `one-time code: ${otp.text}`);
    assert.match(otp.json.code, /^\d{6}$/);
    return { codeField, code: otp.json.code };
  }

  it('sends a signed-out visitor from the start page to sign-in', async () => {
    await openSignedOut();
    await page.goto(`${APP_ORIGIN}/`);
    await page.waitForURL(`${APP_ORIGIN}/onboarding/`);
    await page.close();
  });

  it('registers, verifies the e-mailed code and keeps both tokens', async () => {
    const email = 'e2e.signin@example.com';
    const { codeField, code } = await requestCode(email);
    await codeField.fill(code);
    await page.getByRole('button', { name: 'Continue' }).click();
    await page.waitForURL(`${APP_ORIGIN}/chat/`);

    const stored = await page.evaluate(() => ({
      access: localStorage.getItem('vur-link-token'),
      refresh: localStorage.getItem('vur-link-refresh'),
      state: JSON.parse(localStorage.getItem('vur-link-state') ?? 'null'),
    }));
    assert.ok(stored.access, 'access token stored');
    assert.ok(stored.refresh, 'refresh token stored');
    assert.notEqual(stored.access, stored.refresh);
    assert.equal(stored.state.version, 3);
    assert.equal(stored.state.state.isOnboarded, true);
    assert.equal(stored.state.state.currentUser.phone, email);

    // Once signed in, the start page leads to the chats.
    await page.goto(`${APP_ORIGIN}/`);
    await page.waitForURL(`${APP_ORIGIN}/chat/`);

    // The stored access token is one the service accepts.
    const profile = await standin.call('GET', '/api/v1/profile', { token: stored.access });
    assert.equal(profile.status, 200, profile.text);
    assert.deepEqual(pageErrors, []);
    await page.close();
  });

  it('shows the service error for a wrong code and stores no token', async () => {
    const email = 'e2e.wrong@example.com';
    const { codeField, code } = await requestCode(email);
    const wrong = code === '000000' ? '111111' : '000000';
    await codeField.fill(wrong);
    await page.getByRole('button', { name: 'Continue' }).click();
    // The service's own message is shown (the framework's route announcer is an alert too).
    const alert = page.locator('main [role="alert"]');
    await alert.waitFor();
    assert.notEqual((await alert.textContent()).trim(), '');
    const access = await page.evaluate(() => localStorage.getItem('vur-link-token'));
    assert.equal(access, null);
    assert.equal(new URL(page.url()).pathname, '/onboarding/');
    await page.close();
  });
});
