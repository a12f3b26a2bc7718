import assert from 'node:assert/strict';
import { beforeEach, describe, test } from 'node:test';
import { eachCase, useStandin } from '../support/harness.mjs';

const s = useStandin();
let alice;
let bilal;
let dana;
beforeEach(async () => { [alice, bilal, dana] = await s.tokens('alice', 'bilal', 'dana'); });

const b64 = (t) => Buffer.from(t, 'utf8').toString('base64');
const send = (token, body) => s.request('POST', '/api/v1/messages/send', { token, body });

describe('sending', () => {
  test('a text, as the client sends it, lands in the history and the chat list', async () => {
    const text = 'مرحبا، كيف حالك؟';
    const r = await send(alice, { channel_id: 'c-dm-alice-bilal', content_type: 'text', encrypted_content: b64(text) });
    assert.equal(r.status, 201);
    assert.deepEqual([r.body.channel_id, r.body.sender_id, r.body.type, r.body.content, r.body.reply_to],
      ['c-dm-alice-bilal', 'u-alice', 'text', b64(text), null]);
    assert.ok(['sent', 'delivered'].includes(r.body.status));
    assert.ok(!Number.isNaN(Date.parse(r.body.created_at)));
    const hist = await s.request('GET', '/api/v1/channels/c-dm-alice-bilal/messages', { token: bilal });
    assert.equal(hist.body.items.at(-1).id, r.body.id);
    const list = await s.request('GET', '/api/v1/channels', { token: bilal });
    const chat = list.body.items.find((c) => c.id === 'c-dm-alice-bilal');
    assert.equal(chat.last_message.id, r.body.id);
    assert.equal(chat.unread_count, 1);
    assert.equal(list.body.items[0].id, 'c-dm-alice-bilal', 'the chat with the newest message comes first');
  });

  test('a voice note with its metadata and a reply', async () => {
    const r = await send(alice, {
      channel_id: 'c-dm-alice-bilal', content_type: 'voice_message', encrypted_content: b64('http://localhost/a.webm'),
      reply_to: 'm-seed-3', voice_metadata: { duration: 4, waveform: [0.1, 0.5, 0.9] },
    });
    assert.equal(r.status, 201);
    assert.deepEqual([r.body.type, r.body.content_type, r.body.reply_to, r.body.voice_metadata],
      ['voice', 'voice_message', 'm-seed-3', { duration: 4, waveform: [0.1, 0.5, 0.9] }]);
  });

  test('an empty content is allowed (a voice note without audio)', async () => {
    const r = await send(alice, { channel_id: 'c-dm-alice-bilal', content_type: 'voice_message', encrypted_content: '' });
    assert.equal(r.status, 201);
  });

  test('refusals', async () => {
    const ok = { channel_id: 'c-dm-alice-bilal', content_type: 'text', encrypted_content: b64('hi') };
    await eachCase([
      { name: 'no channel', body: { ...ok, channel_id: undefined }, status: 400 },
      { name: 'unknown channel', body: { ...ok, channel_id: 'c-nothing' }, status: 404 },
      { name: 'local chat id', body: { ...ok, channel_id: 'chat-1700000000000-abcde' }, status: 404 },
      { name: 'not a member', body: { ...ok, channel_id: 'c-chan-design' }, status: 403 },
      { name: 'private, not a member', body: { ...ok, channel_id: 'c-group-trip' }, token: () => dana, status: 404 },
      { name: 'content not Base64', body: { ...ok, encrypted_content: 'hi there' }, status: 400 },
      { name: 'content without padding', body: { ...ok, encrypted_content: 'aGk' }, status: 400 },
      { name: 'content URL-safe alphabet', body: { ...ok, encrypted_content: '-_-_' }, status: 400 },
      { name: 'content missing', body: { ...ok, encrypted_content: undefined }, status: 400 },
      { name: 'content type missing', body: { ...ok, content_type: undefined }, status: 400 },
      { name: 'content type odd', body: { ...ok, content_type: 'Text/Plain' }, status: 400 },
      { name: 'reply to another chat', body: { ...ok, reply_to: 'm-seed-5' }, status: 400 },
      { name: 'reply to nothing', body: { ...ok, reply_to: 'm-nothing' }, status: 400 },
      { name: 'voice without duration', body: { ...ok, voice_metadata: { waveform: [] } }, status: 400 },
      { name: 'voice waveform of texts', body: { ...ok, voice_metadata: { duration: 1, waveform: ['a'] } }, status: 400 },
      { name: 'no token', body: ok, token: () => undefined, status: 401 },
    ], async ({ body, status, token }) => {
      const r = await send(token ? token() : alice, JSON.parse(JSON.stringify(body)));
      assert.equal(r.status, status, JSON.stringify(r.body));
    });
  });
});

describe('editing and deleting', () => {
  test('the sender edits; the edit is marked', async () => {
    const r = await s.request('PUT', '/api/v1/messages/m-seed-2', { token: alice, body: { encrypted_content: b64('Yes, 8 pm') } });
    assert.equal(r.status, 200);
    assert.equal(r.body.content, b64('Yes, 8 pm'));
    assert.ok(r.body.edited_at);
    const again = await s.request('GET', '/api/v1/messages/m-seed-2', { token: bilal });
    assert.equal(again.body.content, b64('Yes, 8 pm'));
  });

  test('edit refusals', async () => {
    await eachCase([
      { name: 'not the sender', id: 'm-seed-1', body: { encrypted_content: b64('x') }, status: 403 },
      { name: 'empty', id: 'm-seed-2', body: { encrypted_content: '' }, status: 400 },
      { name: 'not Base64', id: 'm-seed-2', body: { encrypted_content: 'x y' }, status: 400 },
      { name: 'unknown', id: 'm-nothing', body: { encrypted_content: b64('x') }, status: 404 },
    ], async ({ id, body, status }) => {
      const r = await s.request('PUT', `/api/v1/messages/${id}`, { token: alice, body });
      assert.equal(r.status, status);
      assert.equal(typeof r.body.error, 'string');
    });
  });

  test('a read position at a deleted message stays in its place: unread counts and read ticks do not start over', async () => {
    const dm = 'c-dm-alice-bilal';
    const first = (await send(alice, { channel_id: dm, content_type: 'text', encrypted_content: b64('one') })).body.id;
    const second = (await send(alice, { channel_id: dm, content_type: 'text', encrypted_content: b64('two') })).body.id;
    assert.equal((await s.request('PUT', `/api/v1/channels/${dm}/read`, { token: bilal, body: { last_read_message_id: second } })).status, 200);
    const later = (await send(alice, { channel_id: dm, content_type: 'text', encrypted_content: b64('three') })).body.id;
    // Alice's own position is at her newest message, Bilal's at the one he read.
    assert.equal((await s.request('DELETE', `/api/v1/messages/${later}`, { token: alice })).status, 204);
    assert.equal((await s.request('DELETE', `/api/v1/messages/${second}`, { token: alice })).status, 204);
    const unread = async (token) => (await s.request('GET', '/api/v1/channels', { token })).body.items.find((c) => c.id === dm).unread_count;
    assert.equal(await unread(alice), 0, "nothing of Bilal's after where Alice was");
    assert.equal(await unread(bilal), 0);
    const positions = (await s.request('GET', `/api/v1/channels/${dm}/read`, { token: alice })).body.positions;
    assert.deepEqual(positions.map((p) => [p.user_id, p.last_read_message_id]).sort(), [['u-alice', first], ['u-bilal', first]]);
    assert.equal((await s.request('GET', `/api/v1/messages/${first}`, { token: alice })).body.status, 'read');
  });

  test('the sender deletes with 204; others may not, but a channel admin may', async () => {
    assert.equal((await s.request('DELETE', '/api/v1/messages/m-seed-1', { token: alice })).status, 403);
    assert.equal((await s.request('DELETE', '/api/v1/messages/m-seed-2', { token: alice })).status, 204);
    assert.equal((await s.request('GET', '/api/v1/messages/m-seed-2', { token: alice })).status, 404);
    assert.equal((await s.request('DELETE', '/api/v1/messages/m-seed-2', { token: alice })).status, 404);
    // Alice owns Announcements; m-seed-10 is Bilal's post there.
    assert.equal((await s.request('DELETE', '/api/v1/messages/m-seed-10', { token: alice })).status, 204);
    assert.equal((await s.request('DELETE', '/api/v1/messages/m-seed-1', { token: dana })).status, 404);
  });
});
