'use client';

import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { Avatar } from '@/components/Avatar';
import { CloseIcon, InfoIcon } from '@/components/icons';
import { t } from '@/lib/i18n';
import { cn } from '@/lib/utils';
import { useAppStore, type ChatMessage, type ChatSummary } from '@/store/appStore';
import { botName, dayLabel, findQuoted, groupMessages, typingBots } from './conversationModel';
import { MessageBubble } from './MessageBubble';
import { BotTypingBubble, TypingBubble } from './small';
import { DownSymbol } from './symbols';

const NO_MESSAGES: ChatMessage[] = [];
const BOTTOM_SLACK_PX = 100;
const FLASH_MS = 1200;

function Welcome({ locale }: { locale: string }) {
  return (
    <div className="flex h-full flex-col items-center justify-center gap-2 p-8 text-center" data-testid="welcome">
      <h2 className="font-heading text-[22px] font-semibold text-text-primary">{t('empty.welcome', locale)}</h2>
      <p className="text-[14px] text-text-secondary">{t('empty.selectChat', locale)}</p>
    </div>
  );
}

function ProfilePanel({ chat, locale, ghostMode, onClose }: { chat: ChatSummary; locale: string; ghostMode: boolean; onClose: () => void }) {
  return (
    <div className="fixed inset-0 z-[var(--z-modal)] flex items-center justify-center bg-black/60" onClick={onClose} data-testid="profile-backdrop">
      <div
        role="dialog"
        aria-modal="true"
        aria-label={chat.name}
        onClick={(e) => e.stopPropagation()}
        className="relative flex w-80 flex-col items-center gap-3 rounded-[var(--radius-xl)] border border-surface-2 bg-surface-1 p-6 shadow-[var(--elevation-lg)]"
      >
        <button type="button" aria-label="Close" onClick={onClose} className="absolute end-3 top-3 rounded-full p-1.5 text-text-secondary hover:bg-surface-2">
          <CloseIcon size={18} />
        </button>
        <Avatar size="xl" src={chat.avatar} name={chat.name} online={chat.isOnline ?? false} ghostMode={ghostMode} />
        <h3 className="text-[18px] font-semibold text-text-primary" dir="auto">
          {chat.name}
        </h3>
        <p className="text-[13px] text-text-secondary">{t(chat.isOnline ? 'chat.online' : 'chat.offline', locale)}</p>
        <span className="flex items-center gap-1.5 rounded-[var(--radius-pill)] bg-surface-2 px-3 py-1 text-[12px] text-text-secondary">
          <InfoIcon size={12} />
          {t('encryption.e2e', locale)}
        </span>
      </div>
    </div>
  );
}

export function MessageList({
  chatId,
  chat,
  onReply,
}: {
  chatId: string | null;
  chat: ChatSummary | undefined;
  onReply: (message: ChatMessage) => void;
}) {
  const locale = useAppStore((s) => s.locale);
  const ghostMode = useAppStore((s) => s.ghostMode);
  const currentUserId = useAppStore((s) => s.currentUser?.id);
  const allMessages = useAppStore((s) => s.messages);
  const messages = (chatId ? allMessages[chatId] : undefined) ?? NO_MESSAGES;
  const bots = useAppStore((s) => (chatId ? s.channelBots[chatId] : undefined));
  const botTyping = useAppStore((s) => (chatId ? s.botTypingChannels[chatId] : undefined));

  const scroller = useRef<HTMLDivElement>(null);
  const end = useRef<HTMLDivElement>(null);
  const holders = useRef(new Map<string, HTMLElement>());
  const atBottom = useRef(true);
  const lastTop = useRef(0);
  const [pill, setPill] = useState(false);
  const [profileOpen, setProfileOpen] = useState(false);

  const groups = useMemo(() => groupMessages(messages, currentUserId), [messages, currentUserId]);

  // A new conversation starts at its end at once.
  useEffect(() => {
    atBottom.current = true;
    setPill(false);
    setProfileOpen(false);
    end.current?.scrollIntoView({ block: 'end' });
  }, [chatId]);

  useEffect(() => {
    if (atBottom.current) {
      // The list passes through "not at the bottom" while it glides there, for as long as the
      // glide takes on this machine; a message that arrives meanwhile still follows it down.
      end.current?.scrollIntoView({ behavior: 'smooth', block: 'end' });
    } else if (messages.length > 0) setPill(true);
  }, [messages.length, chatId]);

  const onScroll = useCallback(() => {
    const el = scroller.current;
    if (!el) return;
    const bottom = el.scrollHeight - el.scrollTop - el.clientHeight < BOTTOM_SLACK_PX;
    const downwards = el.scrollTop >= lastTop.current;
    lastTop.current = el.scrollTop;
    // A list that follows the end stops following only when it moves up: moves downwards short
    // of the end are its own glide, however long that takes. Any move up is the user's.
    if (!bottom && downwards && atBottom.current) return;
    atBottom.current = bottom;
    if (bottom) setPill(false);
  }, []);

  const jumpTo = useCallback((messageId: string) => {
    const holder = holders.current.get(messageId);
    if (!holder) return;
    holder.scrollIntoView({ behavior: 'smooth', block: 'center' });
    holder.classList.remove('highlight-flash');
    // Restart the animation when the same message is jumped to twice in a row.
    void holder.offsetWidth;
    holder.classList.add('highlight-flash');
    setTimeout(() => holder.classList.remove('highlight-flash'), FLASH_MS);
  }, []);

  if (!chatId || !chat) return <Welcome locale={locale} />;

  const ar = locale === 'ar';
  const showSenderName = chat.isGroup || chat.isChannel;
  const typingBotList = typingBots(bots, botTyping);

  return (
    <div className="relative flex min-h-0 flex-1 flex-col">
      <div className="flex items-center justify-center gap-1.5 border-b border-surface-2 py-1.5 text-[11px] text-text-tertiary">
        <InfoIcon size={11} />
        {t('encryption.e2e', locale)}
      </div>
      <div ref={scroller} onScroll={onScroll} className="min-h-0 flex-1 overflow-y-auto px-4 py-3" data-testid="message-scroller">
        {messages.length === 0 && (
          <div className="flex h-full flex-col items-center justify-center gap-1 text-center" data-testid="no-messages">
            <p className="text-[15px] font-medium text-text-secondary">{ar ? 'لا توجد رسائل بعد' : 'No messages yet'}</p>
            <p className="text-[13px] text-text-tertiary">{ar ? 'ابدأ المحادثة' : 'Start the conversation.'}</p>
          </div>
        )}
        {groups.map((group, gi) => (
          <section key={`${group.day}-${gi}`} className="flex flex-col gap-3" data-testid="day-group">
            <div className="pointer-events-none sticky top-0 z-10 my-2 flex justify-center">
              <span className="rounded-[var(--radius-pill)] bg-surface-1/90 px-3 py-0.5 text-[11px] text-text-secondary" data-testid="day-label">
                {dayLabel(group.day, locale)}
              </span>
            </div>
            {group.runs.map((run, ri) => (
              <div key={ri} className={cn('flex gap-2', run.own ? 'justify-end' : 'justify-start')} data-testid="sender-run" data-own={run.own}>
                {!run.own && (
                  <button
                    type="button"
                    aria-label={`${ar ? 'عرض ملف' : 'View profile'} ${chat.name}`}
                    onClick={() => setProfileOpen(true)}
                    className="self-end"
                  >
                    <Avatar size="sm" src={chat.avatar} name={chat.name} online={chat.isOnline} ghostMode={ghostMode} />
                  </button>
                )}
                <div className={cn('flex min-w-0 flex-col gap-1.5', run.own ? 'items-end' : 'items-start')}>
                  {!run.own && showSenderName && (
                    <span className="px-1 text-[12px] font-medium text-copper" dir="auto">
                      {chat.name}
                    </span>
                  )}
                  {run.messages.map((m) => (
                    <div
                      // An own message keeps its bubble (and an open editor) when the service's
                      // id replaces its local one.
                      key={m.localId ?? m.id}
                      data-message-id={m.id}
                      ref={(el) => {
                        if (el) holders.current.set(m.id, el);
                        else holders.current.delete(m.id);
                      }}
                      className="px-1 py-0.5"
                    >
                      <MessageBubble
                        message={m}
                        chatId={chatId}
                        own={run.own}
                        locale={locale}
                        botName={botName(bots, m.senderId)}
                        quoted={findQuoted(allMessages, m.replyTo)}
                        onReply={onReply}
                        onJump={jumpTo}
                      />
                    </div>
                  ))}
                </div>
              </div>
            ))}
          </section>
        ))}
        <div className="mt-3 flex flex-col gap-3">
          {chat.isTyping && <TypingBubble name={chat.name} avatar={chat.avatar} locale={locale} />}
          {typingBotList.map((b) => (
            <BotTypingBubble key={String(b.bot_user_id)} name={typeof b.display_name === 'string' ? b.display_name : ''} />
          ))}
        </div>
        <div ref={end} data-testid="list-end" />
      </div>
      {pill && (
        <button
          type="button"
          onClick={() => {
            end.current?.scrollIntoView({ behavior: 'smooth', block: 'end' });
            setPill(false);
          }}
          className="absolute bottom-3 start-1/2 flex -translate-x-1/2 items-center gap-1.5 rounded-[var(--radius-pill)] bg-copper px-3 py-1 text-[12px] font-medium text-midnight shadow-[var(--elevation-md)] rtl:translate-x-1/2"
        >
          <DownSymbol size={13} />
          {t('chat.newMessages', locale)}
        </button>
      )}
      {profileOpen && <ProfilePanel chat={chat} locale={locale} ghostMode={ghostMode} onClose={() => setProfileOpen(false)} />}
    </div>
  );
}
