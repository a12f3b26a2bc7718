import assert from 'node:assert/strict';
import { beforeEach, test } from 'node:test';
import { useStandin } from '../support/harness.mjs';

const s = useStandin();
let alice;
let layla;
beforeEach(async () => { [alice, layla] = await s.tokens('alice', 'layla'); });

test('status lists the user and their contacts', async () => {
  const r = await s.request('GET', '/api/v1/presence/status', { token: alice });
  assert.equal(r.status, 200);
  assert.deepEqual([r.body.user_id, r.body.status, r.body.ghost_mode], ['u-alice', 'online', false]);
  const byId = Object.fromEntries(r.body.contacts.map((c) => [c.user_id, c.is_online]));
  assert.deepEqual(byId, { 'u-bilal': true, 'u-chen': false, 'u-layla': true });
});

test('ghost mode hides presence from others until it is switched off', async () => {
  const on = await s.request('POST', '/api/v1/presence/ghost', { token: layla, body: { enabled: true } });
  assert.equal(on.status, 200);
  assert.equal(on.body.ghost_mode, true);
  const seen = async () => {
    const r = await s.request('GET', '/api/v1/presence/status', { token: alice });
    return r.body.contacts.find((c) => c.user_id === 'u-layla');
  };
  assert.deepEqual(await seen(), { user_id: 'u-layla', is_online: false, last_seen_at: null });
  const own = await s.request('GET', '/api/v1/presence/status', { token: layla });
  assert.equal(own.body.status, 'invisible');
  const contacts = await s.request('GET', '/api/v1/contacts', { token: alice });
  assert.equal(contacts.body.contacts.find((c) => c.contact_id === 'u-layla').is_online, false);
  await s.request('POST', '/api/v1/presence/ghost', { token: layla, body: { enabled: false } });
  assert.equal((await seen()).is_online, true);
});

test('ghost needs a boolean and a token', async () => {
  for (const body of [{}, { enabled: 'true' }, { enabled: 1 }]) {
    assert.equal((await s.request('POST', '/api/v1/presence/ghost', { token: alice, body })).status, 400, JSON.stringify(body));
  }
  assert.equal((await s.request('POST', '/api/v1/presence/ghost', { body: { enabled: true } })).status, 401);
});
