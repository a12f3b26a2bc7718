// Edit, delete and reactions of own messages go to the service under the id it gave them,
// waiting for it while the send is in flight; a message it never stored changes only here.
import { beforeEach, describe, expect, it, vi } from 'vitest';

const service = vi.hoisted(() => ({
  answers: [] as Array<{ resolve: (v: unknown) => void; reject: (e: unknown) => void }>,
  requests: [] as Array<{ method: string; url: string; body?: unknown }>,
}));

vi.mock('@/lib/api', () => ({
  api: {
    auth: { getToken: () => 'tok' },
    messages: {
      send: () =>
        new Promise((resolve, reject) => {
          service.answers.push({ resolve, reject });
        }),
    },
    media: { upload: async () => undefined },
    reactions: {
      toggle: async (id: string, emoji: string) => {
        service.requests.push({ method: 'PUT', url: `/api/v1/messages/${id}/reactions/${emoji}` });
        return { emoji, count: 1, user_ids: ['u1'] };
      },
      list: async () => ({ reactions: [] }),
    },
  },
  apiFetchWithSession: async (url: string, init: RequestInit) => {
    service.requests.push({ method: String(init.method), url, body: init.body ? JSON.parse(String(init.body)) : undefined });
    return init.method === 'DELETE' ? new Response(null, { status: 204 }) : new Response('{}', { status: 200 });
  },
  apiFetch: async () => new Response(null, { status: 500 }),
}));

const { outbox } = await import('@/components/chat/sending');
const { reactToMessage, removeMessage, saveEdit } = await import('@/components/conversation/bubbleActions');
const { useAppStore } = await import('@/store/appStore');

const store = () => useAppStore.getState();
const list = () => store().messages.c1 ?? [];
let n = 0;
function sendNow(text: string) {
  n += 1;
  const localId = `msg-${n}-aaaaaaa`;
  const done = outbox.sendText(text, { chatId: 'c1', senderId: 'u1', now: 1, localId });
  const index = n - 1;
  // The send goes out on the next turn; its answer is the test's to give.
  return { localId, done, answer: () => service.answers[index] };
}
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

beforeEach(() => {
  useAppStore.setState({ messages: {}, chats: [], toasts: [], messageReactions: {}, currentUser: { id: 'u1', phone: '', displayName: 'A' } });
  service.answers.length = 0;
  service.requests.length = 0;
  n = 0;
});

describe('own messages and the service\'s ids', () => {
  it('an edit started during the send waits for the id, then edits the stored message in place', async () => {
    const { localId, answer } = sendNow('typo');
    await settle();
    const editing = saveEdit('c1', localId, ' fixed ');
    await settle();
    expect(service.requests).toEqual([]);
    answer().resolve({ id: 'm-50', created_at: '2026-03-01T10:00:00.000Z' });
    expect(await editing).toBe(true);
    expect(service.requests).toEqual([
      { method: 'PUT', url: 'http://localhost:8787/api/v1/messages/m-50', body: { encrypted_content: Buffer.from('fixed').toString('base64') } },
    ]);
    expect(list()).toHaveLength(1);
    expect(list()[0]).toMatchObject({ id: 'm-50', localId, content: 'fixed' });
    expect(list()[0].editedAt).toEqual(expect.any(Number));
  });

  it('a delete started during the send deletes the stored message', async () => {
    const { localId, answer } = sendNow('oops');
    await settle();
    const deleting = removeMessage('c1', localId);
    answer().resolve({ id: 'm-51' });
    await deleting;
    expect(service.requests.map((r) => [r.method, r.url])).toEqual([['DELETE', 'http://localhost:8787/api/v1/messages/m-51']]);
    expect(list()).toEqual([]);
  });

  it('a reaction during the send goes to the stored id', async () => {
    const { localId, answer } = sendNow('hi');
    await settle();
    const reacting = reactToMessage(localId, '👍');
    answer().resolve({ id: 'm-52' });
    await reacting;
    expect(service.requests.map((r) => r.url)).toEqual(['/api/v1/messages/m-52/reactions/👍']);
    expect(store().messageReactions['m-52']).toEqual([{ emoji: '👍', count: 1, user_ids: ['u1'] }]);
  });

  it('a message the service never stored: delete removes it here only, an edit is refused with a notice', async () => {
    const first = sendNow('lost');
    const second = sendNow('lost too');
    await settle();
    first.answer().reject(new Error('503'));
    second.answer().reject(new Error('503'));
    await Promise.all([first.done, second.done]);
    expect(list().map((m) => m.status)).toEqual(['failed', 'failed']);
    await removeMessage('c1', first.localId);
    expect(await saveEdit('c1', second.localId, 'changed')).toBe(false);
    await reactToMessage(second.localId, '👍');
    expect(service.requests).toEqual([]);
    expect(list().map((m) => m.id)).toEqual([second.localId]);
    expect(outbox.canResend(first.localId)).toBe(false);
    expect(store().toasts.map((t) => t.message)).toEqual([
      'Failed to send message',
      'Failed to send message',
      'Failed to send message',
    ]);
  });
});
