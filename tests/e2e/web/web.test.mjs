import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { page, pageErrors, useBrowserSession } from './session.mjs';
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
