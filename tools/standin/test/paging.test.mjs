import assert from 'node:assert/strict';
import { beforeEach, describe, test } from 'node:test';
import { eachCase, useStandin } from '../support/harness.mjs';

const s = useStandin();
let alice;
let bilal;
beforeEach(async () => { [alice, bilal] = await s.tokens('alice', 'bilal'); });

const b64 = (t) => Buffer.from(t, 'utf8').toString('base64');
const text = (m) => Buffer.from(m.encrypted_content, 'base64').toString('utf8');
const seedChats = (body) => s.request('POST', '/__test/seed/chats', { body });
const seedMessages = (body) => s.request('POST', '/__test/seed/messages', { body });

/** Every page of a list from `cursor` on (the first page without one); the pages' items in page order. */
async function allPages(path, token, limit, cursor = null) {
  const pages = [];
  do {
    const r = await s.request('GET', `${path}?limit=${limit}${cursor ? `&cursor=${cursor}` : ''}`, { token });
    assert.equal(r.status, 200, r.text);
    pages.push(r.body.items);
    assert.equal(r.body.has_more, r.body.cursor !== null);
    assert.ok(pages.length <= 1000, 'the cursors end');
    cursor = r.body.cursor;
  } while (cursor);
  return pages;
}

async function newGroup(token, name, memberIds) {
  const r = await s.request('POST', '/api/v1/channels', { token, body: { name, channel_type: 'group', member_ids: memberIds } });
  assert.equal(r.status, 201);
  return r.body.id;
}

describe('history pages', () => {
  test('a seeded chat of 300 messages pages back to its first, each page oldest first, in time order', async () => {
    const chat = await newGroup(alice, 'Long one', ['u-bilal']);
    const seeded = await seedMessages({ channel_id: chat, count: 300, id_prefix: 'm-long', text: 'Line' });
    assert.equal(seeded.status, 201);
    assert.deepEqual(seeded.body, { channel_id: chat, count: 300, first_id: 'm-long-1', last_id: 'm-long-300' });

    const pages = await allPages(`/api/v1/channels/${chat}/messages`, alice, 50);
    assert.equal(pages.length, 6);
    assert.deepEqual(pages[0].map((m) => m.id).slice(-2), ['m-long-299', 'm-long-300'], 'the first page is the latest');
    const all = pages.reverse().flat();
    assert.deepEqual(all.map((m) => m.id), Array.from({ length: 300 }, (_, i) => `m-long-${i + 1}`));
    assert.deepEqual([text(all[0]), text(all[299])], ['Line 1', 'Line 300']);
    const times = all.map((m) => Date.parse(m.created_at));
    assert.ok(times.every((t, i) => i === 0 || t > times[i - 1]), 'strictly in time order');
    assert.deepEqual([all[0].sender_id, all[1].sender_id], ['u-alice', 'u-bilal'], 'the members take turns');
    // The chat list tells the seeded history as it tells any other.
    const list = await s.request('GET', '/api/v1/channels', { token: alice });
    const row = list.body.items.find((c) => c.id === chat);
    assert.equal(row.last_message.id, 'm-long-300');
  });

  test('messages sent and deleted between pages neither repeat nor skip any', async () => {
    const chat = await newGroup(alice, 'Busy', ['u-bilal']);
    await seedMessages({ channel_id: chat, count: 30, id_prefix: 'm-busy' });
    const first = await s.request('GET', `/api/v1/channels/${chat}/messages?limit=10`, { token: alice });
    assert.deepEqual(first.body.items.map((m) => m.id), Array.from({ length: 10 }, (_, i) => `m-busy-${21 + i}`));
    // Five new messages arrive and the oldest of the page (the cursor's own message) goes.
    for (let i = 0; i < 5; i += 1) {
      const sent = await s.request('POST', '/api/v1/messages/send', {
        token: bilal, body: { channel_id: chat, content_type: 'text', encrypted_content: b64(`new ${i}`) },
      });
      assert.equal(sent.status, 201);
    }
    assert.equal((await s.request('DELETE', '/api/v1/messages/m-busy-21', { token: alice })).status, 204);
    const older = await s.request('GET', `/api/v1/channels/${chat}/messages?limit=10&cursor=${first.body.cursor}`, { token: alice });
    assert.deepEqual(older.body.items.map((m) => m.id), Array.from({ length: 10 }, (_, i) => `m-busy-${11 + i}`));
    assert.equal(older.body.has_more, true);
  });

  test('history seeded into a chat that has messages takes its place in time', async () => {
    // The direct chat's seeded messages are 26 h to 45 min old; these are 20 h apart, up to 60 h.
    const r = await seedMessages({ channel_id: 'c-dm-alice-bilal', count: 3, every_ms: 20 * 3600_000, sender_ids: ['u-bilal'] });
    assert.equal(r.status, 201);
    const [page] = await allPages('/api/v1/channels/c-dm-alice-bilal/messages', alice, 50);
    assert.deepEqual(page.map((m) => m.id), ['m-bulk-1', 'm-bulk-2', 'm-seed-1', 'm-seed-2', 'm-bulk-3', 'm-seed-3', 'm-seed-4']);
    const list = await s.request('GET', '/api/v1/channels', { token: alice });
    const dm = list.body.items.find((c) => c.id === 'c-dm-alice-bilal');
    assert.equal(dm.last_message.id, 'm-seed-4');
    // Alice had read up to m-seed-1: Bilal's m-bulk-3 after it is unread too, and the history
    // seeded in the middle moved nobody's read position.
    assert.equal(dm.unread_count, 3);
  });

  test('refuses cursors it did not issue, and cursors of another list', async () => {
    const chats = await s.request('GET', '/api/v1/channels?limit=1', { token: alice });
    const history = await s.request('GET', '/api/v1/channels/c-dm-alice-bilal/messages?limit=1', { token: alice });
    const forged = Buffer.from('k:[1,"x",3]').toString('base64url');
    await eachCase([
      { name: 'chat cursor on history', path: `/api/v1/channels/c-dm-alice-bilal/messages?cursor=${chats.body.cursor}` },
      { name: 'history cursor on chats', path: `/api/v1/channels?cursor=${history.body.cursor}` },
      { name: 'forged key', path: `/api/v1/channels?cursor=${forged}` },
      { name: 'not Base64 of a key', path: '/api/v1/channels/c-dm-alice-bilal/messages?cursor=%21%21' },
    ], async ({ path }) => {
      const r = await s.request('GET', path, { token: alice });
      assert.equal(r.status, 400, r.text);
      assert.equal(r.body.details.field, 'cursor');
    });
  });
});

describe('chat list pages', () => {
  test('a user with 120 seeded chats pages through all of them, the most recently active first', async () => {
    const r = await seedChats({ user_id: 'u-alice', count: 120, every_ms: 24 * 3600_000, name: 'Team' });
    assert.equal(r.status, 201);
    assert.deepEqual(r.body, { user_id: 'u-alice', count: 120, first_id: 'c-bulk-1', last_id: 'c-bulk-120' });
    const pages = await allPages('/api/v1/channels', alice, 50);
    assert.deepEqual(pages.map((p) => p.length), [50, 50, 24]);
    const all = pages.flat();
    assert.equal(new Set(all.map((c) => c.id)).size, 124);
    assert.deepEqual(all.slice(-2).map((c) => [c.id, c.name, c.type]), [['c-bulk-119', 'Team 119', 'group'], ['c-bulk-120', 'Team 120', 'group']]);
    const times = all.map((c) => Date.parse(c.last_active_at));
    assert.ok(times.every((t, i) => i === 0 || t <= times[i - 1]), 'most recently active first');
    // Bilal has none of them.
    const his = await s.request('GET', '/api/v1/channels', { token: bilal });
    assert.equal(his.body.items.some((c) => c.id.startsWith('c-bulk-')), false);
  });

  test('a chat that becomes active between pages moves to the top without shifting the pages after', async () => {
    await seedChats({ user_id: 'u-alice', count: 20, member_ids: ['u-bilal'] });
    const first = await s.request('GET', '/api/v1/channels?limit=10', { token: alice });
    const firstIds = first.body.items.map((c) => c.id);
    // Bilal writes in a chat of the next page; it is now the most recent one.
    const sent = await s.request('POST', '/api/v1/messages/send', {
      token: bilal, body: { channel_id: 'c-bulk-15', content_type: 'text', encrypted_content: b64('wake up') },
    });
    assert.equal(sent.status, 201);
    const rest = (await allPages('/api/v1/channels', alice, 10, first.body.cursor)).flat().map((c) => c.id);
    const seen = [...firstIds, ...rest];
    assert.equal(new Set(seen).size, seen.length, 'no chat twice');
    assert.equal(seen.length, 23, 'only the chat that moved to the top is not on a later page');
    assert.equal(seen.includes('c-bulk-15'), false);
    const again = await s.request('GET', '/api/v1/channels?limit=1', { token: alice });
    assert.equal(again.body.items[0].id, 'c-bulk-15');
  });
});

describe('seeding controls', () => {
  test('refuse what they cannot seed', async () => {
    await eachCase([
      { name: 'chats: no count', path: '/__test/seed/chats', body: { user_id: 'u-alice' }, status: 400 },
      { name: 'chats: too many', path: '/__test/seed/chats', body: { user_id: 'u-alice', count: 20_001 }, status: 400 },
      { name: 'chats: unknown user', path: '/__test/seed/chats', body: { user_id: 'u-nobody', count: 1 }, status: 400 },
      { name: 'chats: odd type', path: '/__test/seed/chats', body: { user_id: 'u-alice', count: 1, type: 'dm' }, status: 400 },
      { name: 'chats: odd id prefix', path: '/__test/seed/chats', body: { user_id: 'u-alice', count: 1, id_prefix: 'a/b' }, status: 400 },
      { name: 'messages: unknown chat', path: '/__test/seed/messages', body: { channel_id: 'c-none', count: 1 }, status: 404 },
      { name: 'messages: zero', path: '/__test/seed/messages', body: { channel_id: 'c-group-trip', count: 0 }, status: 400 },
      { name: 'messages: sender not a member', path: '/__test/seed/messages',
        body: { channel_id: 'c-group-trip', count: 1, sender_ids: ['u-chen'] }, status: 400 },
      { name: 'messages: ids taken', path: '/__test/seed/messages',
        body: { channel_id: 'c-group-trip', count: 2, id_prefix: 'm-seed' }, status: 409 },
    ], async ({ path, body, status }) => {
      const r = await s.request('POST', path, { body });
      assert.equal(r.status, status, r.text);
    });
    await seedChats({ user_id: 'u-alice', count: 1 });
    assert.equal((await seedChats({ user_id: 'u-alice', count: 1 })).status, 409, 'chat ids taken');
  });

  test('leave nothing behind a reset', async () => {
    await seedChats({ user_id: 'u-alice', count: 3 });
    await s.reset();
    const list = await s.request('GET', '/api/v1/channels', { token: await s.token('alice@example.com') });
    assert.equal(list.body.items.length, 4);
  });
});
