// Links from the web interface in the real shell, against the stand-in: what the user clicks
// (a received file's "Open", the About links) and what a page asks to open with window.open
// reaches the desktop's default handler, a private recording one here; a javascript: or file:
// address never does. On a desktop with no program for the address, the user sees a notice.
import assert from 'node:assert/strict';
import { rm } from 'node:fs/promises';
import { after, before, describe, test } from 'node:test';

import { recordingHandler } from './handler.mjs';
import { signInShell, tokensFor } from './shellSignIn.mjs';
import { launchApp } from './webdriver.mjs';
import { startStandin, until } from '../web/support.mjs';

const binary = process.env.VUR_ROVU_DESKTOP_APP || process.env.VUR_ROVU_DESKTOP_BINARY;
const DM = 'c-dm-alice-bilal';
const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';
const ALICE = { id: 'u-alice', email: 'alice@example.com', displayName: 'Alice Martin' };
const FILE_URL = 'https://files.example.com/report.pdf';
const PRIVACY = 'https://vur-rovu.example/privacy';
const TERMS = 'https://vur-rovu.example/terms';
const NOTICE_EN = 'This link could not be opened: no program on this computer opens it.';
const NOTICE_AR = 'تعذّر فتح هذا الرابط: لا يوجد برنامج على هذا الحاسوب يفتحه.';


// The shell signed in as Alice, on a desktop whose handlers `handler` made.
async function aliceInShell(standin, handler, state) {
  const app = await launchApp({ binary, env: { ...handler.env, VUR_ROVU_API_BASE: standin.base } });
  const has = (what, expression) =>
    until(async () => (await app.run(`done(!!(${expression}))`)) === true, what);
  // A real click (a user gesture, as the web view wants for window.open) on the element `css`.
  const click = async (css) => {
    const found = await until(async () => {
      try {
        return (await app.command('POST', '/element',
          JSON.stringify({ using: 'css selector', value: css })))[ELEMENT];
      } catch {
        return null;
      }
    }, css);
    await app.command('POST', `/element/${found}/click`, '{}');
  };
  // A button on the page that asks window.open for `address` when clicked.
  const windowOpen = async (address) => {
    await app.run(`const b = document.createElement('button');
      b.id = 'opener'; b.textContent = 'open';
      b.style = 'position:fixed;top:0;left:0;z-index:100000;width:80px;height:40px';
      b.onclick = () => { window.__opened = window.open(${JSON.stringify(address)}, '_blank'); };
      document.getElementById('opener')?.remove();
      document.body.appendChild(b);
      done(true);`);
    await click('#opener');
  };
  await signInShell(app, standin, ALICE, state);
  await has('the chat list', `document.querySelector('[data-chat-id="${DM}"]')`);
  const openAbout = async () => {
    await app.run(`location.href = '/settings/'; done(true);`);
    // Once the page's scripts run (before, the button does nothing).
    await has('the settings page', `location.pathname === '/settings/' &&
      document.querySelector('[data-shell-ready="true"] [data-section="about"]')`);
    await click('[data-section="about"] button[aria-expanded]');
    await has('the About links', `document.querySelector('a[href="${PRIVACY}"]')`);
  };
  return { app, has, click, windowOpen, openAbout };
}

describe('links from the shell reach the desktop\'s handler', {
  skip: !binary && 'VUR_ROVU_DESKTOP_APP not set',
}, () => {
  let standin;
  let handler;
  let alice;
  before(async () => {
    standin = await startStandin();
    // Bilal sends Alice a file before she opens the chat.
    const bilal = await tokensFor(standin, 'bilal@example.com');
    const file = { url: FILE_URL, name: 'report.pdf', size: 1234, type: 'application/pdf' };
    const sent = await standin.call('POST', '/api/v1/messages/send', {
      token: bilal.access_token,
      body: { channel_id: DM, content_type: 'file',
        encrypted_content: Buffer.from(JSON.stringify(file)).toString('base64') },
    });
    assert.equal(sent.status, 201, sent.text);
    handler = await recordingHandler();
    alice = await aliceInShell(standin, handler);
  });
  after(async () => {
    await alice?.app.close();
    await standin?.stop();
    if (handler) await rm(handler.root, { recursive: true, force: true });
  });

  const launched = (address) => until(async () => {
    const seen = await handler.launched();
    return seen.includes(address) && seen;
  }, `the handler to get ${address}`);

  test('"Open" on a received file hands its address to the handler', async () => {
    await alice.click(`[data-chat-id="${DM}"]`);
    await alice.has('the file bubble', `document.querySelector('[data-testid="file-card"] a[href="${FILE_URL}"]')`);
    await alice.click(`[data-testid="file-card"] a[href="${FILE_URL}"]`);
    await launched(FILE_URL);
  });

  test('the About links open in the handler', async () => {
    await alice.openAbout();
    const before = await alice.app.url();
    await alice.click(`a[href="${PRIVACY}"]`);
    await alice.click(`a[href="${TERMS}"]`);
    await launched(PRIVACY);
    await launched(TERMS);
    assert.equal(await alice.app.url(), before);
  });

  test('window.open of a web address opens it in the handler; javascript: and file: do not', async () => {
    for (const address of ['javascript:document.title="opened"', 'file:///etc/passwd']) {
      await alice.windowOpen(address);
    }
    await alice.windowOpen('https://example.com/from-window-open');
    // Window.open answers no window in the shell: the page stays where it was.
    await launched('https://example.com/from-window-open');
    const seen = await handler.launched();
    assert.ok(!seen.some((a) => a.startsWith('javascript:') || a.startsWith('file:')), JSON.stringify(seen));
    assert.equal(await alice.app.run('done(window.__opened)'), null);
  });
});

describe('a link the desktop cannot open', { skip: !binary && 'VUR_ROVU_DESKTOP_APP not set' }, () => {
  let standin;
  let handler;
  let alice;
  before(async () => {
    standin = await startStandin();
    handler = await recordingHandler({ none: true });
    alice = await aliceInShell(standin, handler, { locale: 'ar' });
  });
  after(async () => {
    await alice?.app.close();
    await standin?.stop();
    if (handler) await rm(handler.root, { recursive: true, force: true });
  });

  const toastShown = (text) => alice.has(`the notice "${text}"`,
    `document.body.innerText.includes(${JSON.stringify(text)})`);

  test('a clicked link and window.open tell the user, in the chosen language', async () => {
    await alice.openAbout();
    await alice.click(`a[href="${PRIVACY}"]`);
    await toastShown(NOTICE_AR);
    await alice.app.run(`const s = JSON.parse(localStorage.getItem('vur-link-state'));
      s.state.locale = 'en'; localStorage.setItem('vur-link-state', JSON.stringify(s));
      location.reload(); done(true);`);
    await alice.has('the page in English', `document.documentElement.lang === 'en' &&
      document.querySelector('[data-shell-ready="true"]')`);
    await alice.windowOpen('https://example.com/nowhere');
    await toastShown(NOTICE_EN);
  });

  test('the failure text quotes a long address only as a prefix', async () => {
    const address = `mailto:${'a'.repeat(16000)}@example.com`;
    const answer = await alice.app.settle(
      `__VUR_ROVU__.core.invoke('plugin:shell|open', { path: ${JSON.stringify(address)} })`);
    assert.equal(answer.ok, false);
    assert.ok(answer.error.startsWith(`cannot open ${address.slice(0, 200)}... (${address.length} bytes)`),
      answer.error.slice(0, 300));
    assert.ok(answer.error.length < 600, `${answer.error.length} characters`);
  });
});
