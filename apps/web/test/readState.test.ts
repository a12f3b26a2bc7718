import { describe, expect, it, vi } from 'vitest';
import { ApiError } from '@/lib/api';
import { lastReadId, ReadMarker, type ReadDeps } from '@/components/conversation/readState';
import type { ChatMessage, ChatSummary } from '@/store/appStore';
import { chatSummary, eventually } from './helpers';

const m = (id: string, status = 'delivered'): ChatMessage => ({
  id,
  channelId: 'c',
  senderId: 'u',
  content: id,
  type: 'text',
  timestamp: 0,
  status,
});
const chat = (last?: ChatMessage) => chatSummary('c', { unreadCount: 2, persona: 'work', lastMessage: last });

describe('the read position', () => {
  it.each([
    ['the newest message', [m('a'), m('b')], chat(), 'b'],
    ['an own message the service holds', [m('a'), m('b', 'read')], chat(), 'b'],
    ['past own messages still sending or not sent', [m('a'), m('msg-1', 'sending'), m('msg-2', 'failed')], chat(), 'a'],
    ['the list\'s last message when nothing is loaded', [], chat(m('seed')), 'seed'],
    ['nothing known', [], chat(), null],
    ['nothing but a local message', [], chat(m('msg-1', 'sending')), null],
  ])('%s', (_name, list, summary, expected) => {
    expect(lastReadId(list, summary)).toBe(expected);
  });

  it('skips messages the service refused', () => {
    expect(lastReadId([m('a'), m('b')], chat(), (id) => id === 'b')).toBe('a');
    expect(lastReadId([], chat(m('seed')), (id) => id === 'seed')).toBeNull();
  });
});

describe('marking a chat read', () => {
  const gone = () => new ApiError(404, 'NOT_FOUND', 'Message not found in this channel');

  /** Deps over a list of the chat's messages that the case may change between marks. */
  function deps(receipts = true, markRead: ReadDeps['markRead'] = async () => undefined) {
    const calls: string[] = [];
    const kept: string[] = [];
    let list: ChatMessage[] = [];
    const d: ReadDeps = {
      markChatRead: (id) => calls.push(`store ${id}`),
      receiptsOn: () => receipts,
      latest: (_chat, skip) => lastReadId(list, chat(), skip),
      keep: (id, mid) => kept.push(`${id} ${mid}`),
      markRead: vi.fn((id: string, mid: string) => {
        calls.push(`service ${id} ${mid}`);
        return markRead(id, mid);
      }),
    };
    return { d, calls, kept, show: (...ids: string[]) => (list = ids.map((id) => m(id))), told: () => calls.filter((c) => c.startsWith('service')) };
  }

  it('zeroes the count and tells the service each position once', () => {
    const marker = new ReadMarker();
    const { d, calls, show } = deps();
    show('m1');
    marker.mark(d, 'c');
    marker.mark(d, 'c');
    show('m1', 'm2');
    marker.mark(d, 'c');
    show();
    marker.mark(d, 'c');
    expect(calls).toEqual(['store c', 'service c m1', 'store c', 'store c', 'service c m2', 'store c']);
  });

  it('with Read Receipts off the service is told nothing; the client keeps the position', () => {
    const { d, calls, kept, show } = deps(false);
    show('m1');
    new ReadMarker().mark(d, 'c');
    show('m1', 'm2');
    new ReadMarker().mark(d, 'c');
    expect(calls).toEqual(['store c', 'store c']);
    expect(kept).toEqual(['c m1', 'c m2']);
  });

  it('a position the service did not take is told again', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const marker = new ReadMarker();
    const { d, show, told } = deps(true, () => Promise.reject(new Error('503')));
    show('m1');
    marker.mark(d, 'c');
    await eventually(() => expect(warn).toHaveBeenCalled());
    marker.mark(d, 'c');
    expect(told()).toEqual(['service c m1', 'service c m1']);
    warn.mockRestore();
  });

  it('a message the service does not hold (deleted there) is never told again; the one before it is', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const marker = new ReadMarker();
    const { d, show, told } = deps(true, async (_chat, id) => {
      if (id === 'deleted' || id === 'also-deleted') throw gone();
    });
    show('m1', 'deleted');
    marker.mark(d, 'c');
    await eventually(() => expect(told()).toEqual(['service c deleted', 'service c m1']));
    // The window gets the focus back: the deleted message is still on screen, and not told again.
    marker.mark(d, 'c');
    marker.mark(d, 'c');
    show('m1', 'deleted', 'm3');
    marker.mark(d, 'c');
    show('m1', 'deleted', 'm3', 'also-deleted');
    marker.mark(d, 'c');
    await eventually(() => expect(told()).toEqual(['service c deleted', 'service c m1', 'service c m3', 'service c also-deleted']));
    marker.mark(d, 'c');
    await Promise.resolve();
    expect(told(), 'the position stays at m3, told once').toHaveLength(4);
    expect(warn, 'a refusal is no warning').not.toHaveBeenCalled();
    warn.mockRestore();
  });

  it('when nothing the service holds is left, nothing more is told', async () => {
    const { d, show, told } = deps(true, async () => {
      throw gone();
    });
    show('a', 'b');
    new ReadMarker().mark(d, 'c');
    await eventually(() => expect(told()).toEqual(['service c b', 'service c a']));
    await new Promise((r) => setTimeout(r, 0));
    expect(told()).toHaveLength(2);
  });
});
