'use client';

import type { KeyboardEvent, MouseEvent, ReactNode } from 'react';
import { pick, shownName, t, textDirection, type Locale } from '@/lib/i18n';
import { cn } from '@/lib/classNames';
import { Button } from '@/components/Button';
import { lastActivityText } from '@/lib/timeFormat';
import { memberCountText, type ChannelRecord } from './channelModel';
import { CHANNEL_TEXTS, type ChannelTextKey } from './channelTexts';
import { BotSymbol, MembersSymbol, PencilSymbol, TrashSymbol } from '@/components/icons';

export interface ChannelCardActions {
  onOpen: (channel: ChannelRecord) => void;
  onAssistants?: (channel: ChannelRecord) => void;
  onMembers?: (channel: ChannelRecord) => void;
  onEdit?: (channel: ChannelRecord) => void;
  onDelete?: (channel: ChannelRecord) => void;
  onJoin?: (channel: ChannelRecord) => void;
}

export interface ChannelCardProps extends ChannelCardActions {
  channel: ChannelRecord;
  locale: Locale;
  highlighted: boolean;
  now: number;
}

function CardAction({
  title,
  label,
  locale,
  onClick,
  children,
}: {
  title: ChannelTextKey;
  label: ChannelTextKey;
  locale: Locale;
  onClick: () => void;
  children: ReactNode;
}) {
  return (
    <button
      type="button"
      title={pick(CHANNEL_TEXTS[title], locale)}
      aria-label={pick(CHANNEL_TEXTS[label], locale)}
      onClick={(event: MouseEvent) => {
        event.stopPropagation();
        onClick();
      }}
      onKeyDown={(event) => event.stopPropagation()}
      className="flex h-8 w-8 items-center justify-center rounded-[var(--radius-md)] text-text-secondary transition-colors hover:bg-surface-2 hover:text-text-primary focus-visible:outline-2 focus-visible:outline-copper"
    >
      {children}
    </button>
  );
}

/** One channel; the whole card opens it. */
export function ChannelCard({ channel, locale, highlighted, now, ...actions }: ChannelCardProps) {
  const coloured = channel.color !== null && !highlighted;
  const open = () => actions.onOpen(channel);
  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.key === 'Enter' && event.target === event.currentTarget) {
      event.preventDefault();
      open();
    }
  };
  return (
    <div
      role="button"
      tabIndex={0}
      onClick={open}
      onKeyDown={onKeyDown}
      data-channel-id={channel.id}
      data-highlighted={highlighted || undefined}
      aria-current={highlighted || undefined}
      className={cn(
        'group flex cursor-pointer items-center gap-3 rounded-[var(--radius-lg)] border border-surface-2 border-s-4 border-s-surface-2 bg-surface-1 p-3 transition-colors hover:bg-surface-2',
        'focus-visible:outline-2 focus-visible:outline-offset-2 focus-visible:outline-copper',
        highlighted && 'border-copper border-s-copper bg-copper/10',
      )}
      style={coloured ? { borderInlineStartColor: channel.color ?? undefined } : undefined}
    >
      <div
        className="flex h-11 w-11 shrink-0 items-center justify-center rounded-[var(--radius-md)] bg-copper/10 text-[20px] text-copper"
        style={coloured ? { color: channel.color ?? undefined, backgroundColor: `${channel.color}1a` } : undefined}
        data-testid="channel-icon"
      >
        {channel.icon}
      </div>
      <div className="min-w-0 flex-1">
        <div className="truncate text-[15px] font-semibold text-text-primary" dir={textDirection(channel.name)}>
          {shownName(channel.name)}
        </div>
        {channel.description !== '' && (
          <div className="truncate text-[13px] text-text-secondary" dir={textDirection(channel.description)}>
            {channel.description}
          </div>
        )}
        <div className="mt-0.5 flex items-center gap-2 text-[12px] text-text-tertiary">
          <span data-testid="channel-member-count">
            {memberCountText(channel.memberCount, locale)}
          </span>
          <span aria-hidden="true">·</span>
          <span data-testid="channel-last-activity">{lastActivityText(now - channel.lastActivity, locale)}</span>
        </div>
      </div>
      {channel.isJoined ? (
        <div className="flex shrink-0 items-center gap-0.5">
          {actions.onAssistants && (
            <CardAction title="assistantsTitle" label="assistantsLabel" locale={locale} onClick={() => actions.onAssistants?.(channel)}>
              <BotSymbol />
            </CardAction>
          )}
          {actions.onMembers && (
            <CardAction title="membersTitle" label="membersLabel" locale={locale} onClick={() => actions.onMembers?.(channel)}>
              <MembersSymbol />
            </CardAction>
          )}
          {actions.onEdit && (
            <CardAction title="editTitle" label="editLabel" locale={locale} onClick={() => actions.onEdit?.(channel)}>
              <PencilSymbol />
            </CardAction>
          )}
          {actions.onDelete && (
            <CardAction title="deleteTitle" label="deleteLabel" locale={locale} onClick={() => actions.onDelete?.(channel)}>
              <TrashSymbol />
            </CardAction>
          )}
        </div>
      ) : (
        actions.onJoin && (
          <Button
            variant="secondary"
            size="sm"
            className="shrink-0"
            onClick={(event) => {
              event.stopPropagation();
              actions.onJoin?.(channel);
            }}
            onKeyDown={(event) => event.stopPropagation()}
          >
            {t('channels.join', locale)}
          </Button>
        )
      )}
    </div>
  );
}
