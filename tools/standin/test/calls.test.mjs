import assert from 'node:assert/strict';
import { beforeEach, describe, test } from 'node:test';
import { eachCase, useStandin } from '../support/harness.mjs';

const s = useStandin();
let alice;
let bilal;
let chen;
beforeEach(async () => { [alice, bilal, chen] = await s.tokens('alice', 'bilal', 'chen'); });

const post = (token, p, body) => s.request('POST', `/api/v1/calls${p}`, { token, body });
const state = async (token, id) => (await s.request('GET', `/api/v1/calls/${id}`, { token })).body;
const place = async () => (await post(alice, '/initiate', { callee_id: 'u-bilal', call_type: 'audio' })).body.call_id;

describe('the direct call path', () => {
  test('ring, offer, answer, candidates both ways, end, history on both sides', async () => {
    const init = await post(alice, '/initiate', { callee_id: 'u-bilal', call_type: 'audio' });
    assert.equal(init.status, 201);
    const id = init.body.call_id;
    const pending = (await s.request('GET', '/api/v1/calls/pending', { token: bilal })).body.calls;
    assert.deepEqual(pending.map((c) => [c.id, c.caller_id, c.status]), [[id, 'u-alice', 'ringing']]);
    assert.deepEqual((await s.request('GET', '/api/v1/calls/pending', { token: alice })).body.calls, []);

    assert.equal((await post(alice, `/${id}/offer`, { sdp: 'v=0 offer' })).status, 200);
    assert.equal((await post(alice, `/${id}/ice-candidate`, { candidate: 'candidate:1', sdp_mid: '0', sdp_m_line_index: 0 })).status, 201);
    assert.equal((await state(bilal, id)).sdp_offer, 'v=0 offer');

    assert.equal((await post(bilal, `/${id}/answer`)).status, 200);
    assert.equal((await post(bilal, `/${id}/answer-sdp`, { sdp: 'v=0 answer' })).status, 200);
    assert.equal((await post(bilal, `/${id}/ice-candidate`, { candidate: 'candidate:2' })).status, 201);

    const a = await state(alice, id);
    assert.deepEqual([a.status, a.sdp_answer], ['active', 'v=0 answer']);
    // Each side reads the other's candidates only.
    assert.deepEqual(a.ice_candidates, [{ candidate: 'candidate:2', sdp_mid: null, sdp_m_line_index: null }]);
    assert.deepEqual((await state(bilal, id)).ice_candidates, [{ candidate: 'candidate:1', sdp_mid: '0', sdp_m_line_index: 0 }]);
    assert.deepEqual((await s.request('GET', '/api/v1/calls/pending', { token: bilal })).body.calls, []);

    // 65 s of talking, both sides polling the call as clients do.
    for (let i = 0; i < 5; i += 1) {
      await s.request('POST', '/__test/clock', { body: { advance_ms: 13_000 } });
      assert.equal((await state(i % 2 ? alice : bilal, id)).status, 'active');
    }
    assert.equal((await post(bilal, `/${id}/end`)).body.status, 'ended');
    assert.equal((await post(alice, `/${id}/end`)).status, 200, 'ending twice is fine');
    assert.equal((await state(alice, id)).status, 'ended');

    const mine = (await s.request('GET', '/api/v1/calls/history', { token: alice })).body.items[0];
    assert.deepEqual([mine.id, mine.peer_id, mine.peer_name, mine.direction, mine.is_video],
      [id, 'u-bilal', 'Bilal Haddad', 'outgoing', false]);
    // 65 s of moved clock, plus the real time the requests took on a busy machine.
    assert.ok(mine.duration >= 65 && mine.duration <= 80, `duration ${mine.duration}`);
    const theirs = (await s.request('GET', '/api/v1/calls/history', { token: bilal })).body.items[0];
    assert.deepEqual([theirs.peer_id, theirs.direction], ['u-alice', 'incoming']);
  });

  test('a rejected call, and one the caller gave up on, which the callee missed', async () => {
    const id = await place();
    assert.equal((await post(bilal, `/${id}/reject`)).status, 200);
    assert.equal((await state(alice, id)).status, 'rejected');
    const id2 = await place();
    await post(alice, `/${id2}/end`);
    const items = (await s.request('GET', '/api/v1/calls/history', { token: bilal })).body.items;
    assert.equal(items.find((c) => c.id === id2).direction, 'missed');
    assert.equal(items.find((c) => c.id === id2).duration, 0);
  });

  test('an unanswered call stops ringing by itself', async () => {
    const id = await place();
    await s.request('POST', '/__test/clock', { body: { advance_ms: 91_000 } });
    assert.equal((await state(alice, id)).status, 'ended');
    assert.deepEqual((await s.request('GET', '/api/v1/calls/pending', { token: bilal })).body.calls, []);
  });
});

describe('an active call whose parties are gone', () => {
  const advance = (ms) => s.request('POST', '/__test/clock', { body: { advance_ms: ms } });
  const answered = async () => {
    const id = await place();
    await post(bilal, `/${id}/answer`);
    return id;
  };

  test('ends once neither party has asked about it for 30 s, and the two can call again at once', async () => {
    const id = await answered();
    await advance(29_000);
    // Not asked about for 29 s: still on. A request by someone else does not count.
    assert.equal((await post(chen, '/initiate', { callee_id: 'u-bilal' })).status, 409, 'bilal is still in the call');
    await advance(2000);
    const again = await post(bilal, '/initiate', { callee_id: 'u-alice', call_type: 'audio' });
    assert.equal(again.status, 201, JSON.stringify(again.body));
    const old = await state(alice, id);
    assert.equal(old.status, 'ended');
    // It ended when it was last asked about: the history keeps the time it was carried.
    assert.equal(Date.parse(old.ended_at) - Date.parse(old.answered_at) < 1000, true);
    const mine = (await s.request('GET', '/api/v1/calls/history', { token: alice })).body.items.find((c) => c.id === id);
    assert.equal(mine.duration, 0);
  });

  test('stays on while either party still asks about it', async () => {
    await eachCase([
      { name: 'the caller polls', who: () => alice },
      { name: 'the callee polls', who: () => bilal },
    ], async ({ who }) => {
      await s.request('POST', '/__test/reset');
      [alice, bilal, chen] = await s.tokens('alice', 'bilal', 'chen');
      const id = await answered();
      for (let i = 0; i < 4; i += 1) {
        await advance(20_000);
        assert.equal((await state(who(), id)).status, 'active');
      }
      assert.equal((await post(chen, '/initiate', { callee_id: 'u-bilal' })).status, 409);
    });
  });

  test('a call nobody answered has no answer time in the history', async () => {
    const id = await place();
    await post(alice, `/${id}/end`);
    const mine = (await s.request('GET', '/api/v1/calls/history', { token: alice })).body.items.find((c) => c.id === id);
    assert.deepEqual([mine.direction, mine.answered_at], ['outgoing', null]);
    const answeredId = await answered();
    await post(alice, `/${answeredId}/end`);
    const other = (await s.request('GET', '/api/v1/calls/history', { token: alice })).body.items.find((c) => c.id === answeredId);
    assert.equal(Number.isNaN(Date.parse(other.answered_at)), false);
  });
});

describe('refusals', () => {
  test('placing a call', async () => {
    await eachCase([
      { name: 'self', body: { callee_id: 'u-alice' }, status: 400 },
      { name: 'unknown callee', body: { callee_id: 'u-nobody' }, status: 404 },
      { name: 'no callee', body: {}, status: 400 },
      { name: 'bad type', body: { callee_id: 'u-bilal', call_type: 'hologram' }, status: 400 },
    ], async ({ body, status }) => {
      assert.equal((await post(alice, '/initiate', body)).status, status);
    });
    await place();
    assert.equal((await post(chen, '/initiate', { callee_id: 'u-bilal' })).status, 409, 'callee busy');
    assert.equal((await post(alice, '/initiate', { callee_id: 'u-chen' })).status, 409, 'caller busy');
  });

  test('acting on a call', async () => {
    const id = await place();
    await eachCase([
      { name: 'outsider reads', method: 'GET', token: () => chen, path: `/${id}`, status: 404 },
      { name: 'unknown call', method: 'GET', token: () => alice, path: '/call-nothing', status: 404 },
      { name: 'caller answers', method: 'POST', token: () => alice, path: `/${id}/answer`, status: 403 },
      { name: 'caller rejects', method: 'POST', token: () => alice, path: `/${id}/reject`, status: 403 },
      { name: 'callee offers', method: 'POST', token: () => bilal, path: `/${id}/offer`, body: { sdp: 'x' }, status: 403 },
      { name: 'caller answers sdp', method: 'POST', token: () => alice, path: `/${id}/answer-sdp`, body: { sdp: 'x' }, status: 403 },
      { name: 'offer without sdp', method: 'POST', token: () => alice, path: `/${id}/offer`, body: {}, status: 400 },
      { name: 'candidate without text', method: 'POST', token: () => alice, path: `/${id}/ice-candidate`, body: {}, status: 400 },
      { name: 'candidate index negative', method: 'POST', token: () => alice, path: `/${id}/ice-candidate`, body: { candidate: 'c', sdp_m_line_index: -1 }, status: 400 },
      { name: 'candidate mid a number', method: 'POST', token: () => alice, path: `/${id}/ice-candidate`, body: { candidate: 'c', sdp_mid: 0 }, status: 400 },
      { name: 'no token', method: 'GET', token: () => undefined, path: `/${id}`, status: 401 },
    ], async ({ method, token, path, body, status }) => {
      assert.equal((await s.request(method, `/api/v1/calls${path}`, { token: token(), body })).status, status);
    });
    await post(bilal, `/${id}/answer`);
    assert.equal((await post(bilal, `/${id}/answer`)).status, 409, 'answer twice');
    await post(alice, `/${id}/end`);
    assert.equal((await post(alice, `/${id}/offer`, { sdp: 'x' })).status, 409, 'offer after the end');
  });
});

test('the seeded history, newest first, with its fields', async () => {
  const r = await s.request('GET', '/api/v1/calls/history', { token: alice });
  assert.equal(r.status, 200);
  assert.deepEqual(r.body.items.map((c) => [c.peer_id, c.direction, c.duration, c.is_video]),
    [['u-bilal', 'outgoing', 184, false], ['u-chen', 'missed', 0, false], ['u-layla', 'incoming', 62, true]]);
  assert.ok(r.body.items.every((c) => !Number.isNaN(Date.parse(c.timestamp))));
  const page = await s.request('GET', '/api/v1/calls/history?limit=2', { token: alice });
  const rest = await s.request('GET', `/api/v1/calls/history?cursor=${page.body.cursor}`, { token: alice });
  assert.deepEqual(rest.body.items.map((c) => c.peer_id), ['u-layla']);
});
