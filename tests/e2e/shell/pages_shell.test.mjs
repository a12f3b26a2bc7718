// Every signed-in page of the real shell under Xvfb, in both themes and both languages: each is
// kept as a picture under test-artifacts/shell-pages/ and every text on it is held to WCAG AA
// contrast, computed in the page from its own colours. The web view also draws emoji in colour
// (the set-up installs a colour emoji face and the font stack names it).
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { after, before, describe, test } from 'node:test';

import { auditContrast } from './contrast.mjs';
import { driving, root, signIn, startStandin } from './standin.mjs';
import { launchApp } from './webdriver.mjs';

const binary = process.env.VUR_ROVU_DESKTOP_APP || process.env.VUR_ROVU_DESKTOP_BINARY;
const artifacts = path.join(process.env.VUR_ROVU_TEST_ARTIFACTS || path.join(root, 'test-artifacts'), 'shell-pages');
const DM = 'c-dm-alice-bilal';
const PAGES = ['/chat/', 'conversation', '/calls/', '/people/', '/channels/', '/settings/'];

describe('signed-in pages in the real shell: pictures and text contrast',
  { skip: !binary && 'VUR_ROVU_DESKTOP_APP not set' }, () => {
    let standin;
    let app;
    let drive;
    // A profile of its own: the web view's storage is kept under the data folder, and the
    // other shell suites sign in and out in theirs.
    const profile = mkdtempSync(path.join(tmpdir(), 'vur-rovu-pages-'));
    before(async () => {
      standin = await startStandin();
      app = await launchApp({
        binary,
        env: {
          VUR_ROVU_API_BASE: standin.base,
          XDG_DATA_HOME: path.join(profile, 'data'),
          XDG_CACHE_HOME: path.join(profile, 'cache'),
        },
      });
      await app.setWindowRect({ width: 1200, height: 800 }).catch(() => {});
      drive = driving(app);
      await app.run('localStorage.clear(); window.vurLeftPage = true; location.assign("/"); done(true)');
      // The sign-in page that was left has the same field: only the new document counts.
      await drive.waitFor('the new start', `done(!window.vurLeftPage &&
        location.pathname.startsWith('/onboarding'))`);
      await signIn(app, standin, 'alice@example.com');
      mkdirSync(artifacts, { recursive: true });
    });
    after(async () => {
      if (app) await app.close();
      if (standin) await standin.stop();
      rmSync(profile, { recursive: true, force: true });
    });

    // The page has settled: the shell is ready, the fonts are in, two frames have been drawn.
    const settled = () => app.run(`document.fonts.ready.then(() => requestAnimationFrame(() =>
      requestAnimationFrame(() => done(!!document.querySelector('[data-shell-ready="true"]')))));`);

    async function show(page, theme, locale) {
      if (page === 'conversation') {
        await drive.waitFor('the chat list', `done(!!document.querySelector('[data-chat-id="${DM}"]'))`);
        await app.command('POST', `/element/${await drive.find(`[data-chat-id="${DM}"]`)}/click`, '{}');
        await drive.waitFor('the conversation', `done(location.pathname === '/chat/_/' &&
          !!document.querySelector('textarea'))`);
        // A message each way, so both bubble colours are on the page.
        await drive.type(await drive.find('textarea'), 'Hello from the shell\uE007');
        const event = { type: 'NewMessage', channel_id: DM, sender_id: 'u-bilal', content_type: 'text',
          timestamp: new Date().toISOString(), message_id: `m-pages-${theme}-${locale}`, content: 'أهلاً وسهلاً' };
        for (let i = 0; i < 100; i += 1) {
          const pushed = await standin.call('POST', '/__test/ws/push', { user_id: 'u-alice', event });
          if (pushed.json?.delivered === 1) break;
          await sleep(100);
        }
        await drive.waitFor('both bubbles', `done(document.querySelectorAll('[data-testid="message"]').length >= 2)`);
      } else {
        await app.run(`const s = JSON.parse(localStorage.getItem('vur-link-state'));
          s.state.theme = ${JSON.stringify(theme)}; s.state.locale = ${JSON.stringify(locale)};
          localStorage.setItem('vur-link-state', JSON.stringify(s));
          window.vurLeftPage = true; location.assign(${JSON.stringify(page)}); done(true);`);
        // The page that was left answers nothing: only the new document counts.
        await drive.waitFor(page, `done(!window.vurLeftPage && location.pathname === ${JSON.stringify(page)} &&
          document.documentElement.dataset.theme === ${JSON.stringify(theme)} &&
          document.documentElement.lang === ${JSON.stringify(locale)} &&
          !!document.querySelector('[data-shell-ready="true"]'))`);
      }
      assert.equal(await settled(), true);
    }

    for (const theme of ['dark', 'light']) {
      for (const locale of ['en', 'ar']) {
        test(`${theme}, ${locale}: every page keeps 4.5:1 (3:1 for large text)`, async () => {
          const failing = [];
          for (const page of PAGES) {
            await show(page, theme, locale);
            const name = `${theme}-${locale}-${page === 'conversation' ? 'conversation' : page.replaceAll('/', '')}.png`;
            writeFileSync(path.join(artifacts, name), await app.screenshot());
            const audit = await app.run(`done((${auditContrast.toString()})())`);
            assert.ok(audit.measured > 5, `${page}: only ${audit.measured} texts measured`);
            for (const f of audit.failures) failing.push({ page, ...f });
          }
          assert.deepEqual(failing, [], JSON.stringify(failing, null, 1));
        });
      }
    }

    test('the shortcut hint of the top bar names Ctrl on Linux', async () => {
      await show('/chat/', 'dark', 'en');
      const caps = await app.run(`done(Array.from(document.querySelectorAll('header kbd'), (k) => k.textContent))`);
      assert.deepEqual(caps, ['Ctrl', 'K']);
    });

    test('emoji are drawn in colour with the interface font stack', async () => {
      const colourful = await app.run(`
        const canvas = document.createElement('canvas');
        canvas.width = 64; canvas.height = 64;
        const ctx = canvas.getContext('2d');
        ctx.font = '48px ' + getComputedStyle(document.body).fontFamily;
        ctx.fillStyle = '#000';
        ctx.fillText('\\u{1F600}', 4, 52);
        const { data } = ctx.getImageData(0, 0, 64, 64);
        let count = 0;
        for (let i = 0; i < data.length; i += 4) {
          if (data[i + 3] > 128 && Math.max(data[i], data[i + 1], data[i + 2]) - Math.min(data[i], data[i + 1], data[i + 2]) > 80) count += 1;
        }
        done({ count, family: getComputedStyle(document.body).fontFamily });`);
      assert.match(colourful.family, /Noto Color Emoji/);
      assert.ok(colourful.count > 100, `only ${colourful.count} coloured pixels: ${JSON.stringify(colourful)}`);
    });
  });
