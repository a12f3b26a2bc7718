// @vitest-environment jsdom
import { act, createElement, Fragment, startTransition, Suspense, useState } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { api } from '@/lib/api';
import { useAppStore, type ChatMessage, type ChatSummary } from '@/store/appStore';
import { MessageList } from '@/components/conversation/MessageList';
import { chatSummary } from './helpers';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const CHAT = chatSummary('c1', { name: 'Dana', persona: 'default' });
const VIEW_PX = 600;

function messages(count: number): ChatMessage[] {
  const day = new Date(2026, 0, 5, 12).getTime();
  return Array.from({ length: count }, (_, i) => ({
    id: `m${i}`,
    channelId: 'c1',
    senderId: i % 2 === 0 ? 'u-dana' : 'u-me',
    content: `message ${i}`,
    type: 'text',
    timestamp: day + i * 1000,
    status: 'delivered',
  }));
}

/**
 * The page's layout for the scroller, which jsdom does not lay out: a view of VIEW_PX over the
 * rows' height, and a scroll position kept within it. Setting it sends no scroll event; the
 * cases send it when a browser would.
 */
function layOut(): () => void {
  const proto = HTMLElement.prototype;
  const tops = new WeakMap<HTMLElement, number>();
  const isScroller = (el: HTMLElement) => el.dataset.testid === 'message-scroller';
  // The rows' box is the one the list sizes to their height.
  const contentHeight = (el: HTMLElement) => parseFloat((el.querySelector('div.relative') as HTMLElement | null)?.style.height ?? '0') || 0;
  const view = (el: HTMLElement, value: number) => (isScroller(el) ? value : 0);
  Object.defineProperty(proto, 'clientHeight', {
    configurable: true,
    get(this: HTMLElement) {
      return view(this, VIEW_PX);
    },
  });
  Object.defineProperty(proto, 'scrollHeight', {
    configurable: true,
    get(this: HTMLElement) {
      return view(this, Math.max(VIEW_PX, contentHeight(this)));
    },
  });
  Object.defineProperty(proto, 'scrollTop', {
    configurable: true,
    get(this: HTMLElement) {
      return tops.get(this) ?? 0;
    },
    set(this: HTMLElement, value: number) {
      const max = view(this, Math.max(0, contentHeight(this) - VIEW_PX));
      tops.set(this, Math.min(Math.max(0, Math.round(value)), max));
    },
  });
  // jsdom's own are on Element.prototype and come back when these go.
  return () => {
    for (const name of ['scrollTop', 'scrollHeight', 'clientHeight']) delete (proto as unknown as Record<string, unknown>)[name];
  };
}

describe('the drawn rows of the message list', () => {
  let root: Root;
  let host: HTMLElement;
  let restore: () => void;

  beforeEach(() => {
    restore = layOut();
    // The service holds what the store holds: the history that comes in changes nothing.
    const stored = messages(120).map((m) => ({
      id: m.id,
      channel_id: m.channelId,
      sender_id: m.senderId,
      content: m.content,
      type: m.type,
      created_at: new Date(m.timestamp).toISOString(),
      status: m.status,
    }));
    vi.spyOn(api.messages, 'list').mockResolvedValue({ items: stored, has_more: false });
    vi.spyOn(api.reactions, 'list').mockResolvedValue({ reactions: [] });
    useAppStore.setState({ locale: 'en', currentUser: { id: 'u-me' } as never, messages: { c1: messages(120) } });
    host = document.createElement('div');
    document.body.append(host);
  });

  afterEach(() => {
    act(() => root.unmount());
    host.remove();
    restore();
  });

  it('come to cover the view after a scroll that follows a render React did not commit', async () => {
    // A sibling that waits forever once shown: a transition that shows it is rendered (the
    // list with it) but never committed, as React may do with any render.
    const never = new Promise<never>(() => {});
    function Waits(): never {
      throw never;
    }
    let showWaiting: (on: boolean) => void = () => {};
    function Page() {
      const [waiting, setWaiting] = useState(false);
      showWaiting = setWaiting;
      return createElement(
        Suspense,
        { fallback: null },
        createElement(Fragment, null, createElement(MessageList, { chatId: 'c1', chat: CHAT, onReply: () => {} }), waiting ? createElement(Waits) : null),
      );
    }
    root = createRoot(host);
    await act(async () => root.render(createElement(Page)));
    const scroller = host.querySelector('[data-testid="message-scroller"]') as HTMLElement;
    const shown = (id: string) => host.querySelector(`[data-message-id="${id}"]`) !== null;
    const scrollTo = (top: number) =>
      act(() => {
        scroller.scrollTop = top;
        scroller.dispatchEvent(new Event('scroll'));
      });
    expect(shown('m119')).toBe(true);
    expect(shown('m0')).toBe(false);

    // The user reads in the middle: the list no longer follows its end.
    scrollTo(scroller.scrollHeight / 2);
    expect(shown('m60')).toBe(true);
    expect(shown('m0')).toBe(false);

    // The user goes to the top; before the scroll event comes, a render is made and kept back.
    scroller.scrollTop = 0;
    act(() => startTransition(() => showWaiting(true)));
    expect(shown('m0')).toBe(false);
    act(() => {
      scroller.dispatchEvent(new Event('scroll'));
    });
    expect(scroller.scrollTop).toBe(0);
    expect(shown('m0')).toBe(true);
    expect(shown('m1')).toBe(true);
  });
});
