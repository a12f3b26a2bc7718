import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { codeBoxValues, openSignedOut, pasteIntoFirstBox, requestCode, signInKnown, typeCode } from './flows.mjs';
import { page, pageErrors, standin, useBrowserSession } from './session.mjs';
import { APP_ORIGIN, until } from './support.mjs';

useBrowserSession();

async function stored() {
  return page.evaluate(() => ({
    access: localStorage.getItem('vur-link-token'),
    refresh: localStorage.getItem('vur-link-refresh'),
    state: JSON.parse(localStorage.getItem('vur-link-state') ?? 'null')?.state,
  }));
}

// The animations of the step shown (a finished one stays, held by its fill).
function stepAnimations() {
  return page.evaluate(() => document.querySelector('[data-step]').getAnimations().map((a) => a.animationName));
}

// A PNG of about 1 MB: a 1x1 image followed by filler the decoder ignores.
function pngOfSize(bytes) {
  const tiny = Buffer.from(
    'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==',
    'base64',
  );
  return Buffer.concat([tiny, Buffer.alloc(bytes - tiny.length)]);
}

describe('sign-in and onboarding', () => {
  it('sends a first-time visitor from the start page to sign-in', async () => {
    await openSignedOut(page);
    await page.goto(`${APP_ORIGIN}/`);
    await page.waitForURL(`${APP_ORIGIN}/onboarding/`);
    // As the sign-in page's own prerendered document, whose first layout has the e-mail field,
    // not rendered into the start page once that page's scripts have run.
    assert.equal(await page.evaluate(() => performance.getEntriesByType('navigation')[0].name), `${APP_ORIGIN}/onboarding/`);
    // The first step is there from the first paint: only a step change slides in.
    assert.deepEqual(await stepAnimations(), []);
    assert.deepEqual(pageErrors, []);
  });

  it('keeps Continue disabled until the address is valid', async () => {
    await openSignedOut(page);
    const field = page.getByPlaceholder('Email address');
    const button = page.getByRole('button', { name: 'Continue' });
    for (const address of ['a b@example.com', 'someone@example', 'a@b@example.com', '']) {
      await field.fill(address);
      assert.equal(await button.isDisabled(), true, `Continue with ${JSON.stringify(address)}`);
    }
    await field.fill('someone@example.com');
    assert.equal(await button.isDisabled(), false);
  });

  it('walks a new user through code, profile and demonstration to the chats', async () => {
    const email = 'e2e.new@example.com';
    await openSignedOut(page);
    const code = await requestCode(page, standin, email);
    assert.equal(await page.getByLabel('Digit 1', { exact: true }).evaluate((el) => el === document.activeElement), true);
    // Pasted with dashes: the digits fill all six boxes and submit.
    await pasteIntoFirstBox(page, `${code.slice(0, 3)}-${code.slice(3)}`);
    await page.getByText('Tap to add photo').first().waitFor();
    assert.deepEqual(await stepAnimations(), ['from-end']);
    const afterVerify = await stored();
    assert.ok(afterVerify.access && afterVerify.refresh, 'tokens stored as soon as the code is verified');
    assert.equal(afterVerify.state.isOnboarded, false, 'not onboarded before the end');

    // A 6 MB picture is ignored; a 1 MB PNG is shown.
    const input = page.getByTestId('picture-input');
    await input.setInputFiles({ name: 'big.png', mimeType: 'image/png', buffer: Buffer.alloc(6_000_000) });
    assert.equal(await page.locator('.picture img').count(), 0, 'a 6 MB picture is ignored');
    await input.setInputFiles({ name: 'me.png', mimeType: 'image/png', buffer: pngOfSize(1_000_000) });
    await page.locator('.picture img').waitFor();

    // The name stops at 40 characters.
    const name = page.getByLabel('Display name');
    await name.fill('');
    await name.pressSequentially('x'.repeat(45));
    assert.equal((await name.inputValue()).length, 40);
    await page.getByText('40/40').waitFor();
    await name.fill('Nadia Test');
    await page.getByRole('button', { name: 'Continue' }).click();

    await page.getByRole('heading', { name: 'See Vur Rovu in action' }).waitFor();
    await page.getByRole('button', { name: 'Open WhatsApp' }).click();
    await page.getByText('Gulf Arabic · 94%').waitFor();
    await page.getByRole('button', { name: 'Start using Vur Rovu' }).click();
    await page.waitForURL(`${APP_ORIGIN}/chat/`);

    const state = (await stored()).state;
    assert.equal(state.isOnboarded, true);
    assert.equal(state.currentUser.phone, email);
    assert.equal(state.currentUser.displayName, 'Nadia Test');
    assert.match(state.currentUser.avatar, /^data:image\/png;base64,/);

    // The profile reaches the service in the background.
    const put = await until(async () => {
      const log = await standin.call('GET', '/__test/requests?path=/api/v1/profile');
      return log.json.requests.find((r) => r.method === 'PUT');
    }, 'PUT /api/v1/profile');
    const body = typeof put.body === 'string' ? JSON.parse(put.body) : put.body;
    assert.equal(body.display_name, 'Nadia Test');
    assert.match(body.avatar_url, /^data:image\/png;base64,/);
    assert.deepEqual(pageErrors, []);
  });

  it('skipping names the new user after the address', async () => {
    const email = 'e2e.skip@example.com';
    await openSignedOut(page);
    await typeCode(page, await requestCode(page, standin, email));
    await page.getByRole('button', { name: 'Skip' }).click();
    await page.getByRole('button', { name: 'Or start using Vur Rovu' }).click();
    await page.waitForURL(`${APP_ORIGIN}/chat/`);
    assert.equal((await stored()).state.currentUser.displayName, email);
  });

  it('keeps an address typed before the page\'s scripts ran, and sends it', async () => {
    await openSignedOut(page);
    // The page's scripts are held back, so the field is typed into as the first paint shows it.
    let release;
    const held = new Promise((resolve) => { release = resolve; });
    const hold = async (route) => { await held; await route.fallback(); };
    await page.route('**/_next/static/**/*.js', hold);
    await page.reload({ waitUntil: 'commit' });
    await page.getByPlaceholder('Email address').fill('early@example.com');
    await page.unroute('**/_next/static/**/*.js', hold);
    release();
    await standin.call('DELETE', '/__test/requests');
    await page.getByRole('button', { name: 'Continue' }).click();
    await page.getByLabel('Digit 1', { exact: true }).waitFor();
    const asked = await standin.call('GET', '/__test/requests?path=/api/v1/auth/register');
    assert.deepEqual(asked.json.requests.map((r) => r.body.email), ['early@example.com']);
    assert.deepEqual(pageErrors, []);
  });

  it('takes a known user straight to the chats', async () => {
    await signInKnown(page, standin);
    const state = (await stored()).state;
    assert.equal(state.isOnboarded, true);
    assert.equal(state.currentUser.id, 'u-alice');
    assert.equal(state.currentUser.displayName, 'Alice Martin');
    const log = await standin.call('GET', '/__test/requests?path=/api/v1/profile');
    assert.equal(log.json.requests.filter((r) => r.method === 'PUT').length, 0, 'no profile update for a known user');
  });

  it('shows the service message for a wrong code and empties the boxes', async () => {
    const email = 'e2e.wrong@example.com';
    await openSignedOut(page);
    const code = await requestCode(page, standin, email);
    await typeCode(page, code === '000000' ? '111111' : '000000');
    const alert = page.locator('p[role="alert"]');
    await alert.waitFor();
    assert.equal((await alert.textContent()).trim(), 'Invalid verification code');
    assert.deepEqual(await codeBoxValues(page), ['', '', '', '', '', '']);
    await page.waitForFunction(() => document.activeElement?.getAttribute('aria-label') === 'Digit 1');
    assert.equal((await stored()).access, null);

    // Whatever the service says is what the page shows.
    await standin.call('POST', '/__test/inject', {
      body: { path: '/api/v1/auth/verify', status: 400, count: 1, body: { code: 'EXPIRED', message: 'That code has expired' } },
    });
    await pasteIntoFirstBox(page, code);
    await page.getByText('That code has expired').waitFor();
    assert.deepEqual(await codeBoxValues(page), ['', '', '', '', '', '']);
    assert.equal(new URL(page.url()).pathname, '/onboarding/');
  });

  it('pasting four digits fills four boxes and waits', async () => {
    await openSignedOut(page);
    await requestCode(page, standin, 'e2e.four@example.com');
    await pasteIntoFirstBox(page, '12 34');
    assert.deepEqual(await codeBoxValues(page), ['1', '2', '3', '4', '', '']);
    await page.waitForFunction(() => document.activeElement?.getAttribute('aria-label') === 'Digit 5');
    const log = await standin.call('GET', '/__test/requests?path=/api/v1/auth/verify');
    assert.equal(log.json.requests.length, 0, 'nothing submitted');
  });

  it('allows a resend only after 30 seconds', async () => {
    await page.clock.install();
    const email = 'e2e.resend@example.com';
    await openSignedOut(page);
    await requestCode(page, standin, email);
    const resend = page.getByRole('button', { name: /^Resend code/ });
    assert.equal((await resend.textContent()).trim(), 'Resend code (30s)');
    assert.equal(await resend.isDisabled(), true);
    await page.clock.runFor(29_000);
    assert.equal((await resend.textContent()).trim(), 'Resend code (1s)');
    assert.equal(await resend.isDisabled(), true);
    await page.clock.runFor(1_000);
    assert.equal((await resend.textContent()).trim(), 'Resend code');
    await resend.click();
    await page.getByRole('button', { name: 'Resend code (30s)' }).waitFor();
    const log = await standin.call('GET', '/__test/requests?path=/api/v1/auth/register');
    assert.equal(log.json.requests.length, 2, 'the code was sent twice');
  });

  it('mirrors the page in Arabic', async () => {
    await openSignedOut(page);
    await page.getByRole('button', { name: 'Switch to Arabic' }).click();
    await page.getByPlaceholder('البريد الإلكتروني').waitFor();
    const attrs = await page.evaluate(() => ({ dir: document.documentElement.dir, lang: document.documentElement.lang }));
    assert.deepEqual(attrs, { dir: 'rtl', lang: 'ar' });
    assert.equal(await page.locator('.signin-backdrop').getAttribute('dir'), 'rtl');
    await page.getByRole('button', { name: 'متابعة' }).waitFor();
    // The code row stays left to right.
    await page.getByPlaceholder('البريد الإلكتروني').fill('e2e.ar@example.com');
    await page.getByRole('button', { name: 'متابعة' }).click();
    await page.getByLabel('الرقم 1', { exact: true }).waitFor();
    assert.equal(await page.locator('[role="group"][dir="ltr"]').count(), 1);
  });

  it('returns to sign-in with the session-expired toast on a 401 whose renewal is refused', async () => {
    await signInKnown(page, standin);
    // The signed-in page is left first: its own requests still on their way would otherwise
    // meet the refusals meant for the next page's.
    await page.goto('about:blank');
    // A 401 alone renews the session; the refresh is refused as well.
    await standin.call('POST', '/__test/inject', { body: { path: '/api/v1/channels', status: 401, count: 1 } });
    await standin.call('POST', '/__test/inject', { body: { path: '/api/v1/auth/refresh', status: 401, count: 1 } });
    await page.goto(`${APP_ORIGIN}/chat/`);
    await page.getByText('Session expired. Please log in again.').waitFor();
    // The sign-in page loads 1.5 s after the notice; wait for it.
    await page.getByPlaceholder('Email address').waitFor();
    assert.equal(new URL(page.url()).pathname, '/onboarding/');
    const after = await stored();
    assert.equal(after.access, null, 'tokens forgotten');
    assert.equal(after.state.isOnboarded, false);
  });
});
