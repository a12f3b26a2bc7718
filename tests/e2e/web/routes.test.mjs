// Every signed-in page loaded directly (a full load of its exported HTML, as after a reload or
// a shortcut) hydrates without a script error.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { signInKnown, waitForShell } from './flows.mjs';
import { page, pageErrors, standin, useBrowserSession } from './session.mjs';
import { APP_ORIGIN } from './support.mjs';

useBrowserSession();

test('each signed-in route loads directly without a script error', async () => {
  await signInKnown(page, standin);
  const errors = {};
  for (const route of ['/chat/', '/chat/_/', '/channels/', '/people/', '/calls/', '/settings/']) {
    pageErrors.length = 0;
    await page.goto(APP_ORIGIN + route);
    // The shell marks itself ready from an effect, after hydration has raised any error.
    await waitForShell(page);
    if (pageErrors.length > 0) errors[route] = [...pageErrors];
  }
  assert.deepEqual(errors, {});
});
