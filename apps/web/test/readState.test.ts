import { describe, expect, it, vi } from 'vitest';
import { lastReadId, ReadMarker, type ReadDeps } from '@/components/conversation/readState';
import type { ChatMessage, ChatSummary } from '@/store/appStore';

const m = (id: string, status = 'delivered'): ChatMessage => ({
  id,
  channelId: 'c',
  senderId: 'u',
  content: id,
  type: 'text',
  timestamp: 0,
  status,
});
const chat = (last?: ChatMessage): ChatSummary => ({
  id: 'c',
  name: 'c',
  unreadCount: 2,
  persona: 'work',
  isGroup: false,
  isChannel: false,
  isMuted: false,
  isPinned: false,
  lastMessage: last,
});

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
});

describe('marking a chat read', () => {
  function deps(receipts = true, markRead: ReadDeps['markRead'] = async () => undefined) {
    const calls: string[] = [];
    const d: ReadDeps = {
      markChatRead: (id) => calls.push(`store ${id}`),
      receiptsOn: () => receipts,
      markRead: vi.fn((id: string, mid: string) => {
        calls.push(`service ${id} ${mid}`);
        return markRead(id, mid);
      }),
    };
    return { d, calls };
  }

  it('zeroes the count and tells the service each position once', () => {
    const marker = new ReadMarker();
    const { d, calls } = deps();
    marker.mark(d, 'c', 'm1');
    marker.mark(d, 'c', 'm1');
    marker.mark(d, 'c', 'm2');
    marker.mark(d, 'c', null);
    expect(calls).toEqual(['store c', 'service c m1', 'store c', 'store c', 'service c m2', 'store c']);
  });

  it('with Read Receipts off only the store changes', () => {
    const { d, calls } = deps(false);
    new ReadMarker().mark(d, 'c', 'm1');
    expect(calls).toEqual(['store c']);
  });

  it('a position the service did not take is told again', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const marker = new ReadMarker();
    const { d, calls } = deps(true, () => Promise.reject(new Error('503')));
    marker.mark(d, 'c', 'm1');
    await vi.waitFor(() => expect(warn).toHaveBeenCalled());
    marker.mark(d, 'c', 'm1');
    expect(calls.filter((c) => c.startsWith('service'))).toEqual(['service c m1', 'service c m1']);
    warn.mockRestore();
  });
});
