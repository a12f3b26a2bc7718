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
    // The pending-call poll reads /calls/pending meanwhile; the history is read once.
    const requests = (await standin.call('GET', '/__test/requests?path=/api/v1/calls/history')).json.requests;
    assert.deepEqual(requests.map((r) => r.path), ['/api/v1/calls/history'], 'one load, no cursor');
    assert.deepEqual(pageErrors, []);
  });

  it('starts a call from an entry, by click, Enter or its button, and keeps every control disabled while it goes on', async () => {
    await openCalls();
    await rows();
    const buttons = page.getByRole('button', { name: /^Call / });
    const start = page.getByRole('button', { name: 'Start a call' });
    const enabled = async () => buttons.evaluateAll((b) => b.map((x) => [x.getAttribute('aria-label'), x.disabled]));
    await page.locator('button[aria-label="Start a call"]:not([disabled])').waitFor();
    assert.deepEqual(await enabled(), [
      ['Call Bilal Haddad', false],
      ['Call Chen Wei', false],
      ['Call ليلى العلي', false],
    ]);
    // Calls can go from this browser: the header has nothing to say once the history is in.
    assert.equal(await page.getByRole('status').count(), 0);
    const box = await start.boundingBox();
    assert.equal(Math.round(box.width), 56);

    const starts = [
      ['a click on the entry', () => page.locator('li[data-call-id="call-seed-1"]').click()],
      ['Enter on the entry', () => page.locator('li[data-call-id="call-seed-1"]').press('Enter')],
      ['its call button', () => page.getByRole('button', { name: 'Call Bilal Haddad' }).click()],
    ];
    for (const [how, press] of starts) {
      await press();
      const screen = page.getByRole('dialog', { name: 'Calling... - Bilal Haddad' });
      await screen.waitFor();
      assert.deepEqual(
        await enabled(),
        [
          ['Call Bilal Haddad', true],
          ['Call Chen Wei', true],
          ['Call ليلى العلي', true],
        ],
        how,
      );
      assert.equal(await start.isDisabled(), true, how);
      await screen.getByRole('button', { name: 'End Call' }).click();
      await screen.waitFor({ state: 'detached' });
      await page.locator('button[aria-label="Start a call"]:not([disabled])').waitFor();
    }
    const initiated = (await standin.call('GET', '/__test/requests?path=/api/v1/calls/initiate')).json.requests;
    assert.deepEqual(initiated.map((r) => r.body), Array(3).fill({ callee_id: 'u-bilal', call_type: 'audio' }));
    const ended = (await standin.call('GET', '/__test/requests?path=/api/v1/calls/')).json.requests.filter((r) => r.path.endsWith('/end'));
    assert.equal(ended.length, 3, 'each call ended at the service');
    assert.deepEqual(pageErrors, []);
  });

  it('calls a person chosen in the picker', async () => {
    await openCalls();
    await page.locator('button[aria-label="Start a call"]:not([disabled])').click();
    const picker = page.getByRole('dialog', { name: 'New Call' });
    await picker.waitFor();
    await picker.getByPlaceholder('Search by name or username...').fill('dana');
    await picker.locator('[data-person-id="u-dana"]').click();
    await picker.waitFor({ state: 'detached' });
    await page.getByRole('dialog', { name: 'Calling... - Dana Okafor' }).waitFor();
    const initiated = (await standin.call('GET', '/__test/requests?path=/api/v1/calls/initiate')).json.requests;
    assert.deepEqual(initiated.map((r) => r.body), [{ callee_id: 'u-dana', call_type: 'audio' }]);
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
    // The heading shows before the history has loaded: read the ages once its rows are there.
    const ages = page.locator('li[data-call-id] [data-testid="call-age"]');
    await ages.nth(2).waitFor();
    const texts = await ages.allTextContents();
    assert.deepEqual(texts, ['منذ 2 ساعة', 'أمس', 'منذ 3 أيام']);
    await page.getByText('فائتة').waitFor();
  });
});
