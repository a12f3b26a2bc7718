import assert from 'node:assert/strict';
import { beforeEach, test } from 'node:test';
import { eachCase, useStandin } from '../support/harness.mjs';

const s = useStandin();
let alice;
beforeEach(async () => { [alice] = await s.tokens('alice'); });

test('the profile of the signed-in user', async () => {
  const r = await s.request('GET', '/api/v1/profile', { token: alice });
  assert.equal(r.status, 200);
  assert.deepEqual([r.body.id, r.body.email, r.body.display_name, r.body.username],
    ['u-alice', 'alice@example.com', 'Alice Martin', 'alice']);
  assert.equal((await s.request('GET', '/api/v1/profile')).status, 401);
});

test('update as onboarding sends it: a name and a picture as a data URL', async () => {
  const picture = `data:image/png;base64,${Buffer.alloc(1024 * 1024, 7).toString('base64')}`;
  const r = await s.request('PUT', '/api/v1/profile', { token: alice, body: { display_name: ' Alice M. ', avatar_url: picture } });
  assert.equal(r.status, 200);
  assert.equal(r.body.display_name, 'Alice M.');
  assert.equal(r.body.avatar_url, picture);
  const bilal = await s.token('bilal@example.com');
  const seen = await s.request('GET', '/api/v1/channels', { token: bilal });
  assert.equal(seen.body.items.find((c) => c.id === 'c-dm-alice-bilal').name, 'Alice M.');
  // Fields left out stay as they were.
  const only = await s.request('PUT', '/api/v1/profile', { token: alice, body: { work_name: 'AM' } });
  assert.deepEqual([only.body.display_name, only.body.work_name], ['Alice M.', 'AM']);
});

test('update refusals', async () => {
  await eachCase([
    { name: 'empty name', body: { display_name: '  ' } },
    { name: 'name not a text', body: { display_name: 5 } },
    { name: 'name too long', body: { display_name: 'x'.repeat(65) } },
    { name: 'picture of another scheme', body: { avatar_url: 'javascript:alert(1)' } },
    { name: 'picture as an svg data URL', body: { avatar_url: 'data:image/svg+xml;base64,PHN2Zz4=' } },
    { name: 'username taken', body: { username: 'bilal' } },
    { name: 'username with capitals', body: { username: 'Alice' } },
    { name: 'not an object', raw: '[1]' },
  ], async ({ body, raw }) => {
    const r = await s.request('PUT', '/api/v1/profile', raw
      ? { token: alice, body: raw, headers: { 'Content-Type': 'application/json' } }
      : { token: alice, body });
    assert.equal(r.status, 400, JSON.stringify(r.body));
  });
  const big = `data:image/png;base64,${'A'.repeat(9 * 1024 * 1024)}`;
  assert.equal((await s.request('PUT', '/api/v1/profile', { token: alice, body: { avatar_url: big } })).status, 413);
});

test('deleting the account ends its sessions and frees the address', async () => {
  assert.equal((await s.request('DELETE', '/api/v1/profile', { token: alice })).status, 204);
  assert.equal((await s.request('GET', '/api/v1/profile', { token: alice })).status, 401);
  const again = await s.signIn('alice@example.com');
  assert.equal(again.is_new_user, true);
  assert.notEqual(again.user.id, 'u-alice');
  const bilal = await s.token('bilal@example.com');
  const contacts = await s.request('GET', '/api/v1/contacts', { token: bilal });
  assert.ok(!contacts.body.contacts.some((c) => c.contact_id === 'u-alice'));
});
