import assert from 'node:assert/strict';
import { beforeEach, describe, test } from 'node:test';
import { eachCase, useStandin } from '../support/harness.mjs';

const s = useStandin();
let alice;
beforeEach(async () => { [alice] = await s.tokens('alice'); });

const get = async (p) => s.request('GET', p, { token: alice });

describe('contacts', () => {
  test('the list as the People page asks for it', async () => {
    const r = await get('/api/v1/contacts?limit=200&offset=0');
    assert.equal(r.status, 200);
    const byId = Object.fromEntries(r.body.contacts.map((c) => [c.contact_id, c]));
    assert.deepEqual(Object.keys(byId).sort(), ['u-bilal', 'u-chen', 'u-layla']);
    assert.deepEqual(
      ['display_name', 'username', 'avatar_url', 'persona', 'added_via', 'is_online'].map((k) => byId['u-bilal'][k]),
      ['Bilal Haddad', 'bilal', null, 'personal', 'search', true]);
    assert.equal(byId['u-layla'].persona, 'both');
  });

  test('persona filter, limit and offset', async () => {
    await eachCase([
      { name: 'work', q: '?persona=work', ids: ['u-chen', 'u-layla'] },
      { name: 'personal', q: '?persona=personal', ids: ['u-bilal', 'u-layla'] },
      { name: 'all', q: '?persona=all', ids: ['u-bilal', 'u-chen', 'u-layla'] },
      { name: 'limit', q: '?limit=1&offset=0', count: 1 },
      { name: 'offset past the end', q: '?limit=10&offset=10', count: 0 },
    ], async ({ q, ids, count }) => {
      const r = await get(`/api/v1/contacts${q}`);
      assert.equal(r.status, 200);
      if (ids) assert.deepEqual(r.body.contacts.map((c) => c.contact_id).sort(), ids);
      if (count !== undefined) assert.equal(r.body.contacts.length, count);
    });
    for (const q of ['?persona=family', '?limit=0', '?limit=201', '?offset=-1', '?limit=x']) {
      assert.equal((await get(`/api/v1/contacts${q}`)).status, 400, q);
    }
  });

  test('adding, updating and removing', async () => {
    const add = await s.request('POST', '/api/v1/contacts', { token: alice, body: { contact_id: 'u-dana', persona: 'personal' } });
    assert.equal(add.status, 201);
    assert.deepEqual([add.body.contact.contact_id, add.body.contact.display_name, add.body.contact.persona],
      ['u-dana', 'Dana Okafor', 'personal']);
    const again = await s.request('POST', '/api/v1/contacts', { token: alice, body: { contact_id: 'u-dana', persona: 'work', nickname: 'D' } });
    assert.equal(again.status, 200);
    assert.deepEqual([again.body.contact.persona, again.body.contact.display_name], ['work', 'D']);
    const upd = await s.request('PUT', '/api/v1/contacts/u-dana', { token: alice, body: { persona: 'both', nickname: '' } });
    assert.deepEqual([upd.status, upd.body.contact.persona, upd.body.contact.display_name], [200, 'both', 'Dana Okafor']);
    assert.equal((await s.request('DELETE', '/api/v1/contacts/u-dana', { token: alice })).status, 204);
    assert.equal((await s.request('DELETE', '/api/v1/contacts/u-dana', { token: alice })).status, 404);
    assert.ok(!(await get('/api/v1/contacts')).body.contacts.some((c) => c.contact_id === 'u-dana'));
  });

  test('refusals', async () => {
    await eachCase([
      { name: 'self', method: 'POST', path: '/api/v1/contacts', body: { contact_id: 'u-alice', persona: 'personal' }, status: 400 },
      { name: 'unknown user', method: 'POST', path: '/api/v1/contacts', body: { contact_id: 'u-nobody', persona: 'personal' }, status: 404 },
      { name: 'no id', method: 'POST', path: '/api/v1/contacts', body: { persona: 'personal' }, status: 400 },
      { name: 'bad persona', method: 'POST', path: '/api/v1/contacts', body: { contact_id: 'u-dana', persona: 'all' }, status: 400 },
      { name: 'update a non-contact', method: 'PUT', path: '/api/v1/contacts/u-dana', body: { persona: 'work' }, status: 404 },
      { name: 'update bad persona', method: 'PUT', path: '/api/v1/contacts/u-chen', body: { persona: 'x' }, status: 400 },
    ], async ({ method, path, body, status }) => {
      assert.equal((await s.request(method, path, { token: alice, body })).status, status);
    });
  });
});

describe('search and discovery', () => {
  test('user search marks contacts and leaves out the searcher', async () => {
    const r = await get('/api/v1/contacts/search?q=a&limit=20');
    assert.equal(r.status, 200);
    const ids = r.body.users.map((u) => u.id);
    assert.ok(!ids.includes('u-alice'));
    assert.ok(ids.includes('u-dana') && ids.includes('u-bilal'));
    const bilal = r.body.users.find((u) => u.id === 'u-bilal');
    assert.deepEqual([bilal.is_contact, bilal.display_name, bilal.username, bilal.is_online], [true, 'Bilal Haddad', 'bilal', true]);
    assert.equal(r.body.users.find((u) => u.id === 'u-dana').is_contact, false);
    const arabic = await get(`/api/v1/contacts/search?q=${encodeURIComponent('ليلى')}`);
    assert.deepEqual(arabic.body.users.map((u) => u.id), ['u-layla']);
    assert.equal((await get('/api/v1/contacts/search?q=a&limit=1')).body.users.length, 1);
    for (const q of ['', '?q=', '?q=%20%20', '?q=a&limit=0']) {
      assert.equal((await get(`/api/v1/contacts/search${q}`)).status, 400, q);
    }
  });

  test('discover channels lists public channels the user is not in', async () => {
    const r = await get('/api/v1/discover/channels');
    assert.equal(r.status, 200);
    assert.deepEqual(r.body.channels.map((c) => c.id).sort(), ['c-chan-coffee', 'c-chan-design']);
    const design = r.body.channels.find((c) => c.id === 'c-chan-design');
    assert.deepEqual([design.name, design.member_count, typeof design.description, Number.isNaN(Date.parse(design.last_active_at))],
      ['Design', 2, 'string', false]);
  });

  test('discover users by id (as the call screen looks up a caller), by name, or suggestions', async () => {
    const byId = await get('/api/v1/discover/users?q=u-chen');
    assert.equal(byId.body.users[0].display_name, 'Chen Wei');
    const byName = await get('/api/v1/discover/users?q=okafor');
    assert.deepEqual(byName.body.users.map((u) => u.id), ['u-dana']);
    const none = await get('/api/v1/discover/users?q=zzz');
    assert.deepEqual(none.body.users, []);
    const suggested = await get('/api/v1/discover/users');
    assert.deepEqual(suggested.body.users.map((u) => u.id), ['u-dana']);
  });
});
