'use client';

import { memo, type MouseEvent } from 'react';
import { Avatar } from '@/components/Avatar';
import { ClockSymbol, DocumentIcon, DoubleTickIcon, MicIcon, MutedIcon, PinIcon, TickIcon } from '@/components/icons';
import { shownName, t, textDirection, type Locale } from '@/lib/i18n';
import { cn } from '@/lib/classNames';
import { chatPresence, useAppStore, type ChatSummary } from '@/store/appStore';
import { rowMarks, secondLine, timeLabel, type RowStatusMark } from './chatListModel';

export interface ChatRowProps {
  chat: ChatSummary;
  locale: Locale;
  active: boolean;
  activeChatId: string | null;
  currentUserId: string | undefined;
  ghostMode: boolean;
  now: Date;
  onOpen: (id: string) => void;
  onMenu: (id: string, x: number, y: number) => void;
  /** The ref that measures the drawn row (the list draws only the rows near its view). */
  observe?: (el: HTMLElement | null) => (() => void) | undefined;
  /** The row's place (from 1) in its section and the section's size: not every row is drawn. */
  position?: number;
  setSize?: number;
}

function StatusMark({ mark }: { mark: RowStatusMark }) {
  switch (mark) {
    case 'clock':
      return <ClockSymbol size={14} data-status="sending" className="shrink-0 text-text-tertiary" />;
    case 'tick':
      return <TickIcon size={14} data-status="sent" className="shrink-0 text-text-tertiary" />;
    case 'double':
      return <DoubleTickIcon size={14} data-status="delivered" className="shrink-0 text-text-tertiary" />;
    case 'read':
      return <DoubleTickIcon size={14} data-status="read" className="shrink-0 text-copper" />;
    default:
      return null;
  }
}

export const ChatRow = memo(function ChatRow({
  chat,
  locale,
  active,
  activeChatId,
  currentUserId,
  ghostMode,
  now,
  onOpen,
  onMenu,
  observe,
  position,
  setSize,
}: ChatRowProps) {
  const online = useAppStore((s) => chatPresence(chat, s.presence));
  const marks = rowMarks(chat, activeChatId);
  const line = secondLine(chat, currentUserId, locale);
  const time = timeLabel(chat.lastMessage?.timestamp, locale, now);
  const preview = 'key' in line.preview ? t(line.preview.key, locale) : line.preview.text;

  function onContextMenu(event: MouseEvent) {
    event.preventDefault();
    onMenu(chat.id, event.clientX, event.clientY);
  }

  return (
    <li ref={observe} data-row-key={chat.id} aria-posinset={position} aria-setsize={setSize}>
      <button
        type="button"
        data-chat-id={chat.id}
        aria-current={active ? 'true' : undefined}
        onClick={() => onOpen(chat.id)}
        onContextMenu={onContextMenu}
        className={cn(
          'flex w-full items-center gap-3 px-4 py-2.5 text-start transition-colors duration-[var(--duration-fast)]',
          active ? 'bg-copper/10' : 'hover:bg-surface-1',
        )}
      >
        <span className="relative shrink-0">
          <Avatar name={chat.name} src={chat.avatar} size="md" online={online} ghostMode={ghostMode} />
          {marks.avatarDot && (
            <span
              data-testid="avatar-unread-dot"
              className="absolute -top-0.5 end-[-2px] h-2.5 w-2.5 rounded-full border-2 border-surface-base bg-text-tertiary"
            />
          )}
        </span>
        <span className="flex min-w-0 flex-1 flex-col gap-0.5">
          <span className="flex items-center gap-2">
            <span
              dir={textDirection(chat.name)}
              data-testid="chat-name"
              className={cn('min-w-0 flex-1 truncate text-[14px] text-text-primary', marks.bold ? 'font-bold' : 'font-medium')}
            >
              {shownName(chat.name)}
            </span>
            {time && (
              <span dir="ltr" data-testid="chat-time" className="ltr-always shrink-0 text-[11px] text-text-tertiary tabular-nums">
                {'key' in time ? t(time.key, locale) : time.text}
              </span>
            )}
          </span>
          <span className="flex items-center gap-1.5">
            {line.typing ? (
              <span data-testid="chat-preview" className="min-w-0 flex-1 truncate text-[13px] text-copper">
                {t('chat.typing', locale)}
              </span>
            ) : (
              <>
                <StatusMark mark={line.status} />
                {line.voice && <MicIcon size={14} data-testid="voice-mark" className="shrink-0 text-text-tertiary" />}
                {line.file && <DocumentIcon size={14} data-testid="file-mark" className="shrink-0 text-text-tertiary" />}
                <span
                  data-testid="chat-preview"
                  dir="auto"
                  className="min-w-0 flex-1 truncate text-[13px] text-text-secondary"
                >
                  {preview}
                </span>
              </>
            )}
            {chat.isPinned && (
              <span role="img" aria-label={t('chat.pinned', locale)} className="shrink-0 text-text-tertiary">
                <PinIcon size={13} />
              </span>
            )}
            {chat.isMuted && (
              <span role="img" aria-label={t('chat.muted', locale)} className="shrink-0 text-text-tertiary">
                <MutedIcon size={13} />
              </span>
            )}
            {marks.badge !== null && (
              <span
                data-testid="unread-badge"
                className="flex h-5 min-w-5 shrink-0 items-center justify-center rounded-[var(--radius-pill)] bg-copper px-1.5 text-[11px] font-semibold text-midnight tabular-nums"
              >
                {marks.badge}
              </span>
            )}
            {marks.mutedDot && <span data-testid="muted-unread-dot" className="h-2 w-2 shrink-0 rounded-full bg-text-tertiary" />}
          </span>
        </span>
      </button>
    </li>
  );
});
