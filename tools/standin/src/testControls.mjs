// Controls for tests, registered only in test mode.
import { badRequest, notFound } from './http.mjs';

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

  router.add('GET', '/__test/otp', (ctx) => {
    const email = (ctx.query.get('email') ?? '').trim().toLowerCase();
    if (!email) throw badRequest('email is required', { field: 'email' });
    const pending = app.world.otps.get(email);
    if (!pending) throw notFound('One-time code');
    return { status: 200, body: { code: pending.code } };
  });

  // {"path", "status", "count", "body"?, "headers"?}: the next `count` requests whose path
  // starts with `path` get this answer instead of the real one.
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
    app.injections.push({ path: b.path, status: b.status, count, body: b.body, headers });
    return { status: 201, body: { path: b.path, status: b.status, count } };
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
