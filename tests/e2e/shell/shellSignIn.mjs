// Signs a known user of the stand-in into the shell's page: the tokens and the stored state go
// into the page's storage, and the page opens the chat list; a chat is opened from there.
import assert from 'node:assert/strict';
import { readdir, readFile } from 'node:fs/promises';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

import { driving } from './standin.mjs';
import { subscribed } from '../web/conversing.mjs';

/**
 * Whether the web view's local storage files under `dataHome` (the profile's XDG_DATA_HOME) hold
 * `text` (stored as UTF-16). The web view writes what a page stores about half a second later:
 * a next start of the same profile reads only what is on disk.
 */
export async function storedOnDisk(dataHome, text) {
  const folder = path.join(dataHome, 'vur-rovu-desktop', 'localstorage');
  const needle = Buffer.from(text, 'utf16le');
  for (const file of await readdir(folder).catch(() => [])) {
    if ((await readFile(path.join(folder, file)).catch(() => Buffer.alloc(0))).includes(needle)) return true;
  }
  return false;
}

/** The stand-in's tokens for `email` (one-time code asked for and read back). */
export async function tokensFor(standin, email) {
  await standin.call('POST', '/api/v1/auth/login', { body: { email } });
  const code = (await standin.call('GET', `/__test/otp?email=${encodeURIComponent(email)}`)).json.code;
  const signedIn = await standin.call('POST', '/api/v1/auth/verify', { body: { email, code } });
  assert.equal(signedIn.status, 200, signedIn.text);
  return signedIn.json;
}

/**
 * Until the start page has sent the client on by itself (to the sign-in page, or to the chat
 * list when signed in). A move of the test's own made while that one is under way is lost to it
 * (or unloads the page under the test's next script); once it is done nothing moves on its own.
 */
export async function pastStartPage(app) {
  for (;;) {
    try {
      const left = await app.run(`done(document.readyState === 'complete' &&
        !['/', '/index.html'].includes(location.pathname))`);
      if (left === true) return;
    } catch (error) {
      // The start page gave way to another document while the script was on its way.
      if (!/unload/i.test(error.message)) throw error;
    }
    await sleep(100);
  }
}

/** Signs `user` ({ id, email, displayName }) in and opens /chat/; `state` overrides stored fields. */
export async function signInShell(app, standin, user, state = {}) {
  const tokens = await tokensFor(standin, user.email);
  const stored = {
    state: {
      locale: 'en',
      theme: 'dark',
      ghostMode: false,
      activePersona: 'all',
      currentUser: { id: user.id, phone: user.email, displayName: user.displayName },
      isOnboarded: true,
      sidebarCollapsed: false,
      settings: { readReceipts: true },
      ...state,
    },
    version: 3,
  };
  await pastStartPage(app);
  await app.run(`localStorage.setItem('vur-link-token', ${JSON.stringify(tokens.access_token)});
    localStorage.setItem('vur-link-refresh', ${JSON.stringify(tokens.refresh_token)});
    localStorage.setItem('vur-link-state', ${JSON.stringify(JSON.stringify(stored))});
    location.href = '/chat/';
    done(true);`);
  await driving(app).waitFor('the chat list', `done(document.readyState === 'complete' && location.pathname === '/chat/')`);
  return tokens;
}

/** Opens the chat from the shell's chat list and waits until its socket has subscribed it. */
export async function openChatInShell(app, standin, chatId, userId = 'u-alice') {
  const { has, click } = driving(app);
  await has('the chat list', `document.querySelector('[data-chat-id="${chatId}"]')`);
  await click(`[data-chat-id="${chatId}"]`);
  await has('the composer', `document.querySelector('textarea[placeholder="Type a message..."]')`);
  await subscribed(standin, userId, chatId);
}
