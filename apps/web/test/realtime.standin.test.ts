// The real-time client and the shell's set-up against the real stand-in over loopback: real
// sign-in, real socket, events pushed by the service side reaching the store.
import type { ChildProcess } from 'node:child_process';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { eventually, stubBrowser, type MemoryStorage } from './helpers';
// @ts-expect-error: the stand-in is plain JavaScript without declarations
import { launchStandin } from '../../../tools/standin/support/launch.mjs';
// Compiled while the file loads; the cases load it anew after a module reset and then time
// only their own work, not a first compilation queued behind the other files'.
import '@/lib/realtime';
import '@/components/shell/realtimeSetup';

const standinDir = fileURLToPath(new URL('../../../tools/standin/', import.meta.url));

let child: ChildProcess;
let base: string;
let WebSocketImpl: unknown;

beforeAll(async () => {
  // Node 20 has no WebSocket of its own; the stand-in's `ws` package speaks the same interface.
  WebSocketImpl = (globalThis as { WebSocket?: unknown }).WebSocket ?? createRequire(standinDir + 'package.json')('ws');
  ({ child, base } = await launchStandin({ args: ['--test-mode', '--quiet'] }));
  child.stderr?.pipe(process.stderr);
});

afterAll(() => {
  child?.kill('SIGTERM');
});

async function call(method: string, path: string, body?: unknown, token?: string) {
  const headers: Record<string, string> = {};
  if (body !== undefined) headers['Content-Type'] = 'application/json';
  if (token) headers.Authorization = `Bearer ${token}`;
  const res = await fetch(base + path, { method, headers, body: body === undefined ? undefined : JSON.stringify(body) });
  const text = await res.text();
  return { status: res.status, body: text ? JSON.parse(text) : undefined };
}

async function signIn(email: string): Promise<string> {
  await call('POST', '/api/v1/auth/register', { email });
  const { body } = await call('GET', `/__test/otp?email=${encodeURIComponent(email)}`);
  const verified = await call('POST', '/api/v1/auth/verify', { email, code: body.code });
  return verified.body.access_token;
}

const b64 = (text: string) => Buffer.from(text, 'utf8').toString('base64');

let storage: MemoryStorage;
let mods: {
  realtime: typeof import('@/lib/realtime');
  setup: typeof import('@/components/shell/realtimeSetup');
  store: typeof import('@/store/appStore');
};
let teardown: (() => void) | undefined;

beforeEach(async () => {
  await call('POST', '/__test/reset');
  storage = stubBrowser();
  vi.stubGlobal('WebSocket', WebSocketImpl);
  vi.stubEnv('NEXT_PUBLIC_VUR_API_BASE', base);
  vi.resetModules();
  mods = {
    realtime: await import('@/lib/realtime'),
    setup: await import('@/components/shell/realtimeSetup'),
    store: await import('@/store/appStore'),
  };
  storage.setItem('vur-link-token', await signIn('alice@example.com'));
  teardown = mods.setup.runRealtimeSetup({ started: false }, true);
  await eventually(() => expect(mods.realtime.realtime.connectionState).toBe('connected'));
});

afterEach(() => {
  teardown?.();
  vi.unstubAllEnvs();
});

const state = () => mods.store.useAppStore.getState();

describe('against the stand-in', () => {
  it('loads the chat list and shows the connection as online', async () => {
    await eventually(() => expect(state().chats.map((c) => c.id)).toContain('c-group-trip'));
    const trip = state().chats.find((c) => c.id === 'c-group-trip');
    expect(trip).toMatchObject({ name: 'Weekend trip', isGroup: true, memberCount: 3 });
    expect(state().connectionStatus).toBe('online');
  });

  it('a message another member sends arrives decoded, and a push shows typing', async () => {
    const bilal = await signIn('bilal@example.com');
    const text = 'السلام عليكم، كيف الحال؟';
    const sent = await call(
      'POST',
      '/api/v1/messages/send',
      { channel_id: 'c-dm-alice-bilal', content_type: 'text', encrypted_content: b64(text) },
      bilal,
    );
    expect(sent.status).toBe(201);
    await eventually(() => expect(state().messages['c-dm-alice-bilal']?.at(-1)?.content).toBe(text));
    expect(state().messages['c-dm-alice-bilal'].at(-1)).toMatchObject({ id: sent.body.id, senderId: 'u-bilal', status: 'delivered' });

    await call('POST', '/__test/ws/push', {
      user_id: 'u-alice',
      event: { type: 'TypingIndicator', channel_id: 'c-dm-alice-bilal', is_typing: true },
    });
    await eventually(() => expect(state().chats.find((c) => c.id === 'c-dm-alice-bilal')?.isTyping).toBe(true));
  });

  it('a dropped socket shows "reconnecting" and comes back online by itself', async () => {
    const dropped = await call('POST', '/__test/ws/drop', { user_id: 'u-alice', refuse_next: 1 });
    expect(dropped.body).toEqual({ dropped: 1 });
    const held = async () => {
      const { body } = await call('GET', '/__test/ws/connections');
      return body.connections.map((c: { user_id: string }) => c.user_id);
    };
    await eventually(async () => {
      expect(state().connectionStatus).toBe('reconnecting');
      expect(await held()).toEqual([]);
    });
    // The first attempt (after about 1 s) is refused, the second (about 2 s later) succeeds.
    // A refused socket opens before the service closes it, so "online" alone may be that
    // moment: back online means the service holds the connection and the store shows it.
    await eventually(async () => {
      expect(await held()).toEqual(['u-alice']);
      expect(state().connectionStatus).toBe('online');
    });
  });

  it('an incoming call rings, and ends when the caller hangs up', async () => {
    const bilal = await signIn('bilal@example.com');
    const placed = await call('POST', '/api/v1/calls/initiate', { callee_id: 'u-alice', call_type: 'audio' }, bilal);
    await eventually(() =>
      expect(state().call).toMatchObject({ callState: 'ringing', callId: placed.body.call_id, peerId: 'u-bilal', peerName: 'Bilal Haddad' }),
    );
    await call('POST', `/api/v1/calls/${placed.body.call_id}/end`, undefined, bilal);
    await eventually(() => expect(state().call.callState).toBe('idle'));
  });

  it('tear-down closes the socket on the service side too', async () => {
    teardown?.();
    teardown = undefined;
    expect(mods.realtime.realtime.connectionState).toBe('disconnected');
    await eventually(async () => {
      const { body } = await call('GET', '/__test/ws/connections');
      expect(body.connections).toEqual([]);
    });
  });
});
