// The window's first frames in the user's theme, in the real shell: a user who chose the light
// theme never sees a dark frame at start. One pixel of the window's page area is sampled from
// before the window exists (on a white root window, so a black frame would show too) until the
// page is up.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { createInterface } from 'node:readline';
import { after, before, describe, test } from 'node:test';

import { until } from '../web/until.mjs';
import { pastStartPage, storedOnDisk } from './shellSignIn.mjs';
import { launchApp, startXvfb } from './webdriver.mjs';

const binary = process.env.VUR_ROVU_DESKTOP_APP || process.env.VUR_ROVU_DESKTOP_BINARY;
const sampler = process.env.VUR_ROVU_TEST_FRAMES;
const LIGHT_SURFACE = '#fafafa';

// Perceived lightness of "#rrggbb", 0 to 1.
const lightness = (hex) => {
  const [r, g, b] = [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16) / 255);
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
};

describe('the first frame follows the user\'s theme', {
  skip: (!binary && 'VUR_ROVU_DESKTOP_APP not set') || (!sampler && 'VUR_ROVU_TEST_FRAMES not set'),
}, () => {
  let profile;
  let xvfb;
  let env;
  before(async () => {
    profile = await mkdtemp(path.join(tmpdir(), 'vur-rovu-first-frame-'));
    xvfb = await startXvfb({ args: ['-wr'] });
    env = { XDG_DATA_HOME: path.join(profile, 'data'), XDG_CACHE_HOME: path.join(profile, 'cache'),
      DISPLAY: xvfb.display };
  });
  after(async () => {
    if (xvfb) await xvfb.stop();
    if (profile) await rm(profile, { recursive: true, force: true });
  });

  test('a light-theme user\'s next start paints light from the first frame', async () => {
    // First start: the user has chosen the light theme; the page declares its colour.
    // A failed step must not leave the client running (the suite would wait for it).
    let app = await launchApp({ binary, env });
    try {
      await pastStartPage(app);
      await app.run(`localStorage.setItem('vur-link-state',
        JSON.stringify({ state: { theme: 'light', locale: 'en' }, version: 3 }));
        location.reload(); done(true);`);
      const remembered = path.join(env.XDG_DATA_HOME, 'com.vurlink.desktop', 'first-frame-color');
      // Until the shell has kept the light theme's colour.
      await until(async () => (await readFile(remembered, 'utf8').catch(() => '')) === LIGHT_SURFACE,
        'the light colour kept for the next start');
      // And until the web view's storage has written the page's state to its files (it does so
      // about half a second after the page stores it), so that the next start reads it whatever
      // the machine's load: the case is about the first frame, not the storage's own timing.
      await until(() => storedOnDisk(env.XDG_DATA_HOME, '"theme":"light"'), 'the stored light theme on disk');
    } finally {
      await app.close();
    }

    // Second start, watched from before its window exists: the window is centred, 1200 x 800 on
    // 1920 x 1080; the pixel is near its bottom-left corner, in the page's background.
    const watcher = spawn(sampler, ['380', '920'], { env: { ...process.env, DISPLAY: xvfb.display },
      stdio: ['ignore', 'pipe', 'inherit'] });
    const seen = [];
    let ready;
    const isReady = new Promise((resolve) => { ready = resolve; });
    createInterface({ input: watcher.stdout }).on('line', (line) => {
      if (line === 'ready') ready();
      else seen.push(line.split(' ')[1]);
    });
    await isReady;
    // The first start's window may still be going: begin once the pixel is the root's white.
    await until(() => seen.at(-1) === '#ffffff', 'the root window\'s white where the window was');
    seen.length = 0;
    app = null;
    try {
      app = await launchApp({ binary, env });
      const [theme, stored] = await app.run(`done([document.documentElement.dataset.theme,
        localStorage.getItem('vur-link-state')])`);
      assert.equal(theme, 'light', `the page's stored state: ${stored}`);
      // The page's own frames too: two animation frames on, and the pixel has caught up.
      await app.run('requestAnimationFrame(() => requestAnimationFrame(() => done(true)))');
      await until(() => seen.length && lightness(seen.at(-1)) >= 0.6, 'a light pixel');
    } finally {
      watcher.kill('SIGTERM');
      await app?.close();
    }
    assert.ok(seen.includes(LIGHT_SURFACE), `the window's colours: ${seen.join(' ')}`);
    const dark = seen.filter((hex) => lightness(hex) < 0.6);
    assert.deepEqual(dark, [], `the window's colours: ${seen.join(' ')}`);
  });
});
