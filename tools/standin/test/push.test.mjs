import assert from 'node:assert/strict';
import { beforeEach, test } from 'node:test';
import { useStandin } from '../support/harness.mjs';

const s = useStandin();
let alice;
beforeEach(async () => { [alice] = await s.tokens('alice'); });

test('register, status, unregister', async () => {
  const status = async () => (await s.request('GET', '/api/v1/push/status', { token: alice })).body;
  assert.equal((await status()).registered, false);
  const r = await s.request('POST', '/api/v1/push/register', { token: alice, body: { platform: 'linux', token: 'device-token-1' } });
  assert.equal(r.status, 201);
  assert.deepEqual([r.body.registered, r.body.platform], [true, 'linux']);
  assert.equal((await s.request('POST', '/api/v1/push/register', { token: alice, body: { platform: 'web', token: 't2' } })).status, 200);
  assert.equal((await status()).platform, 'web');
  const off = await s.request('DELETE', '/api/v1/push/unregister', { token: alice });
  assert.deepEqual([off.status, off.body.registered], [200, false]);
});

test('refusals', async () => {
  for (const body of [{ token: 't' }, { platform: 'linux' }, { platform: 'linux', token: '' }, { platform: 3, token: 't' }]) {
    assert.equal((await s.request('POST', '/api/v1/push/register', { token: alice, body })).status, 400, JSON.stringify(body));
  }
  assert.equal((await s.request('GET', '/api/v1/push/status')).status, 401);
});
