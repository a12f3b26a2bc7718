// Voice notes that play their audio, in Chromium against the stand-in: a note Bilal sends (a
// tone he uploaded) is heard through an analyser in Alice's page, its position follows the
// audio clock, speed 2 ends it in half the time, a seek plays from there, and playing one note
// stops another. Alice's own recording (Chromium's synthetic microphone) is as long as she held
// the button, reads that long, and plays from memory.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { installAudioTap, toneWav } from './audioTap.mjs';
import { runFromPalette, serviceToken, signInKnown } from './flows.mjs';
import { page, pageErrors, standin, useBrowserSession } from './session.mjs';
import { APP_ORIGIN, until } from './support.mjs';

useBrowserSession();

const DM = 'c-dm-alice-bilal';
const TONE_SECONDS = 4;

/** Bilal uploads a tone and sends it as a voice note; answers the message id. */
async function bilalSendsTone(seconds = TONE_SECONDS) {
  const token = await serviceToken(standin, 'bilal@example.com');
  const uploaded = await fetch(`${standin.base}/api/v1/media/upload?file_name=tone.wav`, {
    method: 'POST',
    headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'audio/wav' },
    body: toneWav(seconds),
  });
  assert.equal(uploaded.status, 201);
  const { download_url: url } = await uploaded.json();
  // The address as the page knows the service: its own baked-in origin.
  const address = APP_ORIGIN + new URL(url).pathname;
  const sent = await standin.call('POST', '/api/v1/messages/send', {
    token,
    body: {
      channel_id: DM,
      encrypted_content: Buffer.from(address).toString('base64'),
      content_type: 'voice_message',
      voice_metadata: { duration: seconds, waveform: [0.5, 0.6, 0.7, 0.6, 0.5] },
    },
  });
  assert.ok(sent.status === 200 || sent.status === 201, sent.text);
  return sent.json.id ?? sent.json.message?.id;
}

async function openBilalChat() {
  await page.addInitScript(installAudioTap);
  await page.setViewportSize({ width: 1100, height: 800 });
  await signInKnown(page, standin);
  await runFromPalette(page, `recent-${DM}`, /Bilal Haddad/);
  await page.getByTestId('conversation-header').getByText('Bilal Haddad').waitFor();
  await page.locator('[data-testid="message-scroller"]:not([data-history="loading"])').waitFor();
}

const tap = () => page.evaluate(() => window.__audioTap());
const note = (id) => page.locator(`[data-message-id="${id}"]`);

async function setSpeed(bubble, speed) {
  await bubble.getByRole('button', { name: 'Playback speed' }).click();
  await bubble.getByRole('option', { name: `${speed}x` }).click();
}

describe('voice notes play their audio', () => {
  it('a received note is heard, its position follows the audio, and it ends with the audio', async () => {
    await openBilalChat();
    const id = await bilalSendsTone();
    const bubble = note(id);
    await bubble.getByTestId('voice-duration').getByText('0:04').waitFor();
    assert.equal((await tap()).started, false, 'nothing plays before Play');

    await bubble.getByRole('button', { name: 'Play', exact: true }).click();
    const heard = await until(async () => {
      const t = await tap();
      return t.level > 0.2 ? t : null;
    }, 'the tone to be heard');
    assert.ok(Math.abs(heard.length - TONE_SECONDS) < 0.01, `the note's own audio, ${heard.length} s`);

    // The slider's value is the audio clock's position, read at the same moment, every 0.7 s of
    // that clock.
    let sampled = heard.clock;
    for (let i = 0; i < 3; i += 1) {
      await until(async () => (await tap()).clock >= sampled + 0.7, 'the audio playing on');
      const { shown, t } = await page.evaluate((mid) => ({
        shown: Number(document.querySelector(`[data-message-id="${mid}"] [role="slider"]`).getAttribute('aria-valuenow')),
        t: window.__audioTap(),
      }), id);
      sampled = t.clock;
      const played = (100 * (t.clock - t.startedAt)) / TONE_SECONDS;
      assert.ok(Math.abs(shown - played) <= 4, `slider ${shown} against the audio's ${played.toFixed(1)}`);
    }
    await bubble.getByRole('button', { name: 'Play', exact: true }).waitFor();
    const ended = await tap();
    assert.ok(ended.endedAt !== null, 'the audio ran to its end');
    assert.equal(await bubble.getByTestId('voice-position').textContent(), '0:04 / 0:04');
    assert.equal(await bubble.getByRole('slider').getAttribute('aria-valuenow'), '100');
    assert.deepEqual(pageErrors, []);
  });

  it('speed 2 ends the note in half its length of audio time; a seek plays from the chosen place', async () => {
    await openBilalChat();
    const id = await bilalSendsTone();
    const bubble = note(id);
    await setSpeed(bubble, 2);
    await bubble.getByRole('button', { name: 'Play', exact: true }).click();
    await bubble.getByRole('button', { name: 'Play', exact: true }).waitFor();
    const fast = await tap();
    assert.equal(fast.speed, 2);
    const took = fast.endedAt - fast.startedAt;
    assert.ok(Math.abs(took - TONE_SECONDS / 2) < 0.15, `speed 2 took ${took.toFixed(3)} s of audio time`);

    // Back to speed 1; a click at 76 % of the waveform, then Play: 0.96 s are left.
    await setSpeed(bubble, 1);
    const strip = bubble.getByRole('slider', { name: 'Audio waveform' });
    const box = await strip.boundingBox();
    await page.mouse.click(box.x + box.width * 0.76, box.y + box.height / 2);
    assert.equal(await strip.getAttribute('aria-valuenow'), '76');
    assert.equal(await bubble.getByTestId('voice-position').textContent(), '0:03 / 0:04');
    await bubble.getByRole('button', { name: 'Play', exact: true }).click();
    await until(async () => (await tap()).level > 0.2, 'the tone after the seek');
    await bubble.getByRole('button', { name: 'Play', exact: true }).waitFor();
    const rest = await tap();
    const left = rest.endedAt - rest.startedAt;
    assert.ok(Math.abs(left - 0.96) < 0.15, `after the seek ${left.toFixed(3)} s were left`);
    assert.deepEqual(pageErrors, []);
  });

  it('playing one note stops the one that plays', async () => {
    await openBilalChat();
    const first = await bilalSendsTone();
    const second = await bilalSendsTone();
    await note(first).getByRole('button', { name: 'Play', exact: true }).click();
    await until(async () => (await tap()).level > 0.2, 'the first note');
    await note(second).getByRole('button', { name: 'Play', exact: true }).click();
    await note(second).getByRole('button', { name: 'Pause', exact: true }).waitFor();
    await note(first).getByRole('button', { name: 'Play', exact: true }).waitFor();
    const position = await note(first).getByTestId('voice-position').textContent();
    // Half a second of the second note's audio later:
    const paused = (await tap()).clock;
    await until(async () => (await tap()).clock >= paused + 0.5, 'the second note playing on');
    assert.equal(await note(first).getByTestId('voice-position').textContent(), position, 'the first note stays where it stopped');
    assert.deepEqual(pageErrors, []);
  });
  it('a held note keeps what was said from the press on, reads its length, and the own copy plays from memory', async () => {
    await openBilalChat();
    await standin.call('DELETE', '/__test/requests');
    const button = page.getByRole('button', { name: 'Voice message' });
    const box = await button.boundingBox();
    // The pointer comes over the button first, as a hand on its way to press it does.
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.locator('button[aria-label="Voice message"][data-microphone="ready"]').waitFor();
    // How long the page had the button held: from the press it saw to the release it saw, not
    // when this process sent them (a loaded machine delivers them late).
    await page.evaluate(() => {
      window.__held = {};
      for (const [type, key] of [['pointerdown', 'down'], ['pointerup', 'up']]) {
        addEventListener(type, (e) => { window.__held[key] = e.timeStamp; }, { capture: true, once: true });
      }
    });
    await page.mouse.down();
    await page.getByTestId('recording-time').getByText('0:04').waitFor();
    await page.waitForFunction(() => performance.now() >= window.__held.down + 4200);
    await page.mouse.up();
    await page.waitForFunction(() => window.__held.up !== undefined);
    const held = await page.evaluate(() => (window.__held.up - window.__held.down) / 1000);

    const sent = await until(async () => {
      const log = await standin.call('GET', `/__test/requests?path=${encodeURIComponent('/api/v1/messages/send')}`);
      return log.json.requests.find((r) => r.method === 'POST');
    }, 'the voice note');
    const address = new URL(Buffer.from(sent.body.encrypted_content, 'base64').toString('utf8'));
    const seconds = await page.evaluate(async (url) => {
      const data = await (await fetch(url)).arrayBuffer();
      return (await new AudioContext().decodeAudioData(data)).duration;
    }, APP_ORIGIN + address.pathname);
    assert.ok(Math.abs(seconds - held) <= 0.2, `held ${held.toFixed(3)} s, recorded ${seconds.toFixed(3)} s`);
    assert.equal(sent.body.voice_metadata.duration, Math.floor(seconds), 'the duration sent is the audio\'s');

    const own = page.locator('[data-testid="message"][data-own="true"]').filter({ has: page.getByTestId('voice-bubble') }).last();
    assert.equal(await own.getByTestId('voice-duration').textContent(), `0:0${Math.floor(seconds)}`);
    await own.getByRole('button', { name: 'Play', exact: true }).click();
    const heard = await until(async () => {
      const t = await tap();
      return t.level > 0.05 ? t : null;
    }, 'the own recording to be heard');
    assert.ok(Math.abs(heard.length - seconds) < 0.05, `the own copy is the recording, ${heard.length} s`);
    assert.deepEqual(pageErrors, []);
  });
});
