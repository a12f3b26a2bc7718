'use client';

import { useEffect, useMemo, useRef, useState, type KeyboardEvent } from 'react';
import { useRouter } from 'next/navigation';
import { t } from '@/lib/i18n';
import { cn } from '@/lib/classNames';
import { useAppStore } from '@/store/appStore';
import { DialogFrame } from './DialogFrame';
import { useOpenConversation } from './chats/openConversation';
import { nextPersona } from './shell/persona';
import {
  filterEntries,
  groupEntries,
  groupHeading,
  paletteEntries,
  wrapIndex,
  type PaletteEntry,
} from './shell/palette';

function Kbd({ children }: { children: string }) {
  return <kbd className="kbd">{children}</kbd>;
}

export function CommandPalette() {
  const open = useAppStore((s) => s.commandPaletteOpen);
  if (!open) return null;
  return <PaletteDialog />;
}

function PaletteDialog() {
  const router = useRouter();
  const openConversation = useOpenConversation();
  const locale = useAppStore((s) => s.locale);
  const chats = useAppStore((s) => s.chats);
  const [query, setQuery] = useState('');
  const [selected, setSelected] = useState(0);
  const inputRef = useRef<HTMLInputElement>(null);
  const listRef = useRef<HTMLDivElement>(null);
  const ar = locale === 'ar';

  const entries = useMemo(() => filterEntries(paletteEntries(chats, locale), query), [chats, locale, query]);
  const groups = useMemo(() => groupEntries(entries), [entries]);

  useEffect(() => inputRef.current?.focus(), []);
  useEffect(() => {
    listRef.current?.querySelector('[aria-selected="true"]')?.scrollIntoView({ block: 'nearest' });
  }, [selected, entries]);

  function close() {
    const s = useAppStore.getState();
    if (s.commandPaletteOpen) s.toggleCommandPalette();
  }

  function run(entry: PaletteEntry) {
    const s = useAppStore.getState();
    const action = entry.action;
    switch (action.kind) {
      case 'go':
        router.push(action.href);
        break;
      case 'open-chat':
        openConversation(action.chatId);
        break;
      case 'toggle-ghost':
        s.toggleGhostMode();
        break;
      case 'switch-persona':
        s.setPersona(nextPersona(s.activePersona));
        break;
      case 'toggle-theme':
        s.setTheme(s.theme === 'dark' ? 'light' : 'dark');
        break;
    }
    close();
  }

  function onKeyDown(event: KeyboardEvent<HTMLInputElement>) {
    if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
      event.preventDefault();
      setSelected((i) => wrapIndex(i, event.key === 'ArrowDown' ? 1 : -1, entries.length));
    } else if (event.key === 'Enter') {
      event.preventDefault();
      const entry = entries[selected];
      if (entry) run(entry);
    }
  }

  let index = -1;
  return (
    // Escape reaches the frame wherever the focus is, and closes only the palette above a dialog.
    <DialogFrame
      label={t('nav.search', locale)}
      placement="top"
      layer="command"
      backdropClassName="bg-black/50"
      className="vur-palette top-[15vh] max-w-[540px] overflow-hidden p-0"
      onClose={close}
    >
      <div className="flex items-center gap-2 border-b border-surface-2 px-4">
        <input
          ref={inputRef}
          dir="auto"
          value={query}
          placeholder={t('cmd.placeholder', locale)}
          aria-label={t('cmd.placeholder', locale)}
          onChange={(e) => {
            setQuery(e.target.value);
            setSelected(0);
          }}
          onKeyDown={onKeyDown}
          className="h-12 min-w-0 flex-1 rounded-[var(--radius-sm)] bg-transparent text-[15px] text-text-primary outline-none placeholder:text-text-tertiary focus-visible:outline-2 focus-visible:outline-solid focus-visible:-outline-offset-2 focus-visible:outline-copper"
        />
        <Kbd>Esc</Kbd>
      </div>
      <div ref={listRef} role="listbox" className="max-h-[50vh] overflow-y-auto py-2">
        {entries.length === 0 && (
          <p className="px-4 py-6 text-center text-[13px] text-text-tertiary">{ar ? 'لا توجد نتائج' : 'No results found'}</p>
        )}
        {groups.map((group) => (
          <div key={group.group} role="group" aria-label={groupHeading(group.group, locale)}>
            <p className="px-4 pb-1 pt-2 text-[11px] font-semibold uppercase tracking-wide text-text-tertiary">
              {groupHeading(group.group, locale)}
            </p>
            {group.entries.map((entry) => {
              index += 1;
              const mine = index;
              return (
                <div
                  key={entry.id}
                  role="option"
                  aria-selected={mine === selected}
                  data-entry-id={entry.id}
                  onMouseEnter={() => setSelected(mine)}
                  onClick={() => run(entry)}
                  className={cn(
                    'mx-2 flex cursor-pointer items-center justify-between rounded-[var(--radius-md)] px-3 py-2 text-[14px]',
                    mine === selected ? 'bg-surface-2 text-text-primary' : 'text-text-secondary',
                  )}
                >
                  <span dir="auto">{entry.label}</span>
                  {entry.shortcut && (
                    <span className="flex gap-1">
                      {entry.shortcut.split(' ').map((k, i) => (
                        <Kbd key={i}>{k}</Kbd>
                      ))}
                    </span>
                  )}
                </div>
              );
            })}
          </div>
        ))}
      </div>
      <div className="flex items-center gap-4 border-t border-surface-2 px-4 py-2 text-[11px] text-text-tertiary">
        <span className="flex items-center gap-1">
          <Kbd>↑</Kbd>
          <Kbd>↓</Kbd>
          {ar ? 'تنقل' : 'navigate'}
        </span>
        <span className="flex items-center gap-1">
          <Kbd>↵</Kbd>
          {ar ? 'تحديد' : 'select'}
        </span>
        <span className="flex items-center gap-1">
          <Kbd>Esc</Kbd>
          {ar ? 'إغلاق' : 'close'}
        </span>
      </div>
    </DialogFrame>
  );
}
