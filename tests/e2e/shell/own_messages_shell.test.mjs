// Uploads and the microphone inside the real shell, against the stand-in: Alice in the shell
// sends a file and records a voice note (WebKit's stand-in microphone, offered only under the
// automation switch); Bilal, in Chromium, gets both. The stored upload holds the file's bytes,
// and the recorded note is real audio that Bilal's side decodes and plays.
import assert from 'node:assert/strict';
import { setTimeout as sleep } from 'node:timers/promises';
import { mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { launchApp } from './webdriver.mjs';
import { runFromPalette, signInKnown } from '../web/flows.mjs';
import { APP_ORIGIN, startBrowser, startStandin } from '../web/support.mjs';

const binary = process.env.VUR_ROVU_DESKTOP_APP || process.env.VUR_ROVU_DESKTOP_BINARY;
const DM = 'c-dm-alice-bilal';
const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';
// The file Alice sends: every byte value, so that any text conversion on the way shows.
const FILE_BYTES = Buffer.from(Array.from({ length: 4096 }, (_, i) => (i * 31 + 7) % 256));

describe('uploads and the microphone in the real shell', { skip: !binary && 'VUR_ROVU_DESKTOP_APP not set' }, () => {
  let standin;
  let app;
  let chromium;
  let bilal;
  const errors = [];

  async function until(check, what, ms = 30000) {
    const deadline = Date.now() + ms;
    for (;;) {
      const value = await check();
      if (value) return value;
      if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
      await sleep(100);
    }
  }
  const inShell = (script) => app.run(script);
  const shellHas = (what, expression) => until(async () => (await inShell(`done(!!(${expression}))`)) === true, what);
  const click = async (css) => {
    const found = await until(async () => {
      try {
        return (await app.command('POST', '/element', JSON.stringify({ using: 'css selector', value: css })))[ELEMENT];
      } catch {
        return null;
      }
    }, css);
    await app.command('POST', `/element/${found}/click`, '{}');
  };
  const requests = async (prefix, method) => {
    const log = await standin.call('GET', `/__test/requests?path=${encodeURIComponent(prefix)}`);
    return log.json.requests.filter((r) => r.method === method);
  };
  const decode = (b64) => Buffer.from(b64, 'base64').toString('utf8');
  const lastSent = async () => {
    const sent = await requests('/api/v1/messages/send', 'POST');
    return sent.at(-1);
  };

  before(async () => {
    standin = await startStandin();
    // Bilal in Chromium, with the chat open before anything is sent.
    chromium = await startBrowser(standin.base);
    bilal = await chromium.context.newPage();
    bilal.on('pageerror', (err) => errors.push(String(err)));
    await bilal.setViewportSize({ width: 1100, height: 800 });
    await signInKnown(bilal, standin, 'bilal@example.com');
    await runFromPalette(bilal, `recent-${DM}`, 'Alice Martin');
    await bilal.getByTestId('conversation-header').getByText('Alice Martin').waitFor();

    // Alice in the shell, which talks to this run's stand-in.
    app = await launchApp({ binary, env: { VUR_ROVU_API_BASE: standin.base } });
    const code = async () => {
      await standin.call('POST', '/api/v1/auth/login', { body: { email: 'alice@example.com' } });
      return (await standin.call('GET', '/__test/otp?email=alice%40example.com')).json.code;
    };
    const signedIn = await standin.call('POST', '/api/v1/auth/verify', { body: { email: 'alice@example.com', code: await code() } });
    assert.equal(signedIn.status, 200, signedIn.text);
    const state = {
      state: {
        locale: 'en',
        theme: 'dark',
        ghostMode: false,
        activePersona: 'all',
        currentUser: { id: 'u-alice', phone: 'alice@example.com', displayName: 'Alice Martin' },
        isOnboarded: true,
        sidebarCollapsed: false,
        settings: { readReceipts: true },
      },
      version: 3,
    };
    await inShell(`localStorage.setItem('vur-link-token', args[0]);
      localStorage.setItem('vur-link-refresh', args[1]);
      localStorage.setItem('vur-link-state', args[2]);
      location.href = '/chat/';
      done(true);`.replace('args[0]', JSON.stringify(signedIn.json.access_token))
      .replace('args[1]', JSON.stringify(signedIn.json.refresh_token))
      .replace('args[2]', JSON.stringify(JSON.stringify(state))));
    await shellHas('the chat list', `document.querySelector('[data-chat-id="${DM}"]')`);
    await click(`[data-chat-id="${DM}"]`);
    await shellHas('the composer', `document.querySelector('textarea[placeholder="Type a message..."]')`);
    await until(async () => {
      const open = await standin.call('GET', '/__test/ws/connections');
      return open.json.connections.some((c) => c.user_id === 'u-alice' && c.subscriptions.includes(DM));
    }, 'the shell subscribed to the chat');
  });

  after(async () => {
    await app?.close();
    await chromium?.stop();
    await standin?.stop();
  });

  test('a file picked in the shell is uploaded byte for byte, and Bilal opens the same bytes', async () => {
    await standin.call('DELETE', '/__test/requests');
    // The file goes into the composer's chooser as a user's pick would, through the driver.
    const folder = await mkdtemp(path.join(tmpdir(), 'vur-rovu-shell-file-'));
    const picked = path.join(folder, 'every-byte.bin');
    await writeFile(picked, FILE_BYTES);
    const input = (await app.command('POST', '/element',
      JSON.stringify({ using: 'css selector', value: '[data-testid="composer-file"]' })))[ELEMENT];
    await app.command('POST', `/element/${input}/value`, JSON.stringify({ text: picked }));
    await shellHas('the attachment strip', `document.body.innerText.includes('every-byte.bin')`);
    await click('button[aria-label="Send"]');

    const put = await until(async () => (await requests('/api/v1/media/', 'PUT'))[0], 'the PUT of the bytes');
    assert.deepEqual(put.body, { bytes: FILE_BYTES.length, content_type: 'application/octet-stream' });
    const sent = await until(lastSent, 'the file message');
    assert.equal(sent.body.content_type, 'file');
    const file = JSON.parse(decode(sent.body.encrypted_content));
    const stored = await fetch(standin.base + new URL(file.url).pathname);
    assert.ok(Buffer.from(await stored.arrayBuffer()).equals(FILE_BYTES), 'the stored upload holds the file\'s bytes');
    await shellHas('the sent file bubble', `document.querySelector('[data-testid="file-card"] a[href]')`);

    const card = bilal.getByTestId('file-card');
    await card.getByTestId('file-name').getByText('every-byte.bin').waitFor();
    const downloaded = new Promise((resolve) => {
      chromium.context.on('page', (p) => p.on('download', resolve));
      bilal.on('download', resolve);
    });
    await card.getByRole('link', { name: 'Open' }).click();
    const download = await downloaded;
    assert.ok((await readFile(await download.path())).equals(FILE_BYTES), 'Bilal opens the same bytes');
    await rm(folder, { recursive: true, force: true });
  });

  test('the microphone is granted to the shell\'s own page; a recorded voice note reaches Bilal, who plays it', async () => {
    await standin.call('DELETE', '/__test/requests');
    // Hold the record button, keep it for two seconds of audio, let go.
    const pressed = await inShell(`
      const button = document.querySelector('button[aria-label="Voice message"]');
      const box = button.getBoundingClientRect();
      const at = { bubbles: true, cancelable: true, pointerId: 1, pointerType: 'mouse', isPrimary: true,
        clientX: box.x + box.width / 2, clientY: box.y + box.height / 2, button: 0, buttons: 1 };
      button.dispatchEvent(new PointerEvent('pointerdown', at));
      window.__release = () => document.dispatchEvent(new PointerEvent('pointerup', { ...at, buttons: 0 }));
      done(true);`);
    assert.equal(pressed, true);
    await shellHas('the recording row at two seconds', `document.querySelector('[data-testid="recording-time"]')?.textContent === '0:02'`);
    await inShell('window.__release(); done(true);');

    const slot = await until(async () => (await requests('/api/v1/media/upload', 'POST'))[0], 'the upload slot');
    assert.match(slot.body.content_type, /^audio\//);
    const put = await until(async () => (await requests('/api/v1/media/', 'PUT'))[0], 'the PUT of the recording');
    assert.ok(put.body.bytes > 0, 'the recording reached the upload address');
    const sent = await until(lastSent, 'the voice note');
    assert.equal(sent.body.content_type, 'voice_message');
    assert.ok(sent.body.voice_metadata.duration >= 2, `duration ${sent.body.voice_metadata.duration}`);
    const audioUrl = decode(sent.body.encrypted_content);
    const stored = await fetch(standin.base + new URL(audioUrl).pathname);
    assert.equal(Number(stored.headers.get('content-length')), put.body.bytes, 'the stored note is what was put');

    // Bilal gets the note and plays it; his browser decodes the recorded audio.
    const found = bilal.locator('[data-message-id]').filter({ has: bilal.getByRole('button', { name: 'Play', exact: true }) }).last();
    await found.waitFor();
    const note = bilal.locator(`[data-message-id="${await found.getAttribute('data-message-id')}"]`);
    await note.getByRole('button', { name: 'Play', exact: true }).click();
    await note.getByRole('button', { name: 'Pause', exact: true }).waitFor();
    await until(async () => !(await note.textContent()).includes('0:00 /'), 'the playback position moves', 10000);
    const heard = await bilal.evaluate(async (url) => {
      const data = await (await fetch(url)).arrayBuffer();
      const audio = await new AudioContext().decodeAudioData(data);
      let peak = 0;
      for (const sample of audio.getChannelData(0)) peak = Math.max(peak, Math.abs(sample));
      return { seconds: audio.duration, peak };
    }, new URL(new URL(audioUrl).pathname, APP_ORIGIN).href);
    // Real sound, not an empty or silent file: the stand-in microphone's tone is in it.
    assert.ok(heard.seconds > 0.25 && heard.peak > 0.01, `decoded ${JSON.stringify(heard)}`);
    assert.deepEqual(errors, []);
  });
});
