import { afterEach, describe, expect, it, vi } from 'vitest';
import { jsonResponse, loadClient } from './apiHelpers';
// Compiled while the file loads; the cases load it anew after a module reset and then time
// only their own work, not a first compilation queued behind the other files'.
import '@/components/GhostToggle';

afterEach(() => {
  vi.useRealTimers();
});

async function setUp(answer: Response) {
  const client = await loadClient();
  client.setTokens('acc', 'ref');
  const sent: Array<{ path: string; body: unknown }> = [];
  let release!: () => void;
  const held = new Promise<void>((resolve) => {
    release = resolve;
  });
  vi.stubGlobal(
    'fetch',
    vi.fn(async (url: string, init: RequestInit = {}) => {
      sent.push({ path: new URL(url).pathname, body: JSON.parse(String(init.body)) });
      await held;
      return answer.clone();
    }),
  );
  const { toggleGhost } = await import('@/components/GhostToggle');
  return { ...client, toggleGhost, sent, release };
}

describe('the ghost-mode toggle', () => {
  it('keeps the new state when the service takes it', async () => {
    const { toggleGhost, useAppStore, sent, release } = await setUp(new Response(null, { status: 204 }));
    const settled = toggleGhost();
    expect(useAppStore.getState().ghostMode).toBe(true);
    release();
    await settled;
    expect(sent[0]).toEqual({ path: '/api/v1/presence/ghost', body: { enabled: true } });
    expect(useAppStore.getState().ghostMode).toBe(true);
    expect(useAppStore.getState().toasts).toEqual([]);
  });

  it.each([
    ['en', 'Ghost mode could not be changed'],
    ['ar', 'تعذّر تغيير وضع التخفي'],
  ] as const)('returns to its state with an error notice when the service refuses (%s)', async (locale, text) => {
    const { toggleGhost, useAppStore, release } = await setUp(jsonResponse(403, { code: 'FORBIDDEN', message: 'no' }));
    useAppStore.getState().setLocale(locale);
    const settled = toggleGhost();
    expect(useAppStore.getState().ghostMode).toBe(true);
    release();
    await settled;
    expect(useAppStore.getState().ghostMode).toBe(false);
    expect(useAppStore.getState().toasts.map((t) => [t.message, t.type])).toEqual([[text, 'error']]);
  });

  it('after two refused changes in a row it shows the state the service still holds', async () => {
    const { toggleGhost, useAppStore, sent, release } = await setUp(jsonResponse(403, { code: 'FORBIDDEN', message: 'no' }));
    const settled = [toggleGhost(), toggleGhost(), toggleGhost()];
    expect(useAppStore.getState().ghostMode).toBe(true);
    release();
    await Promise.all(settled);
    expect(useAppStore.getState().toasts).toHaveLength(1);
    expect(sent.map((r) => r.body)).toEqual([{ enabled: true }, { enabled: false }, { enabled: true }]);
    expect(useAppStore.getState().ghostMode).toBe(false);
  });

  it('a refusal returns to the last state the service took', async () => {
    const { toggleGhost, useAppStore, sent, release } = await setUp(new Response(null, { status: 204 }));
    release();
    await toggleGhost();
    expect(sent).toHaveLength(1);
    vi.stubGlobal('fetch', vi.fn(async () => jsonResponse(500, { code: 'INTERNAL', message: 'down' })));
    const settled = toggleGhost();
    expect(useAppStore.getState().ghostMode).toBe(false);
    await settled;
    expect(useAppStore.getState().toasts).toHaveLength(1);
    expect(useAppStore.getState().ghostMode).toBe(true);
  });
});
