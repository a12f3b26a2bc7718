'use client';

import { usePathname } from 'next/navigation';
import { useState } from 'react';
import { pick, shownName, t } from '@/lib/i18n';
import { cn } from '@/lib/classNames';
import { chatPresence, useAppStore, type ChatSummary } from '@/store/appStore';
import { Avatar } from './Avatar';
import { canStartCall } from './calls/callHistory';
import { CALL_TEXTS } from './calls/callTexts';
import { useVoiceCall } from './calls/useVoiceCall';
import { memberCountText } from './channels/channelModel';
import { toggleGhost } from './GhostToggle';
import { PersonaIcon, personaLabel } from './PersonaSwitcher';
import { ChannelMark } from './Sidebar';
import { CallsIcon, GhostIcon, PeopleIcon, SearchIcon } from './icons';
import { presenceText } from './conversation/conversationModel';
import { useDragRegion, useModifierKeyLabel } from './useShellEnvironment';

function ChatHeading({ chat }: { chat: ChatSummary }) {
  const locale = useAppStore((s) => s.locale);
  const ghostMode = useAppStore((s) => s.ghostMode);
  const online = useAppStore((s) => chatPresence(chat, s.presence));
  // The same line as the conversation's header: a presence nobody told of shows nothing.
  let status: string;
  if (chat.isTyping) status = t('chat.typing', locale);
  else if (chat.isChannel) {
    const count = Math.max(1, chat.memberCount ?? 1);
    status = memberCountText(count, locale);
  } else status = presenceText(online, locale) ?? '';

  return (
    <div className="flex min-w-0 items-center gap-3">
      {chat.isChannel ? (
        <span className="flex h-8 w-8 shrink-0 items-center justify-center rounded-[var(--radius-md)] bg-copper/15 text-copper">
          <ChannelMark chat={chat} />
        </span>
      ) : (
        <Avatar size="sm" src={chat.avatar} name={chat.name} online={online} ghostMode={ghostMode} />
      )}
      <div className="flex min-w-0 flex-col">
        <span className="truncate text-[14px] font-semibold text-text-primary" dir="auto">
          {shownName(chat.name)}
        </span>
        {status && (
          <span data-testid="chat-status" className={cn('truncate text-[12px]', chat.isTyping ? 'text-copper' : 'text-text-tertiary')}>
            {status}
          </span>
        )}
      </div>
    </div>
  );
}

function Brand() {
  return (
    <div className="flex items-center gap-2">
      <span className="font-heading text-[16px] font-semibold text-copper">Vur Rovu</span>
    </div>
  );
}

const iconButton =
  'flex h-9 w-9 items-center justify-center rounded-[var(--radius-md)] text-text-secondary hover:bg-surface-1 hover:text-text-primary disabled:cursor-not-allowed disabled:opacity-40';

/** The open chat's call button, for the one person of a direct chat. */
function CallButton({ label, title, disabled, onCall }: { label: string; title?: string; disabled: boolean; onCall: () => void }) {
  return (
    <button type="button" className={iconButton} aria-label={label} title={title} disabled={disabled} onClick={onCall}>
      <CallsIcon size={18} />
    </button>
  );
}

/** The person a chat's call goes to: the other person of a direct chat, when known. */
export function calleeOf(chat: ChatSummary): string | null {
  return !chat.isChannel && !chat.isGroup && chat.peerId ? chat.peerId : null;
}

export function TopBar() {
  const pathname = usePathname() ?? '';
  const locale = useAppStore((s) => s.locale);
  const modifierKey = useModifierKeyLabel();
  const chats = useAppStore((s) => s.chats);
  const activeChatId = useAppStore((s) => s.activeChatId);
  const ghostMode = useAppStore((s) => s.ghostMode);
  const persona = useAppStore((s) => s.activePersona);
  const connection = useAppStore((s) => s.connectionStatus);
  const togglePalette = useAppStore((s) => s.toggleCommandPalette);
  const drag = useDragRegion();
  const [membersOpen, setMembersOpen] = useState(false);
  const ar = locale === 'ar';

  const chat = pathname.startsWith('/chat/') ? chats.find((c) => c.id === activeChatId) : undefined;
  const call = useVoiceCall();
  const callsReady = canStartCall(call.engineReady, call.callState);
  // Where nothing can carry a call the buttons still answer, with the reason, when pressed.
  const callTitle = call.engineReady && !call.canCall ? pick(CALL_TEXTS.unavailable, locale) : undefined;

  // Calls are one to one: only a direct chat whose person is known has someone to call (a
  // chat's own id names no one the service could ring).
  const callee = chat ? calleeOf(chat) : null;

  function startChatCall(peerId: string, name: string) {
    if (!callsReady) return;
    call.startCall(peerId, name).catch((err) => console.error('[TopBar] Failed to start call:', err));
  }

  return (
    <header
      {...drag}
      className="flex h-14 shrink-0 items-center justify-between gap-3 border-b border-surface-2 bg-surface-base/80 px-4 backdrop-blur-md"
    >
      <div className="min-w-0">{chat ? <ChatHeading chat={chat} /> : <Brand />}</div>
      <div className="flex shrink-0 items-center gap-2">
        {chat && callee && (
          <CallButton label={ar ? 'اتصال' : 'Call'} title={callTitle} disabled={!callsReady} onCall={() => startChatCall(callee, chat.name)} />
        )}
        {chat?.isChannel && (
          <button
            type="button"
            className={cn(iconButton, membersOpen && 'bg-surface-1 text-copper')}
            aria-label={ar ? 'عرض الأعضاء' : 'Toggle members panel'}
            aria-pressed={membersOpen}
            onClick={() => setMembersOpen((o) => !o)}
          >
            <PeopleIcon size={18} />
          </button>
        )}
        {!chat &&
          (ghostMode ? (
            <button
              type="button"
              onClick={() => void toggleGhost()}
              aria-pressed
              className="flex items-center gap-1.5 rounded-[var(--radius-pill)] bg-copper/15 px-3 py-1 text-[12px] font-medium text-copper"
            >
              <GhostIcon size={14} />
              {ar ? 'تخفي' : 'Ghost'}
            </button>
          ) : (
            <button type="button" onClick={() => void toggleGhost()} aria-pressed={false} aria-label={t('cmd.toggleGhost', locale)} className={iconButton}>
              <GhostIcon size={18} />
            </button>
          ))}
        {chat && ghostMode && (
          <button type="button" onClick={() => void toggleGhost()} aria-pressed aria-label={t('ghost.on', locale)} className={cn(iconButton, 'text-copper')}>
            <GhostIcon size={18} />
          </button>
        )}
        {persona !== 'all' && (
          <span className="flex items-center gap-1 rounded-[var(--radius-pill)] border border-surface-2 px-2.5 py-1 text-[12px] text-text-secondary">
            <PersonaIcon persona={persona} size={12} />
            {personaLabel(persona, locale)}
          </span>
        )}
        <button
          type="button"
          onClick={togglePalette}
          aria-label={t('nav.search', locale)}
          className="flex h-9 items-center gap-2 rounded-[var(--radius-md)] border border-surface-2 px-2.5 text-text-secondary hover:bg-surface-1"
        >
          <SearchIcon size={16} />
          <span className="ltr-always hidden items-center gap-1 sm:flex">
            <kbd className="kbd">{modifierKey}</kbd>
            <kbd className="kbd">K</kbd>
          </span>
        </button>
        {connection !== 'online' && (
          <span
            role="status"
            data-connection={connection}
            className={cn(
              'flex items-center gap-1.5 rounded-[var(--radius-pill)] px-2.5 py-1 text-[12px] font-medium',
              connection === 'offline' ? 'bg-error/15 text-error' : 'animate-pulse bg-copper/15 text-copper',
            )}
          >
            <span aria-hidden="true" className="h-1.5 w-1.5 rounded-full bg-current" />
            {t(connection === 'offline' ? 'connection.offline' : 'connection.reconnecting', locale)}
          </span>
        )}
      </div>
    </header>
  );
}
