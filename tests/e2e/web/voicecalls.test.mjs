// Voice calls between two signed-in users, each in a browser context of their own, with
// Chromium's synthetic microphone and a real peer connection on loopback.
import assert from 'node:assert/strict';
import { after, afterEach, before, beforeEach, describe, it } from 'node:test';
import { runFromPalette, signInKnown } from './flows.mjs';
import { APP_ORIGIN, startCallBrowser, startStandin, until } from './support.mjs';

let standin;
let chromium;
let contexts = [];
// Browsers of their own that a test starts (to kill one as a crash would); stopped after it.
let ownBrowsers = [];

before(async () => {
  standin = await startStandin();
  chromium = await startCallBrowser(standin.base);
});
after(async () => {
  await chromium?.stop();
  await standin?.stop();
});
beforeEach(async () => {
  const reset = await standin.call('POST', '/__test/reset');
  assert.equal(reset.status, 200);
});
afterEach(async () => {
  for (const c of contexts.splice(0)) await c.close().catch(() => {});
  for (const b of ownBrowsers.splice(0)) await b.stop();
});

// Watches, without changing them, the peer connections and microphone streams a page makes.
function observeMedia() {
  window.__media = { peers: [], streams: [] };
  const Native = window.RTCPeerConnection;
  if (typeof Native === 'function') {
    window.RTCPeerConnection = class extends Native {
      constructor(...args) {
        super(...args);
        window.__media.peers.push(this);
      }
    };
  }
  const devices = navigator.mediaDevices;
  if (devices && typeof devices.getUserMedia === 'function') {
    const original = devices.getUserMedia.bind(devices);
    devices.getUserMedia = async (constraints) => {
      const stream = await original(constraints);
      window.__media.streams.push(stream);
      return stream;
    };
  }
}

/** A browser for one user, which the test may kill. */
async function ownBrowser() {
  const browser = await startCallBrowser(standin.base);
  ownBrowsers.push(browser);
  return browser;
}

/**
 * A signed-in user on the chat list, with a live real-time connection; in the suite's browser
 * unless one is given. `clock` installs a page clock the test can move.
 */
async function user(email, userId, { browser = chromium, clock = false } = {}) {
  const context = await browser.newUser();
  contexts.push(context);
  if (clock) await context.clock.install();
  await context.addInitScript(observeMedia);
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (err) => errors.push(String(err)));
  await page.setViewportSize({ width: 1024, height: 800 });
  await signInKnown(page, standin, email);
  await until(async () => {
    const open = (await standin.call('GET', '/__test/ws/connections')).json.connections;
    return open.some((c) => c.user_id === userId);
  }, `${userId}'s real-time connection`);
  const token = await page.evaluate(() => localStorage.getItem('vur-link-token'));
  return { page, context, errors, token, userId };
}

const callScreen = (page) => page.getByRole('dialog', { name: /^(Calling\.\.\.|Incoming call) - / });

async function screenStatus(page) {
  const screen = callScreen(page);
  return (await screen.count()) === 0 ? null : screen.getAttribute('data-call-status');
}

/** The audio counts of the page's newest peer connection. */
function audioStats(page) {
  return page.evaluate(async () => {
    const pc = window.__media.peers.at(-1);
    if (!pc) return null;
    const out = {
      ice: pc.iceConnectionState,
      connection: pc.connectionState,
      iceServers: pc.getConfiguration().iceServers.length,
      inBytes: 0,
      inPackets: 0,
      energy: 0,
      outBytes: 0,
      outPackets: 0,
    };
    if (pc.connectionState === 'closed') return out;
    (await pc.getStats()).forEach((r) => {
      if (r.kind !== 'audio') return;
      if (r.type === 'inbound-rtp') {
        out.inBytes += r.bytesReceived ?? 0;
        out.inPackets += r.packetsReceived ?? 0;
        out.energy += r.totalAudioEnergy ?? 0;
      } else if (r.type === 'outbound-rtp') {
        out.outBytes += r.bytesSent ?? 0;
        out.outPackets += r.packetsSent ?? 0;
      }
    });
    return out;
  });
}

/** Waits until `packets` more packets have arrived, and answers the stats before and after. */
async function window_(page, packets) {
  const start = await audioStats(page);
  const end = await until(async () => {
    const now = await audioStats(page);
    return now.inPackets >= start.inPackets + packets ? now : null;
  }, `${packets} audio packets`);
  return { start, end };
}

function microphoneLive(page) {
  return page.evaluate(() => window.__media.streams.some((s) => s.getTracks().some((t) => t.readyState === 'live')));
}

async function openPeople(page, contactId = 'u-bilal') {
  await page.getByRole('complementary').getByRole('link', { name: 'People' }).click();
  await page.waitForURL(`${APP_ORIGIN}/people/`);
  return page.locator(`li[data-contact-id="${contactId}"]`).waitFor();
}

/**
 * Resolves once the page shows the notice, however long that takes (a toast lives 4 s: start
 * waiting before it may come).
 */
function notice(page, text) {
  return page.getByLabel('Notifications').getByText(text, { exact: true }).waitFor({ timeout: 0 });
}

async function callsAt(path) {
  return (await standin.call('GET', `/__test/requests?path=${encodeURIComponent(path)}`)).json.requests;
}

/** Alice calls Bilal from the People page; answers the call's id once Bilal's screen rings. */
async function aliceCallsBilal(alice, bilal) {
  await openPeople(alice.page);
  await alice.page.getByRole('button', { name: 'Call Bilal Haddad' }).click();
  await alice.page.getByRole('dialog', { name: 'Calling... - Bilal Haddad' }).waitFor();
  await bilal.page.getByRole('dialog', { name: 'Incoming call - Alice Martin' }).waitFor();
  const placed = await callsAt('/api/v1/calls/initiate');
  assert.equal(placed.length, 1);
  await standin.call('DELETE', '/__test/inject');
  const pending = (await standin.call('GET', '/api/v1/calls/pending', { token: bilal.token })).json.calls;
  assert.equal(pending.length, 1);
  return pending[0].id;
}

/** The call's row on the user's Calls page, checked to have that direction. */
async function historyRow(side, callId, direction) {
  await side.page.getByRole('complementary').getByRole('link', { name: 'Calls' }).click();
  const row = side.page.locator(`li[data-call-id="${callId}"]`);
  await row.waitFor();
  assert.equal(await row.getAttribute('data-direction'), direction);
  return row;
}

async function callStatus(id, token) {
  return (await standin.call('GET', `/api/v1/calls/${id}`, { token })).json.status;
}

describe('voice calls between two browsers', () => {
  it('alice calls bilal from People; he accepts; audio flows both ways; mute; he hangs up; both histories show it', async (t) => {
    const alice = await user('alice@example.com', 'u-alice');
    const bilal = await user('bilal@example.com', 'u-bilal');
    // Only the real-time connection can ring Bilal's screen here.
    await standin.call('POST', '/__test/inject', { body: { path: '/api/v1/calls/pending', status: 503, count: 1000 } });

    const callId = await aliceCallsBilal(alice, bilal);
    assert.equal(await callStatus(callId, alice.token), 'ringing');
    await bilal.page.getByRole('dialog').getByText('Incoming call', { exact: true }).waitFor();

    const accepted = Date.now();
    await bilal.page.getByRole('button', { name: 'Accept' }).click();
    await until(async () => (await screenStatus(alice.page)) === 'connected' && (await screenStatus(bilal.page)) === 'connected', 'both active');
    const bothActive = Date.now() - accepted;
    for (const side of [alice, bilal]) {
      await until(async () => ['connected', 'completed'].includes((await audioStats(side.page))?.ice), `${side.userId} ICE connected`);
      assert.equal((await audioStats(side.page)).iceServers, 0, 'the build names no ICE servers');
    }
    const media = Date.now() - accepted;
    t.diagnostic(`accept to "active" on both screens: ${bothActive} ms; to ICE connected on both: ${media} ms`);
    await bilal.page.getByTestId('call-elapsed').waitFor();

    // Audio both ways: each side receives packets with sound in them.
    const activeAt = new Date().toISOString();
    for (const side of [alice, bilal]) {
      const { start, end } = await window_(side.page, 100);
      assert.ok(end.inBytes > start.inBytes, `${side.userId} receives audio`);
      assert.ok(end.energy > start.energy, `${side.userId} hears sound`);
    }

    // Mute: what Bilal receives from Alice goes silent (a thousandth of the sound before, at
    // most: the silence frames carry rounding noise), and comes back on unmute.
    const loud = await window_(bilal.page, 150);
    const loudEnergy = loud.end.energy - loud.start.energy;
    await alice.page.getByRole('button', { name: 'Mute' }).click();
    await alice.page.getByRole('button', { name: 'Unmute' }).waitFor();
    assert.equal(
      await alice.page.evaluate(() => window.__media.streams.at(-1).getAudioTracks().every((track) => !track.enabled)),
      true,
      'the microphone tracks are off',
    );
    await window_(bilal.page, 25); // what was on the way when the button went down
    const muted = await window_(bilal.page, 150);
    const mutedEnergy = muted.end.energy - muted.start.energy;
    assert.ok(muted.end.inPackets > muted.start.inPackets, 'packets still arrive');
    assert.ok(mutedEnergy < loudEnergy / 1000, `no sound reaches bilal while alice is muted (${mutedEnergy} against ${loudEnergy})`);
    const bobHearsStill = await window_(alice.page, 50);
    assert.ok(bobHearsStill.end.energy > bobHearsStill.start.energy, 'alice still hears bilal');
    await alice.page.getByRole('button', { name: 'Unmute' }).click();
    await until(async () => {
      const { start, end } = await window_(bilal.page, 50);
      return end.energy - start.energy > loudEnergy / 100;
    }, 'sound again after unmute');

    // Bilal hangs up; Alice's call ends by itself (the real-time end, else the status the ICE poll
    // reads), and both let go of everything. How long it took is a figure, not a check.
    const activeUntil = new Date().toISOString();
    const hungUp = Date.now();
    await bilal.page.getByRole('button', { name: 'End Call' }).click();
    await callScreen(bilal.page).waitFor({ state: 'detached' });
    await callScreen(alice.page).waitFor({ state: 'detached' });
    t.diagnostic(`hang-up to alice's call screen gone: ${Date.now() - hungUp} ms`);
    assert.equal(await callStatus(callId, alice.token), 'ended');
    for (const side of [alice, bilal]) {
      await until(async () => (await audioStats(side.page)).connection === 'closed', `${side.userId} connection closed`);
      assert.equal(await microphoneLive(side.page), false, `${side.userId} microphone released`);
    }

    // The polling load while the call was active.
    const during = (await callsAt('/api/v1/calls')).filter((r) => r.at >= activeAt && r.at <= activeUntil);
    const seconds = (Date.parse(activeUntil) - Date.parse(activeAt)) / 1000;
    for (const side of [alice, bilal]) {
      const mine = during.filter((r) => r.headers.authorization === `Bearer ${side.token}`);
      t.diagnostic(`${side.userId}: ${mine.length} call requests in ${seconds.toFixed(1)} s = ${(mine.length / seconds).toFixed(2)}/s (${[...new Set(mine.map((r) => `${r.method} ${r.path.replace(callId, '{id}')}`))].join(', ')})`);
    }

    // Both histories show the call with its duration.
    for (const [side, peer, direction] of [
      [alice, 'Bilal Haddad', 'outgoing'],
      [bilal, 'Alice Martin', 'incoming'],
    ]) {
      const row = await historyRow(side, callId, direction);
      assert.match((await row.innerText()).replace(/\s+/g, ' '), new RegExp(`${peer} (\\d+s|\\d+m \\d+s) Just now`));
    }
    assert.deepEqual([...alice.errors, ...bilal.errors], []);
  });

  it('bilal declines: alice returns to idle and the call is over at the service', async () => {
    const alice = await user('alice@example.com', 'u-alice');
    const bilal = await user('bilal@example.com', 'u-bilal');
    const callId = await aliceCallsBilal(alice, bilal);
    await bilal.page.getByRole('button', { name: 'End Call' }).click();
    await callScreen(bilal.page).waitFor({ state: 'detached' });
    await callScreen(alice.page).waitFor({ state: 'detached' });
    assert.equal(await callStatus(callId, alice.token), 'ended');
    const ends = await callsAt(`/api/v1/calls/${callId}/end`);
    assert.equal(ends.filter((r) => r.headers.authorization === `Bearer ${bilal.token}`).length, 1, 'bilal posted the end');
    assert.equal(await microphoneLive(alice.page), false, 'alice released the microphone');
    assert.equal(await microphoneLive(bilal.page), false, 'bilal never took the microphone');
    // The call button works again.
    assert.equal(await alice.page.getByRole('button', { name: 'Call Bilal Haddad' }).isDisabled(), false);
  });

  it('alice cancels while it rings: bilal\'s screen stops ringing', async () => {
    const alice = await user('alice@example.com', 'u-alice');
    const bilal = await user('bilal@example.com', 'u-bilal');
    const callId = await aliceCallsBilal(alice, bilal);
    await alice.page.getByRole('button', { name: 'End Call' }).click();
    await callScreen(alice.page).waitFor({ state: 'detached' });
    await callScreen(bilal.page).waitFor({ state: 'detached' });
    assert.equal(await callStatus(callId, bilal.token), 'ended');
    assert.equal(await microphoneLive(alice.page), false);
  });

  it('the pending poll rings a call whose real-time announcement was lost', async () => {
    const alice = await user('alice@example.com', 'u-alice');
    const bilal = await user('bilal@example.com', 'u-bilal');
    await standin.call('POST', '/__test/ws/withhold', { body: { user_id: 'u-bilal', type: 'CallIncoming' } });
    await openPeople(alice.page);
    await alice.page.getByRole('button', { name: 'Call Bilal Haddad' }).click();
    await alice.page.getByRole('dialog', { name: 'Calling... - Bilal Haddad' }).waitFor();
    // The poll runs every 5 s; the caller's name comes from user discovery.
    await bilal.page.getByRole('dialog', { name: 'Incoming call - Alice Martin' }).waitFor();
    const looked = await callsAt('/api/v1/discover/users?q=u-alice');
    assert.equal(looked.length, 1);
    await bilal.page.getByRole('button', { name: 'Accept' }).click();
    await until(async () => (await screenStatus(alice.page)) === 'connected' && (await screenStatus(bilal.page)) === 'connected', 'both active');
    await alice.page.getByRole('button', { name: 'End Call' }).click();
    await callScreen(bilal.page).waitFor({ state: 'detached' });
  });

  it('from the top bar of a direct chat the call goes to its person; one call screen, the conversation\'s', async () => {
    const alice = await user('alice@example.com', 'u-alice');
    const bilal = await user('bilal@example.com', 'u-bilal');
    await runFromPalette(alice.page, 'recent-c-dm-alice-bilal', /Bilal Haddad/);
    await alice.page.waitForURL(`${APP_ORIGIN}/chat/_/`);
    await alice.page.getByRole('banner').locator('button[aria-label="Call"]:not([disabled])').click();
    await bilal.page.getByRole('dialog', { name: 'Incoming call - Alice Martin' }).waitFor();
    const placed = await callsAt('/api/v1/calls/initiate');
    assert.deepEqual(placed.map((r) => r.body), [{ callee_id: 'u-bilal', call_type: 'audio' }]);
    const screens = alice.page.getByRole('dialog', { name: 'Calling... - Bilal Haddad' });
    assert.equal(await screens.count(), 1);
    assert.equal(await alice.page.getByTestId('conversation').getByRole('dialog').count(), 1, 'the conversation view shows it');
    await screens.getByRole('button', { name: 'End Call' }).click();
    await callScreen(bilal.page).waitFor({ state: 'detached' });
  });

  it('an avatar whose picture fails to load shows the initials', async () => {
    await standin.call('POST', '/api/v1/auth/login', { body: { email: 'bilal@example.com' } });
    const otp = (await standin.call('GET', '/__test/otp?email=bilal%40example.com')).json.code;
    const signedIn = await standin.call('POST', '/api/v1/auth/verify', { body: { email: 'bilal@example.com', code: otp } });
    const set = await standin.call('PUT', '/api/v1/profile', {
      token: signedIn.json.access_token,
      body: { avatar_url: `${APP_ORIGIN}/no-such-picture.png` },
    });
    assert.equal(set.status, 200, set.text);
    const alice = await user('alice@example.com', 'u-alice');
    await openPeople(alice.page);
    const row = alice.page.locator('li[data-contact-id="u-bilal"]');
    await row.getByText('BH', { exact: true }).waitFor();
    assert.equal(await row.locator('img').count(), 0);
  });
});

/** Alice calls Bilal from People, he accepts, and audio flows both ways; answers the call's id. */
async function talking(alice, bilal) {
  const callId = await aliceCallsBilal(alice, bilal);
  await bilal.page.getByRole('button', { name: 'Accept' }).click();
  await until(async () => (await screenStatus(alice.page)) === 'connected' && (await screenStatus(bilal.page)) === 'connected', 'both active');
  for (const side of [alice, bilal]) await window_(side.page, 50);
  // The caller's time counts from the first media.
  await alice.page.getByTestId('call-elapsed').waitFor();
  return callId;
}

/** After a call broke off, the two can call each other again at once, and it connects. */
async function callAgain(alice, bilal) {
  await standin.call('DELETE', '/__test/requests');
  const callId = await aliceCallsBilal(alice, bilal);
  await bilal.page.getByRole('button', { name: 'Accept' }).click();
  await until(async () => (await screenStatus(alice.page)) === 'connected' && (await screenStatus(bilal.page)) === 'connected', 'both active again');
  await window_(alice.page, 25);
  await alice.page.getByRole('button', { name: 'End Call' }).click();
  await callScreen(bilal.page).waitFor({ state: 'detached' });
  return callId;
}

describe('calls that break off or cannot be made', () => {
  it('bilal\'s browser dies during a call: alice\'s call ends within the bound with the notice, the service has it ended, and they call again at once', async (t) => {
    const alice = await user('alice@example.com', 'u-alice');
    const bilalBrowser = await ownBrowser();
    let bilal = await user('bilal@example.com', 'u-bilal', { browser: bilalBrowser });
    const callId = await talking(alice, bilal);

    // The label is what the connection measures: loopback loses nothing.
    await alice.page.getByTestId('call-quality').getByText('Full Quality').waitFor();
    const lost = notice(alice.page, 'Call ended: connection lost');
    const killed = Date.now();
    await bilalBrowser.kill();
    await alice.page.getByTestId('call-quality').getByText('Reconnecting').waitFor({ timeout: 0 });
    await lost;
    const after = Date.now() - killed;
    // The media stops at once; the link is down some seconds later, and given up 10 s after that
    // (the unit cases hold the bound; this is the figure on this machine).
    t.diagnostic(`browser killed to alice's "connection lost": ${after} ms`);
    await callScreen(alice.page).waitFor({ state: 'detached' });
    assert.equal(await callStatus(callId, alice.token), 'ended');
    assert.equal(await microphoneLive(alice.page), false, 'alice released the microphone');

    bilal = await user('bilal@example.com', 'u-bilal', { browser: await ownBrowser() });
    await openPeople(alice.page);
    await callAgain(alice, bilal);
    assert.deepEqual(alice.errors, []);
  });

  it('bilal\'s browser dies and alice reloads before her call gave up: her leaving page ended it, and they call again at once', async () => {
    const alice = await user('alice@example.com', 'u-alice');
    const bilalBrowser = await ownBrowser();
    const callId = await talking(alice, await user('bilal@example.com', 'u-bilal', { browser: bilalBrowser }));
    await bilalBrowser.kill();
    await alice.page.reload();
    await until(async () => (await callStatus(callId, alice.token)) === 'ended', 'the call ended at the service');
    const bilal = await user('bilal@example.com', 'u-bilal', { browser: await ownBrowser() });
    await openPeople(alice.page);
    await callAgain(alice, bilal);
  });

  it('alice reloads her page during a call: the service ends it, bilal\'s screen ends, and alice calls again at once', async () => {
    const alice = await user('alice@example.com', 'u-alice');
    const bilal = await user('bilal@example.com', 'u-bilal');
    const callId = await talking(alice, bilal);
    await alice.page.reload();
    await until(async () => (await callStatus(callId, bilal.token)) === 'ended', 'the call ended at the service');
    const ends = await callsAt(`/api/v1/calls/${callId}/end`);
    assert.equal(ends.filter((r) => r.headers.authorization === `Bearer ${alice.token}`).length, 1, 'the leaving page ended it');
    await callScreen(bilal.page).waitFor({ state: 'detached' });
    assert.equal(await microphoneLive(bilal.page), false, 'bilal released the microphone');
    await alice.page.getByRole('complementary').waitFor();
    await callAgain(alice, bilal);
  });

  it('calling someone who is in another call tells the caller so', async () => {
    const alice = await user('alice@example.com', 'u-alice');
    const bilal = await user('bilal@example.com', 'u-bilal');
    const chen = await user('chen@example.com', 'u-chen');
    await talking(alice, bilal);
    await openPeople(chen.page, 'u-alice');
    const busy = notice(chen.page, 'The person is in another call');
    await chen.page.getByRole('button', { name: 'Call Alice Martin' }).click();
    await busy;
    await callScreen(chen.page).waitFor({ state: 'detached' });
    assert.equal(await chen.page.getByText('Failed to start call').count(), 0, 'one notice, the reason');
    // From the Calls page's picker the same.
    await chen.page.getByRole('complementary').getByRole('link', { name: 'Calls' }).click();
    await chen.page.locator('button[aria-label="Start a call"]:not([disabled])').click();
    const picker = chen.page.getByRole('dialog', { name: 'New Call' });
    await picker.getByPlaceholder('Search by name or username...').fill('alice');
    const busyAgain = notice(chen.page, 'The person is in another call');
    await picker.locator('[data-person-id="u-alice"]').click();
    await busyAgain;
    await callScreen(chen.page).waitFor({ state: 'detached' });
    assert.equal(await screenStatus(alice.page), 'connected', 'alice\'s call goes on');
  });

  it('an unanswered call says so on both sides and in both histories', async () => {
    const alice = await user('alice@example.com', 'u-alice', { clock: true });
    const bilal = await user('bilal@example.com', 'u-bilal');
    const callId = await aliceCallsBilal(alice, bilal);
    const noAnswer = notice(alice.page, 'No answer');
    const missed = notice(bilal.page, 'Missed call');
    // Sixty seconds on alice's page clock: her call gives up ringing.
    await alice.page.clock.fastForward(60_000);
    await noAnswer;
    await missed;
    for (const side of [alice, bilal]) await callScreen(side.page).waitFor({ state: 'detached' });
    assert.equal(await callStatus(callId, alice.token), 'ended');
    for (const [side, detail, direction] of [
      [alice, 'No answer', 'outgoing'],
      [bilal, 'Missed', 'missed'],
    ]) {
      const row = await historyRow(side, callId, direction);
      assert.equal(await row.getByTestId('call-detail').innerText(), detail);
    }
  });

  it('an offer without audio is refused by the callee at once, and the caller hears it could not be answered', async () => {
    const alice = await user('alice@example.com', 'u-alice');
    const bilal = await user('bilal@example.com', 'u-bilal');
    // Alice's offer reaches the service with its audio section taken out.
    await alice.context.route('**/api/v1/calls/*/offer', (route) =>
      route.fallback({ postData: JSON.stringify({ sdp: 'v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\n' }) }),
    );
    const callId = await aliceCallsBilal(alice, bilal);
    const refused = notice(bilal.page, 'This call cannot be answered: it carries no audio.');
    const notAnswered = notice(alice.page, 'The call could not be answered');
    await bilal.page.getByRole('button', { name: 'Accept' }).click();
    await refused;
    await notAnswered;
    for (const side of [alice, bilal]) await callScreen(side.page).waitFor({ state: 'detached' });
    assert.equal(await callStatus(callId, alice.token), 'ended');
    assert.deepEqual(await callsAt(`/api/v1/calls/${callId}/answer-sdp`), [], 'no answer was sent');
    assert.equal(await microphoneLive(bilal.page), false);
  });

  it('a channel and a group offer no call button: nothing calls a chat\'s id', async () => {
    const alice = await user('alice@example.com', 'u-alice');
    const bar = alice.page.getByRole('banner');
    for (const [entry, id, name] of [
      ['recent', 'c-group-trip', 'Weekend trip'],
      ['channel', 'c-chan-announcements', 'Announcements'],
      ['recent', 'c-dm-alice-bilal', 'Bilal Haddad'],
    ]) {
      await runFromPalette(alice.page, `${entry}-${id}`, new RegExp(name));
      await alice.page.waitForURL(`${APP_ORIGIN}/chat/_/`);
      await bar.getByText(name, { exact: true }).first().waitFor();
      const buttons = await bar.getByRole('button').evaluateAll((b) => b.map((x) => x.getAttribute('aria-label')));
      assert.equal(buttons.includes('Call'), id.startsWith('c-dm-'), `${id}: ${buttons.join(', ')}`);
      assert.equal(buttons.includes('Voice call'), false, id);
    }
    assert.deepEqual(await callsAt('/api/v1/calls/initiate'), []);
  });
});
