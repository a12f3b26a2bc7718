import assert from 'node:assert/strict';
import { afterEach, beforeEach, describe, test } from 'node:test';
import WebSocket from 'ws';
import { eachCase, useStandin } from '../support/harness.mjs';

const s = useStandin();
let alice;
let bilal;
let chen;
let dana;
let layla;
beforeEach(async () => { [alice, bilal, chen, dana, layla] = await s.tokens('alice', 'bilal', 'chen', 'dana', 'layla'); });

const b64 = (t) => Buffer.from(t, 'utf8').toString('base64');
const wsUrl = (token) => `${s.base.replace(/^http/, 'ws')}/ws${token === undefined ? '' : `?token=${encodeURIComponent(token)}`}`;

// One client socket that keeps every frame it gets. `sync` makes a ping round trip, so every
// frame the server wrote before it answered has arrived: a check for "nothing came" needs no
// waiting.
class Client {
  constructor(token, options) {
    this.ws = new WebSocket(wsUrl(token), options);
    this.frames = [];
    this.waiters = [];
    this.closed = new Promise((resolve) => this.ws.on('close', (code, reason) => resolve({ code, reason: reason.toString() })));
    this.ws.on('message', (data) => {
      const text = data.toString('utf8');
      let frame = text;
      try { frame = JSON.parse(text); } catch { /* "pong" stays a text */ }
      this.frames.push(frame);
      for (const w of [...this.waiters]) w();
    });
    this.ws.on('error', () => {});
  }

  static async open(token) {
    const c = new Client(token);
    await new Promise((resolve, reject) => {
      c.ws.once('open', resolve);
      c.ws.once('close', (code) => reject(new Error(`closed with ${code} before opening`)));
      c.ws.once('unexpected-response', (req, res) => reject(new Error(`upgrade answered ${res.statusCode}`)));
    });
    return c;
  }

  send(frame) {
    this.ws.send(typeof frame === 'string' ? frame : JSON.stringify(frame));
  }

  // Resolves with the first frame since the last `take` that matches, however long it takes to
  // come (the suite's time-out is the limit); `what` names it for the reader.
  next(match = () => true, what = 'a frame') {
    return new Promise((resolve) => {
      const check = () => {
        const i = this.frames.findIndex(match);
        if (i < 0) return false;
        this.waiters = this.waiters.filter((w) => w !== check);
        resolve(this.frames.splice(i, 1)[0]);
        return true;
      };
      if (!check()) this.waiters.push(check);
    });
  }

  async sync() {
    this.send('ping');
    await this.next((f) => f === 'pong', 'pong');
  }

  events(type) {
    return this.frames.filter((f) => f && f.type === type);
  }

  close() {
    this.ws.close();
    return this.closed;
  }
}

const open = [];
async function connect(token) {
  const c = await Client.open(token);
  open.push(c);
  return c;
}
afterEach(() => { for (const c of open.splice(0)) c.ws.terminate(); });

const ofType = (type) => (f) => f && f.type === type;
const send = (token, body) => s.request('POST', '/api/v1/messages/send', { token, body });

describe('connecting', () => {
  test('a valid token opens; "ping" as text and as a frame is answered "pong"', async () => {
    const c = await connect(alice);
    c.send('ping');
    assert.equal(await c.next(), 'pong');
    c.send({ type: 'ping' });
    assert.equal(await c.next(), 'pong');
  });

  test('a bad token is closed at once with 4001 and the reason', async () => {
    const [, payload] = alice.split('.');
    await eachCase([
      { name: 'no token', token: undefined, reason: 'Missing access token' },
      { name: 'empty token', token: '', reason: 'Missing access token' },
      { name: 'garbage', token: 'not-a-token', reason: 'Invalid access token' },
      { name: 'forged signature', token: `${alice.split('.')[0]}.${payload}.AAAA`, reason: 'Invalid access token' },
    ], async ({ token, reason }) => {
      const c = new Client(token);
      assert.deepEqual(await c.closed, { code: 4001, reason });
    });
  });

  test('an expired token and an ended session are refused too', async () => {
    const out = await s.request('POST', '/api/v1/auth/logout', { token: dana });
    assert.equal(out.status, 204);
    assert.deepEqual(await new Client(dana).closed, { code: 4001, reason: 'Session has ended' });
    await s.request('POST', '/__test/clock', { body: { advance_ms: 3600_000 } });
    assert.deepEqual(await new Client(alice).closed, { code: 4001, reason: 'Access token expired' });
  });

  test('signing out and deleting the account close the open sockets', async () => {
    const a = await connect(alice);
    const d = await connect(dana);
    await s.request('POST', '/api/v1/auth/logout', { token: alice });
    assert.deepEqual(await a.closed, { code: 4001, reason: 'Session has ended' });
    await s.request('DELETE', '/api/v1/profile', { token: dana });
    assert.deepEqual(await d.closed, { code: 4001, reason: 'Session has ended' });
  });

  test('other hosts, other paths and a voice relay upgrade without a call are refused', async () => {
    await eachCase([
      { name: 'foreign Host', url: wsUrl(alice), options: { headers: { Host: 'evil.example' } }, status: 421 },
      { name: 'unknown path', url: wsUrl(alice).replace('/ws?', '/wss?'), status: 404 },
      { name: 'voice relay, foreign Host', url: wsUrl(alice).replace('/ws?', '/ws/v2/voice?'), options: { headers: { Host: 'evil.example' } }, status: 421 },
      { name: 'voice relay without a call', url: wsUrl(alice).replace('/ws?', '/ws/v2/voice?'), status: 400 },
    ], async ({ url, options, status }) => {
      const ws = new WebSocket(url, options);
      const got = await new Promise((resolve) => {
        ws.on('unexpected-response', (req, res) => resolve(res.statusCode));
        ws.on('open', () => resolve('opened'));
        ws.on('error', () => {});
      });
      ws.terminate();
      assert.equal(got, status);
    });
  });

  test('the log names the user but never the token', async () => {
    const c = await connect(alice);
    await c.close();
    await new Client(`${alice}x`).closed;
    // The log comes through the server's standard output, which may trail the socket.
    const wsLines = () => s.lines.filter((l) => l.startsWith('WS /ws'));
    while (!wsLines().includes('WS /ws 4001 Invalid access token')) await new Promise((r) => setTimeout(r, 10));
    assert.ok(wsLines().includes('WS /ws 101 u-alice'), wsLines().join('\n'));
    assert.ok(wsLines().some((l) => l.startsWith('WS /ws closed u-alice')), wsLines().join('\n'));
    for (const line of s.lines) {
      assert.ok(!line.includes(alice.split('.')[1]), `token in log line: ${line}`);
      assert.ok(!line.includes('token='), `token in log line: ${line}`);
    }
  });
});

describe('messages', () => {
  test('a message sent over REST reaches the other members, on every socket, and not the sender', async () => {
    const text = 'مرحبا بالجميع';
    const a = await connect(alice);
    const b1 = await connect(bilal);
    const b2 = await connect(bilal);
    const l = await connect(layla);
    const d = await connect(dana);
    const r = await send(alice, { channel_id: 'c-group-trip', content_type: 'text', encrypted_content: b64(text) });
    assert.equal(r.status, 201);
    for (const c of [b1, b2, l]) {
      const e = await c.next(ofType('NewMessage'));
      assert.deepEqual(e, {
        type: 'NewMessage', message_id: r.body.id, channel_id: 'c-group-trip', sender_id: 'u-alice',
        encrypted_content: b64(text), content_type: 'text', timestamp: r.body.created_at,
        reply_to: null, voice_metadata: null,
      });
      assert.equal(Buffer.from(e.encrypted_content, 'base64').toString('utf8'), text);
    }
    const status = await a.next(ofType('MessageStatus'));
    assert.deepEqual(status, { type: 'MessageStatus', channel_id: 'c-group-trip', message_id: r.body.id, status: 'delivered' });
    await Promise.all([a.sync(), d.sync()]);
    assert.deepEqual(a.events('NewMessage'), [], 'the sender gets no copy');
    assert.deepEqual(d.events('NewMessage'), [], 'a non-member hears nothing');
  });

  test('a voice note carries its metadata', async () => {
    const b = await connect(bilal);
    await send(alice, {
      channel_id: 'c-dm-alice-bilal', content_type: 'voice_message', encrypted_content: b64('/api/v1/media/x/n.webm'),
      voice_metadata: { duration: 3, waveform: [0.2, 0.8] },
    });
    const e = await b.next(ofType('NewMessage'));
    assert.deepEqual([e.content_type, e.voice_metadata], ['voice_message', { duration: 3, waveform: [0.2, 0.8] }]);
  });

  test('the socket\'s own chat-message frame is stored and delivered like a sent message', async () => {
    const a = await connect(alice);
    const b = await connect(bilal);
    a.send({ action: 'send_message', channel_id: 'c-dm-alice-bilal', content: 'über the socket', type: 'text' });
    const e = await b.next(ofType('NewMessage'));
    assert.equal(Buffer.from(e.encrypted_content, 'base64').toString('utf8'), 'über the socket');
    const hist = await s.request('GET', '/api/v1/channels/c-dm-alice-bilal/messages', { token: bilal });
    assert.equal(hist.body.items.at(-1).id, e.message_id);
  });

  test('reading a chat turns the sender\'s messages "read"', async () => {
    const sent = await send(alice, { channel_id: 'c-dm-alice-bilal', content_type: 'text', encrypted_content: b64('read me') });
    const a = await connect(alice);
    const r = await s.request('PUT', '/api/v1/channels/c-dm-alice-bilal/read', {
      token: bilal, body: { last_read_message_id: sent.body.id },
    });
    assert.equal(r.status, 200);
    assert.deepEqual(await a.next(ofType('MessageStatus')),
      { type: 'MessageStatus', channel_id: 'c-dm-alice-bilal', message_id: sent.body.id, status: 'read' });
    await a.sync();
    assert.deepEqual(a.events('MessageStatus'), [], 'bilal\'s own messages and older ones are not repeated');
  });
});

describe('subscriptions and typing', () => {
  test('a subscriber of a public channel hears it until it unsubscribes', async () => {
    const a = await connect(alice);
    a.send({ type: 'subscribe', channel_id: 'c-chan-design' });
    await a.sync();
    await send(chen, { channel_id: 'c-chan-design', content_type: 'text', encrypted_content: b64('new sketches') });
    assert.equal((await a.next(ofType('NewMessage'))).channel_id, 'c-chan-design');

    a.send({ type: 'unsubscribe', channel_id: 'c-chan-design' });
    await a.sync();
    await send(chen, { channel_id: 'c-chan-design', content_type: 'text', encrypted_content: b64('more') });
    await a.sync();
    assert.deepEqual(a.events('NewMessage'), []);
  });

  test('odd frames are answered with an Error event and the socket stays open', async () => {
    const d = await connect(dana);
    await eachCase([
      { name: 'private channel of others', frame: { type: 'subscribe', channel_id: 'c-group-trip' }, code: 'NOT_FOUND' },
      { name: 'typing where not a member', frame: { type: 'typing', channel_id: 'c-chan-coffee', is_typing: true }, code: 'FORBIDDEN' },
      { name: 'no channel id', frame: { type: 'subscribe' }, code: 'VALIDATION_ERROR' },
      { name: 'unknown type', frame: { type: 'dance' }, code: 'UNKNOWN_FRAME' },
      { name: 'not JSON', frame: 'hello?', code: 'BAD_FRAME' },
      { name: 'JSON array', frame: '[1,2]', code: 'BAD_FRAME' },
      { name: 'chat message without content', frame: { action: 'send_message', channel_id: 'c-chan-announcements' }, code: 'VALIDATION_ERROR' },
    ], async ({ frame, code }) => {
      d.send(frame);
      const e = await d.next(ofType('Error'));
      assert.equal(e.code, code, JSON.stringify(e));
    });
    await d.sync();
  });

  test('typing reaches the other members of the chat only', async () => {
    const a = await connect(alice);
    const b = await connect(bilal);
    const l = await connect(layla);
    b.send({ type: 'typing', channel_id: 'c-dm-alice-bilal', is_typing: true });
    assert.deepEqual(await a.next(ofType('TypingIndicator')),
      { type: 'TypingIndicator', channel_id: 'c-dm-alice-bilal', user_id: 'u-bilal', is_typing: true });
    await Promise.all([b.sync(), l.sync()]);
    assert.deepEqual([b.events('TypingIndicator'), l.events('TypingIndicator')], [[], []]);
  });
});

describe('calls', () => {
  const post = (token, p, body) => s.request('POST', `/api/v1/calls${p}`, { token, body });

  test('ringing, answering and ending reach the other party', async () => {
    const a = await connect(alice);
    const b = await connect(bilal);
    const id = (await post(alice, '/initiate', { callee_id: 'u-bilal', call_type: 'audio' })).body.call_id;
    assert.deepEqual(await b.next(ofType('CallIncoming')),
      { type: 'CallIncoming', call_id: id, caller_id: 'u-alice', caller_name: 'Alice Martin', call_type: 'audio' });
    await post(bilal, `/${id}/answer`);
    assert.deepEqual(await a.next(ofType('CallAnswered')), { type: 'CallAnswered', call_id: id });
    await post(alice, `/${id}/end`);
    assert.deepEqual(await b.next(ofType('CallEnded')), { type: 'CallEnded', call_id: id });
    await post(bilal, `/${id}/end`);
    await a.sync();
    assert.deepEqual(a.events('CallEnded'), [], 'ending an ended call tells nobody');
  });

  test('a rejected call and one that rings out', async () => {
    const a = await connect(alice);
    const b = await connect(bilal);
    const first = (await post(alice, '/initiate', { callee_id: 'u-bilal' })).body.call_id;
    await post(bilal, `/${first}/reject`);
    assert.deepEqual(await a.next(ofType('CallRejected')), { type: 'CallRejected', call_id: first });

    const second = (await post(alice, '/initiate', { callee_id: 'u-bilal' })).body.call_id;
    await s.request('POST', '/__test/clock', { body: { advance_ms: 91_000 } });
    await s.request('GET', `/api/v1/calls/${second}`, { token: bilal });
    for (const c of [a, b]) assert.deepEqual(await c.next(ofType('CallEnded')), { type: 'CallEnded', call_id: second });
  });
});

describe('presence', () => {
  test('coming and going, and ghost mode, reach contacts and direct-chat peers', async () => {
    const a = await connect(alice);
    const c = await connect(chen);
    assert.deepEqual(await a.next(ofType('PresenceUpdate')), { type: 'PresenceUpdate', user_id: 'u-chen', is_online: true });
    const second = await connect(chen);
    await second.close();
    await s.request('POST', '/api/v1/presence/ghost', { token: chen, body: { enabled: true } });
    assert.deepEqual(await a.next(ofType('PresenceUpdate')), { type: 'PresenceUpdate', user_id: 'u-chen', is_online: false });
    await s.request('POST', '/api/v1/presence/ghost', { token: chen, body: { enabled: false } });
    assert.deepEqual(await a.next(ofType('PresenceUpdate')), { type: 'PresenceUpdate', user_id: 'u-chen', is_online: true });
    await c.close();
    assert.deepEqual(await a.next(ofType('PresenceUpdate')), { type: 'PresenceUpdate', user_id: 'u-chen', is_online: false });
    const status = await s.request('GET', '/api/v1/presence/status', { token: alice });
    assert.equal(status.body.contacts.find((x) => x.user_id === 'u-chen').is_online, false);
    await a.sync();
    assert.deepEqual(a.events('PresenceUpdate'), [], 'a second socket of the same user changes nothing');
  });
});

describe('test controls', () => {
  test('push an event, or any text, to every socket of a user', async () => {
    const b1 = await connect(bilal);
    const b2 = await connect(bilal);
    const event = { type: 'TypingIndicator', channel_id: 'c-dm-alice-bilal', is_typing: true };
    const r = await s.request('POST', '/__test/ws/push', { body: { user_id: 'u-bilal', event } });
    assert.deepEqual([r.status, r.body], [200, { delivered: 2 }]);
    for (const c of [b1, b2]) assert.deepEqual(await c.next(ofType('TypingIndicator')), event);
    await s.request('POST', '/__test/ws/push', { body: { user_id: 'u-bilal', event: 'pong' } });
    assert.equal(await b1.next((f) => f === 'pong'), 'pong');
    const none = await s.request('POST', '/__test/ws/push', { body: { user_id: 'u-dana', event } });
    assert.deepEqual(none.body, { delivered: 0 });
    const bad = await s.request('POST', '/__test/ws/push', { body: { user_id: 'u-bilal', event: [1] } });
    assert.equal(bad.status, 400);
  });

  test('drop closes a user\'s sockets; refuse_next turns the next attempts away', async () => {
    const b = await connect(bilal);
    const a = await connect(alice);
    const listed = await s.request('GET', '/__test/ws/connections');
    assert.deepEqual(listed.body.connections.map((c) => c.user_id).sort(), ['u-alice', 'u-bilal']);

    const r = await s.request('POST', '/__test/ws/drop', { body: { user_id: 'u-bilal', refuse_next: 2 } });
    assert.deepEqual(r.body, { dropped: 1 });
    assert.deepEqual(await b.closed, { code: 1012, reason: 'Dropped by test control' });
    for (let i = 0; i < 2; i++) assert.deepEqual(await new Client(bilal).closed, { code: 1013, reason: 'Try again later' });
    await connect(bilal);
    await a.sync();

    const cut = await s.request('POST', '/__test/ws/drop', { body: { user_id: 'u-alice', terminate: true } });
    assert.deepEqual(cut.body, { dropped: 1 });
    assert.equal((await a.closed).code, 1006);
    const odd = await s.request('POST', '/__test/ws/drop', { body: { user_id: 'u-alice', code: 1006 } });
    assert.equal(odd.status, 400);
  });

  test('withhold loses the next events of a type for a user, and only those', async () => {
    const b = await connect(bilal);
    const a = await connect(alice);
    const r = await s.request('POST', '/__test/ws/withhold', { body: { user_id: 'u-bilal', type: 'CallIncoming' } });
    assert.deepEqual([r.status, r.body], [200, { user_id: 'u-bilal', type: 'CallIncoming', count: 1 }]);
    const post = (token, p, body) => s.request('POST', `/api/v1/calls${p}`, { token, body });
    const first = (await post(alice, '/initiate', { callee_id: 'u-bilal' })).body.call_id;
    const pending = await s.request('GET', '/api/v1/calls/pending', { token: bilal });
    assert.deepEqual(pending.body.calls.map((c) => c.id), [first], 'the call itself rings');
    await post(alice, `/${first}/end`);
    assert.deepEqual(await b.next(ofType('CallEnded')), { type: 'CallEnded', call_id: first });
    assert.deepEqual(b.events('CallIncoming'), [], 'the withheld event never came');

    const second = (await post(alice, '/initiate', { callee_id: 'u-bilal' })).body.call_id;
    assert.equal((await b.next(ofType('CallIncoming'))).call_id, second, 'only the next one is lost');
    await a.sync();

    for (const body of [{ user_id: 'u-bilal' }, { user_id: 'u-bilal', type: 'CallIncoming', count: 0 }, { type: 'CallIncoming' }]) {
      assert.equal((await s.request('POST', '/__test/ws/withhold', { body })).status, 400, JSON.stringify(body));
    }
    await s.request('POST', '/__test/ws/withhold', { body: { user_id: 'u-bilal', type: 'CallEnded', count: 2 } });
    await s.reset();
    [alice, bilal] = await s.tokens('alice', 'bilal');
    const after = await connect(bilal);
    const third = (await post(alice, '/initiate', { callee_id: 'u-bilal' })).body.call_id;
    await post(alice, `/${third}/end`);
    assert.deepEqual(await after.next(ofType('CallEnded')), { type: 'CallEnded', call_id: third }, 'a reset forgets what was withheld');
  });

  test('a reset closes every socket', async () => {
    const a = await connect(alice);
    await s.reset();
    assert.deepEqual(await a.closed, { code: 1012, reason: 'Service restart' });
  });
});
