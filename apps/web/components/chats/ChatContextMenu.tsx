'use client';

import { useRef, type ReactNode } from 'react';
import { t, type Locale } from '@/lib/i18n';
import { cn } from '@/lib/classNames';
import { useOutsidePress } from '@/components/useOutsidePress';
import type { ChatSummary } from '@/store/appStore';
import { ArchiveIcon, MutedIcon, PinIcon, TrashIcon } from '@/components/icons';

export interface ChatContextMenuProps {
  /** The conversation, or undefined when it has left the list meanwhile (no entries then). */
  chat: ChatSummary | undefined;
  locale: Locale;
  x: number;
  y: number;
  onClose: () => void;
  onPin: (id: string) => void;
  onMute: (id: string) => void;
  onArchive: (id: string) => void;
  onDelete: (id: string) => void;
}

function Entry({ children, icon, danger, onClick }: { children: ReactNode; icon: ReactNode; danger?: boolean; onClick: () => void }) {
  return (
    <button
      type="button"
      role="menuitem"
      onClick={onClick}
      className={cn(
        'flex w-full items-center gap-2.5 px-3 py-2 text-start text-[13px] hover:bg-surface-2',
        danger ? 'text-destructive' : 'text-text-primary',
      )}
    >
      {icon}
      {children}
    </button>
  );
}

export function ChatContextMenu({ chat, locale, x, y, onClose, onPin, onMute, onArchive, onDelete }: ChatContextMenuProps) {
  const ref = useRef<HTMLDivElement>(null);

  // A mouse press anywhere outside the menu closes it.
  useOutsidePress(ref, true, onClose);

  // Kept inside the window when the pointer is near its right or bottom edge.
  const left = typeof window === 'undefined' ? x : Math.max(0, Math.min(x, window.innerWidth - 200));
  const top = typeof window === 'undefined' ? y : Math.max(0, Math.min(y, window.innerHeight - 180));

  const run = (action: (id: string) => void) => () => {
    if (chat) action(chat.id);
    onClose();
  };

  return (
    <div
      ref={ref}
      role="menu"
      aria-label={chat?.name}
      data-testid="chat-context-menu"
      className="fixed min-w-[180px] overflow-hidden rounded-[var(--radius-md)] border border-surface-2 bg-surface-1 py-1 shadow-[var(--elevation-lg)]"
      style={{ left, top, zIndex: 'var(--z-dropdown)' }}
    >
      {chat && (
        <>
          <Entry icon={<PinIcon size={15} />} onClick={run(onPin)}>
            {t(chat.isPinned ? 'chat.unpin' : 'chat.pin', locale)}
          </Entry>
          <Entry icon={<MutedIcon size={15} />} onClick={run(onMute)}>
            {t(chat.isMuted ? 'chat.unmute' : 'chat.mute', locale)}
          </Entry>
          <Entry icon={<ArchiveIcon size={15} />} onClick={run(onArchive)}>
            {t('chat.archive', locale)}
          </Entry>
          <Entry icon={<TrashIcon size={15} />} danger onClick={run(onDelete)}>
            {t('chat.delete', locale)}
          </Entry>
        </>
      )}
    </div>
  );
}
