// A session over time against the stand-in: it outlives its access token, a refused refresh
// signs out without losing the draft, and the ghost toggle shows what the service holds.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import WebSocket from 'ws';
import { requestCode, runFromPalette, signInKnown, typeCode, waitForShell } from './flows.mjs';
import { page, pageErrors, standin, useBrowserSession } from './session.mjs';
import { APP_ORIGIN, until } from './support.mjs';

useBrowserSession();

const DM = 'c-dm-alice-bilal';
const MINUTE = 60 * 1000;
const DAY = 24 * 60 * MINUTE;
// The stand-in's lifetimes: access tokens 15 minutes, refresh tokens 30 days.
const PAST_ACCESS = 16 * MINUTE;
const PAST_REFRESH = 31 * DAY;
const EXPIRED = 'Session expired. Please log in again.';

const toasts = () => page.getByLabel('Notifications', { exact: true });
const composerBox = () => page.getByPlaceholder('Type a message...');

async function advanceClock(ms) {
  const moved = await standin.call('POST', '/__test/clock', { body: { advance_ms: ms } });
  assert.equal(moved.status, 200, moved.text);
}

async function requests(prefix) {
  return (await standin.call('GET', `/__test/requests?path=${encodeURIComponent(prefix)}`)).json.requests;
}


/** Signs a user in through the API, as another device would. */
async function signInElsewhere(email) {
  await standin.call('POST', '/api/v1/auth/register', { body: { email } });
  const { json: otp } = await standin.call('GET', `/__test/otp?email=${encodeURIComponent(email)}`);
  const { json } = await standin.call('POST', '/api/v1/auth/verify', { body: { email, code: otp.code } });
  return json;
}

/** Bilal's real-time connection; collects the events the service pushes to him. */
async function bilalListening() {
  const { access_token: token } = await signInElsewhere('bilal@example.com');
  const socket = new WebSocket(`${standin.base.replace(/^http/, 'ws')}/ws?token=${encodeURIComponent(token)}`);
  const events = [];
  socket.on('message', (data) => {
    const text = data.toString();
    if (text !== 'pong') events.push(JSON.parse(text));
  });
  await new Promise((resolve, reject) => {
    socket.once('open', resolve);
    socket.once('error', reject);
  });
  return { events, close: () => socket.close() };
}

/** Opens Alice's direct chat with Bilal from the command palette. */
async function openBilalChat() {
  await runFromPalette(page, `recent-${DM}`, /Bilal Haddad/);
  await page.waitForURL(`${APP_ORIGIN}/chat/_/`);
  await page.getByTestId('conversation-header').getByText('Bilal Haddad').waitFor();
}

describe('a session over time', () => {
  it('outlives its access token: a message sent after the lifetime is renewed, sent and arrives once', async () => {
    await page.setViewportSize({ width: 1100, height: 800 });
    const bilal = await bilalListening();
    try {
      await signInKnown(page, standin);
      await openBilalChat();
      const before = await page.evaluate(() => localStorage.getItem('vur-link-token'));
      await advanceClock(PAST_ACCESS);
      await standin.call('DELETE', '/__test/requests');

      const text = 'Sent after the token expired';
      await composerBox().fill(text);
      await page.keyboard.press('Enter');
      const got = await until(() => {
        const arrived = bilal.events.filter((e) => e.type === 'NewMessage' && e.channel_id === DM);
        return arrived.length > 0 && arrived;
      });
      assert.equal(Buffer.from(got[0].encrypted_content, 'base64').toString('utf8'), text);

      // The send meets the expired token and goes again once with the renewed one; or, when one
      // of the page's own requests (a poll, a read mark) met it first, the send goes out once
      // with the renewed token.
      const sends = await requests('/api/v1/messages/send');
      const withOld = sends.map((r) => r.headers.authorization === `Bearer ${before}`);
      assert.ok(['[true,false]', '[false]'].includes(JSON.stringify(withOld)),
        `refused with the old token at most once, then sent once with the new one: ${JSON.stringify(withOld)}`);
      assert.equal((await requests('/api/v1/auth/refresh')).length, 1);
      const after = await page.evaluate(() => localStorage.getItem('vur-link-token'));
      assert.notEqual(after, before);

      // Once at the service, once for Bilal, once on Alice's screen; she is still signed in.
      const history = await standin.call('GET', `/api/v1/channels/${DM}/messages`, { token: after });
      const stored = history.json.items.filter((m) => Buffer.from(m.encrypted_content ?? '', 'base64').toString('utf8') === text);
      assert.equal(stored.length, 1, JSON.stringify(history.json));
      const bubbles = page.locator('[data-message-id]', { hasText: text });
      // Past "sending": the service's answer has come.
      await bubbles.locator('[data-status]:not([data-status="clock"])').waitFor();
      assert.equal(await bubbles.count(), 1);
      assert.equal(bilal.events.filter((e) => e.type === 'NewMessage').length, 1);
      assert.equal(await toasts().getByText(EXPIRED).count(), 0);
      assert.equal(new URL(page.url()).pathname, '/chat/_/');
      assert.deepEqual(pageErrors, []);
    } finally {
      bilal.close();
    }
  });

  it('the channels page\'s own requests outlive the access token too', async () => {
    await page.setViewportSize({ width: 1100, height: 800 });
    await signInKnown(page, standin);
    await page.getByRole('complementary').getByRole('link', { name: /Channels/ }).click();
    const news = page.locator('[data-channel-id="c-chan-announcements"]');
    await news.waitFor();
    await advanceClock(PAST_ACCESS);
    await news.getByRole('button', { name: 'View members' }).click();
    const panel = page.getByRole('dialog', { name: 'Channel members' });
    await panel.locator('[data-member-id="u-dana"]').waitFor();
    await panel.getByRole('button', { name: 'Add member' }).waitFor();
    assert.equal((await requests('/api/v1/auth/refresh')).length, 1);
    assert.deepEqual(pageErrors, []);
  });

  it('a refused refresh signs out with the notice; the draft and its attachment are there after signing in again', async () => {
    await page.setViewportSize({ width: 1100, height: 800 });
    await signInKnown(page, standin);
    await openBilalChat();
    const draft = 'Half a thought, kept over a sign-out';
    await composerBox().fill(draft);
    await page.getByTestId('composer-file').setInputFiles({ name: 'plan.txt', mimeType: 'text/plain', buffer: Buffer.from('plan') });
    await page.getByRole('group', { name: 'Attachment preview' }).getByText('plan.txt').waitFor();

    // Past the refresh token's lifetime too: the next request's refresh is refused.
    await page.evaluate(() => {
      window.signedInDocument = true;
    });
    await advanceClock(PAST_REFRESH);
    await page.getByRole('complementary').getByRole('link', { name: /Calls/ }).click();
    await toasts().getByText(EXPIRED, { exact: true }).waitFor();
    // The sign-in form shows at once, and the client loads the sign-in page afresh 1.5 s after
    // the notice; the address is typed into the fresh one, not into the form that load replaces.
    await until(
      () =>
        page
          .evaluate(() => window.signedInDocument === undefined && document.readyState === 'complete')
          .catch(() => false),
      'the sign-in page loaded afresh',
    );
    await page.getByPlaceholder('Email address').waitFor();
    assert.equal(await page.evaluate(() => localStorage.getItem('vur-link-token')), null);
    const refreshes = await requests('/api/v1/auth/refresh');
    assert.equal(refreshes.length, 1, 'one refresh, refused, and no loop');

    const code = await requestCode(page, standin, 'alice@example.com');
    await typeCode(page, code);
    await page.waitForURL(`${APP_ORIGIN}/chat/`);
    await waitForShell(page);
    await openBilalChat();
    await until(async () => (await composerBox().inputValue()) === draft);
    await page.getByRole('group', { name: 'Attachment preview' }).getByText('plan.txt').waitFor();

    // Sending it clears the draft for good.
    await page.getByRole('button', { name: 'Send', exact: true }).click();
    await until(async () => (await requests('/api/v1/messages/send')).length === 1);
    await page.reload();
    await waitForShell(page);
    await openBilalChat();
    await page.getByRole('button', { name: 'Voice message' }).waitFor();
    assert.equal(await composerBox().inputValue(), '');
    assert.equal(await page.getByRole('group', { name: 'Attachment preview' }).count(), 0);
    assert.deepEqual(pageErrors, []);
  });

  it('keeps each conversation its own draft, and another user sees none of them', async () => {
    await page.setViewportSize({ width: 1100, height: 800 });
    await signInKnown(page, standin);
    await openBilalChat();
    await composerBox().fill('for Bilal only');
    await runFromPalette(page, 'recent-c-dm-alice-chen', /Chen Wei/);
    await page.getByTestId('conversation-header').getByText('Chen Wei').waitFor();
    await until(async () => (await composerBox().inputValue()) === '');
    await openBilalChat();
    await until(async () => (await composerBox().inputValue()) === 'for Bilal only');

    await signInKnown(page, standin, 'bilal@example.com');
    await runFromPalette(page, `recent-${DM}`, /Alice Martin/);
    await page.getByTestId('conversation-header').getByText('Alice Martin').waitFor();
    assert.equal(await composerBox().inputValue(), '');
  });
});

describe('ghost mode', () => {
  it('a refused toggle returns to its state with an error notice; an accepted one is kept', async () => {
    await page.setViewportSize({ width: 1100, height: 800 });
    await signInKnown(page, standin);
    const toggle = page.getByRole('complementary').getByRole('button', { name: 'Ghost mode off' });
    await standin.call('POST', '/__test/inject', { body: { path: '/api/v1/presence/ghost', status: 403, count: 1 } });
    await toggle.click();
    await toasts().getByText('Ghost mode could not be changed', { exact: true }).waitFor();
    const sidebarToggle = page.getByRole('complementary').locator('button[aria-pressed]');
    await until(async () => (await sidebarToggle.getAttribute('aria-pressed')) === 'false');
    await page.getByRole('complementary').getByRole('button', { name: 'Ghost mode off' }).waitFor();
    assert.equal((await page.evaluate(() => JSON.parse(localStorage.getItem('vur-link-state')).state)).ghostMode, false);

    await sidebarToggle.click();
    await until(async () => (await requests('/api/v1/presence/ghost')).length === 2);
    await page.getByRole('complementary').getByRole('button', { name: 'Ghost mode on' }).waitFor();
    const token = await page.evaluate(() => localStorage.getItem('vur-link-token'));
    const status = await standin.call('GET', '/api/v1/presence/status', { token });
    assert.equal(status.json.ghost_mode, true, JSON.stringify(status.json));
    assert.equal(await toasts().getByText('Ghost mode could not be changed').count(), 1);
    assert.deepEqual(pageErrors, []);
  });
});
