import assert from 'node:assert/strict';
import { beforeEach, describe, test } from 'node:test';
import { eachCase, useStandin } from '../support/harness.mjs';

const s = useStandin();
let alice;
let bilal;
let chen;
let dana;
beforeEach(async () => { [alice, bilal, chen, dana] = await s.tokens('alice', 'bilal', 'chen', 'dana'); });

describe('channel list', () => {
  test('lists the user\'s chats with the fields the chat list reads', async () => {
    const r = await s.request('GET', '/api/v1/channels', { token: alice });
    assert.equal(r.status, 200);
    const byId = Object.fromEntries(r.body.items.map((c) => [c.id, c]));
    assert.deepEqual(Object.keys(byId).sort(),
      ['c-chan-announcements', 'c-dm-alice-bilal', 'c-dm-alice-chen', 'c-group-trip']);
    assert.equal(r.body.has_more, false);
    assert.equal(r.body.cursor, null);
    const dm = byId['c-dm-alice-bilal'];
    assert.deepEqual(
      [dm.name, dm.type, dm.persona, dm.unread_count, dm.member_count, dm.members_count, dm.is_muted, dm.is_pinned],
      ['Bilal Haddad', 'dm', 'personal', 2, 2, 2, false, false]);
    assert.deepEqual(Object.keys(dm.last_message).filter((k) =>
      ['id', 'channel_id', 'sender_id', 'content', 'type', 'created_at', 'status'].includes(k)).length, 7);
    assert.equal(dm.last_message.type, 'voice');
    const news = byId['c-chan-announcements'];
    assert.deepEqual([news.type, news.icon_emoji, news.member_count, news.category, news.unread_count],
      ['channel', '📣', 4, 'Company', 1]);
    assert.equal(byId['c-group-trip'].type, 'group');
    // Bilal sees the same direct chat under Alice's name.
    const theirs = await s.request('GET', '/api/v1/channels', { token: bilal });
    assert.equal(theirs.body.items.find((c) => c.id === 'c-dm-alice-bilal').name, 'Alice Martin');
  });

  test('pages follow the cursor without overlap', async () => {
    const first = await s.request('GET', '/api/v1/channels?limit=3', { token: alice });
    assert.equal(first.body.items.length, 3);
    assert.equal(first.body.has_more, true);
    const second = await s.request('GET', `/api/v1/channels?limit=3&cursor=${first.body.cursor}`, { token: alice });
    assert.equal(second.body.items.length, 1);
    assert.equal(second.body.has_more, false);
    const ids = [...first.body.items, ...second.body.items].map((c) => c.id);
    assert.equal(new Set(ids).size, 4);
    for (const q of ['?cursor=nonsense', '?limit=0', '?limit=abc', '?limit=101']) {
      assert.equal((await s.request('GET', `/api/v1/channels${q}`, { token: alice })).status, 400, q);
    }
  });

  test('needs a token', async () => {
    assert.equal((await s.request('GET', '/api/v1/channels')).status, 401);
  });
});

describe('creating channels', () => {
  test('a channel, as the channels page creates it, comes first in the list', async () => {
    const r = await s.request('POST', '/api/v1/channels', { token: alice, body: { name: ' Launch ', channel_type: 'channel' } });
    assert.equal(r.status, 201);
    assert.deepEqual([r.body.name, r.body.type, r.body.persona, r.body.is_muted, r.body.is_pinned, r.body.role, r.body.member_count],
      ['Launch', 'channel', 'work', false, false, 'owner', 1]);
    const list = await s.request('GET', '/api/v1/channels', { token: alice });
    assert.equal(list.body.items[0].id, r.body.id);
    // A new public channel shows in the others' Discover list.
    const discover = await s.request('GET', '/api/v1/discover/channels', { token: bilal });
    assert.ok(discover.body.channels.some((c) => c.id === r.body.id));
  });

  test('a direct chat is made once per pair', async () => {
    const again = await s.request('POST', '/api/v1/channels',
      { token: alice, body: { channel_type: 'dm', name: 'Bilal Haddad', member_ids: ['u-bilal'] } });
    assert.equal(again.status, 200);
    assert.equal(again.body.id, 'c-dm-alice-bilal');
    const fresh = await s.request('POST', '/api/v1/channels',
      { token: alice, body: { channel_type: 'dm', name: 'Dana Okafor', member_ids: ['u-dana'] } });
    assert.equal(fresh.status, 201);
    assert.equal(fresh.body.name, 'Dana Okafor');
    const danaList = await s.request('GET', '/api/v1/channels', { token: dana });
    assert.equal(danaList.body.items.find((c) => c.id === fresh.body.id)?.name, 'Alice Martin');
  });

  test('a group takes its members', async () => {
    const r = await s.request('POST', '/api/v1/channels',
      { token: alice, body: { channel_type: 'group', name: 'Lunch', member_ids: ['u-chen', 'u-dana', 'u-alice'] } });
    assert.equal(r.status, 201);
    assert.equal(r.body.member_count, 3);
  });

  test('invalid requests', async () => {
    await eachCase([
      { name: 'no type', body: { name: 'x' }, status: 400 },
      { name: 'unknown type', body: { name: 'x', channel_type: 'forum' }, status: 400 },
      { name: 'channel without name', body: { channel_type: 'channel' }, status: 400 },
      { name: 'channel with blank name', body: { channel_type: 'channel', name: '   ' }, status: 400 },
      { name: 'channel name too long', body: { channel_type: 'channel', name: 'x'.repeat(81) }, status: 400 },
      { name: 'dm without member', body: { channel_type: 'dm', name: 'x', member_ids: [] }, status: 400 },
      { name: 'dm with two', body: { channel_type: 'dm', name: 'x', member_ids: ['u-chen', 'u-dana'] }, status: 400 },
      { name: 'dm with self only', body: { channel_type: 'dm', name: 'x', member_ids: ['u-alice'] }, status: 400 },
      { name: 'dm with unknown user', body: { channel_type: 'dm', name: 'x', member_ids: ['u-nobody'] }, status: 404 },
      { name: 'member_ids not a list', body: { channel_type: 'dm', name: 'x', member_ids: 'u-chen' }, status: 400 },
      { name: 'local chat id', body: { channel_type: 'dm', name: 'x', member_ids: ['chat-1700000000000-abcde'] }, status: 404 },
    ], async ({ body, status }) => {
      const r = await s.request('POST', '/api/v1/channels', { token: alice, body });
      assert.equal(r.status, status);
      assert.ok(r.body.error);
    });
  });
});

describe('one channel', () => {
  test('who may read it', async () => {
    await eachCase([
      { name: 'member', token: () => alice, id: 'c-group-trip', status: 200 },
      { name: 'outsider of a private group', token: () => dana, id: 'c-group-trip', status: 404 },
      { name: 'outsider of a public channel', token: () => alice, id: 'c-chan-design', status: 200 },
      { name: 'unknown id', token: () => alice, id: 'c-nothing', status: 404 },
      { name: 'encoded slash', token: () => alice, id: 'c-group-trip%2Fmembers', status: 404 },
    ], async ({ token, id, status }) => {
      assert.equal((await s.request('GET', `/api/v1/channels/${id}`, { token: token() })).status, status);
    });
  });

  test('an admin edits name and description; a member may not; a direct chat has no settings', async () => {
    const ok = await s.request('PUT', '/api/v1/channels/c-chan-announcements',
      { token: bilal, body: { name: 'News', description: 'All the news' } });
    assert.equal(ok.status, 200);
    assert.deepEqual([ok.body.name, ok.body.description], ['News', 'All the news']);
    assert.equal((await s.request('PUT', '/api/v1/channels/c-chan-announcements',
      { token: chen, body: { name: 'Mine' } })).status, 403);
    assert.equal((await s.request('PUT', '/api/v1/channels/c-dm-alice-bilal',
      { token: alice, body: { name: 'x' } })).status, 400);
    assert.equal((await s.request('PUT', '/api/v1/channels/c-chan-announcements',
      { token: alice, body: { color: 'red' } })).status, 400);
    assert.equal((await s.request('PUT', '/api/v1/channels/c-nothing',
      { token: alice, body: { name: 'x' } })).status, 404);
  });

  test('archiving takes the channel away; only admins archive', async () => {
    assert.equal((await s.request('DELETE', '/api/v1/channels/c-chan-announcements', { token: chen })).status, 403);
    const r = await s.request('DELETE', '/api/v1/channels/c-chan-announcements', { token: alice });
    assert.equal(r.status, 204);
    assert.equal((await s.request('GET', '/api/v1/channels/c-chan-announcements', { token: alice })).status, 404);
    const list = await s.request('GET', '/api/v1/channels', { token: chen });
    assert.ok(!list.body.items.some((c) => c.id === 'c-chan-announcements'));
  });
});

describe('members', () => {
  const members = async (token, id = 'c-chan-announcements') =>
    (await s.request('GET', `/api/v1/channels/${id}/members`, { token })).body.members;

  test('the list carries ids, names and roles', async () => {
    const list = await members(alice);
    assert.deepEqual(list.map((m) => [m.user_id, m.role]),
      [['u-alice', 'owner'], ['u-bilal', 'admin'], ['u-chen', 'member'], ['u-dana', 'member']]);
    assert.deepEqual([list[0].display_name, list[0].username], ['Alice Martin', 'alice']);
  });

  test('adding, changing a role and removing', async () => {
    const add = await s.request('POST', '/api/v1/channels/c-chan-announcements/members',
      { token: alice, body: { user_id: 'u-layla', role: 'moderator' } });
    assert.equal(add.status, 201);
    assert.equal(add.body.member.role, 'moderator');
    const patch = await s.request('PATCH', '/api/v1/channels/c-chan-announcements/members/u-layla',
      { token: bilal, body: { role: 'guest' } });
    assert.equal(patch.status, 200);
    assert.equal((await members(alice)).find((m) => m.user_id === 'u-layla').role, 'guest');
    const del = await s.request('DELETE', '/api/v1/channels/c-chan-announcements/members/u-layla', { token: alice });
    assert.equal(del.status, 204);
    assert.ok(!(await members(alice)).some((m) => m.user_id === 'u-layla'));
  });

  test('refusals', async () => {
    const base = '/api/v1/channels/c-chan-announcements/members';
    await eachCase([
      { name: 'member adds', token: () => chen, method: 'POST', path: base, body: { user_id: 'u-layla' }, status: 403 },
      { name: 'already a member', token: () => alice, method: 'POST', path: base, body: { user_id: 'u-chen' }, status: 409 },
      { name: 'unknown user', token: () => alice, method: 'POST', path: base, body: { user_id: 'u-nobody' }, status: 404 },
      { name: 'role owner', token: () => alice, method: 'POST', path: base, body: { user_id: 'u-layla', role: 'owner' }, status: 400 },
      { name: 'unknown role', token: () => alice, method: 'POST', path: base, body: { user_id: 'u-layla', role: 'king' }, status: 400 },
      { name: 'no user id', token: () => alice, method: 'POST', path: base, body: { role: 'member' }, status: 400 },
      { name: 'member changes a role', token: () => chen, method: 'PATCH', path: `${base}/u-dana`, body: { role: 'admin' }, status: 403 },
      { name: 'owner role changed', token: () => bilal, method: 'PATCH', path: `${base}/u-alice`, body: { role: 'member' }, status: 403 },
      { name: 'role of a non-member', token: () => alice, method: 'PATCH', path: `${base}/u-layla`, body: { role: 'member' }, status: 404 },
      { name: 'member removes another', token: () => chen, method: 'DELETE', path: `${base}/u-dana`, status: 403 },
      { name: 'owner removed', token: () => bilal, method: 'DELETE', path: `${base}/u-alice`, status: 403 },
      { name: 'owner changes an admin\'s role', token: () => alice, method: 'PATCH', path: `${base}/u-bilal`, body: { role: 'member' }, status: 403 },
      { name: 'owner removes an admin', token: () => alice, method: 'DELETE', path: `${base}/u-bilal`, status: 403 },
      { name: 'non-member removed', token: () => alice, method: 'DELETE', path: `${base}/u-layla`, status: 404 },
      { name: 'direct chat members', token: () => alice, method: 'POST', path: '/api/v1/channels/c-dm-alice-bilal/members', body: { user_id: 'u-chen' }, status: 400 },
      { name: 'unknown channel', token: () => alice, method: 'GET', path: '/api/v1/channels/c-nothing/members', status: 404 },
    ], async ({ token, method, path, body, status }) => {
      assert.equal((await s.request(method, path, { token: token(), body })).status, status);
    });
  });

  test('anyone joins a public channel as a member and may leave it', async () => {
    const join = await s.request('POST', '/api/v1/channels/c-chan-design/members',
      { token: alice, body: { user_id: 'u-alice' } });
    assert.equal(join.status, 201);
    assert.equal(join.body.member.role, 'member');
    assert.equal((await s.request('POST', '/api/v1/channels/c-chan-coffee/members',
      { token: alice, body: { user_id: 'u-alice', role: 'admin' } })).status, 403);
    assert.equal((await s.request('POST', '/api/v1/channels/c-group-trip/members',
      { token: dana, body: { user_id: 'u-dana' } })).status, 404);
    const leave = await s.request('DELETE', '/api/v1/channels/c-chan-design/members/u-alice', { token: alice });
    assert.equal(leave.status, 204);
    // An admin, whom no other admin may remove, still leaves by themselves.
    assert.equal((await s.request('DELETE', '/api/v1/channels/c-chan-announcements/members/u-bilal', { token: bilal })).status, 204);
  });
});

describe('read positions', () => {
  test('marking read clears the unread count and the sender sees "read"', async () => {
    const r = await s.request('PUT', '/api/v1/channels/c-dm-alice-bilal/read',
      { token: alice, body: { last_read_message_id: 'm-seed-4' } });
    assert.equal(r.status, 200);
    assert.equal(r.body.unread_count, 0);
    const positions = await s.request('GET', '/api/v1/channels/c-dm-alice-bilal/read', { token: bilal });
    assert.ok(positions.body.positions.some((p) => p.user_id === 'u-alice' && p.last_read_message_id === 'm-seed-4'));
    const list = await s.request('GET', '/api/v1/channels', { token: bilal });
    assert.equal(list.body.items.find((c) => c.id === 'c-dm-alice-bilal').last_message.status, 'read');
  });

  test('refusals', async () => {
    await eachCase([
      { name: 'message of another channel', body: { last_read_message_id: 'm-seed-5' }, status: 404 },
      { name: 'no message id', body: {}, status: 400 },
      { name: 'message id not a text', body: { last_read_message_id: 5 }, status: 400 },
    ], async ({ body, status }) => {
      assert.equal((await s.request('PUT', '/api/v1/channels/c-dm-alice-bilal/read', { token: alice, body })).status, status);
    });
    assert.equal((await s.request('GET', '/api/v1/channels/c-group-trip/read', { token: dana })).status, 404);
  });
});

describe('history', () => {
  test('pages run back from the newest message, each oldest first', async () => {
    const first = await s.request('GET', '/api/v1/channels/c-dm-alice-bilal/messages?limit=3', { token: alice });
    assert.equal(first.status, 200);
    assert.deepEqual(first.body.items.map((m) => m.id), ['m-seed-2', 'm-seed-3', 'm-seed-4']);
    assert.equal(first.body.has_more, true);
    const older = await s.request('GET', `/api/v1/channels/c-dm-alice-bilal/messages?cursor=${first.body.cursor}`, { token: alice });
    assert.deepEqual(older.body.items.map((m) => m.id), ['m-seed-1']);
    assert.equal(older.body.has_more, false);
    const [m1] = older.body.items;
    assert.equal(Buffer.from(m1.content, 'base64').toString(), 'Hi Alice! Are we still on for Friday?');
    assert.deepEqual([m1.type, m1.sender_id, m1.channel_id], ['text', 'u-bilal', 'c-dm-alice-bilal']);
    assert.equal((await s.request('GET', '/api/v1/channels/c-group-trip/messages', { token: dana })).status, 404);
  });
});
