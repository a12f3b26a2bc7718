import { describe, expect, it, vi } from 'vitest';
import { HistoryPager, historyMessage, historyPage, type HistoryDeps, type HistoryState } from '@/components/conversation/history';
import { estimateHeight, glideStep, listRows, RowLayout, type ListRow } from '@/components/conversation/virtualRows';
import { useAppStore, type ChatMessage } from '@/store/appStore';

const b64 = (text: string) => Buffer.from(text, 'utf8').toString('base64');

describe('history records', () => {
  const record = {
    id: 'm-1',
    channel_id: 'c-1',
    sender_id: 'u-bilal',
    content: b64('Hi'),
    encrypted_content: b64('Hi'),
    type: 'text',
    content_type: 'text',
    created_at: '2026-03-01T10:00:00.000Z',
    edited_at: null,
    status: 'read',
    reply_to: 'm-0',
    voice_metadata: null,
  };

  it.each([
    {
      name: 'a text as the service stores it',
      input: record,
      expected: {
        id: 'm-1',
        channelId: 'c-1',
        senderId: 'u-bilal',
        content: 'Hi',
        type: 'text',
        timestamp: Date.parse('2026-03-01T10:00:00.000Z'),
        status: 'read',
        replyTo: 'm-0',
      },
    },
    {
      name: 'a voice note, edited',
      input: { ...record, content_type: 'voice_message', type: 'voice', voice_metadata: { duration: 4, waveform: [0.5] }, edited_at: '2026-03-01T11:00:00.000Z' },
      expected: { type: 'voice', voice: { duration: 4, waveform: [0.5] }, editedAt: Date.parse('2026-03-01T11:00:00.000Z') },
    },
    {
      name: 'stored content that is not text: kept as it came',
      // 0xFF alone is no UTF-8: the stored form is kept as it came.
      input: { ...record, encrypted_content: '/w==', content: 'plain' },
      expected: { content: '/w==' },
    },
    {
      name: 'no encrypted content: the content as it came',
      input: { ...record, encrypted_content: undefined, content: 'as is' },
      expected: { content: 'as is' },
    },
    {
      name: 'no channel, status or time: the open chat, delivered, time 0',
      input: { id: 'm-2', sender_id: 'u-x', encrypted_content: b64('x') },
      expected: { channelId: 'c-open', status: 'delivered', timestamp: 0, type: 'text' },
    },
  ])('maps $name', ({ input, expected }) => {
    expect(historyMessage(input, 'c-open')).toMatchObject(expected);
  });

  it('drops records without an id, and reads the older cursor', () => {
    expect(historyMessage({ content: 'x' }, 'c')).toBeNull();
    expect(historyMessage('nonsense', 'c')).toBeNull();
    const page = historyPage({ items: [record, { id: '' }, null], cursor: 'k1', has_more: true }, 'c-1');
    expect(page.messages.map((m) => m.id)).toEqual(['m-1']);
    expect(page.older).toBe('k1');
    expect(historyPage({ messages: [record], cursor: 'k1', has_more: false }, 'c-1')).toMatchObject({ older: null, messages: [{ id: 'm-1' }] });
    expect(historyPage({ items: [], cursor: null }, 'c-1').older).toBeNull();
    expect(historyPage(undefined, 'c-1')).toEqual({ messages: [], older: null });
  });
});

function msg(n: number, text = `Line ${n}`): { id: string; created_at: string; sender_id: string; encrypted_content: string; edited_at?: string } {
  return { id: `m-${n}`, created_at: new Date(n * 60_000).toISOString(), sender_id: 'u-a', encrypted_content: b64(text) };
}

/**
 * A service of messages m-1 to m-count paged from the newest back, `size` a page; a cursor is
 * the number of the newest message before the page it gave. Messages can be deleted and edited.
 */
function service(count: number, size = 3) {
  const calls: Array<string | undefined> = [];
  const failures: Array<string | undefined> = [];
  let records = Array.from({ length: count }, (_, i) => msg(i + 1));
  const list = vi.fn(async (_chat: string, cursor?: string) => {
    calls.push(cursor);
    if (failures.includes(cursor ?? 'latest')) {
      failures.splice(failures.indexOf(cursor ?? 'latest'), 1);
      throw new Error('boom');
    }
    const below = records.filter((r) => cursor === undefined || Number(r.id.slice(2)) <= Number(cursor));
    const items = below.slice(-size);
    const oldest = items.length > 0 ? Number(items[0].id.slice(2)) : 0;
    const more = records.some((r) => Number(r.id.slice(2)) < oldest);
    return { items, cursor: more ? String(oldest - 1) : null, has_more: more };
  });
  return {
    list,
    calls,
    failNext: (cursor?: string) => failures.push(cursor ?? 'latest'),
    remove: (...ns: number[]) => (records = records.filter((r) => !ns.includes(Number(r.id.slice(2))))),
    edit: (n: number, text: string) =>
      (records = records.map((r) => (r.id === `m-${n}` ? { ...msg(n, text), edited_at: new Date(n * 60_000 + 5).toISOString() } : r))),
  };
}

/** A pager for chat c-1 over the real store, which holds `held` at first. */
function harness(count: number, held: ChatMessage[] = []) {
  const svc = service(count);
  useAppStore.setState({ messages: { 'c-1': [...held] }, chats: [] });
  const states: HistoryState[] = [];
  const list = () => useAppStore.getState().messages['c-1'] ?? [];
  const deps: HistoryDeps = {
    list: svc.list,
    held: () => new Set(list().map((m) => m.id)),
    replace: (chatId, loaded, span) => useAppStore.getState().replaceHistory(chatId, loaded, span),
    holds: (_chat, id) => list().some((m) => m.id === id),
    changed: (s) => states.push(s),
  };
  const pager = new HistoryPager('c-1', deps);
  return { pager, svc, states, list, ids: () => list().map((m) => m.id) };
}

describe('history pager', () => {
  it('loads the latest page, then one page before the oldest at a time, to the first message', async () => {
    const h = harness(7);
    expect(await h.pager.loadOlder()).toBe(false);
    expect(h.svc.calls, 'nothing earlier before the latest page').toEqual([]);
    await h.pager.openLatest();
    expect(h.ids()).toEqual(['m-5', 'm-6', 'm-7']);
    expect(h.pager.state).toEqual({ phase: 'idle', failed: null, latestLoaded: true, hasOlder: true });
    const first = h.pager.loadOlder();
    const same = h.pager.loadOlder();
    expect(h.pager.state.phase).toBe('older');
    await Promise.all([first, same]);
    expect(h.svc.calls, 'one request while one is under way').toEqual([undefined, '4']);
    await h.pager.loadOlder();
    expect(h.ids()).toEqual(['m-1', 'm-2', 'm-3', 'm-4', 'm-5', 'm-6', 'm-7']);
    expect(h.pager.state.hasOlder).toBe(false);
    expect(await h.pager.loadOlder()).toBe(false);
    expect(h.svc.calls).toEqual([undefined, '4', '1']);
    expect(h.states.map((s) => s.phase)).toEqual(['latest', 'idle', 'older', 'idle', 'older', 'idle']);
  });

  it('goes straight on past pages the store holds already (a chat opened before)', async () => {
    const held = Array.from({ length: 6 }, (_, i) => historyMessage(msg(i + 4), 'c-1')!);
    const h = harness(9, held);
    await h.pager.openLatest();
    await h.pager.loadOlder();
    expect(h.svc.calls, 'the page of m-4..m-6 added nothing: the next was asked at once').toEqual([undefined, '6', '3']);
    expect(h.ids()).toEqual(['m-1', 'm-2', 'm-3', 'm-4', 'm-5', 'm-6', 'm-7', 'm-8', 'm-9']);
  });

  it('keeps a failure until it is retried, and retries the load that failed', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const h = harness(7);
    h.svc.failNext();
    await h.pager.openLatest();
    expect(h.pager.state).toMatchObject({ failed: 'latest', latestLoaded: false, phase: 'idle' });
    expect(await h.pager.loadOlder()).toBe(false);
    await h.pager.retry();
    expect(h.ids()).toEqual(['m-5', 'm-6', 'm-7']);
    h.svc.failNext('4');
    await h.pager.loadOlder();
    expect(h.pager.state.failed).toBe('older');
    expect(await h.pager.loadOlder()).toBe(false);
    expect(h.svc.calls, 'no request until the retry').toEqual([undefined, undefined, '4']);
    await h.pager.retry();
    expect(h.pager.state.failed).toBeNull();
    expect(h.ids()).toEqual(['m-2', 'm-3', 'm-4', 'm-5', 'm-6', 'm-7']);
    expect(warn).toHaveBeenCalledTimes(2);
  });

  it('loads earlier pages until a quoted message is held, and stops at the first message', async () => {
    const h = harness(10);
    await h.pager.openLatest();
    expect(await h.pager.loadUntil('m-2')).toBe(true);
    expect(h.svc.calls, 'no further than the page that holds it').toEqual([undefined, '7', '4']);
    expect(await h.pager.loadUntil('m-nowhere')).toBe(false);
    expect(h.svc.calls).toEqual([undefined, '7', '4', '1']);
    expect(await h.pager.loadUntil('m-nowhere')).toBe(false);
    expect(h.svc.calls).toHaveLength(4);
  });

  it('drops answers that come after it closed', async () => {
    const h = harness(7);
    const opening = h.pager.openLatest();
    h.pager.close();
    await opening;
    expect(h.ids()).toEqual([]);
    expect(h.states.map((s) => s.phase)).toEqual(['latest']);
  });
});

describe('a loaded page replaces its span of the list', () => {
  const at = (n: number) => n * 60_000;
  const held = (n: number, extra: Partial<ChatMessage> = {}): ChatMessage => ({ ...historyMessage(msg(n), 'c-1')!, ...extra });
  const own = (id: string, n: number, status: string): ChatMessage => ({ ...held(n), id, senderId: 'u-me', timestamp: at(n) + 30_000, status });

  it('on opening again: what the service deleted goes, an edit shows with its mark, own sends not stored stay', async () => {
    const h = harness(7, [held(4), held(5), held(6), own('msg-sending', 6, 'sending'), own('msg-failed', 6, 'failed'), held(7)]);
    useAppStore.setState({ chats: [{ id: 'c-1', name: 'c', unreadCount: 0, persona: 'work', isGroup: false, isChannel: false, isMuted: false, isPinned: false, lastMessage: held(7), lastMessageTime: at(7) }] });
    h.svc.remove(7, 6);
    h.svc.edit(5, 'Line 5, edited');
    await h.pager.openLatest();
    expect(h.ids()).toEqual(['m-3', 'm-4', 'm-5', 'msg-sending', 'msg-failed']);
    const edited = h.list().find((m) => m.id === 'm-5')!;
    expect(edited.content).toBe('Line 5, edited');
    expect(edited.editedAt).toBe(at(5) + 5);
    expect(useAppStore.getState().chats[0].lastMessage?.id, 'the preview follows what is left').toBe('msg-failed');
  });

  it('a message that came in while the page was on its way stays', async () => {
    const h = harness(3, [held(1)]);
    type Page = Awaited<ReturnType<typeof h.svc.list>>;
    let answer: (page: Page) => void = () => {};
    h.svc.list.mockImplementationOnce(() => new Promise<Page>((resolve) => (answer = resolve)));
    const opening = h.pager.openLatest();
    useAppStore.getState().addMessage('c-1', held(4));
    answer({ items: [msg(1), msg(2), msg(3)], cursor: null, has_more: false });
    await opening;
    expect(h.ids()).toEqual(['m-1', 'm-2', 'm-3', 'm-4']);
  });

  it('the window back in focus loads the latest page again, quietly, and the list shows the service\'s truth', async () => {
    const h = harness(7);
    await h.pager.openLatest();
    h.svc.remove(7);
    h.svc.edit(6, 'Six, edited');
    const phases = h.states.length;
    expect(await h.pager.refresh()).toBe(true);
    expect(h.ids()).toEqual(['m-4', 'm-5', 'm-6']);
    expect(h.list().at(-1)).toMatchObject({ content: 'Six, edited', editedAt: at(6) + 5 });
    expect(h.states.slice(phases).every((s) => s.phase === 'idle'), 'no loading state shown').toBe(true);
    await h.pager.loadOlder();
    expect(h.ids()).toEqual(['m-1', 'm-2', 'm-3', 'm-4', 'm-5', 'm-6']);
  });

  it('after earlier pages came in, a refresh keeps their cursor; a failed refresh leaves the list as it is', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const h = harness(9);
    await h.pager.openLatest();
    await h.pager.loadOlder();
    await h.pager.refresh();
    await h.pager.loadOlder();
    expect(h.svc.calls, 'the next earlier page after the refresh').toEqual([undefined, '6', undefined, '3']);
    h.svc.failNext();
    const before = h.list();
    expect(await h.pager.refresh()).toBe(false);
    expect(h.list()).toBe(before);
    expect(h.pager.state.failed).toBeNull();
    warn.mockRestore();
  });

  it('a refresh before the latest page ever came in is the opening load', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const h = harness(4);
    h.svc.failNext();
    await h.pager.openLatest();
    expect(h.pager.state.failed).toBe('latest');
    await h.pager.refresh();
    expect(h.pager.state).toMatchObject({ failed: null, latestLoaded: true });
    expect(h.ids()).toEqual(['m-2', 'm-3', 'm-4']);
    warn.mockRestore();
  });

  it('an earlier page deletes within its own span only', async () => {
    const h = harness(9, [held(2), held(3)]);
    h.svc.remove(5, 3);
    await h.pager.openLatest();
    expect(h.ids(), 'm-3 lies before the latest page: it stays until its own page comes').toEqual(['m-2', 'm-3', 'm-7', 'm-8', 'm-9']);
    await h.pager.loadOlder();
    expect(h.ids()).toEqual(['m-2', 'm-4', 'm-6', 'm-7', 'm-8', 'm-9']);
  });
});

function textMessage(id: string, senderId: string, at: number): ChatMessage {
  return { id, channelId: 'c', senderId, content: id, type: 'text', timestamp: at, status: 'sent' };
}

describe('list rows', () => {
  const day = (d: number, h = 10) => new Date(2026, 2, d, h).getTime();

  it('give each day a label row and mark where sender runs start and end', () => {
    const rows = listRows(
      [
        textMessage('a', 'u-b', day(1)),
        textMessage('b', 'u-b', day(1, 11)),
        textMessage('c', 'u-me', day(1, 12)),
        textMessage('d', 'u-b', day(2)),
        textMessage('b', 'u-b', day(2)),
      ],
      'u-me',
    );
    expect(rows.map((r) => (r.kind === 'day' ? 'day' : `${r.key}:${r.own ? 'own' : 'other'}:${r.runStart ? 'S' : ''}${r.runEnd ? 'E' : ''}`))).toEqual([
      'day',
      'a:other:S',
      'b:other:E',
      'c:own:SE',
      'day',
      'd:other:SE',
    ]);
  });

  it('keep a day label key when earlier messages of that day come in, and key a day met again apart', () => {
    const later = listRows([textMessage('b', 'u-b', day(1, 11))], 'u-me');
    const more = listRows([textMessage('a', 'u-b', day(1, 9)), textMessage('b', 'u-b', day(1, 11))], 'u-me');
    expect(more[0].key).toBe(later[0].key);
    const twice = listRows([textMessage('a', 'u-b', day(1)), textMessage('b', 'u-b', day(2)), textMessage('c', 'u-b', day(1))], 'u-me');
    const keys = twice.filter((r) => r.kind === 'day').map((r) => r.key);
    expect(new Set(keys).size).toBe(3);
  });

  it('estimate a taller first row of a run, with room for the sender name in groups', () => {
    const [dayRow, first, next] = listRows([textMessage('a', 'u-b', day(1)), textMessage('b', 'u-b', day(1))], 'u-me');
    expect(estimateHeight(dayRow, false)).toBe(40);
    expect(estimateHeight(first, true) - estimateHeight(first, false)).toBe(18);
    expect(estimateHeight(first, false)).toBeGreaterThan(estimateHeight(next, false));
  });
});

describe('row layout', () => {
  const rows = (n: number): ListRow[] =>
    Array.from({ length: n }, (_, i) => ({ kind: 'message', key: `k${i}`, message: textMessage(`k${i}`, 'u', i), own: false, runStart: true, runEnd: true }));
  const fifty = () => 50;

  it('places rows by estimate until measured, and finds the rows of a band', () => {
    const layout = new RowLayout();
    const list = rows(10);
    layout.sync(list, fifty);
    expect([layout.total, layout.top(3), layout.height(3)]).toEqual([500, 150, 50]);
    expect(layout.range(120, 260)).toEqual([2, 6]);
    expect(layout.range(-100, 10)).toEqual([0, 1]);
    expect(layout.range(600, 900)).toEqual([0, 0]);
    expect(layout.rowAt(499)).toBe(9);
    expect(layout.rowAt(5000)).toBe(9);

    expect(layout.measure('k3', 80)).toBe(true);
    expect(layout.measure('k3', 80.2)).toBe(false);
    layout.sync(list, fifty);
    expect([layout.total, layout.top(4), layout.height(3)]).toEqual([530, 230, 80]);
  });

  it('keeps measured heights when rows come in above, and finds rows by key', () => {
    const layout = new RowLayout();
    const list = rows(5);
    layout.sync(list, fifty);
    layout.measure('k0', 100);
    layout.sync(list, fifty);
    const more = [...rows(8).slice(5).map((r, i) => ({ ...r, key: `new${i}` })), ...list];
    layout.sync(more, fifty);
    expect(layout.indexOf('k0')).toBe(3);
    expect(layout.top(3)).toBe(150);
    expect(layout.height(3)).toBe(100);
    expect(layout.key(3)).toBe('k0');
    expect(layout.kind(3)).toBe('message');
    expect(layout.indexOf('gone')).toBeUndefined();
  });

  it('glides a quarter of the way each frame, at least 2 px, and arrives', () => {
    expect(glideStep(0, 400)).toBe(100);
    expect(glideStep(400, 0)).toBe(300);
    expect(glideStep(0, 6)).toBe(2);
    expect(glideStep(0, 1.5)).toBe(1.5);
    let at = 0;
    let frames = 0;
    while (at !== 3000 && frames < 100) {
      at = glideStep(at, 3000);
      frames += 1;
    }
    expect(at).toBe(3000);
    expect(frames).toBeLessThan(40);
  });
});
