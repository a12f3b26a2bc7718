'use client';

// Further pages of the chat list, loaded as the user scrolls to its end.

import { useCallback, useEffect, useRef } from 'react';
import { Spinner } from '@/components/Spinner';
import { loadMoreChats } from '@/components/shell/realtimeSetup';
import { useAppStore } from '@/store/appStore';

/** How close to its end (in pixels) the list asks for its next page. */
export const MORE_CHATS_SLACK_PX = 400;

/** True when less than `slack` pixels of the scrolled box lie below what it shows. */
export function nearEnd(box: { scrollHeight: number; scrollTop: number; clientHeight: number }, slack: number): boolean {
  return box.scrollHeight - box.scrollTop - box.clientHeight < slack;
}

/**
 * The scrolling list's ref and scroll handler: near its end the next page is loaded, and again
 * after each page while the end is still in reach (a page that does not fill the window).
 */
export function useChatPaging() {
  const list = useRef<HTMLDivElement>(null);
  const next = useAppStore((s) => s.chatListNext);
  const load = useAppStore((s) => s.chatListLoad);
  const count = useAppStore((s) => s.chats.length);

  // After a failure only the retry asks again, so a scroll cannot repeat a failing request.
  const onScroll = useCallback(() => {
    const el = list.current;
    if (useAppStore.getState().chatListLoad !== 'idle') return;
    if (el && nearEnd(el, MORE_CHATS_SLACK_PX)) void loadMoreChats();
  }, []);

  useEffect(() => {
    if (next !== null && load === 'idle') onScroll();
  }, [next, load, count, onScroll]);

  return { list, onScroll };
}

/** The end of the list while a page loads, or when one failed: a spinner or a retry. */
export function MoreChatsRow({ locale }: { locale: string }) {
  const load = useAppStore((s) => s.chatListLoad);
  const ar = locale === 'ar';
  if (load === 'loading') {
    return (
      <div className="flex justify-center py-4 text-text-tertiary" role="status" aria-label={ar ? 'جارٍ تحميل المحادثات' : 'Loading chats'}>
        <Spinner size={18} />
      </div>
    );
  }
  if (load !== 'failed') return null;
  return (
    <div className="flex items-center justify-center gap-3 px-4 py-4 text-[13px] text-text-secondary" data-testid="more-chats-failed">
      <span>{ar ? 'تعذر تحميل المزيد من المحادثات.' : "Couldn't load more chats."}</span>
      <button
        type="button"
        onClick={() => {
          useAppStore.getState().setChatListPaging({ chatListLoad: 'idle' });
          void loadMoreChats();
        }}
        className="rounded-[var(--radius-md)] px-2 py-1 font-medium text-copper hover:bg-surface-1"
      >
        {ar ? 'إعادة المحاولة' : 'Retry'}
      </button>
    </div>
  );
}
