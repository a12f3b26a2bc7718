import { afterEach, describe, expect, it, vi } from 'vitest';
import { jsonResponse, loadBareClient, loadClient } from './apiHelpers';
import { eventually } from './helpers';

const BASE = 'http://localhost:8787';
const EXPIRED = 'Session expired. Please log in again.';

afterEach(() => {
  vi.useRealTimers();
});

interface Seen {
  method: string;
  path: string;
  auth: string | undefined;
  body: unknown;
}

type RefreshAnswer = 'renew' | 'refuse' | 'unreachable' | 'unavailable';

/**
 * A service that accepts only the access tokens in `valid` and answers the refresh as told;
 * every request is noted. A renewal hands out "acc2"/"ref2" (then "acc3"/"ref3", ...), which
 * are then accepted unless `refuseRenewed`.
 * `refreshGate`, when given, holds the refresh's answer until it resolves.
 */
function fakeService(
  opts: { valid?: string[]; refresh?: RefreshAnswer; refreshGate?: Promise<void>; refuseRenewed?: boolean } = {},
) {
  const valid = new Set(opts.valid ?? []);
  const seen: Seen[] = [];
  let generation = 1;
  const fn = vi.fn(async (url: string, init: RequestInit = {}) => {
    const headers = (init.headers ?? {}) as Record<string, string>;
    const path = url.slice(BASE.length);
    const body = typeof init.body === 'string' ? JSON.parse(init.body) : undefined;
    seen.push({ method: init.method ?? 'GET', path, auth: headers.Authorization, body });
    if (path === '/api/v1/auth/refresh') {
      await opts.refreshGate;
      switch (opts.refresh ?? 'renew') {
        case 'refuse':
          return jsonResponse(401, { code: 'INVALID_REFRESH_TOKEN', message: 'Invalid refresh token' });
        case 'unreachable':
          throw new TypeError('Failed to fetch');
        case 'unavailable':
          return jsonResponse(500, { code: 'INTERNAL', message: 'down' });
        default: {
          generation += 1;
          if (!opts.refuseRenewed) valid.add(`acc${generation}`);
          return jsonResponse(200, { access_token: `acc${generation}`, refresh_token: `ref${generation}` });
        }
      }
    }
    const token = headers.Authorization?.replace(/^Bearer /, '');
    if (!token || !valid.has(token)) return jsonResponse(401, { code: 'TOKEN_EXPIRED', message: 'Access token expired' });
    return jsonResponse(200, { path, token });
  });
  vi.stubGlobal('fetch', fn);
  const refreshes = () => seen.filter((r) => r.path === '/api/v1/auth/refresh');
  return { seen, refreshes };
}

async function signedIn() {
  const client = await loadClient();
  client.setTokens('acc1', 'ref1');
  client.useAppStore.getState().setOnboarded(true);
  return client;
}

async function outcome(promise: Promise<unknown>): Promise<{ ok: unknown } | { status: number; code: string }> {
  try {
    return { ok: await promise };
  } catch (err) {
    const e = err as { status: number; code: string };
    return { status: e.status, code: e.code };
  }
}

describe('renewing the session on a 401', () => {
  it.each([
    {
      name: 'a renewed session repeats the request once with the new token',
      service: {},
      result: { ok: { path: '/api/v1/channels', token: 'acc2' } },
      sends: ['GET /api/v1/channels acc1', 'POST /api/v1/auth/refresh -', 'GET /api/v1/channels acc2'],
      tokens: ['acc2', 'ref2'],
      signedOut: false,
    },
    {
      name: 'a refused refresh applies the 401 rule, and the request is not repeated',
      service: { refresh: 'refuse' as const },
      result: { status: 401, code: 'TOKEN_EXPIRED' },
      sends: ['GET /api/v1/channels acc1', 'POST /api/v1/auth/refresh -'],
      tokens: [null, null],
      signedOut: true,
    },
    {
      name: 'a 401 again after renewing ends the session without a second refresh',
      service: { refuseRenewed: true },
      result: { status: 401, code: 'TOKEN_EXPIRED' },
      sends: ['GET /api/v1/channels acc1', 'POST /api/v1/auth/refresh -', 'GET /api/v1/channels acc2'],
      tokens: [null, null],
      signedOut: true,
    },
    {
      name: 'a refresh that cannot reach the service keeps the tokens for the next try',
      service: { refresh: 'unreachable' as const },
      result: { status: 401, code: 'TOKEN_EXPIRED' },
      sends: [
        'GET /api/v1/channels acc1',
        'POST /api/v1/auth/refresh -',
        'POST /api/v1/auth/refresh -',
        'POST /api/v1/auth/refresh -',
        'POST /api/v1/auth/refresh -',
      ],
      tokens: ['acc1', 'ref1'],
      signedOut: false,
    },
  ])('$name', async ({ service, result, sends, tokens, signedOut }) => {
    vi.useFakeTimers({ now: 0 });
    const client = await signedIn();
    const { seen } = fakeService(service);
    const pending = outcome(client.apiRequest('/api/v1/channels'));
    await vi.runAllTimersAsync();
    expect(await pending).toEqual(result);
    // The refresh is told by its body; the header it carries does not matter.
    const label = (r: Seen) => `${r.method} ${r.path} ${r.path.includes('/auth/') ? '-' : (r.auth?.replace('Bearer ', '') ?? 'none')}`;
    expect(seen.map(label)).toEqual(sends);
    expect(seen.filter((r) => r.path.endsWith('/refresh')).every((r) => (r.body as { refresh_token: string }).refresh_token === 'ref1')).toBe(true);
    expect([client.api.auth.getToken(), client.api.auth.getRefreshToken()]).toEqual(tokens);
    const state = client.useAppStore.getState();
    expect(state.isOnboarded).toBe(!signedOut);
    expect(state.toasts.map((t) => t.message)).toEqual(signedOut ? [EXPIRED] : []);
    expect(client.win.location.href).toBe(signedOut ? '/onboarding/' : `${BASE}/chat/`);
  });

  it('one refresh serves every request that fails together', async () => {
    const client = await signedIn();
    let open!: () => void;
    const gate = new Promise<void>((resolve) => {
      open = resolve;
    });
    const { seen, refreshes } = fakeService({ refreshGate: gate });
    const paths = ['/api/v1/channels', '/api/v1/contacts', '/api/v1/calls/history'];
    const pending = paths.map((p) => client.apiRequest(p));
    await eventually(() => expect(refreshes()).toHaveLength(1));
    // All three have met their 401 while the one refresh is held.
    await eventually(() => expect(seen.filter((r) => r.auth === 'Bearer acc1' && !r.path.includes('/auth/'))).toHaveLength(3));
    open();
    expect(await Promise.all(pending)).toEqual(paths.map((path) => ({ path, token: 'acc2' })));
    expect(refreshes()).toHaveLength(1);
    expect(seen.filter((r) => r.auth === 'Bearer acc2').map((r) => r.path).sort()).toEqual([...paths].sort());
    expect(client.useAppStore.getState().toasts).toEqual([]);
  });

  it('requests refused together warn once when the refresh is refused', async () => {
    vi.useFakeTimers({ now: 0 });
    const client = await signedIn();
    const { refreshes } = fakeService({ refresh: 'refuse' });
    const pending = ['/api/v1/channels', '/api/v1/contacts'].map((p) => outcome(client.apiRequest(p)));
    await vi.runAllTimersAsync();
    expect(await Promise.all(pending)).toEqual([
      { status: 401, code: 'TOKEN_EXPIRED' },
      { status: 401, code: 'TOKEN_EXPIRED' },
    ]);
    expect(refreshes()).toHaveLength(1);
    expect(client.useAppStore.getState().toasts.map((t) => t.message)).toEqual([EXPIRED]);
  });

  it('a 401 met after another request renewed the tokens uses them without refreshing again', async () => {
    const client = await signedIn();
    const { seen, refreshes } = fakeService();
    expect(await client.apiRequest('/api/v1/channels')).toEqual({ path: '/api/v1/channels', token: 'acc2' });
    // A request sent with the old token before the renewal answers 401 after it.
    client.setTokens('acc1', 'ref2');
    const late = client.apiRequest('/api/v1/contacts');
    client.setTokens('acc2', 'ref2');
    expect(await late).toEqual({ path: '/api/v1/contacts', token: 'acc2' });
    expect(refreshes()).toHaveLength(1);
    expect(seen.slice(-2).map((r) => `${r.path} ${r.auth}`)).toEqual(['/api/v1/contacts Bearer acc1', '/api/v1/contacts Bearer acc2']);
  });

  it.each([
    ['the refresh itself', () => 'refresh'],
    ['sign-in', () => 'verify'],
  ])('a 401 from %s starts no refresh', async (_name, which) => {
    vi.useFakeTimers({ now: 0 });
    const client = await signedIn();
    const { seen } = fakeService({ refresh: 'refuse' });
    const call = which() === 'refresh' ? client.api.auth.refreshToken() : client.apiRequest('/api/v1/auth/verify', { method: 'POST', body: '{}' });
    const result = await outcome(call);
    await vi.runAllTimersAsync();
    expect((result as { status: number }).status).toBe(401);
    expect(seen).toHaveLength(1);
    // The 401 rule is not applied to sign-in paths.
    expect(client.useAppStore.getState().toasts).toEqual([]);
    expect(client.api.auth.getRefreshToken()).toBe('ref1');
  });

  it('no stored refresh token: no refresh is sent and the session ends', async () => {
    vi.useFakeTimers({ now: 0 });
    const client = await signedIn();
    client.storage.removeItem('vur-link-refresh');
    const { seen } = fakeService();
    const result = outcome(client.apiRequest('/api/v1/channels'));
    await vi.runAllTimersAsync();
    expect(await result).toEqual({ status: 401, code: 'TOKEN_EXPIRED' });
    expect(seen.map((r) => r.path)).toEqual(['/api/v1/channels']);
    expect(client.useAppStore.getState().toasts.map((t) => t.message)).toEqual([EXPIRED]);
  });

  it('a refresh answered 500 keeps the session; a later request renews it', async () => {
    vi.useFakeTimers({ now: 0 });
    const client = await signedIn();
    fakeService({ refresh: 'unavailable' });
    const first = outcome(client.apiRequest('/api/v1/channels'));
    await vi.runAllTimersAsync();
    expect(await first).toEqual({ status: 401, code: 'TOKEN_EXPIRED' });
    expect(client.api.auth.getToken()).toBe('acc1');
    expect(client.useAppStore.getState().toasts).toEqual([]);
    fakeService();
    expect(await client.apiRequest('/api/v1/channels')).toEqual({ path: '/api/v1/channels', token: 'acc2' });
  });
});

describe('the end of a session, as the application registers it', () => {
  it('is called once for requests refused together, after the tokens are gone, and again after a new sign-in', async () => {
    vi.useFakeTimers({ now: 0 });
    const client = await loadBareClient();
    const heldTokens: Array<[string | null, string | null]> = [];
    client.onSessionExpired(() => heldTokens.push([client.api.auth.getToken(), client.api.auth.getRefreshToken()]));
    client.setTokens('acc1', 'ref1');
    fakeService({ refresh: 'refuse' });
    const together = ['/api/v1/channels', '/api/v1/contacts'].map((p) => outcome(client.apiRequest(p)));
    await vi.runAllTimersAsync();
    await Promise.all(together);
    expect(heldTokens).toEqual([[null, null]]);

    client.setTokens('acc9', 'ref9');
    const later = outcome(client.apiRequest('/api/v1/channels'));
    await vi.runAllTimersAsync();
    expect(await later).toEqual({ status: 401, code: 'TOKEN_EXPIRED' });
    expect(heldTokens).toEqual([
      [null, null],
      [null, null],
    ]);
    // The client itself neither warns nor leaves the page: that is the application's part.
    expect(client.win.location.href).toBe(`${BASE}/chat/`);
  });
});

describe('logging out', () => {
  it('removes the tokens at once and tells the service, with the refresh token', async () => {
    const client = await signedIn();
    const { seen } = fakeService({ valid: ['acc1'] });
    const done = client.api.auth.logout();
    expect([client.api.auth.getToken(), client.api.auth.getRefreshToken()]).toEqual([null, null]);
    await done;
    expect(seen).toEqual([{ method: 'POST', path: '/api/v1/auth/logout', auth: 'Bearer acc1', body: { refresh_token: 'ref1' } }]);
  });

  it.each([
    ['refuses', jsonResponse(401, { code: 'SESSION_ENDED' })],
    ['is unreachable', new TypeError('Failed to fetch')],
  ])('removes the tokens when the service %s, without retrying', async (_name, answer) => {
    const client = await signedIn();
    const fn = vi.fn(async () => {
      if (answer instanceof Error) throw answer;
      return answer.clone();
    });
    vi.stubGlobal('fetch', fn);
    await client.api.auth.logout();
    expect(fn).toHaveBeenCalledTimes(1);
    expect(client.api.auth.getToken()).toBeNull();
    expect(client.useAppStore.getState().toasts).toEqual([]);
  });

  it('does not wait for a service that never answers', async () => {
    vi.useFakeTimers({ now: 0 });
    const client = await signedIn();
    vi.stubGlobal('fetch', vi.fn(() => new Promise<Response>(() => {})));
    let done = false;
    void client.api.auth.logout().then(() => {
      done = true;
    });
    await vi.advanceTimersByTimeAsync(1999);
    expect(done).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(done).toBe(true);
  });

  it('sends nothing when there is no session', async () => {
    const client = await loadClient();
    const { seen } = fakeService();
    await client.api.auth.logout();
    expect(seen).toEqual([]);
  });
});

describe('requests with their own bearer header', () => {
  it('a 401 renews the session and sends once more with the new token', async () => {
    const client = await signedIn();
    const { seen } = fakeService();
    const init = { method: 'PATCH', headers: { Authorization: 'Bearer acc1', 'Content-Type': 'application/json' }, body: '{"role":"guest"}' };
    const response = await client.apiFetchWithSession(`${BASE}/api/v1/channels/c1/members/u2`, init);
    expect(response.status).toBe(200);
    expect(seen.map((r) => `${r.method} ${r.path} ${r.auth ?? ''}`)).toEqual([
      'PATCH /api/v1/channels/c1/members/u2 Bearer acc1',
      'POST /api/v1/auth/refresh Bearer acc1',
      'PATCH /api/v1/channels/c1/members/u2 Bearer acc2',
    ]);
    expect(seen[2].body).toEqual({ role: 'guest' });
  });

  it('without a bearer header, or when the refresh is refused, the 401 is handed back', async () => {
    vi.useFakeTimers({ now: 0 });
    const client = await signedIn();
    const { seen } = fakeService({ refresh: 'refuse' });
    expect((await client.apiFetchWithSession(`${BASE}/api/v1/bots`)).status).toBe(401);
    expect(seen).toHaveLength(1);
    const refused = client.apiFetchWithSession(`${BASE}/api/v1/bots`, { headers: { Authorization: 'Bearer acc1' } });
    await vi.runAllTimersAsync();
    expect((await refused).status).toBe(401);
    expect(seen.map((r) => r.path)).toEqual(['/api/v1/bots', '/api/v1/bots', '/api/v1/auth/refresh']);
    expect(client.useAppStore.getState().toasts.map((t) => t.message)).toEqual([EXPIRED]);
  });
});
