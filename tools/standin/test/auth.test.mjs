import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { eachCase, useStandin } from '../support/harness.mjs';

const s = useStandin();

const otp = async (email) =>
  (await s.request('GET', `/__test/otp?email=${encodeURIComponent(email)}`)).body?.code;

describe('sign-in by e-mail code', () => {
  test('register prints the code to the log and the test control reads the same code', async () => {
    const r = await s.request('POST', '/api/v1/auth/register', { body: { email: 'Alice@Example.com' } });
    assert.equal(r.status, 200);
    assert.match(r.headers.get('content-type'), /^application\/json/);
    const code = await otp('alice@example.com');
    assert.match(code, /^\d{6}$/);
    // The line travels through the child's stdout pipe; give it time to arrive.
    const line = `one-time code for alice@example.com: ${code}`;
    while (!s.lines.includes(line)) await new Promise((r) => setTimeout(r, 50));
  });

  test('verify of a seeded user answers tokens and the user, not new', async () => {
    const v = await s.signIn('alice@example.com');
    assert.equal(v.is_new_user, false);
    assert.deepEqual(
      { id: v.user.id, email: v.user.email, display_name: v.user.display_name,
        work_name: v.user.work_name, personal_name: v.user.personal_name, avatar_url: v.user.avatar_url },
      { id: 'u-alice', email: 'alice@example.com', display_name: 'Alice Martin',
        work_name: 'Alice Martin (Northwind)', personal_name: 'Ally', avatar_url: null });
    assert.ok(v.refresh_token);
    const me = await s.request('GET', '/api/v1/profile', { token: v.access_token });
    assert.equal(me.status, 200);
    assert.equal(me.body.id, 'u-alice');
  });

  test('the access token is a JWT whose payload is base64url, as services issue it', async () => {
    const { access_token: token } = await s.signIn('bilal@example.com');
    const parts = token.split('.');
    assert.equal(parts.length, 3);
    assert.match(parts[1], /^[A-Za-z0-9_-]+$/);
    const claims = JSON.parse(Buffer.from(parts[1], 'base64url').toString('utf8'));
    assert.equal(claims.sub, 'u-bilal');
    assert.equal(claims.user_id, 'u-bilal');
  });

  test('claims a test asks for reach the payload, which then holds "-" and "_"; reset ends them', async () => {
    const set = await s.request('POST', '/__test/token-claims',
      { body: { user_id: 'u-bilal', claims: { note: '~~~???', sub: 'u-alice' } } });
    assert.equal(set.status, 200);
    const { access_token: token, refresh_token: refresh } = await s.signIn('bilal@example.com');
    const payload = token.split('.')[1];
    assert.match(payload, /-/);
    assert.match(payload, /_/);
    const claims = JSON.parse(Buffer.from(payload, 'base64url').toString('utf8'));
    assert.equal(claims.note, '~~~???');
    // The standard claims keep their place.
    assert.equal(claims.sub, 'u-bilal');
    assert.equal((await s.request('GET', '/api/v1/profile', { token })).body.id, 'u-bilal');
    // Refreshed tokens carry them too.
    const next = await s.request('POST', '/api/v1/auth/refresh', { body: { refresh_token: refresh } });
    assert.equal(JSON.parse(Buffer.from(next.body.access_token.split('.')[1], 'base64url')).note, '~~~???');
    await s.reset();
    const plain = (await s.signIn('bilal@example.com')).access_token;
    assert.equal(JSON.parse(Buffer.from(plain.split('.')[1], 'base64url')).note, undefined);
    const bad = await s.request('POST', '/__test/token-claims', { body: { user_id: 'u-bilal', claims: [] } });
    assert.equal(bad.status, 400);
  });

  test('a new address becomes a new user; the second sign-in is not new', async () => {
    const first = await s.signIn('newcomer@example.org');
    assert.equal(first.is_new_user, true);
    assert.equal(first.user.email, 'newcomer@example.org');
    assert.ok(first.user.id);
    const second = await s.signIn('newcomer@example.org');
    assert.equal(second.is_new_user, false);
    assert.equal(second.user.id, first.user.id);
  });

  test('a code works once', async () => {
    await s.request('POST', '/api/v1/auth/register', { body: { email: 'dana@example.com' } });
    const code = await otp('dana@example.com');
    const body = { email: 'dana@example.com', code };
    assert.equal((await s.request('POST', '/api/v1/auth/verify', { body })).status, 200);
    const again = await s.request('POST', '/api/v1/auth/verify', { body });
    assert.equal(again.status, 401);
    assert.equal(again.body.code, 'INVALID_CODE');
  });

  test('requests that fail validation or carry a bad code', async () => {
    await s.request('POST', '/api/v1/auth/register', { body: { email: 'chen@example.com' } });
    const good = await otp('chen@example.com');
    const wrong = good === '000000' ? '111111' : '000000';
    await eachCase([
      { name: 'register without email', path: 'register', body: {}, status: 400 },
      { name: 'register with a space', path: 'register', body: { email: 'a b@example.com' }, status: 400 },
      { name: 'register without a dot', path: 'register', body: { email: 'a@example' }, status: 400 },
      { name: 'register with two at signs', path: 'register', body: { email: 'a@b@example.com' }, status: 400 },
      { name: 'register with a number', path: 'register', body: { email: 42 }, status: 400 },
      { name: 'register not JSON', path: 'register', raw: 'email=x', status: 400 },
      { name: 'verify code of five digits', path: 'verify', body: { email: 'chen@example.com', code: '12345' }, status: 400 },
      { name: 'verify code with letters', path: 'verify', body: { email: 'chen@example.com', code: '12a456' }, status: 400 },
      { name: 'verify without code', path: 'verify', body: { email: 'chen@example.com' }, status: 400 },
      { name: 'verify wrong code', path: 'verify', body: { email: 'chen@example.com', code: wrong }, status: 401, code: 'INVALID_CODE' },
      { name: 'verify with no code sent', path: 'verify', body: { email: 'dana@example.com', code: good }, status: 401, code: 'INVALID_CODE' },
    ], async ({ path, body, raw, status, code }) => {
      const r = await s.request('POST', `/api/v1/auth/${path}`,
        raw ? { body: raw, headers: { 'Content-Type': 'application/json' } } : { body });
      assert.equal(r.status, status);
      assert.equal(typeof r.body.error, 'string');
      assert.equal(r.body.message, r.body.error);
      if (code) assert.equal(r.body.code, code);
    });
    // The one wrong try above did not burn the code.
    const ok = await s.request('POST', '/api/v1/auth/verify', { body: { email: 'chen@example.com', code: good } });
    assert.equal(ok.status, 200);
  });

  test('five wrong codes burn the code', async () => {
    await s.request('POST', '/api/v1/auth/register', { body: { email: 'chen@example.com' } });
    const good = await otp('chen@example.com');
    const wrong = good === '000000' ? '111111' : '000000';
    const statuses = [];
    for (let i = 0; i < 5; i++) {
      statuses.push((await s.request('POST', '/api/v1/auth/verify',
        { body: { email: 'chen@example.com', code: wrong } })).status);
    }
    assert.deepEqual(statuses, [401, 401, 401, 401, 429]);
    const late = await s.request('POST', '/api/v1/auth/verify', { body: { email: 'chen@example.com', code: good } });
    assert.equal(late.status, 401);
  });

  test('a code expires after ten minutes; a new register replaces it', async () => {
    await s.request('POST', '/api/v1/auth/register', { body: { email: 'dana@example.com' } });
    const code = await otp('dana@example.com');
    await s.request('POST', '/__test/clock', { body: { advance_ms: 10 * 60 * 1000 + 1 } });
    const r = await s.request('POST', '/api/v1/auth/verify', { body: { email: 'dana@example.com', code } });
    assert.equal(r.status, 401);
    assert.equal(r.body.code, 'CODE_EXPIRED');
    await s.request('POST', '/api/v1/auth/login', { body: { email: 'dana@example.com' } });
    const fresh = await otp('dana@example.com');
    const ok = await s.request('POST', '/api/v1/auth/verify', { body: { email: 'dana@example.com', code: fresh } });
    assert.equal(ok.status, 200);
  });
});

describe('tokens', () => {
  test('a missing, malformed, forged or expired access token answers 401', async () => {
    const { access_token: token } = await s.signIn('alice@example.com');
    const [h, p, sig] = token.split('.');
    const forgedPayload = Buffer.from(JSON.stringify({
      ...JSON.parse(Buffer.from(p, 'base64url').toString()), sub: 'u-bilal' })).toString('base64url');
    await eachCase([
      { name: 'no header', headers: {}, code: 'UNAUTHORIZED' },
      { name: 'not bearer', headers: { Authorization: `Basic ${token}` }, code: 'UNAUTHORIZED' },
      { name: 'garbage', headers: { Authorization: 'Bearer abc' }, code: 'INVALID_TOKEN' },
      { name: 'bad signature', headers: { Authorization: `Bearer ${h}.${p}.${sig.slice(0, -2)}AA` }, code: 'INVALID_TOKEN' },
      { name: 'other user', headers: { Authorization: `Bearer ${h}.${forgedPayload}.${sig}` }, code: 'INVALID_TOKEN' },
    ], async ({ headers, code }) => {
      const r = await s.request('GET', '/api/v1/profile', { headers });
      assert.equal(r.status, 401);
      assert.equal(r.body.code, code);
      assert.equal(r.headers.get('www-authenticate'), 'Bearer');
    });
    await s.request('POST', '/__test/clock', { body: { advance_ms: 15 * 60 * 1000 } });
    const expired = await s.request('GET', '/api/v1/profile', { token });
    assert.equal(expired.status, 401);
    assert.equal(expired.body.code, 'TOKEN_EXPIRED');
  });

  test('refresh rotates both tokens and the old refresh token stops working', async () => {
    const first = await s.signIn('alice@example.com');
    await s.request('POST', '/__test/clock', { body: { advance_ms: 20 * 60 * 1000 } });
    const r = await s.request('POST', '/api/v1/auth/refresh', { body: { refresh_token: first.refresh_token } });
    assert.equal(r.status, 200);
    assert.notEqual(r.body.refresh_token, first.refresh_token);
    assert.equal((await s.request('GET', '/api/v1/profile', { token: r.body.access_token })).status, 200);
    const reused = await s.request('POST', '/api/v1/auth/refresh', { body: { refresh_token: first.refresh_token } });
    assert.equal(reused.status, 401);
    assert.equal(reused.body.code, 'INVALID_REFRESH_TOKEN');
    const missing = await s.request('POST', '/api/v1/auth/refresh', { body: {} });
    assert.equal(missing.status, 400);
  });

  test('logout ends the session: its access and refresh tokens are refused', async () => {
    const v = await s.signIn('alice@example.com');
    const other = await s.signIn('alice@example.com');
    assert.equal((await s.request('POST', '/api/v1/auth/logout', { token: v.access_token })).status, 204);
    const after = await s.request('GET', '/api/v1/profile', { token: v.access_token });
    assert.equal(after.status, 401);
    assert.equal(after.body.code, 'SESSION_ENDED');
    assert.equal((await s.request('POST', '/api/v1/auth/refresh',
      { body: { refresh_token: v.refresh_token } })).status, 401);
    // Another session of the same user lives on.
    assert.equal((await s.request('GET', '/api/v1/profile', { token: other.access_token })).status, 200);
  });

  test('logout by the refresh token works after the access token has expired', async () => {
    const v = await s.signIn('alice@example.com');
    await s.request('POST', '/__test/clock', { body: { advance_ms: 20 * 60 * 1000 } });
    assert.equal((await s.request('POST', '/api/v1/auth/logout',
      { token: v.access_token, body: { refresh_token: v.refresh_token } })).status, 204);
    const refresh = await s.request('POST', '/api/v1/auth/refresh', { body: { refresh_token: v.refresh_token } });
    assert.equal(refresh.status, 401);
    assert.equal(refresh.body.code, 'INVALID_REFRESH_TOKEN');
  });

  test('logout that names no live session answers 401', async () => {
    const v = await s.signIn('alice@example.com');
    await eachCase([
      { name: 'nothing', opts: {}, code: 'UNAUTHORIZED' },
      { name: 'unknown refresh token', opts: { body: { refresh_token: 'rt_nope' } }, code: 'INVALID_REFRESH_TOKEN' },
      { name: 'a refresh token that is not a text', opts: { body: { refresh_token: 7 } }, status: 400 },
    ], async ({ opts, code, status = 401 }) => {
      const r = await s.request('POST', '/api/v1/auth/logout', opts);
      assert.equal(r.status, status);
      if (code) assert.equal(r.body.code, code);
    });
    // None of those ended the session.
    assert.equal((await s.request('GET', '/api/v1/profile', { token: v.access_token })).status, 200);
    await s.request('POST', '/api/v1/auth/logout', { token: v.access_token });
    const again = await s.request('POST', '/api/v1/auth/logout', { token: v.access_token });
    assert.equal(again.status, 401);
    assert.equal(again.body.code, 'SESSION_ENDED');
  });

  test('reset ends every session', async () => {
    const { access_token: token } = await s.signIn('alice@example.com');
    await s.reset();
    assert.equal((await s.request('GET', '/api/v1/profile', { token })).status, 401);
  });
});
