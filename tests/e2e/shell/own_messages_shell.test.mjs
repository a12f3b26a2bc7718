// Uploads and the microphone inside the real shell, against the stand-in: Alice in the shell
// sends a file and records a voice note (WebKit's stand-in microphone, offered only under the
// automation switch); Bilal, in Chromium, gets both. The stored upload holds the file's bytes,
// and the recorded note is real audio that Bilal's side decodes and plays.
import assert from 'node:assert/strict';
import { mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { openChatInShell, signInShell } from './shellSignIn.mjs';
import { driving } from './standin.mjs';
import { launchApp } from './webdriver.mjs';
import { runFromPalette, signInKnown } from '../web/flows.mjs';
import { APP_ORIGIN, startBrowser, startStandin, until } from '../web/support.mjs';
import { installAudioTap, toneWav } from '../web/audioTap.mjs';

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

  const inShell = (script) => app.run(script);
  const shellHas = (what, expression) => driving(app).has(what, expression);
  const click = (css) => driving(app).click(css);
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
    await signInShell(app, standin, { id: 'u-alice', email: 'alice@example.com', displayName: 'Alice Martin' });
    await openChatInShell(app, standin, DM);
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
    // The pointer comes over the record button (the microphone opens ahead), holds it for
    // 2.6 s and lets go, as the driver's own input events: a press the web view counts as the
    // user's.
    const button = (await app.command('POST', '/element',
      JSON.stringify({ using: 'css selector', value: 'button[aria-label="Voice message"]' })))[ELEMENT];
    const pointer = (steps) => app.command('POST', '/actions', JSON.stringify({
      actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions: steps }],
    }));
    await pointer([{ type: 'pointerMove', duration: 0, origin: { [ELEMENT]: button }, x: 0, y: 0 }]);
    await shellHas('the microphone open ahead of the press', `document.querySelector('button[aria-label="Voice message"][data-microphone="ready"]')`);
    // How long the page had the button held: from the press it saw to the release it saw, not
    // the driver's pause (a loaded machine delivers the events late).
    await inShell(`window.__held = {};
      for (const [type, key] of [['pointerdown', 'down'], ['pointerup', 'up']]) {
        addEventListener(type, (e) => { window.__held[key] = e.timeStamp; }, { capture: true, once: true });
      }
      done(true);`);
    await pointer([{ type: 'pointerDown', button: 0 }, { type: 'pause', duration: 2600 }, { type: 'pointerUp', button: 0 }]);
    await shellHas('the release seen by the page', 'window.__held.up !== undefined');
    const held = await inShell('done((window.__held.up - window.__held.down) / 1000)');

    const slot = await until(async () => (await requests('/api/v1/media/upload', 'POST'))[0], 'the upload slot');
    assert.match(slot.body.content_type, /^audio\//);
    const put = await until(async () => (await requests('/api/v1/media/', 'PUT'))[0], 'the PUT of the recording');
    assert.ok(put.body.bytes > 0, 'the recording reached the upload address');
    const sent = await until(lastSent, 'the voice note');
    assert.equal(sent.body.content_type, 'voice_message');
    const audioUrl = decode(sent.body.encrypted_content);
    const stored = await fetch(standin.base + new URL(audioUrl).pathname);
    assert.equal(Number(stored.headers.get('content-length')), put.body.bytes, 'the stored note is what was put');

    // Bilal gets the note and plays it; his browser decodes the recorded audio.
    const found = bilal.locator('[data-message-id]').filter({ has: bilal.getByRole('button', { name: 'Play', exact: true }) }).last();
    await found.waitFor();
    const note = bilal.locator(`[data-message-id="${await found.getAttribute('data-message-id')}"]`);
    await note.getByRole('button', { name: 'Play', exact: true }).click();
    await note.getByRole('button', { name: 'Pause', exact: true }).waitFor();
    await until(async () => !(await note.textContent()).includes('0:00 /'), 'the playback position moves');
    const heard = await bilal.evaluate(async (url) => {
      const data = await (await fetch(url)).arrayBuffer();
      const audio = await new AudioContext().decodeAudioData(data);
      let peak = 0;
      for (const sample of audio.getChannelData(0)) peak = Math.max(peak, Math.abs(sample));
      return { seconds: audio.duration, peak };
    }, new URL(new URL(audioUrl).pathname, APP_ORIGIN).href);
    // Real sound, not an empty or silent file: the stand-in microphone's tone is in it, from
    // the press to the release.
    assert.ok(heard.peak > 0.01, `decoded ${JSON.stringify(heard)}`);
    assert.ok(Math.abs(heard.seconds - held) <= 0.2, `held ${held.toFixed(3)} s, recorded ${heard.seconds.toFixed(3)} s`);
    // The duration is the recording's whole seconds (0.2 s either way for where the recorder's
    // clock and its first sample differ), not the hold's: a hold of 3.02 s may record 2.99 s.
    const { duration } = sent.body.voice_metadata;
    assert.ok(Number.isInteger(duration) && duration >= Math.floor(heard.seconds - 0.2) &&
      duration <= Math.floor(heard.seconds + 0.2), `duration ${duration} for ${heard.seconds.toFixed(3)} s recorded`);
    assert.deepEqual(errors, []);
  });
  test('a voice note Bilal sends is heard in the shell; speed 2 ends it in half the time', async () => {
    // Bilal uploads a 3 s tone and sends it; the shell fetches it from the service's address.
    await standin.call('POST', '/api/v1/auth/login', { body: { email: 'bilal@example.com' } });
    const otp = (await standin.call('GET', '/__test/otp?email=bilal%40example.com')).json.code;
    const token = (await standin.call('POST', '/api/v1/auth/verify', { body: { email: 'bilal@example.com', code: otp } })).json.access_token;
    const uploaded = await fetch(`${standin.base}/api/v1/media/upload?file_name=tone.wav`, {
      method: 'POST', headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'audio/wav' }, body: toneWav(3),
    });
    const { download_url: url } = await uploaded.json();
    const sent = await fetch(`${standin.base}/api/v1/messages/send`, {
      method: 'POST',
      headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json' },
      body: JSON.stringify({ channel_id: DM, encrypted_content: Buffer.from(url).toString('base64'), content_type: 'voice_message',
        voice_metadata: { duration: 3, waveform: [0.4, 0.6, 0.8] } }),
    });
    const id = (await sent.json()).id;
    await shellHas('the note in the shell', `document.querySelector('[data-message-id="${id}"] button[aria-label="Play"]')`);
    await inShell(`(${installAudioTap.toString()})();
      document.querySelector('[data-message-id="${id}"]').scrollIntoView({ block: 'center' });
      requestAnimationFrame(() => requestAnimationFrame(() => done(true)));`);
    const tap = () => inShell('done(window.__audioTap())');

    await click(`[data-message-id="${id}"] button[aria-label="Play"]`);
    const heard = await until(async () => { const t = await tap(); return t.level > 0.2 ? t : null; }, 'the tone in the shell', 15000);
    assert.ok(Math.abs(heard.length - 3) < 0.01, `the note's audio, ${heard.length} s`);
    await shellHas('the end of the note', `document.querySelector('[data-message-id="${id}"] button[aria-label="Play"]')`);
    const normal = await tap();
    assert.ok(normal.endedAt !== null && Math.abs(normal.endedAt - normal.startedAt - 3) < 0.2, JSON.stringify(normal));
    assert.equal(await inShell(`done(document.querySelector('[data-message-id="${id}"] [data-testid="voice-position"]').textContent)`), '0:03 / 0:03');

    await click(`[data-message-id="${id}"] button[aria-label="Playback speed"]`);
    await click(`[data-message-id="${id}"] li:last-child > [role="option"]`);
    await click(`[data-message-id="${id}"] button[aria-label="Play"]`);
    await shellHas('the fast play to start', `document.querySelector('[data-message-id="${id}"] button[aria-label="Pause"]')`);
    await shellHas('the end of the fast play', `document.querySelector('[data-message-id="${id}"] button[aria-label="Play"]')`);
    const fast = await tap();
    assert.equal(fast.speed, 2);
    assert.ok(fast.endedAt !== null && Math.abs(fast.endedAt - fast.startedAt - 1.5) < 0.2, JSON.stringify(fast));
  });
});
