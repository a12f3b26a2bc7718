'use client';

// Draws only the chat rows near the view. Each section of the list (pinned, then the others)
// stays in the page's flow; the rows of a section that are not drawn are stood in for by the
// padding of its list, from their measured heights where they have been drawn and a typical
// row's height elsewhere.

import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type RefObject } from 'react';
import { useRowHeights } from '@/components/conversation/useRowHeights';
import { RowLayout, type LaidRow } from '@/components/conversation/virtualRows';
import type { ChatSummary } from '@/store/appStore';

/** A row's height before any row has been drawn, in pixels. */
const ROW_GUESS_PX = 62;
/** The rows drawn reach this far above and below the view... */
const DRAW_PX = 900;
/** ...and are drawn afresh once the view comes closer than this to an edge of what is drawn. */
const KEEP_PX = 300;
/** Drawings in a row that the layout effect may ask for; a bound against ping-pong. */
const SETTLE_LIMIT = 4;

export type Band = readonly [number, number];

function clamp(band: Band, count: number): Band {
  return [Math.min(band[0], count), Math.min(band[1], count)];
}

/** True when every row of `need` is among those of `drawn`, section by section. */
export function covers(drawn: readonly Band[], need: readonly Band[]): boolean {
  return need.every(([s, e], k) => s >= e || (drawn[k][0] <= s && e <= drawn[k][1]));
}

export interface ChatWindow {
  /** The rows [start, end) of each section to draw. */
  bands: readonly Band[];
  /** The padding of a section's list that stands for its rows above and below the band. */
  padding: (section: number) => { paddingTop: number; paddingBottom: number };
  /** The ref of a section's list. */
  listRef: (section: number) => (el: HTMLUListElement | null) => void;
  /** The ref of a drawn row (its element carries `data-row-key`): its height is measured. */
  observe: (el: HTMLElement | null) => (() => void) | undefined;
  /** To be called on every scroll of the list. */
  onScroll: () => void;
}

export function useChatWindow(scroller: RefObject<HTMLDivElement | null>, sections: readonly (readonly ChatSummary[])[]): ChatWindow {
  const count = sections.length;
  const layouts = useRef<RowLayout<LaidRow>[]>([]).current;
  while (layouts.length < count) layouts.push(new RowLayout<LaidRow>());
  const lists = useRef<(HTMLUListElement | null)[]>([]).current;
  const [typical, setTypical] = useState(ROW_GUESS_PX);
  const [, redraw] = useState(0);
  const estimate = useCallback(() => typical, [typical]);

  const rows = useMemo(
    () => sections.map((chats) => chats.map((c): LaidRow => ({ kind: 'chat', key: c.id }))),
    // The sections' own identities: a new outer array with the same lists is the same rows.
    sections,
  );
  rows.forEach((r, k) => layouts[k].sync(r, estimate));

  const [drawnState, setDrawn] = useState<Band[]>(() => {
    const view = typeof window === 'undefined' ? 800 : window.innerHeight;
    const first = Math.ceil((view + DRAW_PX) / ROW_GUESS_PX);
    return rows.map(() => [0, first] as const);
  });
  const bands = rows.map((r, k) => clamp(drawnState[k] ?? [0, 0], r.length));
  /** The bands as last put into the page. */
  const committed = useRef<readonly Band[]>(bands);
  const settling = useRef(0);

  /** The rows of each section that reach into the band `margin` px above and below the view. */
  const bandsAt = useCallback(
    (el: HTMLElement, margin: number): Band[] =>
      layouts.slice(0, count).map((layout, k) => {
        const list = lists[k];
        // A section not in the page yet starts where the one before it ends.
        const top = list ? list.offsetTop : k > 0 ? layouts[k - 1].total : 0;
        const from = el.scrollTop - top - margin;
        return layout.range(from, from + el.clientHeight + 2 * margin);
      }),
    [count, layouts, lists],
  );

  /** Draws a new band when the view has come near the edge of what is drawn. */
  const refresh = useCallback((): boolean => {
    const el = scroller.current;
    if (!el) return false;
    if (covers(committed.current, bandsAt(el, KEEP_PX))) return false;
    setDrawn(bandsAt(el, DRAW_PX));
    return true;
  }, [bandsAt, scroller]);

  // A row that takes the keyboard focus is scrolled into view by the browser, and the rows after
  // it must be there for the next Tab: the band is looked at again on every focus move, besides
  // every scroll (a focus move that scrolls may not be followed by a scroll event before the next).
  useEffect(() => {
    const el = scroller.current;
    if (!el) return undefined;
    const again = () => {
      refresh();
    };
    el.addEventListener('focusin', again);
    return () => el.removeEventListener('focusin', again);
  }, [refresh, scroller]);

  useLayoutEffect(() => {
    rows.forEach((r, k) => layouts[k].sync(r, estimate));
    committed.current = bands;
    if (settling.current >= SETTLE_LIMIT) settling.current = 0;
    else settling.current = refresh() ? settling.current + 1 : 0;
  });

  const observe = useRowHeights({
    row: (key, el) => {
      // Fractional: whole pixels would add up to a drift over hundreds of rows.
      const height = el.getBoundingClientRect().height;
      // The first row drawn tells what the others will measure.
      setTypical((now) => (now === ROW_GUESS_PX && height > 0 ? height : now));
      // Each section keeps the height: a row moved into the other section keeps it too.
      let moved = false;
      for (const layout of layouts) if (layout.measure(key, height)) moved = true;
      return moved;
    },
    changed: () => redraw((n) => n + 1),
  });
  useEffect(() => observe(scroller.current), [observe, scroller]);

  const listRefs = useMemo(
    () =>
      Array.from({ length: count }, (_, k) => (el: HTMLUListElement | null) => {
        lists[k] = el;
      }),
    [count, lists],
  );

  return {
    bands,
    padding: (k) => {
      const layout = layouts[k];
      const [start, end] = bands[k];
      return { paddingTop: layout.top(start), paddingBottom: layout.total - layout.top(end) };
    },
    listRef: (k) => listRefs[k],
    observe,
    onScroll: refresh,
  };
}
