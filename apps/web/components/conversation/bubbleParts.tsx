'use client';

// The small pieces of a bubble: the AI badge, delivery ticks, reaction chips, the reply
// quote, the link preview card and the typing bubbles.

import { useEffect, useRef, useState } from 'react';
import { Avatar } from '@/components/Avatar';
import { AlertSymbol, ClockSymbol, DoubleTickSymbol, GlobeSymbol, MicIcon, OutwardSymbol, StarSymbol, TickSymbol } from '@/components/icons';
import { cn } from '@/lib/classNames';
import type { ChatMessage, ReactionSummary } from '@/store/appStore';
import { quoteText } from './conversationModel';
import { faviconUrl, previewHost, shortLink, statusMark } from './messageText';

export function AiBadge({ className }: { className?: string }) {
  return (
    <span
      data-testid="ai-badge"
      className={cn(
        'inline-flex items-center gap-0.5 rounded-[var(--radius-sm)] bg-copper/20 px-1 py-px text-[10px] font-semibold text-copper',
        className,
      )}
    >
      <StarSymbol size={9} />
      AI
    </span>
  );
}

export function MessageStatusIcon({ status }: { status: string }) {
  const mark = statusMark(status);
  if (!mark) return null;
  return (
    <span
      data-status={mark}
      className={cn('inline-flex', mark === 'read' ? 'text-copper' : mark === 'failed' ? 'text-error' : 'opacity-70')}
    >
      {mark === 'failed' && <AlertSymbol size={13} />}
      {mark === 'clock' && <ClockSymbol size={12} />}
      {mark === 'tick' && <TickSymbol size={13} />}
      {(mark === 'double' || mark === 'read') && <DoubleTickSymbol size={14} />}
    </span>
  );
}

export function ReactionChips({
  reactions,
  currentUserId,
  onToggle,
}: {
  reactions: readonly ReactionSummary[] | undefined;
  currentUserId: string | undefined;
  onToggle: (emoji: string) => void;
}) {
  if (!reactions || reactions.length === 0) return null;
  return (
    <div className="mt-1 flex flex-wrap gap-1" data-testid="reaction-chips">
      {reactions.map((r) => {
        const mine = !!currentUserId && r.user_ids.includes(currentUserId);
        return (
          <button
            key={r.emoji}
            type="button"
            title={mine ? 'Remove reaction' : 'Add reaction'}
            aria-pressed={mine}
            onClick={(e) => {
              e.stopPropagation();
              onToggle(r.emoji);
            }}
            className={cn(
              'flex items-center gap-1 rounded-[var(--radius-pill)] border px-2 py-0.5 text-[12px]',
              mine ? 'border-copper bg-copper/20 text-copper' : 'border-surface-3 bg-surface-1 text-text-secondary hover:bg-surface-2',
            )}
          >
            <span>{r.emoji}</span>
            <span className="ltr-always">{r.count}</span>
          </button>
        );
      })}
    </div>
  );
}

/** The quote of the answered message; without it (not loaded yet) a plain stand-in. */
export function ReplyQuote({ message, locale, onJump }: { message?: ChatMessage; locale: string; onJump: () => void }) {
  return (
    <button
      type="button"
      data-testid="reply-quote"
      onClick={(e) => {
        e.stopPropagation();
        onJump();
      }}
      className="mb-1 flex w-full min-w-0 items-center gap-1.5 rounded-[var(--radius-sm)] border-s-2 border-copper bg-black/15 px-2 py-1 text-start text-[12px] text-text-secondary"
    >
      {message?.type === 'voice' && <MicIcon size={12} />}
      <span className={cn('truncate', !message && 'italic')} dir="auto">
        {message ? quoteText(message, locale) : locale === 'ar' ? 'رسالة سابقة' : 'Earlier message'}
      </span>
    </button>
  );
}

export function RovuPreviewCard({ link }: { link: string }) {
  const host = previewHost(link);
  const [iconFailed, setIconFailed] = useState(false);
  useEffect(() => setIconFailed(false), [host]);
  return (
    <a
      href={link}
      target="_blank"
      rel="noopener noreferrer"
      data-testid="link-preview"
      onClick={(e) => e.stopPropagation()}
      className="mt-2 flex items-center gap-2 rounded-[var(--radius-md)] border border-white/10 bg-black/15 px-2.5 py-2 text-[12px] hover:bg-black/25"
    >
      {iconFailed ? (
        <GlobeSymbol size={16} className="shrink-0 text-text-tertiary" />
      ) : (
        // eslint-disable-next-line @next/next/no-img-element
        <img src={faviconUrl(host)} alt="" width={16} height={16} className="shrink-0" onError={() => setIconFailed(true)} />
      )}
      <span className="flex min-w-0 flex-1 flex-col">
        <span className="truncate font-medium text-text-primary">{host}</span>
        <span className="truncate text-text-tertiary ltr-always">{shortLink(link)}</span>
      </span>
      <OutwardSymbol size={14} className="shrink-0 text-text-tertiary" />
    </a>
  );
}

function BouncingDots() {
  return (
    <span className="flex items-center gap-1" aria-hidden="true">
      {[0, 150, 300].map((delay) => (
        <span key={delay} className="h-1.5 w-1.5 animate-bounce rounded-full bg-text-secondary" style={{ animationDelay: `${delay}ms` }} />
      ))}
    </span>
  );
}

export function TypingBubble({ name, avatar, locale }: { name: string; avatar?: string; locale: string }) {
  return (
    <div className="flex items-end gap-2" data-testid="typing-bubble">
      <Avatar size="sm" src={avatar} name={name} />
      <div className="flex items-center gap-2 rounded-[var(--radius-lg)] bg-bubble-received px-3 py-2">
        <BouncingDots />
        <span className="text-[12px] text-text-secondary">{locale === 'ar' ? 'يكتب...' : 'typing...'}</span>
      </div>
    </div>
  );
}

export function BotTypingBubble({ name }: { name: string }) {
  return (
    <div className="flex items-end gap-2" data-testid="bot-typing-bubble">
      <span className="flex h-8 w-8 shrink-0 items-center justify-center rounded-full bg-copper/20 text-copper">
        <StarSymbol size={16} />
      </span>
      <div className="flex items-center gap-2 rounded-[var(--radius-lg)] bg-bubble-received px-3 py-2">
        <AiBadge />
        <span className="text-[12px] font-medium text-text-secondary" dir="auto">
          {name}
        </span>
        <BouncingDots />
      </div>
    </div>
  );
}
