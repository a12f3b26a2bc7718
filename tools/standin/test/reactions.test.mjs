import assert from 'node:assert/strict';
import { beforeEach, test } from 'node:test';
import { eachCase, useStandin } from '../support/harness.mjs';

const s = useStandin();
let alice;
let bilal;
let dana;
beforeEach(async () => { [alice, bilal, dana] = await s.tokens('alice', 'bilal', 'dana'); });

const toggle = (token, id, emoji) =>
  s.request('PUT', `/api/v1/messages/${id}/reactions/${encodeURIComponent(emoji)}`, { token });
const list = async (token, id) => (await s.request('GET', `/api/v1/messages/${id}/reactions`, { token })).body.reactions;

test('a toggle adds, a second removes, and the list follows', async () => {
  assert.deepEqual(await list(alice, 'm-seed-3'), [{ emoji: '❤️', count: 1, user_ids: ['u-alice'] }]);
  const add = await toggle(bilal, 'm-seed-3', '❤️');
  assert.equal(add.status, 200);
  assert.deepEqual([add.body.emoji, add.body.count, add.body.user_ids], ['❤️', 2, ['u-alice', 'u-bilal']]);
  const other = await toggle(bilal, 'm-seed-3', '😂');
  assert.deepEqual([other.body.count, other.body.user_ids], [1, ['u-bilal']]);
  assert.deepEqual((await list(alice, 'm-seed-3')).map((r) => [r.emoji, r.count]), [['❤️', 2], ['😂', 1]]);
  const off = await toggle(alice, 'm-seed-3', '❤️');
  assert.deepEqual([off.body.count, off.body.user_ids], [1, ['u-bilal']]);
  const last = await toggle(bilal, 'm-seed-3', '😂');
  assert.deepEqual([last.body.count, last.body.user_ids], [0, []]);
  assert.deepEqual((await list(alice, 'm-seed-3')).map((r) => r.emoji), ['❤️']);
});

test('refusals', async () => {
  await eachCase([
    { name: 'unknown message', token: () => alice, id: 'm-nothing', emoji: '👍', status: 404 },
    { name: 'outside the chat', token: () => dana, id: 'm-seed-3', emoji: '👍', status: 404 },
    { name: 'emoji with a space', token: () => alice, id: 'm-seed-3', emoji: '👍 👍', status: 400 },
    { name: 'emoji too long', token: () => alice, id: 'm-seed-3', emoji: '👍'.repeat(17), status: 400 },
    { name: 'no token', token: () => undefined, id: 'm-seed-3', emoji: '👍', status: 401 },
  ], async ({ token, id, emoji, status }) => {
    assert.equal((await toggle(token(), id, emoji)).status, status);
  });
  assert.equal((await s.request('GET', '/api/v1/messages/m-seed-3/reactions', { token: dana })).status, 404);
});
