'use client';

import { useEffect, useRef, useState, type CSSProperties } from 'react';
import { pick } from '@/lib/i18n';
import { cn } from '@/lib/classNames';
import { EMOJI_CATEGORIES, QUICK_REACTIONS, pickerEmoji } from './emojiCatalog';
import { useOutsidePress } from '@/components/useOutsidePress';
import { MoreSymbol, PlusIcon, ReplySymbol } from '@/components/icons';

export function EmojiPicker({
  locale,
  onPick,
  onClose,
  className,
  style,
}: {
  locale: string;
  onPick: (emoji: string) => void;
  onClose: () => void;
  className?: string;
  style?: CSSProperties;
}) {
  const ar = locale === 'ar';
  const ref = useRef<HTMLDivElement>(null);
  const search = useRef<HTMLInputElement>(null);
  const [query, setQuery] = useState('');
  const [active, setActive] = useState(0);
  useOutsidePress(ref, true, onClose);
  useEffect(() => search.current?.focus(), []);
  const shown = pickerEmoji(query, active);

  return (
    <div
      ref={ref}
      role="dialog"
      aria-label={ar ? 'اختيار الرموز التعبيرية' : 'Emoji picker'}
      onClick={(e) => e.stopPropagation()}
      style={style}
      className={cn(
        'z-[var(--z-popover)] w-72 rounded-[var(--radius-lg)] border border-surface-2 bg-surface-1 p-2 shadow-[var(--elevation-lg)]',
        className,
      )}
    >
      <input
        ref={search}
        value={query}
        onChange={(e) => setQuery(e.target.value)}
        placeholder={ar ? 'بحث...' : 'Search emojis...'}
        dir="auto"
        className="mb-2 h-8 w-full rounded-[var(--radius-md)] border border-surface-2 bg-surface-base px-2 text-[13px] text-text-primary outline-none focus:border-copper"
      />
      {query === '' && (
        <div role="tablist" className="mb-2 flex gap-1 overflow-x-auto">
          {EMOJI_CATEGORIES.map((c, i) => (
            <button
              key={c.en}
              type="button"
              role="tab"
              aria-selected={i === active}
              onClick={() => setActive(i)}
              className={cn(
                'shrink-0 rounded-[var(--radius-sm)] px-2 py-0.5 text-[11px]',
                i === active ? 'bg-copper/20 text-copper' : 'text-text-secondary hover:bg-surface-2',
              )}
            >
              {pick(c, locale)}
            </button>
          ))}
        </div>
      )}
      {shown.length === 0 ? (
        <p className="py-4 text-center text-[12px] text-text-tertiary">{ar ? 'لا توجد نتائج' : 'No results'}</p>
      ) : (
        <div className="grid max-h-[200px] grid-cols-8 gap-0.5 overflow-y-auto" data-testid="emoji-grid">
          {shown.map((e) => (
            <button
              key={e}
              type="button"
              onClick={() => onPick(e)}
              className="flex h-8 w-8 items-center justify-center rounded-[var(--radius-sm)] text-[18px] hover:bg-surface-2"
            >
              {e}
            </button>
          ))}
        </div>
      )}
    </div>
  );
}

export function QuickReactionBar({
  own,
  pinned,
  onReact,
  onMore,
  onReply,
  onMenu,
}: {
  own: boolean;
  /** Shown without the pointer over the message (its picker is open). */
  pinned: boolean;
  onReact: (emoji: string) => void;
  onMore: () => void;
  onReply: () => void;
  onMenu: () => void;
}) {
  const button = 'flex h-7 w-7 items-center justify-center rounded-full hover:bg-surface-2';
  return (
    // The transparent padding joins the bar to the message, so moving to it keeps it open.
    <div
      data-testid="quick-reactions"
      onClick={(e) => e.stopPropagation()}
      className={cn(
        'absolute bottom-full z-[var(--z-dropdown)] pb-1',
        own ? 'end-0' : 'start-0',
        // The browser's own hover state, which stays right when the message under the pointer re-renders.
        pinned ? 'block' : 'hidden [:hover>&]:block',
      )}
    >
      <div className="flex items-center gap-0.5 rounded-[var(--radius-pill)] border border-surface-2 bg-surface-1 px-1 py-0.5 shadow-[var(--elevation-md)]">
      {QUICK_REACTIONS.map((e) => (
        <button key={e} type="button" className={cn(button, 'text-[16px]')} onClick={() => onReact(e)}>
          {e}
        </button>
      ))}
      <button type="button" title="More emojis" aria-label="More emojis" className={cn(button, 'text-text-secondary')} onClick={onMore}>
        <PlusIcon size={14} />
      </button>
      <button type="button" title="Reply" aria-label="Reply" className={cn(button, 'text-text-secondary')} onClick={onReply}>
        <ReplySymbol size={14} />
      </button>
      <button type="button" title="More" aria-label="More" className={cn(button, 'text-text-secondary')} onClick={onMenu}>
        <MoreSymbol size={14} />
      </button>
      </div>
    </div>
  );
}
