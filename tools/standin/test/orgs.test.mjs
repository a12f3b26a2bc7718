import assert from 'node:assert/strict';
import { beforeEach, test } from 'node:test';
import { eachCase, useStandin } from '../support/harness.mjs';

const s = useStandin();
let alice;
let bilal;
let dana;
beforeEach(async () => { [alice, bilal, dana] = await s.tokens('alice', 'bilal', 'dana'); });

const org = '/api/v1/orgs/org-northwind';

test('list, create, members and roles', async () => {
  const mine = await s.request('GET', '/api/v1/orgs', { token: alice });
  assert.deepEqual(mine.body.orgs.map((o) => [o.id, o.role, o.member_count]), [['org-northwind', 'owner', 3]]);
  const made = await s.request('POST', '/api/v1/orgs', { token: bilal, body: { name: 'Haddad & Co' } });
  assert.deepEqual([made.status, made.body.role, made.body.member_count], [201, 'owner', 1]);
  const add = await s.request('POST', `${org}/members`, { token: alice, body: { user_id: 'u-bilal' } });
  assert.deepEqual([add.status, add.body.member.role], [201, 'member']);
  const role = await s.request('PUT', `${org}/members/u-bilal/role`, { token: alice, body: { role: 'admin' } });
  assert.equal(role.body.member.role, 'admin');
  const members = await s.request('GET', `${org}/members`, { token: bilal });
  assert.ok(members.body.members.some((m) => m.user_id === 'u-bilal' && m.role === 'admin'));
  assert.equal((await s.request('DELETE', `${org}/members/u-bilal`, { token: alice })).status, 204);
});

test('joining by an invitation code', async () => {
  const joined = await s.request('POST', '/api/v1/orgs/join/northwind-welcome', { token: bilal });
  assert.equal(joined.status, 200);
  assert.deepEqual([joined.body.org.id, joined.body.member.role], ['org-northwind', 'member']);
  assert.equal((await s.request('POST', '/api/v1/orgs/join/northwind-welcome', { token: bilal })).status, 409);
  const invite = await s.request('POST', `${org}/invites`, { token: alice, body: { role: 'guest', max_uses: 1 } });
  assert.equal(invite.status, 201);
  const layla = await s.token('layla@example.com');
  assert.equal((await s.request('POST', `/api/v1/orgs/join/${invite.body.code}`, { token: layla })).body.member.role, 'guest');
  const late = await s.token('newbie@example.com');
  assert.equal((await s.request('POST', `/api/v1/orgs/join/${invite.body.code}`, { token: late })).status, 410);
  assert.equal((await s.request('POST', '/api/v1/orgs/join/nothing', { token: late })).status, 404);
});

test('refusals', async () => {
  await eachCase([
    { name: 'outsider reads', token: () => bilal, method: 'GET', path: org, status: 404 },
    { name: 'member adds', token: () => dana, method: 'POST', path: `${org}/members`, body: { user_id: 'u-bilal' }, status: 403 },
    { name: 'owner removed', token: () => alice, method: 'DELETE', path: `${org}/members/u-alice`, status: 403 },
    { name: 'owner role changed', token: () => alice, method: 'PUT', path: `${org}/members/u-alice/role`, body: { role: 'member' }, status: 403 },
    { name: 'unknown role', token: () => alice, method: 'PUT', path: `${org}/members/u-dana/role`, body: { role: 'king' }, status: 400 },
    { name: 'member invites', token: () => dana, method: 'POST', path: `${org}/invites`, body: {}, status: 403 },
    { name: 'bad max uses', token: () => alice, method: 'POST', path: `${org}/invites`, body: { max_uses: 0 }, status: 400 },
    { name: 'no name', token: () => alice, method: 'POST', path: '/api/v1/orgs', body: {}, status: 400 },
  ], async ({ token, method, path, body, status }) => {
    assert.equal((await s.request(method, path, { token: token(), body })).status, status);
  });
});
