// Controls for tests, registered only in test mode.
import { badRequest, conflict, notFound } from './http.mjs';
import { b64 } from './world.mjs';

const MAX_SEEDED = 20_000;

function wholeNumber(body, field, { fallback, min, max }) {
  const value = body[field] ?? fallback;
  if (!Number.isInteger(value) || value < min || value > max) {
    throw badRequest(`${field} must be a whole number from ${min} to ${max}`, { field });
  }
  return value;
}

function word(body, field, fallback) {
  const value = body[field] ?? fallback;
  if (typeof value !== 'string' || !/^[A-Za-z0-9_-]{1,40}$/.test(value)) {
    throw badRequest(`${field} must be 1 to 40 letters, digits, "_" or "-"`, { field });
  }
  return value;
}

function knownUsers(world, value, field) {
  if (!Array.isArray(value) || value.length === 0 || value.some((id) => typeof id !== 'string' || !world.users.has(id))) {
    throw badRequest(`${field} must list known user ids`, { field });
  }
  return value;
}

// Many chats for one user: groups (or channels) named "<name> 1" to "<name> N", the first the
// most recently active, each `every_ms` older than the one before, so paging has a fixed order.
function seedChats(world, b) {
  const userId = knownUsers(world, [b.user_id], 'user_id')[0];
  const count = wholeNumber(b, 'count', { min: 1, max: MAX_SEEDED });
  const everyMs = wholeNumber(b, 'every_ms', { fallback: 60_000, min: 0, max: 365 * 24 * 3600_000 });
  const prefix = word(b, 'id_prefix', 'c-bulk');
  const name = typeof b.name === 'string' && b.name.trim() !== '' ? b.name.trim().slice(0, 60) : 'Chat';
  const type = b.type ?? 'group';
  if (type !== 'group' && type !== 'channel') throw badRequest('type must be group or channel', { field: 'type' });
  const others = b.member_ids === undefined ? [] : knownUsers(world, b.member_ids, 'member_ids').filter((id) => id !== userId);
  const ids = Array.from({ length: count }, (_, i) => `${prefix}-${i + 1}`);
  if (ids.some((id) => world.channels.has(id))) throw conflict('EXISTS', `a chat id starting ${prefix}- is taken`);
  const now = world.now();
  ids.forEach((id, i) => {
    const at = now - (i + 1) * everyMs;
    const channel = world.createChannelRecord({ id, type, name: `${name} ${i + 1}`, created_by: userId }, at);
    world.addMember(channel, userId, 'owner', 'personal', at);
    for (const other of others) world.addMember(channel, other, 'member', 'personal', at);
  });
  return { user_id: userId, count, first_id: ids[0], last_id: ids.at(-1) };
}

// A long history in one chat: messages "<text> 1" to "<text> N", oldest first, `every_ms`
// apart and ending `every_ms` before now; senders take turns in the order of `sender_ids`
// (the chat's members by default). Nothing is pushed: this is history from before.
function seedMessages(world, b) {
  const channel = typeof b.channel_id === 'string' ? world.channels.get(b.channel_id) : undefined;
  if (!channel) throw notFound('Channel');
  const count = wholeNumber(b, 'count', { min: 1, max: MAX_SEEDED });
  const everyMs = wholeNumber(b, 'every_ms', { fallback: 60_000, min: 0, max: 24 * 3600_000 });
  const prefix = word(b, 'id_prefix', 'm-bulk');
  const text = typeof b.text === 'string' && b.text !== '' ? b.text.slice(0, 200) : 'Message';
  const senders = b.sender_ids === undefined ? [...channel.members.keys()] : knownUsers(world, b.sender_ids, 'sender_ids');
  if (senders.some((id) => !channel.members.has(id))) {
    throw badRequest('sender_ids must be members of the chat', { field: 'sender_ids' });
  }
  const ids = Array.from({ length: count }, (_, i) => `${prefix}-${i + 1}`);
  if (ids.some((id) => world.messages.has(id))) throw conflict('EXISTS', `a message id starting ${prefix}- is taken`);
  const now = world.now();
  ids.forEach((id, i) => {
    world.addMessage(channel, senders[i % senders.length], {
      id, content_type: 'text', encrypted_content: b64(`${text} ${i + 1}`),
      created_at: now - (count - i) * everyMs,
    });
  });
  return { channel_id: channel.id, count, first_id: ids[0], last_id: ids.at(-1) };
}

function userIdIn(body) {
  if (typeof body.user_id !== 'string' || body.user_id === '') {
    throw badRequest('user_id is required', { field: 'user_id' });
  }
  return body.user_id;
}

export function registerTestControls(router, app) {
  // Back to the seeded world: state, one-time codes, injected answers, request log and clock.
  router.add('POST', '/__test/reset', () => {
    app.clock.offsetMs = 0;
    app.world.reset();
    app.injections.length = 0;
    app.extraClaims.clear();
    app.requestLog.length = 0;
    app.events.emit('reset');
    return { status: 200, body: { reset: true } };
  });

  // Seeded volume for paging: {"user_id", "count", ...} chats, {"channel_id", "count", ...}
  // messages (see seedChats and seedMessages for the optional fields).
  router.add('POST', '/__test/seed/chats', (ctx) => ({ status: 201, body: seedChats(app.world, ctx.json()) }));
  router.add('POST', '/__test/seed/messages', (ctx) => ({ status: 201, body: seedMessages(app.world, ctx.json()) }));

  // Real-time connections: what is open, a pushed event, dropped sockets.
  router.add('GET', '/__test/ws/connections', () => ({
    status: 200, body: { connections: app.realtime.describe() },
  }));

  // {"user_id", "event"}: `event` is sent as JSON, a text as it is (to try odd frames).
  router.add('POST', '/__test/ws/push', (ctx) => {
    const b = ctx.json();
    const userId = userIdIn(b);
    const ok = typeof b.event === 'string' || (b.event && typeof b.event === 'object' && !Array.isArray(b.event));
    if (!ok) throw badRequest('event must be a JSON object or a text', { field: 'event' });
    return { status: 200, body: { delivered: app.realtime.pushToUser(userId, b.event) } };
  });

  // {"user_id", "code"?, "terminate"?, "refuse_next"?}: closes the user's sockets with `code`
  // (default 1012), or cuts them without a closing handshake; `refuse_next` then turns away
  // that many of the user's next connections, closed at once with 1013.
  router.add('POST', '/__test/ws/drop', (ctx) => {
    const b = ctx.json();
    const userId = userIdIn(b);
    const code = b.code ?? 1012;
    if (!Number.isInteger(code) || !(code === 1000 || (code >= 1011 && code <= 1014) || (code >= 4000 && code <= 4999))) {
      throw badRequest('code must be 1000, 1011 to 1014 or 4000 to 4999', { field: 'code' });
    }
    const refuseNext = b.refuse_next ?? 0;
    if (!Number.isInteger(refuseNext) || refuseNext < 0) {
      throw badRequest('refuse_next must be a whole number of at least 0', { field: 'refuse_next' });
    }
    const dropped = app.realtime.drop(userId, { code, terminate: b.terminate === true, refuseNext });
    return { status: 200, body: { dropped } };
  });

  // The voice relay: what is connected, held upgrades, pushed control messages.
  router.add('GET', '/__test/voice/connections', () => ({ status: 200, body: app.voiceRelay.describe() }));

  // {"hold": true}: later relay upgrades get no answer (the client stays connecting) until
  // {"hold": false} lets them through; a reset drops them.
  router.add('POST', '/__test/voice/hold', (ctx) => {
    const b = ctx.json();
    if (typeof b.hold !== 'boolean') throw badRequest('hold must be a boolean', { field: 'hold' });
    return { status: 200, body: { held: app.voiceRelay.hold(b.hold) } };
  });

  // {"call_id", "user_id", "message"}: `message` (JSON, or a text as it is) to that party's relay socket.
  router.add('POST', '/__test/voice/push', (ctx) => {
    const b = ctx.json();
    const userId = userIdIn(b);
    if (typeof b.call_id !== 'string' || b.call_id === '') throw badRequest('call_id is required', { field: 'call_id' });
    const ok = typeof b.message === 'string' || (b.message && typeof b.message === 'object' && !Array.isArray(b.message));
    if (!ok) throw badRequest('message must be a JSON object or a text', { field: 'message' });
    return { status: 200, body: { delivered: app.voiceRelay.push(b.call_id, userId, b.message) } };
  });

  // {"user_id", "type", "count"?}: the next `count` (default 1) events of that type meant for
  // the user are lost, so a client must find out some other way.
  router.add('POST', '/__test/ws/withhold', (ctx) => {
    const b = ctx.json();
    const userId = userIdIn(b);
    if (typeof b.type !== 'string' || b.type === '') throw badRequest('type is required', { field: 'type' });
    const count = b.count ?? 1;
    if (!Number.isInteger(count) || count < 1) {
      throw badRequest('count must be a whole number of at least 1', { field: 'count' });
    }
    app.realtime.withhold(userId, b.type, count);
    return { status: 200, body: { user_id: userId, type: b.type, count } };
  });

  router.add('GET', '/__test/otp', (ctx) => {
    const email = (ctx.query.get('email') ?? '').trim().toLowerCase();
    if (!email) throw badRequest('email is required', { field: 'email' });
    const pending = app.world.otps.get(email);
    if (!pending) throw notFound('One-time code');
    return { status: 200, body: { code: pending.code } };
  });

  // {"path", "status", "count", "body"?, "headers"?, "after"?}: the next `count` requests whose
  // path starts with `path` get this answer instead of the real one; with `after` the request
  // is carried out first and only its answer is replaced (a gateway failing on the way back).
  router.add('POST', '/__test/inject', (ctx) => {
    const b = ctx.json();
    if (typeof b.path !== 'string' || !b.path.startsWith('/')) {
      throw badRequest('path must be a text starting with "/"', { field: 'path' });
    }
    if (!Number.isInteger(b.status) || b.status < 200 || b.status > 599) {
      throw badRequest('status must be a whole number from 200 to 599', { field: 'status' });
    }
    const count = b.count ?? 1;
    if (!Number.isInteger(count) || count < 1) {
      throw badRequest('count must be a whole number of at least 1', { field: 'count' });
    }
    const headers = b.headers ?? {};
    if (typeof headers !== 'object' || Array.isArray(headers) ||
        Object.values(headers).some((v) => typeof v !== 'string')) {
      throw badRequest('headers must map names to texts', { field: 'headers' });
    }
    if (b.after !== undefined && typeof b.after !== 'boolean') {
      throw badRequest('after must be true or false', { field: 'after' });
    }
    const after = b.after === true;
    app.injections.push({ path: b.path, status: b.status, count, body: b.body, headers, after });
    return { status: 201, body: { path: b.path, status: b.status, count, after } };
  });

  router.add('DELETE', '/__test/inject', () => {
    app.injections.length = 0;
    return { status: 204 };
  });

  router.add('GET', '/__test/requests', (ctx) => {
    const prefix = ctx.query.get('path') ?? '';
    return { status: 200, body: { requests: app.requestLog.filter((r) => r.path.startsWith(prefix)) } };
  });

  router.add('DELETE', '/__test/requests', () => {
    app.requestLog.length = 0;
    return { status: 204 };
  });

  // {"user_id", "claims"}: access tokens issued for that user from now on carry these claims
  // besides the standard ones (which they cannot replace), so a test can choose what the
  // token's payload holds; an empty record ends it.
  router.add('POST', '/__test/token-claims', (ctx) => {
    const b = ctx.json();
    const userId = userIdIn(b);
    if (!b.claims || typeof b.claims !== 'object' || Array.isArray(b.claims)) {
      throw badRequest('claims must be a JSON object', { field: 'claims' });
    }
    if (Object.keys(b.claims).length === 0) app.extraClaims.delete(userId);
    else app.extraClaims.set(userId, b.claims);
    return { status: 200, body: { user_id: userId, claims: b.claims } };
  });

  // Moves the stand-in's clock forward, so expiry of codes and tokens can be tested at once.
  router.add('POST', '/__test/clock', (ctx) => {
    const { advance_ms: advance } = ctx.json();
    if (!Number.isInteger(advance) || advance < 0) {
      throw badRequest('advance_ms must be a whole number of at least 0', { field: 'advance_ms' });
    }
    app.clock.offsetMs += advance;
    return { status: 200, body: { now: new Date(app.clock.now()).toISOString() } };
  });
}
