import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { page, pageErrors, standin, useBrowserSession } from './session.mjs';
import { APP_ORIGIN } from './support.mjs';

useBrowserSession();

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

describe('requests carried to the stand-in of this run', () => {
  it('carries a request that was on its way when the page dropped its own route', async () => {
    await page.goto(`${APP_ORIGIN}/`);
    const probe = `/api/v1/contacts?probe=${Date.now()}`;
    const pattern = '**/api/v1/contacts?probe=*';
    let release;
    let arrived;
    const held = new Promise((resolve) => (arrived = resolve));
    await page.route(pattern, async (route) => {
      await new Promise((resolve) => {
        release = resolve;
        arrived();
      });
      await route.fallback();
    });
    const answer = page.evaluate((url) => fetch(url).then((r) => r.status, (e) => String(e)), probe);
    await held;
    await page.unroute(pattern);
    release();
    assert.equal(await answer, 401, 'answered by the stand-in, unauthenticated');
    const log = await standin.call('GET', `/__test/requests?path=${encodeURIComponent(probe)}`);
    assert.equal(log.json.requests.length, 1, 'this run\'s stand-in saw it once');
    await page.close();
  });
});
