// What another person sends, inside the real shell: a text of any length the service takes
// shows only its first part with "Show more" (what keeps the page from freezing on it; its
// main-thread time is the long-message benchmark's), and a file name with
// a right-to-left override is shown as the name it is, in the bubble and in the chat list.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { openChatInShell, signInShell } from './shellSignIn.mjs';
import { driving } from './standin.mjs';
import { launchApp } from './webdriver.mjs';
import { sendAs } from '../web/conversing.mjs';
import { startStandin, until } from '../web/support.mjs';

const binary = process.env.VUR_ROVU_DESKTOP_APP || process.env.VUR_ROVU_DESKTOP_BINARY;
const DM = 'c-dm-alice-bilal';

describe("another person's texts and names in the real shell", { skip: !binary && 'VUR_ROVU_DESKTOP_APP not set' }, () => {
  let standin;
  let app;

  const inShell = (script) => app.run(script);
  const shellHas = (what, expression) => driving(app).has(what, expression);
  const click = (css) => driving(app).click(css);

  const bilalSends = (contentType, text) => sendAs(standin, 'bilal@example.com', DM, contentType, text);

  before(async () => {
    standin = await startStandin();
    app = await launchApp({ binary, env: { VUR_ROVU_API_BASE: standin.base } });
    await signInShell(app, standin, { id: 'u-alice', email: 'alice@example.com', displayName: 'Alice Martin' });
    await openChatInShell(app, standin, DM);
  });

  after(async () => {
    await app?.close();
    await standin?.stop();
  });

  test('a text of 716,800 characters shows its first part, and "Show more" adds to it', async () => {
    const sentence = 'Read https://example.com/notes?part=1 before the call, please. ';
    const text = sentence.repeat(Math.ceil(716_800 / sentence.length)).slice(0, 716_800);
    const id = await bilalSends('text', text);
    const shown = `document.querySelector('[data-message-id="${id}"] [data-testid="message-text"]')`;
    await shellHas('the long text drawn', shown);
    const first = await inShell(`done(${shown}.textContent)`);
    assert.ok(first.length < 5_000, `the bubble lays out ${first.length} characters at first`);
    assert.ok(text.startsWith(first.replace(/…$/, '')), 'the first part is the start of the text');
    const links = await inShell(`done(${shown}.querySelectorAll('a').length)`);
    assert.ok(links > 0 && links < 100, `${links} links in the first part`);

    await click(`[data-message-id="${id}"] [data-testid="show-more"]`);
    await until(async () => (await inShell(`done(${shown}.textContent.length)`)) > first.length, 'more of the text');
    const more = await inShell(`done(${shown}.textContent)`);
    assert.ok(text.startsWith(more.replace(/…$/, '')), 'more of the start of the text');
    assert.ok(more.length < 10_000, `${more.length} characters after one "Show more"`);
  });

  test('a file name with a right-to-left override shows as the name it is, in the bubble and the chat list', async () => {
    const name = 'evil\u202Efdp.exe';
    const id = await bilalSends('file', JSON.stringify({ url: 'https://files.example/1', name, size: 2048, type: 'application/octet-stream' }));
    const fileName = `document.querySelector('[data-message-id="${id}"] [data-testid="file-name"]')`;
    // Alice may be reading the long text above: "Show more" clicked while the list still glided
    // to that text's end moves the list there, as a reader's scroll does. The new message then
    // waits below "New messages", which she clicks, as a reader would.
    const pill = "[...document.querySelectorAll('button')].find((b) => b.textContent === 'New messages')";
    await until(() => inShell(`const pill = ${pill}; if (pill) pill.click(); done(!!${fileName})`),
      'the file bubble');
    assert.equal(await inShell(`done(${fileName}.textContent)`), 'evilfdp.exe');

    await click('nav a[href^="/chat"]');
    const row = `document.querySelector('[data-testid="chat-list"] [data-chat-id="${DM}"]')`;
    await shellHas('the chat row with the file name', `${row} && ${row}.textContent.includes('evilfdp.exe')`);
    assert.equal(await inShell(`done(${row}.textContent.includes('\\u202E'))`), false);
  });
});
