'use client';

import { useParams, useRouter } from 'next/navigation';
import { useEffect, useState } from 'react';
import { Avatar } from '@/components/Avatar';
import { CallOverlay } from '@/components/calls/CallOverlay';
import { MessageComposer } from '@/components/chat/MessageComposer';
import { ArrowBackIcon } from '@/components/icons';
import { api } from '@/lib/api';
import { realtime } from '@/lib/realtime';
import { windowAttentive } from '@/components/shell/realtimeSetup';
import { shownName, type Locale } from '@/lib/i18n';
import { cn } from '@/lib/classNames';
import { chatPresence, useAppStore, type ChatMessage, type ChatSummary } from '@/store/appStore';
import { conversationId, memberText, placeholderChat, presenceText } from './conversationModel';
import { MessageList } from './MessageList';
import { lastReadId, ReadMarker, type ReadDeps } from './readState';

function Header({ chat, locale }: { chat: ChatSummary; locale: Locale }) {
  const router = useRouter();
  const ghostMode = useAppStore((s) => s.ghostMode);
  const ar = locale === 'ar';
  const direct = !chat.isGroup && !chat.isChannel;
  const members = memberText(chat, locale);
  const online = useAppStore((s) => chatPresence(chat, s.presence));
  const presence = presenceText(online, locale);
  return (
    <div className="flex items-center gap-3 border-b border-surface-2 px-4 py-2" data-testid="conversation-header">
      <button
        type="button"
        aria-label={ar ? 'رجوع' : 'Back'}
        onClick={() => router.push('/chat')}
        className="flex h-8 w-8 items-center justify-center rounded-[var(--radius-md)] text-text-secondary hover:bg-surface-1 lg:hidden"
      >
        <ArrowBackIcon size={18} className={cn(ar && 'rotate-180')} />
      </button>
      <Avatar size="sm" src={chat.avatar} name={chat.name} online={direct ? online : undefined} ghostMode={ghostMode} />
      <div className="flex min-w-0 flex-col">
        <p className="flex min-w-0 items-center gap-1 text-[14px] font-semibold text-text-primary">
          {chat.iconEmoji && <span>{chat.iconEmoji}</span>}
          <span className="truncate" dir="auto" data-testid="conversation-name">
            {shownName(chat.name)}
          </span>
          {members && (
            <>
              <span aria-hidden="true" className="shrink-0 text-[12px] font-normal text-text-tertiary">
                ·
              </span>
              <span className="shrink-0 text-[12px] font-normal text-text-tertiary" data-testid="conversation-members">
                {members}
              </span>
            </>
          )}
        </p>
        {chat.description && (
          <p className="truncate text-[12px] text-text-secondary" dir="auto">
            {chat.description}
          </p>
        )}
        {presence && (
          <p className={cn('text-[12px]', online ? 'text-success' : 'text-text-tertiary')} data-testid="conversation-presence">
            {presence}
          </p>
        )}
      </div>
    </div>
  );
}

const readMarker = new ReadMarker();
const readDeps: ReadDeps = {
  markChatRead: (chatId) => useAppStore.getState().markChatRead(chatId),
  receiptsOn: () => useAppStore.getState().settings.readReceipts !== false,
  latest: (chatId, skip) => {
    const s = useAppStore.getState();
    return lastReadId(s.messages[chatId], s.chats.find((c) => c.id === chatId), skip);
  },
  keep: (chatId, messageId) => {
    const s = useAppStore.getState();
    const userId = s.currentUser?.id;
    if (!userId || s.readPositions[chatId]?.[userId]?.lastReadMessageId === messageId) return;
    const chat = s.chats.find((c) => c.id === chatId);
    const read = s.messages[chatId]?.find((m) => m.id === messageId) ?? (chat?.lastMessage?.id === messageId ? chat.lastMessage : undefined);
    s.updateReadPosition(chatId, userId, messageId, new Date().toISOString(), read?.timestamp);
  },
  markRead: (chatId, messageId) => api.readReceipts.markRead(chatId, messageId),
};

/**
 * The open conversation is read while the user sees it: on opening, when a message arrives,
 * and when the window gets the focus back.
 */
function useReadMarking(id: string | null, chat: ChatSummary | undefined) {
  const lastId = useAppStore((s) => (id ? lastReadId(s.messages[id], chat) : null));
  const known = chat !== undefined;
  useEffect(() => {
    if (!id || !known) return undefined;
    const markIfSeen = () => {
      if (windowAttentive()) readMarker.mark(readDeps, id);
    };
    markIfSeen();
    window.addEventListener('focus', markIfSeen);
    document.addEventListener('visibilitychange', markIfSeen);
    return () => {
      window.removeEventListener('focus', markIfSeen);
      document.removeEventListener('visibilitychange', markIfSeen);
    };
  }, [id, known, lastId]);
}

export function ConversationPage() {
  const params = useParams<{ id?: string }>();
  const activeChatId = useAppStore((s) => s.activeChatId);
  const chats = useAppStore((s) => s.chats);
  const locale = useAppStore((s) => s.locale);
  const id = conversationId(typeof params?.id === 'string' ? params.id : undefined, activeChatId);
  const chat = id ? chats.find((c) => c.id === id) : undefined;
  const [replyTarget, setReplyTarget] = useState<ChatMessage | null>(null);

  useEffect(() => {
    if (!id) return undefined;
    const store = useAppStore.getState();
    store.setActiveChat(id);
    if (!store.chats.some((c) => c.id === id)) store.addChat(placeholderChat(id));
    return () => useAppStore.getState().setActiveChat(null);
  }, [id]);

  // Subscribed while open, and again after every reconnection.
  useEffect(() => {
    if (!id) return undefined;
    if (realtime.connectionState === 'connected') realtime.subscribeChannel(id);
    const off = realtime.onStateChange((state) => {
      if (state === 'connected') realtime.subscribeChannel(id);
    });
    return () => {
      off();
      realtime.unsubscribeChannel(id);
    };
  }, [id]);

  useReadMarking(id, chat);

  // A reply target belongs to the conversation it was chosen in.
  useEffect(() => setReplyTarget(null), [id]);

  return (
    <div className="flex h-full min-h-0 flex-col" data-testid="conversation" data-chat-id={id ?? ''}>
      {chat && <Header chat={chat} locale={locale} />}
      {/* A list of its own for each conversation: it opens at its end, with its own history. */}
      <MessageList key={id ?? ''} chatId={id} chat={chat} onReply={setReplyTarget} />
      {chat && <MessageComposer replyTo={replyTarget} onCancelReply={() => setReplyTarget(null)} />}
      <CallOverlay page fallbackName={chat?.name} logPrefix="[ConversationPage]" />
    </div>
  );
}
