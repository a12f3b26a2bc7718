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
