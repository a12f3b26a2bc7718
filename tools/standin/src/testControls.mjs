// Controls for tests, registered only in test mode.
import { badRequest, notFound } from './http.mjs';

export function registerTestControls(router, app) {
  // Back to the seeded world: state, one-time codes, injected answers, request log and clock.
  router.add('POST', '/__test/reset', () => {
    app.clock.offsetMs = 0;
    app.world.reset();
    app.injections.length = 0;
    app.requestLog.length = 0;
    return { status: 200, body: { reset: true } };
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
