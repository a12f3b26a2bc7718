import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { signInKnown, useLocaleOnNextLoad } from './flows.mjs';
import { page, pageErrors, standin, useBrowserSession } from './session.mjs';
import { APP_ORIGIN } from './support.mjs';

useBrowserSession();

async function openCalls(email) {
  await page.setViewportSize({ width: 1024, height: 800 });
  await signInKnown(page, standin, email);
  await page.getByRole('complementary').getByRole('link', { name: 'Calls' }).click();
  await page.waitForURL(`${APP_ORIGIN}/calls/`);
  await page.getByRole('heading', { name: 'Call History', level: 1 }).waitFor();
}

async function rows() {
  await page.locator('li[data-call-id]').first().waitFor();
  return page.locator('li[data-call-id]').evaluateAll((items) =>
    items.map((li) => ({
      id: li.dataset.callId,
      direction: li.dataset.direction,
      text: li.innerText.replace(/\s+/g, ' ').trim(),
      missedColour: li.querySelector('span.text-destructive') !== null,
    })),
  );
}

describe('the calls page', () => {
  it('lists the history, newest first, with durations, ages and missed calls', async () => {
    await openCalls();
    assert.deepEqual(await rows(), [
      { id: 'call-seed-1', direction: 'outgoing', text: 'BH Bilal Haddad 3m 4s 2h ago', missedColour: false },
      { id: 'call-seed-2', direction: 'missed', text: 'CW Chen Wei Missed Yesterday', missedColour: true },
      { id: 'call-seed-3', direction: 'incoming', text: 'لا ليلى العلي 1m 2s 3d ago', missedColour: false },
    ]);
    const requests = (await standin.call('GET', '/__test/requests?path=/api/v1/calls')).json.requests;
    assert.deepEqual(requests.map((r) => r.path), ['/api/v1/calls/history'], 'one load, no cursor');
    assert.deepEqual(pageErrors, []);
  });

  it('keeps every call control disabled while no call can start', async () => {
    await openCalls();
    await rows();
    // The voice engine is never ready in this build, so the header says so.
    await page.getByRole('status').filter({ hasText: 'Loading voice engine...' }).waitFor();
    const buttons = page.getByRole('button', { name: /^Call / });
    assert.deepEqual(await buttons.evaluateAll((b) => b.map((x) => [x.getAttribute('aria-label'), x.disabled])), [
      ['Call Bilal Haddad', true],
      ['Call Chen Wei', true],
      ['Call ليلى العلي', true],
    ]);
    const start = page.getByRole('button', { name: 'Start a call' });
    assert.equal(await start.isDisabled(), true);
    // A click or Enter on an entry starts nothing.
    await page.locator('li[data-call-id="call-seed-1"]').click();
    await page.locator('li[data-call-id="call-seed-1"]').press('Enter');
    await page.waitForTimeout(300);
    const initiated = (await standin.call('GET', '/__test/requests?path=/api/v1/calls/initiate')).json.requests;
    assert.deepEqual(initiated, []);
    const box = await start.boundingBox();
    assert.equal(Math.round(box.width), 56);
  });

  it('shows the empty state for a user without calls and for a failed load', async () => {
    await openCalls('dana@example.com');
    await page.getByTestId('calls-empty').getByText('No calls yet').waitFor();
    await page.getByTestId('calls-empty').getByText('Start a call').waitFor();

    await standin.call('POST', '/__test/inject', { body: { path: '/api/v1/calls/history', status: 500, count: 1 } });
    await page.goto(`${APP_ORIGIN}/calls/`);
    await page.getByTestId('calls-empty').waitFor();
  });

  it('reads in Arabic', async () => {
    await openCalls();
    await useLocaleOnNextLoad(page, 'ar');
    await page.reload();
    await page.getByRole('heading', { name: 'سجل المكالمات', level: 1 }).waitFor();
    const texts = await page.locator('li[data-call-id] [data-testid="call-age"]').allTextContents();
    assert.deepEqual(texts, ['منذ 2 ساعة', 'أمس', 'منذ 3 أيام']);
    await page.getByText('فائتة').waitFor();
  });
});
