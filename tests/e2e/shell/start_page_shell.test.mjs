// Where the real shell's window opens, start after start of one profile: a new profile, and a
// client that was signed out when it last ran, open the sign-in page directly (the start page
// would only hand them over), and one that has signed in since goes on to its chats.
import assert from 'node:assert/strict';
import { watch } from 'node:fs';
import { mkdir, mkdtemp, readFile, rm, stat, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { until } from '../web/until.mjs';
import { pastStartPage, storedOnDisk } from './shellSignIn.mjs';
import { driving, signIn, startStandin } from './standin.mjs';
import { launchApp } from './webdriver.mjs';

const binary = process.env.VUR_ROVU_DESKTOP_APP || process.env.VUR_ROVU_DESKTOP_BINARY;
const SIGN_IN_PAGE = '/onboarding/';

describe('the page the window opens at', { skip: !binary && 'VUR_ROVU_DESKTOP_APP not set' }, () => {
  let standin;
  let profile;
  let env;
  let remembered;
  before(async () => {
    standin = await startStandin();
    profile = await mkdtemp(path.join(tmpdir(), 'vur-rovu-start-page-'));
    env = { VUR_ROVU_API_BASE: standin.base, XDG_DATA_HOME: path.join(profile, 'data'),
      XDG_CACHE_HOME: path.join(profile, 'cache') };
    remembered = path.join(env.XDG_DATA_HOME, 'com.vurlink.desktop', 'start-page');
  });
  after(async () => {
    if (standin) await standin.stop();
    if (profile) await rm(profile, { recursive: true, force: true });
  });

  const keptPage = () => readFile(remembered, 'utf8').catch(() => null);
  // A failed step must not leave the client running (the suite would wait for it).
  async function withApp(steps) {
    const app = await launchApp({ binary, env });
    try {
      return await steps(app);
    } finally {
      await app.close();
    }
  }

  test('a new profile opens the sign-in page directly and keeps it for its next start', async () => {
    // Every write of the kept page goes through a file of its own renamed into place: had the
    // window shown the start page first, it would have written twice.
    await mkdir(path.dirname(remembered), { recursive: true });
    const writes = new Set();
    const watcher = watch(path.dirname(remembered), (_event, name) => {
      if (name && name.startsWith('start-page.')) writes.add(name);
    });
    try {
      await withApp(async (app) => {
        await pastStartPage(app);
        assert.equal(await app.run('done(location.pathname)'), SIGN_IN_PAGE);
        await until(async () => (await keptPage()) === SIGN_IN_PAGE, 'the sign-in page kept');
      });
    } finally {
      watcher.close();
    }
    assert.equal(writes.size, 1, `the kept page written by ${[...writes].join(', ')}`);
  });

  test('the next start opens the sign-in page without the start page, and signing in forgets it', async () => {
    const before = await stat(remembered);
    await withApp(async (app) => {
      await driving(app).waitFor('the sign-in page', `done(location.pathname === '${SIGN_IN_PAGE}' &&
        !!document.querySelector('input[placeholder="Email address"]'))`);
      // Had the window shown the start page first, the shell would have let go of the file and
      // written it anew on the hand-over.
      const now = await stat(remembered);
      assert.deepEqual([now.ino, now.mtimeMs], [before.ino, before.mtimeMs], 'the kept page was written again');
      await signIn(app, standin, 'alice@example.com');
      await until(async () => (await keptPage()) === '', 'the start page kept instead');
      // The next step starts from the signed-in state: until the web view has written it.
      await until(() => storedOnDisk(env.XDG_DATA_HOME, '"isOnboarded":true'), 'the signed-in state on disk');
    });
  });

  test('a client signed in since the sign-in page was kept goes on to its chats', async () => {
    // As a client stopped between its sign-in and the chats would leave it.
    await writeFile(remembered, SIGN_IN_PAGE);
    await withApp(async (app) => {
      await driving(app).waitFor('the chats', `done(location.pathname === '/chat/' &&
        !!document.querySelector('[data-shell-ready="true"]'))`);
      assert.equal(await app.run(`done(!!document.querySelector('input[placeholder="Email address"]'))`), false);
      await until(async () => (await keptPage()) === '', 'the start page kept instead');
    });
  });
});
