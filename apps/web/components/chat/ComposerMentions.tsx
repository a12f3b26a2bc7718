'use client';

import { useCallback, useState } from 'react';
import { useAppStore } from '@/store/appStore';
import { AiBadge } from '@/components/conversation/bubbleParts';
import { mentionQuery, mentionSuggestions, type MentionBot, type MentionRow } from './composer';
import { StarIcon } from '@/components/icons';

const EMPTY_BOTS: MentionBot[] = [];

/** The "@" being typed at the caret and the channel's assistants and contacts it matches. */
export function useMentions(chatId: string) {
  const bots = useAppStore((s) => s.channelBots[chatId] ?? EMPTY_BOTS) as MentionBot[];
  const contacts = useAppStore((s) => s.contacts);
  const [mention, setMention] = useState<string | null>(null);
  /** Follows the text as typed, with the caret where it is. */
  const follow = useCallback((text: string, caret: number) => setMention(mentionQuery(text, caret)), []);
  const clear = useCallback(() => setMention(null), []);
  return { suggestions: mention === null ? [] : mentionSuggestions(mention, bots, contacts), follow, clear };
}

export function MentionSuggestions({ rows, onChoose }: { rows: MentionRow[]; onChoose: (row: MentionRow) => void }) {
  if (rows.length === 0) return null;
  return (
    <ul
      role="listbox"
      aria-label="Mentions"
      className="absolute bottom-full start-3 end-3 mb-1 max-h-[240px] overflow-y-auto rounded-[var(--radius-md)] border border-surface-2 bg-surface-1 py-1 shadow-[var(--elevation-md)]"
      style={{ zIndex: 'var(--z-popover)' }}
    >
      {rows.map((row) => (
        <li key={`${row.kind}-${row.id}`} role="option" aria-selected={false}>
          <button
            type="button"
            // Keeps the caret in the text box, where the mention is completed.
            onMouseDown={(event) => event.preventDefault()}
            onClick={() => onChoose(row)}
            className="flex w-full items-center gap-2 px-3 py-2 text-start text-[14px] text-text-primary hover:bg-surface-2"
          >
            {row.kind === 'bot' ? (
              <span className="flex h-7 w-7 items-center justify-center rounded-full bg-copper/20 text-copper">
                <StarIcon size={14} />
              </span>
            ) : (
              <span className="flex h-7 w-7 items-center justify-center rounded-full bg-surface-3 text-[12px] font-semibold">
                {row.name.charAt(0).toUpperCase()}
              </span>
            )}
            <span dir="auto" className="truncate">
              {row.name}
            </span>
            {row.kind === 'bot' && <AiBadge />}
          </button>
        </li>
      ))}
    </ul>
  );
}
