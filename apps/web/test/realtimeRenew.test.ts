import { afterEach, describe, expect, it, vi } from 'vitest';
import { jsonResponse, loadClient } from './apiHelpers';
import { FakeWebSocket, stubWebSocket } from './fakeWebSocket';
// Compiled while the file loads; the cases load it anew after a module reset and then time
// only their own work, not a first compilation queued behind the other files'.
import '@/lib/realtime';

afterEach(() => {
  vi.useRealTimers();
});

/** A signed-in page whose service answers the refresh with `answer`; its requests are noted. */
async function signedIn(answer: Response) {
  vi.useFakeTimers({ now: 0 });
  const client = await loadClient();
  client.setTokens('acc1', 'ref1');
  client.useAppStore.getState().setOnboarded(true);
  stubWebSocket();
  const paths: string[] = [];
  vi.stubGlobal(
    'fetch',
    vi.fn(async (url: string) => {
      paths.push(new URL(url).pathname);
      return answer.clone();
    }),
  );
  const { RealtimeClient } = await import('@/lib/realtime');
  const realtime = new RealtimeClient();
  return { ...client, realtime, paths };
}

const tokenOf = (socket: FakeWebSocket) => new URL(socket.url).searchParams.get('token');

describe('a socket closed for its token', () => {
  it('renews the session once and connects again with the new token', async () => {
    const { realtime, paths, api } = await signedIn(jsonResponse(200, { access_token: 'acc2', refresh_token: 'ref2' }));
    realtime.connect();
    FakeWebSocket.last.open();
    const first = FakeWebSocket.last;
    first.serverClose(4001);
    expect(realtime.connectionState).toBe('reconnecting');
    await vi.advanceTimersByTimeAsync(0);
    expect(paths).toEqual(['/api/v1/auth/refresh']);
    expect(api.auth.getToken()).toBe('acc2');
    await vi.advanceTimersToNextTimerAsync();
    expect(FakeWebSocket.last).not.toBe(first);
    expect(tokenOf(FakeWebSocket.last)).toBe('acc2');
    realtime.disconnect();
  });

  it('ends the session when the refresh is refused, and opens no new socket', async () => {
    const { realtime, paths, api, useAppStore } = await signedIn(jsonResponse(401, { code: 'INVALID_REFRESH_TOKEN', message: 'no' }));
    realtime.connect();
    FakeWebSocket.last.open();
    FakeWebSocket.last.serverClose(4001);
    await vi.runAllTimersAsync();
    expect(paths).toEqual(['/api/v1/auth/refresh']);
    expect(api.auth.getToken()).toBeNull();
    expect(useAppStore.getState().toasts.map((t) => t.message)).toEqual(['Session expired. Please log in again.']);
    expect(FakeWebSocket.instances).toHaveLength(1);
    expect(realtime.connectionState).toBe('disconnected');
  });

  it.each([1006, 1011, 1012, 4000])('a close with %i tries again without a refresh', async (code) => {
    const { realtime, paths } = await signedIn(jsonResponse(200, {}));
    realtime.connect();
    FakeWebSocket.last.open();
    FakeWebSocket.last.serverClose(code);
    await vi.advanceTimersToNextTimerAsync();
    expect(FakeWebSocket.instances).toHaveLength(2);
    expect(tokenOf(FakeWebSocket.last)).toBe('acc1');
    expect(paths).toEqual([]);
    realtime.disconnect();
  });

  it('disconnecting while the renewal runs leaves it closed', async () => {
    const { realtime } = await signedIn(jsonResponse(200, { access_token: 'acc2', refresh_token: 'ref2' }));
    realtime.connect();
    FakeWebSocket.last.open();
    FakeWebSocket.last.serverClose(4001);
    realtime.disconnect();
    await vi.runAllTimersAsync();
    expect(FakeWebSocket.instances).toHaveLength(1);
    expect(realtime.connectionState).toBe('disconnected');
  });
});
