// A known user signs in through the sign-in page embedded in the real shell, against the
// stand-in service: the page's API calls go through `api_proxy`, the code comes from the
// stand-in's test controls, and the signed-in shell is kept as a picture under test-artifacts/.
//
// The stand-in listens on a free port, and the shell names it to the page at run time
// (VUR_ROVU_API_BASE), so the suite passes while anything else, a running client for one,
// holds the built-in service port.
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { readPng } from './png.mjs';
import { clickContinue, driving, root, startStandin } from './standin.mjs';
import { launchApp } from './webdriver.mjs';

const binary = process.env.VUR_ROVU_DESKTOP_APP || process.env.VUR_ROVU_DESKTOP_BINARY;
const artifacts = process.env.VUR_ROVU_TEST_ARTIFACTS || path.join(root, 'test-artifacts');
const EMAIL = 'alice@example.com';

describe('sign-in in the real shell against the stand-in',
  { skip: !binary && 'VUR_ROVU_DESKTOP_APP not set' }, () => {
    let standin;
    let app;
    before(async () => {
      standin = await startStandin();
      app = await launchApp({ binary, env: { VUR_ROVU_API_BASE: standin.base } });
    });
    after(async () => {
      if (app) await app.close();
      if (standin) await standin.stop();
    });

    const steps = () => driving(app);
    const find = (css) => steps().find(css);
    const type = (element, text) => steps().type(element, text);
    const waitFor = (what, script) => steps().waitFor(what, script);

    test('the start page goes to the sign-in page', async () => {
      await waitFor('the sign-in page', `done(location.pathname.startsWith('/onboarding') &&
        !!document.querySelector('input[placeholder="Email address"]'))`);
      await app.run('localStorage.clear(); done(true)');
    });

    test('the faint lattice behind the sign-in page is drawn as thin lines, not as wide bands', async () => {
      await app.setWindowRect({ width: 1200, height: 800 }).catch(() => {});
      await app.run(`document.fonts.ready.then(() => requestAnimationFrame(() => requestAnimationFrame(() => done(true))))`);
      const picture = readPng(await app.screenshot());
      // Down columns of the margin beside the form, a line of the lattice is a few pixels
      // off the surface colour; the web view's banded drawing of angled gradients gives runs
      // of tens of pixels.
      const base = picture.pixel(2, picture.height - 2);
      let longest = 0;
      for (let x = 5; x < 300; x += 7) {
        let run = 0;
        for (let y = 0; y < picture.height; y += 1) {
          const off = picture.pixel(x, y).some((v, i) => Math.abs(v - base[i]) > 1);
          run = off ? run + 1 : 0;
          longest = Math.max(longest, run);
        }
      }
      assert.ok(longest <= 6, `a run of ${longest} px off the surface colour`);
    });

    test('a known user signs in with the code from the stand-in and reaches the chats', async () => {
      await type(await find('input[placeholder="Email address"]'), EMAIL);
      await clickContinue(app);
      await find('input[aria-label="Digit 1"]');
      const otp = await standin.call('GET', `/__test/otp?email=${encodeURIComponent(EMAIL)}`);
      assert.equal(otp.status, 200, otp.text);
      assert.match(otp.json.code, /^\d{6}$/);
      assert.match(standin.log(), new RegExp(`one-time code for ${EMAIL}: ${otp.json.code}`));
      // Typed into the first box, the code moves along the boxes and the sixth digit submits.
      await type(await find('input[aria-label="Digit 1"]'), otp.json.code);
      await waitFor('the chats', `done(location.pathname.startsWith('/chat') &&
        !!document.querySelector('[data-shell-ready="true"]'))`);
      mkdirSync(artifacts, { recursive: true });
      const picture = path.join(artifacts, 'shell-signed-in.png');
      try {
        // The sidebar shows the signed-in user's profile, fetched through the proxy.
        await waitFor('the profile in the sidebar', `done(document.body.innerText.includes('Alice Martin'))`);
      } finally {
        writeFileSync(picture, await app.screenshot());
        console.log(`screenshot: ${picture}`);
      }
    });

    test('the API calls reached the stand-in through the native proxy, not the web view', async () => {
      const seen = await standin.call('GET', '/__test/requests?path=/api/v1/auth/');
      const paths = seen.json.requests.map((r) => `${r.method} ${r.path}`);
      assert.ok(paths.includes('POST /api/v1/auth/login') || paths.includes('POST /api/v1/auth/register'),
        paths.join(', '));
      assert.ok(paths.includes('POST /api/v1/auth/verify'), paths.join(', '));
      for (const r of seen.json.requests) {
        const headers = Object.fromEntries(Object.entries(r.headers).map(([k, v]) => [k.toLowerCase(), v]));
        // A request of the web view would carry its origin and the engine's user agent.
        assert.equal(headers.origin, undefined, `${r.path}: ${JSON.stringify(headers)}`);
        assert.doesNotMatch(String(headers['user-agent'] || ''), /AppleWebKit/, r.path);
      }
    });
  });
