import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { RealtimeClient, type ConnectionState, type RealtimeEvent } from '@/lib/realtime';
import { FakeWebSocket, stubWebSocket } from './fakeWebSocket';
import { stubBrowser, type MemoryStorage } from './helpers';

const TOKEN = 'eyJhbGciOi.J9+pay/load==.sig';

let storage: MemoryStorage;
let client: RealtimeClient;
let states: ConnectionState[];

beforeEach(() => {
  vi.useFakeTimers();
  storage = stubBrowser();
  storage.setItem('vur-link-token', TOKEN);
  stubWebSocket();
  client = new RealtimeClient();
  states = [];
  client.onStateChange((s) => states.push(s));
});

afterEach(() => {
  client.disconnect();
  vi.useRealTimers();
});

/** Advances to the next timer and answers how long that was. */
function waitForNextTimer(): number {
  const before = Date.now();
  vi.advanceTimersToNextTimer();
  return Date.now() - before;
}

const frames = (socket: FakeWebSocket) => socket.sent.map((f) => JSON.parse(f));

describe('connecting', () => {
  it('without a stored token opens nothing; after sign-in the next connect opens', () => {
    storage.removeItem('vur-link-token');
    client.connect();
    expect(client.connectionState).toBe('disconnected');
    expect(FakeWebSocket.instances).toHaveLength(0);
    expect(states, 'no change from the initial state').toEqual([]);

    storage.setItem('vur-link-token', TOKEN);
    client.connect();
    expect(FakeWebSocket.instances).toHaveLength(1);
    expect(client.connectionState).toBe('connecting');
  });

  it('puts the URI-encoded token into the URL on the service origin', () => {
    client.connect();
    expect(FakeWebSocket.last.url).toBe(`ws://localhost:8787/ws?token=${encodeURIComponent(TOKEN)}`);
    expect(FakeWebSocket.last.url).toContain('J9%2Bpay%2Fload%3D%3D');
  });

  it('derives wss from an https service origin', async () => {
    vi.stubEnv('NEXT_PUBLIC_VUR_API_BASE', 'https://service.example.org/');
    try {
      vi.resetModules();
      const fresh = await import('@/lib/realtime');
      const other = new fresh.RealtimeClient();
      other.connect();
      expect(FakeWebSocket.last.url).toBe(`wss://service.example.org/ws?token=${encodeURIComponent(TOKEN)}`);
      other.disconnect();
    } finally {
      vi.unstubAllEnvs();
    }
  });

  it('does nothing while a socket is connecting or open', () => {
    client.connect();
    client.connect();
    FakeWebSocket.last.open();
    client.connect();
    expect(FakeWebSocket.instances).toHaveLength(1);
    expect(states).toEqual(['connecting', 'connected']);
  });

  it('goes through the states of its life once each', () => {
    client.connect();
    FakeWebSocket.last.open();
    FakeWebSocket.last.serverClose();
    waitForNextTimer();
    FakeWebSocket.last.open();
    client.disconnect();
    expect(states).toEqual(['connecting', 'connected', 'reconnecting', 'connecting', 'connected', 'disconnected']);
    expect(FakeWebSocket.instances[1].closedWith).toEqual({ code: 1000, reason: 'Client disconnect' });
  });

  it('ends the cycle when the token is gone by the time of the reconnection', () => {
    client.connect();
    FakeWebSocket.last.serverClose();
    storage.removeItem('vur-link-token');
    waitForNextTimer();
    expect(client.connectionState).toBe('disconnected');
    expect(FakeWebSocket.instances).toHaveLength(1);
    expect(vi.getTimerCount(), 'no further attempt is scheduled').toBe(0);
  });
});

describe('heartbeat', () => {
  const pings = (socket: FakeWebSocket) => socket.sent.filter((f) => f === '{"type":"ping"}').length;

  it('pings every 30 s only while connected', () => {
    client.connect();
    const first = FakeWebSocket.last;
    vi.advanceTimersByTime(60_000);
    expect(first.sent, 'nothing while connecting').toEqual([]);

    first.open();
    vi.advanceTimersByTime(29_999);
    expect(pings(first)).toBe(0);
    vi.advanceTimersByTime(1);
    expect(pings(first)).toBe(1);
    vi.advanceTimersByTime(60_000);
    expect(pings(first)).toBe(3);

    first.serverClose();
    const reconnecting = client.connectionState;
    vi.advanceTimersByTime(30_000);
    expect(reconnecting).toBe('reconnecting');
    expect(pings(first), 'the heartbeat stopped with the socket').toBe(3);
    const second = FakeWebSocket.last;
    expect(second).not.toBe(first);
    expect(second.sent, 'the new socket is still connecting').toEqual([]);

    client.disconnect();
    vi.advanceTimersByTime(120_000);
    expect(vi.getTimerCount()).toBe(0);
  });
});

describe('reconnection', () => {
  /** The server refuses `n` connections in a row; answers the delays between them. */
  function refuse(n: number): number[] {
    const delays: number[] = [];
    client.connect();
    for (let i = 0; i < n; i++) {
      const socket = FakeWebSocket.last;
      socket.serverClose();
      delays.push(waitForNextTimer());
      expect(FakeWebSocket.last, `attempt ${i + 1} opened a new socket`).not.toBe(socket);
    }
    return delays;
  }

  const BASES = [1000, 2000, 4000, 8000, 16_000, 30_000, 30_000, 30_000, 30_000, 30_000, 30_000, 30_000];

  it('backs off 1, 2, 4, 8, 16 s and then 30 s, never stopping, each within its jitter', () => {
    const delays = refuse(BASES.length);
    delays.forEach((delay, i) => {
      const base = BASES[i];
      expect(delay, `attempt ${i + 1}: ${delay} ms`).toBeGreaterThanOrEqual(base);
      expect(delay, `attempt ${i + 1}: ${delay} ms`).toBeLessThanOrEqual(Math.min(base + 500, 30_000));
    });
    expect(client.connectionState).toBe('connecting');
  });

  it.each([
    { name: 'no jitter', random: 0, expected: [1000, 2000, 4000, 8000, 16_000, 30_000] },
    { name: 'half jitter', random: 0.5, expected: [1250, 2250, 4250, 8250, 16_250, 30_000] },
    { name: 'near-full jitter', random: 0.998, expected: [1499, 2499, 4499, 8499, 16_499, 30_000] },
  ])('adds the random part before the 30 s cap ($name)', ({ random, expected }) => {
    vi.spyOn(Math, 'random').mockReturnValue(random);
    const delays = refuse(expected.length);
    delays.forEach((delay, i) => expect(Math.abs(delay - expected[i]), `attempt ${i + 1}: ${delay}`).toBeLessThanOrEqual(1));
  });

  it('starts again at about 1 s after a successful opening', () => {
    vi.spyOn(Math, 'random').mockReturnValue(0);
    expect(refuse(3)).toEqual([1000, 2000, 4000]);
    FakeWebSocket.last.open();
    FakeWebSocket.last.serverClose(1001);
    expect(waitForNextTimer()).toBe(1000);
  });

  it('disconnect cancels a pending reconnection', () => {
    client.connect();
    FakeWebSocket.last.serverClose();
    client.disconnect();
    vi.advanceTimersByTime(60_000);
    expect(FakeWebSocket.instances).toHaveLength(1);
    expect(client.connectionState).toBe('disconnected');
  });

  it('a close that belongs to a socket already let go leaves the new one alone', () => {
    client.connect();
    const old = FakeWebSocket.last;
    old.open();
    client.disconnect();
    expect(old.closedWith).toEqual({ code: 1000, reason: 'Client disconnect' });

    client.connect();
    const current = FakeWebSocket.last;
    current.open();
    states.length = 0;
    old.finishClose(1000);
    old.receive('{"type":"NewMessage"}');

    expect(client.connectionState).toBe('connected');
    expect(states).toEqual([]);
    vi.advanceTimersByTime(30_000);
    expect(current.sent, 'its heartbeat still runs').toEqual(['{"type":"ping"}']);
    expect(FakeWebSocket.instances, 'no reconnection was scheduled').toHaveLength(2);
  });
});

describe('frames out', () => {
  it('sends subscribe, unsubscribe and typing with their keys in order while open', () => {
    client.connect();
    FakeWebSocket.last.open();
    client.subscribeChannel('c-1');
    client.unsubscribeChannel('c-1');
    client.sendTyping('c-2', true);
    client.send({ custom: 1 });
    expect(FakeWebSocket.last.sent).toEqual([
      '{"type":"subscribe","channel_id":"c-1"}',
      '{"type":"unsubscribe","channel_id":"c-1"}',
      '{"type":"typing","channel_id":"c-2","is_typing":true}',
      '{"custom":1}',
    ]);
  });

  it('drops frames while not open: subscribing while reconnecting sends and queues nothing', () => {
    client.connect();
    FakeWebSocket.last.open();
    FakeWebSocket.last.serverClose();
    expect(client.connectionState).toBe('reconnecting');
    client.subscribeChannel('c-1');
    expect(client.queuedMessageCount).toBe(0);
    waitForNextTimer();
    FakeWebSocket.last.open();
    expect(FakeWebSocket.last.sent).toEqual([]);
  });

  it('queues chat messages while not connected and flushes them in order on opening', () => {
    vi.setSystemTime(1_700_000_000_000);
    client.queueMessage('c-1', 'first');
    client.queueMessage('c-2', 'مرحبا', 'voice');
    client.connect();
    client.queueMessage('c-1', 'third');
    expect(client.queuedMessageCount).toBe(3);

    FakeWebSocket.last.open();
    expect(client.queuedMessageCount).toBe(0);
    client.queueMessage('c-3', 'sent at once');
    expect(FakeWebSocket.last.sent).toEqual([
      '{"action":"send_message","channel_id":"c-1","content":"first","type":"text"}',
      '{"action":"send_message","channel_id":"c-2","content":"مرحبا","type":"voice"}',
      '{"action":"send_message","channel_id":"c-1","content":"third","type":"text"}',
      '{"action":"send_message","channel_id":"c-3","content":"sent at once","type":"text"}',
    ]);
  });
});

describe('frames in', () => {
  it('hands events with a type to the handlers and drops the rest', () => {
    const got: RealtimeEvent[] = [];
    client.onEvent((e) => got.push(e));
    client.connect();
    FakeWebSocket.last.open();
    for (const frame of [
      'pong',
      'not json',
      '{"type":',
      '{"no":"type"}',
      '[{"type":"NewMessage"}]',
      'null',
      '"NewMessage"',
      new ArrayBuffer(4),
      '{"type":"TypingIndicator","channel_id":"c-1","is_typing":true}',
    ]) {
      FakeWebSocket.last.receive(frame);
    }
    expect(got).toEqual([{ type: 'TypingIndicator', channel_id: 'c-1', is_typing: true }]);
    expect(frames(FakeWebSocket.last), 'nothing is answered').toEqual([]);
  });

  it('skips a throwing handler and still runs the others, in the order added', () => {
    const calls: string[] = [];
    client.onEvent(() => calls.push('first'));
    client.onEvent(() => {
      throw new Error('broken handler');
    });
    const removeThird = client.onEvent(() => calls.push('third'));
    client.onStateChange(() => {
      throw new Error('broken state handler');
    });
    client.connect();
    FakeWebSocket.last.open();
    expect(client.connectionState).toBe('connected');

    FakeWebSocket.last.receive('{"type":"PresenceUpdate"}');
    removeThird();
    FakeWebSocket.last.receive('{"type":"PresenceUpdate"}');
    expect(calls).toEqual(['first', 'third', 'first']);
    expect(states).toEqual(['connecting', 'connected']);
  });
});

describe('logging', () => {
  it('never writes the token, while it logs the connection', () => {
    storage.setItem('vur-debug', 'true');
    const log = vi.spyOn(console, 'log').mockImplementation(() => {});
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    client.connect();
    FakeWebSocket.last.open();
    FakeWebSocket.last.receive('{"type":"NewMessage","message_id":"m1"}');
    FakeWebSocket.last.serverClose();
    waitForNextTimer();
    client.disconnect();

    const lines = [...log.mock.calls, ...error.mock.calls].map((args) => JSON.stringify(args));
    expect(lines.some((l) => l.includes('[WS] Connected') && l.includes('ws://localhost:8787/ws'))).toBe(true);
    expect(lines.some((l) => l.includes('[WS] State: reconnecting'))).toBe(true);
    for (const line of lines) {
      expect(line).not.toContain('J9');
      expect(line).not.toContain(encodeURIComponent(TOKEN));
      expect(line).not.toContain('token=');
    }
  });
});
