// The voice relay of the engine's calls, with the REST requests the engine makes around it.
import assert from 'node:assert/strict';
import { once } from 'node:events';
import { afterEach, beforeEach, describe, test } from 'node:test';
import WebSocket from 'ws';
import { useStandin } from '../support/harness.mjs';

const s = useStandin();
let alice;
let bilal;
let chen;
let dana;
beforeEach(async () => { [alice, bilal, chen, dana] = await s.tokens('alice', 'bilal', 'chen', 'dana'); });

const post = (token, p, body) => s.request('POST', `/api/v1/calls${p}`, { token, body });
const relayUrl = (token, callId, peerId = 'dev-peer') => `${s.base.replace(/^http/, 'ws')}/ws/v2/voice?token=${encodeURIComponent(token)}`
  + `&call_id=${encodeURIComponent(callId)}&peer_id=${encodeURIComponent(peerId)}`;

const open = [];
afterEach(() => {
  for (const ws of open.splice(0)) ws.terminate();
});

// A relay socket that keeps what it gets: control messages (parsed) and frames (bytes).
async function connect(token, callId) {
  const ws = new WebSocket(relayUrl(token, callId));
  open.push(ws);
  ws.controls = [];
  ws.frames = [];
  ws.on('message', (data, isBinary) => {
    if (isBinary) ws.frames.push(Buffer.from(data));
    else ws.controls.push(JSON.parse(data.toString()));
    ws.emit('got');
  });
  ws.closed = new Promise((resolve) => ws.on('close', (code) => resolve(code)));
  await new Promise((resolve, reject) => {
    ws.once('open', resolve);
    ws.once('unexpected-response', (_req, res) => reject(Object.assign(new Error(`refused ${res.statusCode}`), { status: res.statusCode })));
    ws.once('error', reject);
  });
  return ws;
}

const until = async (ws, test) => {
  while (!test()) await once(ws, 'got');
};

// A ping round trip: everything the relay sent before it answered has arrived.
const sync = async (ws) => {
  ws.ping();
  await once(ws, 'pong');
};

async function relayCall() {
  const init = await post(alice, '/initiate', {
    peer_device_id: 'u-bilal', call_type: 'audio', codec: 'vur-codec', profile: 'standard', transport: 'websocket', device_id: 'dev-alice',
  });
  assert.equal(init.status, 201, init.text);
  return init.body;
}

describe('relay calls over REST', () => {
  test('initiate by device, accept with the key and the caller device, end by signal', async () => {
    const init = await relayCall();
    assert.match(init.session_key, /^[0-9a-f]{64}$/);
    assert.equal(init.callee_id, 'u-bilal');
    const accepted = await post(bilal, `/${init.call_id}/accept`, { codec: 'vur-codec', profile: 'standard', transport: 'websocket', device_id: 'dev-bilal' });
    assert.equal(accepted.status, 200, accepted.text);
    assert.equal(accepted.body.session_key, init.session_key);
    assert.equal(accepted.body.peer_device_id, 'dev-alice');
    assert.equal(accepted.body.status, 'active');
    // Bilal's device is now known: a call to it reaches Bilal.
    assert.equal((await post(bilal, '/signal', { type: 'call.end', call_id: init.call_id })).status, 204);
    assert.equal((await s.request('GET', `/api/v1/calls/${init.call_id}`, { token: alice })).body.status, 'ended');
    const again = await post(chen, '/initiate', { peer_device_id: 'dev-bilal', transport: 'websocket', device_id: 'dev-chen' });
    assert.equal(again.body.callee_id, 'u-bilal');
  });

  test('refusals', async () => {
    const init = await relayCall();
    for (const [name, answer, status] of [
      ['an unknown device', await post(chen, '/initiate', { peer_device_id: 'dev-none', transport: 'websocket' }), 404],
      ['a device of another account', await post(chen, '/initiate', { peer_device_id: 'u-dana', device_id: 'dev-alice' }), 403],
      ['accept by the caller', await post(alice, `/${init.call_id}/accept`, { device_id: 'dev-alice' }), 403],
      ['accept by an outsider', await post(chen, `/${init.call_id}/accept`, {}), 404],
      ['a signal of another kind', await post(alice, '/signal', { type: 'call.ring', call_id: init.call_id }), 400],
      ['a signal for a call of others', await post(chen, '/signal', { type: 'call.end', call_id: init.call_id }), 404],
    ]) assert.equal(answer.status, status, name);
    assert.equal((await post(bilal, `/${init.call_id}/accept`, {})).status, 200);
    assert.equal((await post(bilal, `/${init.call_id}/accept`, {})).status, 409, 'accepted twice');
  });
});

describe('the relay socket', () => {
  test('pairs the two parties: key on joining, accepted to the caller, frames to the other side only', async () => {
    const init = await relayCall();
    const caller = await connect(alice, init.call_id);
    await until(caller, () => caller.controls.length === 1);
    assert.deepEqual(caller.controls, [{ type: 'call.session_key', call_id: init.call_id, key: init.session_key }]);
    const callee = await connect(bilal, init.call_id);
    // While ringing nothing is carried.
    caller.send(Buffer.from([1, 2, 3]));
    await sync(caller);
    await post(bilal, `/${init.call_id}/accept`, { device_id: 'dev-bilal' });
    await until(caller, () => caller.controls.length === 2);
    assert.deepEqual(caller.controls[1], { type: 'call.accepted', call_id: init.call_id, session_key: init.session_key });
    // A second call between others, with its own relay sockets.
    const other = (await post(chen, '/initiate', { callee_id: 'u-dana', transport: 'websocket' })).body;
    await post(dana, `/${other.call_id}/accept`, {});
    const chenSocket = await connect(chen, other.call_id);
    const danaSocket = await connect(dana, other.call_id);

    caller.send(Buffer.from([4, 5, 6]));
    callee.send(Buffer.from([7, 8]));
    callee.send('text is not carried');
    await until(callee, () => callee.frames.length === 1);
    await until(caller, () => caller.frames.length === 1);
    await Promise.all([caller, callee, chenSocket, danaSocket].map(sync));
    assert.deepEqual(callee.frames.map((f) => [...f]), [[4, 5, 6]]);
    assert.deepEqual(caller.frames.map((f) => [...f]), [[7, 8]]);
    assert.deepEqual([chenSocket.frames, danaSocket.frames], [[], []]);
    const connections = (await s.request('GET', '/__test/voice/connections')).body;
    assert.equal(connections.held, 0);
    assert.deepEqual(connections.calls.find((c) => c.call_id === init.call_id), { call_id: init.call_id, caller: true, callee: true });
    assert.ok(!s.lines.join('\n').includes(alice), 'the token is never logged');
  });

  test('the caller that connects after the answer hears "call.accepted" at once', async () => {
    const init = await relayCall();
    await post(bilal, `/${init.call_id}/accept`, {});
    const caller = await connect(alice, init.call_id);
    await until(caller, () => caller.controls.length === 2);
    assert.deepEqual(caller.controls.map((c) => c.type), ['call.session_key', 'call.accepted']);
  });

  test('ending and rejecting reach the other side and close the relay sockets', async () => {
    const init = await relayCall();
    await post(bilal, `/${init.call_id}/accept`, {});
    const caller = await connect(alice, init.call_id);
    const callee = await connect(bilal, init.call_id);
    await post(alice, `/${init.call_id}/end`, { device_id: 'dev-alice' });
    assert.equal(await callee.closed, 1000);
    assert.equal(await caller.closed, 1000);
    assert.deepEqual(callee.controls.at(-1), { type: 'call.ended', call_id: init.call_id, reason: 'hangup' });
    assert.ok(!caller.controls.some((c) => c.type === 'call.ended'), 'the side that ended is not told');

    const second = await relayCall();
    const ringing = await connect(alice, second.call_id);
    await post(bilal, `/${second.call_id}/reject`);
    assert.equal(await ringing.closed, 1000);
    assert.deepEqual(ringing.controls.at(-1), { type: 'call.rejected', call_id: second.call_id });
  });

  test('refused upgrades: unknown token, a call of others, an ended call, missing names', async () => {
    const init = await relayCall();
    for (const [name, token, callId, status] of [
      ['unknown token', 'not-a-token', init.call_id, 401],
      ['a call of others', chen, init.call_id, 404],
      ['no such call', alice, 'call-none', 404],
      ['no call id', alice, '', 400],
    ]) {
      await assert.rejects(connect(token, callId), (e) => e.status === status, name);
    }
    await post(alice, `/${init.call_id}/end`);
    await assert.rejects(connect(alice, init.call_id), (e) => e.status === 409, 'an ended call');
  });

  test('a held upgrade gets no answer until released; pushed control messages arrive', async () => {
    const init = await relayCall();
    assert.deepEqual((await s.request('POST', '/__test/voice/hold', { body: { hold: true } })).body, { held: 0 });
    const ws = new WebSocket(relayUrl(alice, init.call_id));
    open.push(ws);
    let opened = false;
    ws.on('open', () => { opened = true; });
    while ((await s.request('GET', '/__test/voice/connections')).body.held !== 1) await new Promise((r) => setImmediate(r));
    assert.equal(opened, false);
    assert.equal(ws.readyState, WebSocket.CONNECTING);
    assert.deepEqual((await s.request('POST', '/__test/voice/hold', { body: { hold: false } })).body, { held: 1 });
    if (!opened) await once(ws, 'open');
    const got = [];
    ws.on('message', (d) => got.push(JSON.parse(d.toString())));
    const pushed = await s.request('POST', '/__test/voice/push', {
      body: { call_id: init.call_id, user_id: 'u-alice', message: { type: 'call.quality', rtt: 40, loss: 0, jitter: 2 } },
    });
    assert.deepEqual(pushed.body, { delivered: 1 });
    while (!got.some((m) => m.type === 'call.quality')) await once(ws, 'message');
    assert.deepEqual(got.at(-1), { type: 'call.quality', rtt: 40, loss: 0, jitter: 2 });
    const closed = once(ws, 'close');
    await s.reset();
    assert.equal((await closed)[0], 1012);
  });
});
