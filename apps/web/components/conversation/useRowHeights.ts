'use client';

// Watches the heights of the drawn rows of a list that draws only the rows near its view (the
// chat list, a conversation's messages) with one ResizeObserver for the whole list.

import { useCallback, useEffect, useLayoutEffect, useRef } from 'react';

export interface RowHeightHandlers {
  /** A drawn row (its element carries `data-row-key`) changed size: true when a place moved. */
  row: (key: string, el: HTMLElement) => boolean;
  /** A watched element that is not a row (the scroller, say) changed size; a change either way. */
  frame?: (el: HTMLElement) => void;
  /** Called once after a batch of sizes in which anything changed. */
  changed: () => void;
}

/**
 * The ref callback that watches an element: a row, or a frame around the rows. It answers the
 * function that stops watching it. Rows no longer in the page are passed over.
 */
export function useRowHeights(handlers: RowHeightHandlers): (el: HTMLElement | null) => (() => void) | undefined {
  const latest = useRef(handlers);
  useLayoutEffect(() => {
    latest.current = handlers;
  });
  const observer = useRef<ResizeObserver | null>(null);
  const observe = useCallback((el: HTMLElement | null): (() => void) | undefined => {
    if (!el || typeof ResizeObserver === 'undefined') return undefined;
    if (!observer.current) {
      observer.current = new ResizeObserver((entries) => {
        const { row, frame, changed } = latest.current;
        let moved = false;
        for (const entry of entries) {
          const target = entry.target as HTMLElement;
          const key = target.dataset.rowKey;
          if (key === undefined) {
            frame?.(target);
            moved = true;
          } else if (key !== '' && target.isConnected && row(key, target)) {
            moved = true;
          }
        }
        if (moved) changed();
      });
    }
    const watcher = observer.current;
    watcher.observe(el);
    return () => watcher.unobserve(el);
  }, []);
  useEffect(
    () => () => {
      observer.current?.disconnect();
      observer.current = null;
    },
    [],
  );
  return observe;
}
