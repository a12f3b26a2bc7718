import { afterEach, describe, expect, it, vi } from 'vitest';
import { fakeFetch, jsonResponse, loadClient, textResponse } from './apiHelpers';

const BASE = 'http://localhost:8787';

afterEach(() => {
  vi.useRealTimers();
});

async function rejection(promise: Promise<unknown>): Promise<unknown> {
  try {
    await promise;
  } catch (err) {
    return err;
  }
  throw new Error('expected the request to fail');
}

describe('apiRequest answers', () => {
  it.each([
    ['200 JSON gives the parsed body', jsonResponse(200, { a: [1, 'ü'] }), { a: [1, 'ü'] }],
    ['200 text gives nothing', textResponse(200, 'hello'), undefined],
    ['200 without a content type gives nothing', new Response('{"a":1}', { status: 200, headers: {} }), undefined],
    ['201 JSON gives the parsed body', jsonResponse(201, { id: 'x' }), { id: 'x' }],
    ['204 gives nothing', new Response(null, { status: 204 }), undefined],
  ])('%s', async (_name, response, expected) => {
    const { apiRequest } = await loadClient();
    fakeFetch(response as Response);
    expect(await apiRequest('/api/v1/thing')).toEqual(expected);
  });

  it('rejects with the parse error when a JSON success body is broken', async () => {
    const { apiRequest, ApiError } = await loadClient();
    fakeFetch(new Response('{oops', { status: 200, headers: { 'content-type': 'application/json' } }));
    const err = await rejection(apiRequest('/api/v1/thing'));
    expect(err).toBeInstanceOf(SyntaxError);
    expect(err).not.toBeInstanceOf(ApiError);
  });

  it.each([
    [
      '400 with code, message and details',
      jsonResponse(400, { code: 'BAD_EMAIL', message: 'Email is invalid', details: { field: 'email' } }),
      { status: 400, code: 'BAD_EMAIL', message: 'Email is invalid', details: { field: 'email' } },
    ],
    [
      '400 with only an error field',
      jsonResponse(400, { error: 'Missing channel' }),
      { status: 400, code: 'UNKNOWN', message: 'Missing channel', details: undefined },
    ],
    [
      '400 with an empty JSON object',
      jsonResponse(400, {}),
      { status: 400, code: 'UNKNOWN', message: 'Request failed with status 400', details: undefined },
    ],
    [
      '400 with a body that is not JSON',
      textResponse(400, '<html>bad</html>'),
      { status: 400, code: 'UNKNOWN', message: 'status 400', details: undefined },
    ],
    [
      '404 with a message',
      jsonResponse(404, { code: 'NOT_FOUND', message: 'No such channel' }),
      { status: 404, code: 'NOT_FOUND', message: 'No such channel', details: undefined },
    ],
  ])('%s fails with ApiError', async (_name, response, expected) => {
    const { apiRequest, ApiError } = await loadClient();
    fakeFetch(response);
    const err = (await rejection(apiRequest('/api/v1/thing'))) as InstanceType<typeof ApiError>;
    expect(err).toBeInstanceOf(ApiError);
    expect(err).toBeInstanceOf(Error);
    expect(err.name).toBe('ApiError');
    expect({ status: err.status, code: err.code, message: err.message, details: err.details }).toEqual(expected);
  });
});

describe('apiRequest retries', () => {
  async function timeline(answers: Response[] | Array<Response | Error>, retries?: number) {
    vi.useFakeTimers({ now: 0 });
    const client = await loadClient();
    const { sent } = fakeFetch(...answers);
    const outcome = client.apiRequest('/api/v1/thing', {}, retries).then(
      (value) => ({ value }),
      (error: unknown) => ({ error }),
    );
    await vi.runAllTimersAsync();
    return { result: await outcome, times: sent.map((s) => s.at), client };
  }

  it('sends four times with waits of 1, 2 and 4 seconds, then fails on the fourth 503', async () => {
    const { result, times, client } = await timeline([jsonResponse(503, { message: 'busy' })]);
    expect(times).toEqual([0, 1000, 3000, 7000]);
    const err = (result as { error: InstanceType<typeof client.ApiError> }).error;
    expect(err).toBeInstanceOf(client.ApiError);
    expect(err.status).toBe(503);
  });

  it.each([429, 502, 503, 504])('retries %i and returns the later success', async (status) => {
    const { result, times } = await timeline([jsonResponse(status, {}), jsonResponse(200, { ok: 1 })]);
    expect(result).toEqual({ value: { ok: 1 } });
    expect(times).toEqual([0, 1000]);
  });

  it.each([
    ['2', [0, 2000]],
    ['0', [0, 0]],
    ['soon', [0, 0]],
    ['Wed, 21 Oct 2026 07:28:00 GMT', [0, 0]],
  ])('retry-after %j waits as given', async (header, expected) => {
    const { result, times } = await timeline([
      jsonResponse(503, {}, { 'retry-after': header }),
      jsonResponse(200, { ok: 1 }),
    ]);
    expect(result).toEqual({ value: { ok: 1 } });
    expect(times).toEqual(expected);
  });

  it('caps the back-off at 8 seconds with a larger retry limit', async () => {
    const { times } = await timeline([jsonResponse(502, {})], 5);
    expect(times).toEqual([0, 1000, 3000, 7000, 15000, 23000]);
  });

  it('does not retry other failure statuses', async () => {
    const { times } = await timeline([jsonResponse(500, {}), jsonResponse(200, {})]);
    expect(times).toEqual([0]);
  });

  it.each([
    ['TypeError "Failed to fetch"', new TypeError('Failed to fetch'), true],
    ['TypeError "NetworkError when attempting to fetch resource."', new TypeError('NetworkError when attempting to fetch resource.'), true],
    ['TypeError "network connection was lost"', new TypeError('The network connection was lost.'), true],
    ['TypeError "Load failed"', new TypeError('Load failed'), false],
    ['plain Error "Failed to fetch"', new Error('Failed to fetch'), false],
    ['TypeError "x is not a function"', new TypeError('x is not a function'), false],
  ])('a send failure with %s is retried: %s', async (_name, error, retried) => {
    const { result, times } = await timeline([error, jsonResponse(200, { ok: 1 })]);
    if (retried) {
      expect(result).toEqual({ value: { ok: 1 } });
      expect(times).toEqual([0, 1000]);
    } else {
      expect(result).toEqual({ error });
      expect(times).toEqual([0]);
    }
  });

  // What may be sent again: a request that does the same however often it arrives, or one the
  // service refused untouched (429). A lost answer or a gateway failure of anything else may
  // hide work already done: sending it again could store a message twice.
  async function attempts(method: string, answer: Response | Error, repeatable?: boolean) {
    vi.useFakeTimers({ now: 0 });
    const client = await loadClient();
    const { sent, fn } = fakeFetch(answer, jsonResponse(200, { ok: 1 }));
    const options = repeatable === undefined ? { method } : { method, repeatable };
    const outcome = client.apiRequest('/api/v1/thing', options).then(
      () => 'done',
      () => 'failed',
    );
    await vi.runAllTimersAsync();
    return { outcome: await outcome, count: sent.length, inits: fn.mock.calls.map((call) => call[1]) };
  }
  const network = () => new TypeError('Failed to fetch');
  it.each([
    ['GET', '503', () => jsonResponse(503, {}), undefined, 2],
    ['GET', 'a lost connection', network, undefined, 2],
    ['PUT', '502', () => jsonResponse(502, {}), undefined, 2],
    ['DELETE', '504', () => jsonResponse(504, {}), undefined, 2],
    ['POST', '503', () => jsonResponse(503, {}), undefined, 1],
    ['POST', '502', () => jsonResponse(502, {}), undefined, 1],
    ['POST', '504', () => jsonResponse(504, {}), undefined, 1],
    ['POST', 'a lost connection', network, undefined, 1],
    ['POST', '429 (refused untouched)', () => jsonResponse(429, {}), undefined, 2],
    ['PATCH', '503', () => jsonResponse(503, {}), undefined, 1],
    ['PUT marked not repeatable', '503', () => jsonResponse(503, {}), false, 1],
    ['PUT marked not repeatable', 'a lost connection', network, false, 1],
    ['PUT marked not repeatable', '429', () => jsonResponse(429, {}), false, 2],
    ['POST marked repeatable', '503', () => jsonResponse(503, {}), true, 2],
  ])('%s answered %s is sent %i time(s) in all', async (method, _answer, answer, repeatable, count) => {
    const result = await attempts(method.split(' ')[0], answer(), repeatable);
    expect(result.count).toBe(count);
    expect(result.outcome).toBe(count === 2 ? 'done' : 'failed');
  });

  it('hands the repeat option to no transport', async () => {
    const { inits } = await attempts('PUT', jsonResponse(200, {}), false);
    expect(Object.keys(inits[0] ?? {})).toEqual(['method', 'headers']);
  });

  it('a message send whose answer is lost or a 503 is posted once, and fails', async () => {
    for (const answer of [jsonResponse(503, {}), new TypeError('Failed to fetch'), jsonResponse(502, {})]) {
      vi.useFakeTimers({ now: 0 });
      const client = await loadClient();
      const { sent } = fakeFetch(answer, jsonResponse(201, { id: 'm-1' }));
      const outcome = client.api.messages.send('c1', { content: 'hi' }).then(
        () => 'done',
        () => 'failed',
      );
      await vi.runAllTimersAsync();
      expect(await outcome).toBe('failed');
      expect(sent.map((r) => [r.method, r.url])).toEqual([['POST', `${BASE}/api/v1/messages/send`]]);
      vi.useRealTimers();
    }
  });

  it('a reaction toggle is sent once even after a 503', async () => {
    vi.useFakeTimers({ now: 0 });
    const client = await loadClient();
    const { sent } = fakeFetch(jsonResponse(503, {}), jsonResponse(200, { emoji: '👍', count: 1, user_ids: ['u'] }));
    const outcome = client.api.reactions.toggle('m 1', '👍').then(() => 'done', () => 'failed');
    await vi.runAllTimersAsync();
    expect(await outcome).toBe('failed');
    expect(sent).toHaveLength(1);
  });

  it('gives up on network failures after the retry limit', async () => {
    const failure = new TypeError('Failed to fetch');
    const { result, times } = await timeline([failure]);
    expect(result).toEqual({ error: failure });
    expect(times).toEqual([0, 1000, 3000, 7000]);
  });
});

describe('the 401 rule', () => {
  it('on a normal path clears the tokens, warns, marks not onboarded and leaves after 1.5 s', async () => {
    vi.useFakeTimers({ now: 0 });
    const { apiRequest, ApiError, useAppStore, storage, win, setTokens } = await loadClient();
    setTokens('acc', 'ref');
    useAppStore.getState().setOnboarded(true);
    fakeFetch(jsonResponse(401, { code: 'UNAUTHORIZED', message: 'expired' }));
    const err = (await rejection(apiRequest('/api/v1/channels'))) as InstanceType<typeof ApiError>;
    expect(err).toBeInstanceOf(ApiError);
    expect([err.status, err.code, err.message]).toEqual([401, 'UNAUTHORIZED', 'expired']);
    expect(storage.getItem('vur-link-token')).toBeNull();
    expect(storage.getItem('vur-link-refresh')).toBeNull();
    const state = useAppStore.getState();
    expect(state.isOnboarded).toBe(false);
    expect(state.toasts.map((t) => [t.message, t.type])).toEqual([['Session expired. Please log in again.', 'warning']]);
    await vi.advanceTimersByTimeAsync(1499);
    expect(win.location.href).toBe('http://localhost:8787/chat/');
    await vi.advanceTimersByTimeAsync(1);
    expect(win.location.href).toBe('/onboarding/');
  });

  it('does not apply to sign-in paths', async () => {
    vi.useFakeTimers({ now: 0 });
    const { api, ApiError, useAppStore, storage, win, setTokens } = await loadClient();
    setTokens('acc', 'ref');
    useAppStore.getState().setOnboarded(true);
    fakeFetch(jsonResponse(401, { code: 'INVALID_CODE', message: 'Wrong code' }));
    const err = (await rejection(api.auth.verify('a@b.c', '000000'))) as InstanceType<typeof ApiError>;
    expect([err.status, err.code]).toEqual([401, 'INVALID_CODE']);
    await vi.runAllTimersAsync();
    expect(storage.getItem('vur-link-token')).toBe('acc');
    expect(storage.getItem('vur-link-refresh')).toBe('ref');
    expect(useAppStore.getState().isOnboarded).toBe(true);
    expect(useAppStore.getState().toasts).toEqual([]);
    expect(win.location.href).toBe('http://localhost:8787/chat/');
  });
});

describe('request headers', () => {
  it.each([
    ['no token, no body', null, {}, { Accept: 'application/json' }],
    ['a stored token', 'tok', {}, { Accept: 'application/json', Authorization: 'Bearer tok' }],
    [
      'a JSON body',
      null,
      { method: 'POST', body: '{"a":1}' },
      { Accept: 'application/json', 'Content-Type': 'application/json' },
    ],
    [
      'caller headers replace the defaults, Content-Type comes last',
      'tok',
      { method: 'POST', body: '{}', headers: { Accept: 'text/plain', Authorization: 'Bearer other', 'Content-Type': 'text/x', 'X-Req': '1' } },
      { Accept: 'text/plain', Authorization: 'Bearer other', 'Content-Type': 'application/json', 'X-Req': '1' },
    ],
  ])('%s', async (_name, token, options, expected) => {
    const { apiRequest, setTokens } = await loadClient();
    if (token) setTokens(token, 'r');
    const { sent } = fakeFetch(new Response(null, { status: 204 }));
    await apiRequest('/api/v1/x', options as Parameters<typeof apiRequest>[1]);
    expect(sent[0].headers).toEqual(expected);
    expect(sent[0].url).toBe(`${BASE}/api/v1/x`);
  });

  it('sends form data without a JSON content type', async () => {
    const { apiRequest } = await loadClient();
    const { sent } = fakeFetch(new Response(null, { status: 204 }));
    const form = new FormData();
    form.append('f', 'v');
    await apiRequest('/api/v1/x', { method: 'POST', body: form });
    expect(sent[0].headers).toEqual({ Accept: 'application/json' });
    expect(sent[0].body).toBe(form);
  });
});

describe('operations', () => {
  async function call(run: (api: Awaited<ReturnType<typeof loadClient>>['api']) => Promise<unknown>, answer?: Response) {
    const client = await loadClient();
    const { sent } = fakeFetch(answer ?? jsonResponse(200, { answer: true }));
    const result = await run(client.api);
    return { sent, result, client };
  }

  it.each([
    ['channels.removeMember', 'DELETE', '/api/v1/channels/a%2Fb/members/u%3F1', (a) => a.channels.removeMember('a/b', 'u?1')],
    ['messages.list encodes the channel id', 'GET', '/api/v1/channels/a%2Fb%23c/messages', (a) => a.messages.list('a/b#c')],
    ['messages.list with a cursor', 'GET', '/api/v1/channels/c1/messages?cursor=x%26y%3D1', (a) => a.messages.list('c1', 'x&y=1')],
    ['reactions.toggle encodes the emoji', 'PUT', '/api/v1/messages/m%201/reactions/%F0%9F%91%8D', (a) => a.reactions.toggle('m 1', '👍')],
    ['calls.getState', 'GET', '/api/v1/calls/..%2Fx', (a) => a.calls.getState('../x')],
    ['contacts.list with persona all', 'GET', '/api/v1/contacts?limit=200&offset=0', (a) => a.contacts.list('all', 200, 0)],
    ['contacts.list with defaults', 'GET', '/api/v1/contacts?limit=50&offset=0', (a) => a.contacts.list()],
    ['contacts.list with persona work', 'GET', '/api/v1/contacts?persona=work&limit=50&offset=0', (a) => a.contacts.list('work')],
    ['contacts.search', 'GET', '/api/v1/contacts/search?q=ada+l&limit=20', (a) => a.contacts.search('ada l')],
    ['discover.users without a query', 'GET', '/api/v1/discover/users', (a) => a.discover.users()],
    ['discover.users with a query', 'GET', '/api/v1/discover/users?q=bo', (a) => a.discover.users('bo')],
    ['channels.list with a cursor', 'GET', '/api/v1/channels?cursor=c2', (a) => a.channels.list('c2')],
    ['calls.history', 'GET', '/api/v1/calls/history', (a) => a.calls.history()],
    ['calls.answer', 'POST', '/api/v1/calls/k1/answer', (a) => a.calls.answer('k1')],
    ['calls.sendAnswer', 'POST', '/api/v1/calls/k1/answer-sdp', (a) => a.calls.sendAnswer('k1', 'v=0')],
    ['account.delete', 'DELETE', '/api/v1/profile', (a) => a.account.delete()],
    ['push.unregister', 'DELETE', '/api/v1/push/unregister', (a) => a.push.unregister()],
    ['orgs.joinByCode', 'POST', '/api/v1/orgs/join/AB%2FC', (a) => a.orgs.joinByCode('AB/C')],
    ['bots.updateConfig', 'PUT', '/api/v1/channels/c1/bots/b1/config', (a) => a.bots.updateConfig('c1', 'b1', { k: 1 })],
  ] as Array<[string, string, string, (a: Awaited<ReturnType<typeof loadClient>>['api']) => Promise<unknown>]>)(
    '%s requests %s %s',
    async (_name, method, path, run) => {
      const { sent } = await call(run);
      expect(sent).toHaveLength(1);
      expect([sent[0].method, sent[0].url]).toEqual([method, BASE + path]);
    },
  );

  it.each([
    ['auth.register', (a) => a.auth.register('a@b.c'), { email: 'a@b.c' }],
    ['channels.create', (a) => a.channels.create({ channel_type: 'dm', name: 'Bo', member_ids: ['u2'] }), { channel_type: 'dm', name: 'Bo', member_ids: ['u2'] }],
    ['channels.addMember', (a) => a.channels.addMember('c1', 'u2'), { user_id: 'u2', role: 'member' }],
    ['readReceipts.markRead', (a) => a.readReceipts.markRead('c1', 'm9'), { last_read_message_id: 'm9' }],
    ['media.upload', (a) => a.media.upload('image/png', 'a.png'), { content_type: 'image/png', file_name: 'a.png' }],
    ['presence.setGhostMode', (a) => a.presence.setGhostMode(true), { enabled: true }],
    ['settings.update', (a) => a.settings.update({ readReceipts: false }), { readReceipts: false }],
    ['push.register', (a) => a.push.register('desktop', 'pt'), { platform: 'desktop', token: 'pt' }],
    ['calls.initiate', (a) => a.calls.initiate('u2'), { callee_id: 'u2', call_type: 'audio' }],
    ['calls.sendOffer', (a) => a.calls.sendOffer('k', 'v=0'), { sdp: 'v=0' }],
    ['calls.sendIceCandidate in full', (a) => a.calls.sendIceCandidate('k', 'cand', '0', 0), { candidate: 'cand', sdp_mid: '0', sdp_m_line_index: 0 }],
    ['calls.sendIceCandidate without mid and index', (a) => a.calls.sendIceCandidate('k', 'cand'), { candidate: 'cand' }],
    ['contacts.add without a nickname', (a) => a.contacts.add('u2', 'work'), { contact_id: 'u2', persona: 'work' }],
    ['contacts.add with a nickname', (a) => a.contacts.add('u2', 'work', 'B'), { contact_id: 'u2', persona: 'work', nickname: 'B' }],
    ['bots.enable without a config', (a) => a.bots.enable('c1', 'b1'), { bot_user_id: 'b1', context_config: {} }],
    ['orgs.changeRole', (a) => a.orgs.changeRole('o', 'u', 'admin'), { role: 'admin' }],
  ] as Array<[string, (a: Awaited<ReturnType<typeof loadClient>>['api']) => Promise<unknown>, unknown]>)(
    '%s sends its body',
    async (_name, run, body) => {
      const { sent } = await call(run);
      expect(sent[0].body).toEqual(body);
    },
  );

  it.each([
    ['an English text', { content: 'hello' }, { channel_id: 'c1', content_type: 'text', encrypted_content: 'aGVsbG8=' }],
    [
      'an Arabic text, as UTF-8',
      { content: 'مرحبا', type: 'text' },
      { channel_id: 'c1', content_type: 'text', encrypted_content: '2YXYsdit2KjYpw==' },
    ],
    [
      'a voice message with its metadata and a reply',
      { content: 'é🙂', type: 'voice', reply_to: 'm0', voice_metadata: { duration: 3, waveform: [1, 2] }, local_id: 'x' },
      {
        channel_id: 'c1',
        content_type: 'voice_message',
        encrypted_content: 'w6nwn5mC',
        reply_to: 'm0',
        voice_metadata: { duration: 3, waveform: [1, 2] },
      },
    ],
    ['another type as given', { content: '', type: 'image' }, { channel_id: 'c1', content_type: 'image', encrypted_content: '' }],
  ])('messages.send of %s', async (_name, message, body) => {
    const { sent } = await call((a) => a.messages.send('c1', message));
    expect([sent[0].method, sent[0].url]).toEqual(['POST', `${BASE}/api/v1/messages/send`]);
    expect(sent[0].body).toStrictEqual(body);
  });

  it('auth.verify stores both tokens and returns the answer', async () => {
    const answer = { access_token: 'A', refresh_token: 'R', user: { id: 'u1' }, is_new_user: true };
    const { result, client } = await call((a) => a.auth.verify('a@b.c', '123456'), jsonResponse(200, answer));
    expect(result).toEqual(answer);
    expect(client.api.auth.getToken()).toBe('A');
    expect(client.api.auth.getRefreshToken()).toBe('R');
    expect(client.api.auth.isAuthenticated()).toBe(true);
    client.api.auth.logout();
    expect([client.api.auth.getToken(), client.api.auth.getRefreshToken()]).toEqual([null, null]);
  });

  it('auth.refreshToken without a stored token sends nothing', async () => {
    const client = await loadClient();
    const { sent } = fakeFetch(jsonResponse(200, {}));
    const err = (await rejection(client.api.auth.refreshToken())) as InstanceType<typeof client.ApiError>;
    expect([err.status, err.code, err.message]).toEqual([401, 'NO_REFRESH_TOKEN', 'No refresh token available']);
    expect(sent).toHaveLength(0);
  });

  it('auth.refreshToken sends the stored token and stores the new pair', async () => {
    const client = await loadClient();
    client.setTokens('old', 'oldR');
    const { sent } = fakeFetch(jsonResponse(200, { access_token: 'n', refresh_token: 'nR', extra: 1 }));
    expect(await client.api.auth.refreshToken()).toEqual({ access_token: 'n', refresh_token: 'nR', extra: 1 });
    expect(sent[0].body).toEqual({ refresh_token: 'oldR' });
    expect([client.api.auth.getToken(), client.api.auth.getRefreshToken()]).toEqual(['n', 'nR']);
  });

  it.each([
    ['items', { items: [{ id: 'a' }], cursor: 'n', has_more: true }, { items: [{ id: 'a' }], cursor: 'n', has_more: true }],
    ['channels', { channels: [{ id: 'b' }] }, { items: [{ id: 'b' }], cursor: undefined, has_more: undefined }],
    ['neither', {}, { items: [], cursor: undefined, has_more: undefined }],
  ])('channels.list shapes an answer with %s', async (_name, answer, page) => {
    const { result } = await call((a) => a.channels.list(), jsonResponse(200, answer));
    expect(result).toEqual(page);
  });

  it.each([
    ['channels.archive', (a) => a.channels.archive('c1')],
    ['presence.setGhostMode', (a) => a.presence.setGhostMode(false)],
    ['settings.update', (a) => a.settings.update({})],
    ['contacts.remove', (a) => a.contacts.remove('u2')],
    ['bots.disable', (a) => a.bots.disable('c', 'b')],
  ] as Array<[string, (a: Awaited<ReturnType<typeof loadClient>>['api']) => Promise<unknown>]>)(
    '%s resolves with nothing whatever the answer',
    async (_name, run) => {
      const { result } = await call(run, jsonResponse(200, { something: 1 }));
      expect(result).toBeUndefined();
    },
  );
});

describe('debugLog', () => {
  it('writes nothing while vur-debug is unset, except enable and disable', async () => {
    const { debugLog } = await import('@/lib/debugLog');
    await loadClient();
    const log = vi.spyOn(console, 'log').mockImplementation(() => {});
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    debugLog.api('GET', '/x');
    debugLog.apiResponse('/x', 500);
    debugLog.ws('hi');
    debugLog.wsState('open');
    debugLog.store('s');
    debugLog.crypto('c');
    debugLog.voice('v');
    debugLog.error('e', new Error('x'));
    debugLog.info('i');
    expect(log).not.toHaveBeenCalled();
    expect(error).not.toHaveBeenCalled();
    debugLog.enable();
    expect(localStorage.getItem('vur-debug')).toBe('true');
    debugLog.api('GET', '/x', { a: 1 });
    debugLog.apiResponse('/x', 404);
    debugLog.wsState('open');
    debugLog.disable();
    debugLog.info('after');
    expect(log.mock.calls).toEqual([
      ['%c[Vur Rovu Debug] Logging ENABLED — disable with debugLog.disable()', 'color: #00C853; font-weight: bold'],
      ['%c[API] GET /x', 'color: #00C853; font-weight: bold', { a: 1 }],
      ['%c[API] ← 404 /x', 'color: #FF0000; font-weight: bold; background: #330000; padding: 2px 6px', ''],
      ['%c[WS] State: open', 'color: #2196F3; font-weight: bold'],
      ['Debug logging disabled'],
    ]);
  });

  it('leaves sign-in bodies out of the request log', async () => {
    const client = await loadClient();
    localStorage.setItem('vur-debug', 'true');
    const log = vi.spyOn(console, 'log').mockImplementation(() => {});
    fakeFetch(new Response(null, { status: 204 }));
    await client.api.auth.register('a@b.c');
    await client.api.presence.setGhostMode(true);
    expect(log.mock.calls.filter((c) => String(c[0]).startsWith('%c[API] POST')).map((c) => [c[0], c[2]])).toEqual([
      ['%c[API] POST /api/v1/auth/register', ''],
      ['%c[API] POST /api/v1/presence/ghost', { enabled: true }],
    ]);
  });

  it('is also the window global vurDebug', async () => {
    const { win } = await loadClient();
    const { debugLog } = await import('@/lib/debugLog');
    expect(win.vurDebug).toBe(debugLog);
  });
});

describe('cn', () => {
  it.each([
    [['a', false, null, undefined, '', 'b'], 'a b'],
    [[['a', ['b']], { c: true, d: false }], 'a b c'],
    [['px-2 py-1', 'px-4'], 'py-1 px-4'],
    [['text-copper', { 'text-error': true }], 'text-error'],
  ])('cn(%j) is %j', async (args, expected) => {
    const { cn } = await import('@/lib/classNames');
    expect(cn(...(args as Parameters<typeof cn>))).toBe(expected);
  });
});
