import { describe, expect, it, vi } from 'vitest';
import { loadClient } from './apiHelpers';

interface ProxyAnswer {
  status: number;
  headers: Record<string, string>;
  body: string;
}

/** A shell bridge whose api_proxy answers from a script; it records every invoke. */
function fakeBridge(...answers: Array<ProxyAnswer | string>) {
  const calls: Array<[string, unknown]> = [];
  const invoke = vi.fn(async (cmd: string, args?: unknown) => {
    calls.push([cmd, args]);
    const answer = answers[Math.min(calls.length - 1, answers.length - 1)];
    if (typeof answer === 'string') throw answer;
    return answer;
  });
  return { bridge: { core: { invoke }, event: { listen: vi.fn() } }, calls };
}

const json = (status: number, body: unknown): ProxyAnswer => ({
  status,
  headers: { 'content-type': 'application/json' },
  body: JSON.stringify(body),
});

describe('inside the shell', () => {
  it('sends requests through api_proxy with the exact request record', async () => {
    const { bridge, calls } = fakeBridge(json(200, { id: 'c9' }));
    const client = await loadClient({ bridge });
    const browserFetch = vi.fn();
    vi.stubGlobal('fetch', browserFetch);
    client.setTokens('tok', 'ref');
    const result = await client.api.channels.create({ name: 'News', channel_type: 'channel' });
    expect(result).toEqual({ id: 'c9' });
    expect(browserFetch).not.toHaveBeenCalled();
    expect(calls).toHaveLength(1);
    const [cmd, args] = calls[0];
    expect(cmd).toBe('api_proxy');
    expect(JSON.stringify(args)).toBe(
      JSON.stringify({
        request: {
          method: 'POST',
          url: 'http://localhost:8787/api/v1/channels',
          headers: { Accept: 'application/json', Authorization: 'Bearer tok', 'Content-Type': 'application/json' },
          body: '{"name":"News","channel_type":"channel"}',
        },
      }),
    );
  });

  it.each([
    ['a Blob (a recording or a picked file)', () => new Blob([new Uint8Array([0, 255, 1])], { type: 'audio/webm' })],
    ['an ArrayBuffer', () => new Uint8Array([0, 255, 1]).buffer],
    ['a typed array', () => new Uint8Array([0, 255, 1])],
  ])('sends a body of bytes, %s, through the web view itself: the proxy carries text', async (_name, make) => {
    const { bridge, calls } = fakeBridge(json(200, {}));
    const client = await loadClient({ bridge });
    const browserFetch = vi.fn(async (_url: string, _init?: RequestInit) => new Response(null, { status: 200 }));
    vi.stubGlobal('fetch', browserFetch);
    const body = make();
    const answer = await client.apiFetch('http://localhost:8787/api/v1/media/m1/upload?signature=s', {
      method: 'PUT',
      headers: { 'Content-Type': 'audio/webm' },
      body,
    });
    expect(answer.status).toBe(200);
    expect(calls).toEqual([]);
    expect(browserFetch).toHaveBeenCalledTimes(1);
    expect(browserFetch.mock.calls[0][1]).toMatchObject({ method: 'PUT', body });
    // Text bodies still go through the proxy.
    await client.apiFetch('http://localhost:8787/api/v1/x', { method: 'PUT', body: '{"a":1}' });
    expect(calls).toHaveLength(1);
  });

  it('never writes bytes into the proxy record as text', async () => {
    const { bridge, calls } = fakeBridge(json(200, {}));
    const client = await loadClient({ bridge });
    await expect(client.proxyFetch('https://h/x', { method: 'PUT', body: new Blob(['x']) })).rejects.toThrow(/text bodies only/);
    expect(calls).toEqual([]);
  });

  it.each([
    ['names none', undefined, 'http://localhost:8787'],
    ['names a stand-in on another port', 'http://localhost:41234', 'http://localhost:41234'],
    ['names a path (not an origin)', 'http://localhost:41234/x', 'http://localhost:8787'],
    ['names another scheme', 'file:///etc', 'http://localhost:8787'],
    ['names a user in the origin', 'http://u@evil.example', 'http://localhost:8787'],
  ])('talks to the service the shell names at run time when it %s', async (_name, apiBase, origin) => {
    const { bridge, calls } = fakeBridge(json(200, []));
    const client = await loadClient({ bridge: { ...bridge, service: apiBase === undefined ? undefined : { apiBase } } });
    vi.stubGlobal('fetch', vi.fn());
    client.setTokens('tok', 'ref');
    await client.api.channels.list();
    const request = (calls[0][1] as { request: { url: string } }).request;
    expect(request.url.startsWith(`${origin}/api/v1/`)).toBe(true);
  });

  it.each([
    ['no body', {}],
    ['an empty body', { method: 'POST', body: '' }],
  ])('sends body null for %s and GET by default', async (_name, init) => {
    const { bridge, calls } = fakeBridge({ status: 204, headers: {}, body: '' });
    const client = await loadClient({ bridge });
    await client.proxyFetch('https://h/x', init);
    const request = (calls[0][1] as { request: Record<string, unknown> }).request;
    expect(request.body).toBeNull();
    expect(request.method).toBe((init as RequestInit).method ?? 'GET');
    expect(request.headers).toEqual({});
  });

  it('copies Headers objects into a plain record', async () => {
    const { bridge, calls } = fakeBridge({ status: 200, headers: {}, body: 'x' });
    const client = await loadClient({ bridge });
    await client.apiFetch('https://h/x', { headers: new Headers({ 'X-One': '1' }), method: 'PUT', body: 'data' });
    expect((calls[0][1] as { request: unknown }).request).toEqual({
      method: 'PUT',
      url: 'https://h/x',
      headers: { 'x-one': '1' },
      body: 'data',
    });
  });

  it.each([101, 103, 204, 205, 304])('a %i answer becomes a response without a body', async (status) => {
    const { bridge } = fakeBridge({ status, headers: { 'x-a': 'b' }, body: 'ignored' });
    const client = await loadClient({ bridge });
    const response = await client.proxyFetch('https://h/x');
    expect(response.status).toBe(status);
    expect(response.ok).toBe(false || (status >= 200 && status <= 299));
    expect(response.body).toBeNull();
    expect(await response.text()).toBe('');
    expect(response.headers.get('x-a')).toBe('b');
  });

  it('passes status, headers and body of other answers on', async () => {
    const { bridge } = fakeBridge({ status: 418, headers: { 'content-type': 'text/plain', 'x-b': 'c' }, body: 'teapot' });
    const client = await loadClient({ bridge });
    const response = await client.proxyFetch('https://h/x');
    expect([response.status, response.headers.get('x-b'), await response.text()]).toEqual([418, 'c', 'teapot']);
  });

  it('resolves a 204 request with nothing', async () => {
    const { bridge } = fakeBridge({ status: 204, headers: {}, body: '' });
    const client = await loadClient({ bridge });
    expect(await client.apiRequest('/api/v1/x', { method: 'DELETE' })).toBeUndefined();
  });

  it('gives a failure without a JSON body an empty message', async () => {
    const { bridge } = fakeBridge({ status: 400, headers: { 'content-type': 'text/html' }, body: '<p>no</p>' });
    const client = await loadClient({ bridge });
    const err = await client.apiRequest('/api/v1/x').catch((e: unknown) => e);
    expect(err).toBeInstanceOf(client.ApiError);
    expect(err).toMatchObject({ status: 400, code: 'UNKNOWN', message: '' });
  });

  it('passes the command error text on unchanged and does not retry it', async () => {
    const { bridge, calls } = fakeBridge('Request failed: connection refused');
    const client = await loadClient({ bridge });
    await expect(client.apiRequest('/api/v1/x')).rejects.toBe('Request failed: connection refused');
    expect(calls).toHaveLength(1);
  });

  it('fails clearly when the bridge has no invoke function', async () => {
    const client = await loadClient({ bridge: { event: {} } });
    await expect(client.proxyFetch('https://h/x')).rejects.toThrow(/invoke function is not available/);
  });
});

describe('in a browser', () => {
  it('apiFetch uses fetch unchanged', async () => {
    const client = await loadClient();
    const response = new Response('x');
    const browserFetch = vi.fn(async () => response);
    vi.stubGlobal('fetch', browserFetch);
    const init = { method: 'PUT', headers: { Authorization: 'Bearer z' }, body: 'b' };
    expect(await client.apiFetch('https://up.example/u', init)).toBe(response);
    expect(browserFetch).toHaveBeenCalledWith('https://up.example/u', init);
  });
});

describe('bridge events', () => {
  it('listens through the bridge inside the shell', async () => {
    const unlisten = vi.fn();
    const listenFn = vi.fn(async () => unlisten);
    await loadClient({ bridge: { core: { invoke: vi.fn() }, event: { listen: listenFn } } });
    const { listen } = await import('@/lib/bridge');
    const handler = vi.fn();
    expect(await listen('update-available', handler)).toBe(unlisten);
    expect(listenFn).toHaveBeenCalledWith('update-available', handler);
  });

  it('does nothing in a browser', async () => {
    await loadClient();
    const { listen, isInShell } = await import('@/lib/bridge');
    expect(isInShell()).toBe(false);
    const unlisten = await listen('update-available', () => {});
    expect(() => unlisten()).not.toThrow();
  });
});
