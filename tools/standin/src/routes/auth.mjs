// Sign-in by e-mail and a six-digit one-time code; access and refresh tokens.
import { randomInt, randomUUID } from 'node:crypto';
import { HttpError, badRequest } from '../http.mjs';
import { newRefreshToken, sha256Hex } from '../tokens.mjs';
import { EMAIL_PATTERN, text } from '../validate.mjs';

const CODE_TTL_MS = 10 * 60 * 1000;
const MAX_ATTEMPTS = 5;

const unauthorized = (code, message) => new HttpError(401, code, message);

// Resolves the bearer token of a request to its user and session, or fails with 401.
export function authenticate(app, req) {
  const header = req.headers.authorization ?? '';
  const m = /^Bearer\s+(\S+)$/i.exec(header);
  if (!m) throw unauthorized('UNAUTHORIZED', 'Missing bearer token');
  return authenticateToken(app, m[1]);
}

// The same for an access token given some other way (the WebSocket's query parameter).
export function authenticateToken(app, token) {
  if (!token) throw unauthorized('UNAUTHORIZED', 'Missing access token');
  const claims = app.signer.verifyAccess(token);
  if (!claims || claims.typ !== 'access') throw unauthorized('INVALID_TOKEN', 'Invalid access token');
  if (typeof claims.exp !== 'number' || claims.exp * 1000 <= app.clock.now()) {
    throw unauthorized('TOKEN_EXPIRED', 'Access token expired');
  }
  const session = app.world.sessions.get(claims.sid);
  const user = app.world.users.get(claims.sub);
  if (!session || session.user_id !== claims.sub || !user) {
    throw unauthorized('SESSION_ENDED', 'Session has ended');
  }
  user.online = true;
  user.last_seen_at = app.clock.now();
  return { user, session, sid: claims.sid };
}

function issueTokens(app, userId, sid) {
  const world = app.world;
  const now = app.clock.now();
  const refresh = newRefreshToken();
  const old = world.sessions.get(sid);
  if (old) world.refreshIndex.delete(old.refresh_hash);
  const hash = sha256Hex(refresh);
  world.sessions.set(sid, {
    user_id: userId, refresh_hash: hash, refresh_expires_at: now + app.refreshTtlMs,
    created_at: old?.created_at ?? now,
  });
  world.refreshIndex.set(hash, sid);
  const iat = Math.floor(now / 1000);
  // Claims a test asked for come first, so that none can take the place of the standard ones.
  const access = app.signer.signAccess({
    ...app.extraClaims.get(userId),
    sub: userId, user_id: userId, sid, typ: 'access', iat, exp: iat + app.accessTtlMs / 1000,
  });
  return {
    access_token: access, refresh_token: refresh, token_type: 'Bearer',
    expires_in: app.accessTtlMs / 1000,
  };
}

function readEmail(body) {
  const email = text(body, 'email', { max: 254 }).toLowerCase();
  if (!EMAIL_PATTERN.test(email)) throw badRequest('email is not a valid address', { field: 'email' });
  return email;
}

export function register(router, app) {
  const { world } = app;

  const sendCode = (ctx) => {
    const email = readEmail(ctx.json());
    const code = String(randomInt(0, 1_000_000)).padStart(6, '0');
    world.otps.set(email, { code, expires_at: app.clock.now() + CODE_TTL_MS, attempts: 0 });
    // This line is the stand-in's mail: it is how a developer or a test reads the code.
    app.log(`one-time code for ${email}: ${code}`);
    return { status: 200, body: { message: 'Verification code sent', expires_in: CODE_TTL_MS / 1000 } };
  };
  router.add('POST', '/api/v1/auth/register', sendCode, { auth: false });
  router.add('POST', '/api/v1/auth/login', sendCode, { auth: false });

  router.add('POST', '/api/v1/auth/verify', (ctx) => {
    const body = ctx.json();
    const email = readEmail(body);
    const code = text(body, 'code', { max: 6 });
    if (!/^\d{6}$/.test(code)) throw badRequest('code must be six digits', { field: 'code' });
    const pending = world.otps.get(email);
    if (!pending) throw unauthorized('INVALID_CODE', 'Invalid verification code');
    if (pending.expires_at <= app.clock.now()) {
      world.otps.delete(email);
      throw unauthorized('CODE_EXPIRED', 'Verification code expired');
    }
    if (pending.code !== code) {
      pending.attempts += 1;
      if (pending.attempts >= MAX_ATTEMPTS) {
        world.otps.delete(email);
        throw new HttpError(429, 'TOO_MANY_ATTEMPTS', 'Too many attempts; request a new code');
      }
      throw unauthorized('INVALID_CODE', 'Invalid verification code');
    }
    world.otps.delete(email);
    let user = world.userByEmail(email);
    const isNew = !user;
    if (!user) user = world.createUser(email);
    const tokens = issueTokens(app, user.id, randomUUID());
    return { status: 200, body: { ...tokens, user: world.userView(user), is_new_user: isNew } };
  }, { auth: false });

  router.add('POST', '/api/v1/auth/refresh', (ctx) => {
    const token = text(ctx.json(), 'refresh_token', { max: 200 });
    const sid = world.refreshIndex.get(sha256Hex(token));
    const session = sid && world.sessions.get(sid);
    if (!session) throw unauthorized('INVALID_REFRESH_TOKEN', 'Invalid refresh token');
    if (session.refresh_expires_at <= app.clock.now()) {
      world.endSession(sid);
      throw unauthorized('REFRESH_TOKEN_EXPIRED', 'Refresh token expired');
    }
    return { status: 200, body: issueTokens(app, session.user_id, sid) };
  }, { auth: false });

  // The session to end is named by its refresh token in the body (which still works once the
  // access token has expired) or by the bearer token; either ends the whole session, so both
  // tokens stop working.
  router.add('POST', '/api/v1/auth/logout', (ctx) => {
    let sid;
    if (ctx.raw.length > 0) {
      const body = ctx.json();
      if (body.refresh_token !== undefined) {
        const token = text(body, 'refresh_token', { max: 200 });
        sid = world.refreshIndex.get(sha256Hex(token));
        if (!sid) throw unauthorized('INVALID_REFRESH_TOKEN', 'Invalid refresh token');
      }
    }
    if (sid === undefined) sid = authenticate(app, ctx.req).sid;
    world.endSession(sid);
    app.events.emit('session-ended', sid);
    return { status: 204 };
  }, { auth: false });
}
