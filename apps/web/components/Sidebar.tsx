'use client';

import Link from 'next/link';
import { usePathname, useRouter } from 'next/navigation';
import { useState } from 'react';
import { shownName, t } from '@/lib/i18n';
import { cn } from '@/lib/classNames';
import { useAppStore, type ChatSummary, type CurrentUser, type Persona } from '@/store/appStore';
import { Avatar } from './Avatar';
import { UnreadBadge } from './Badge';
import { GhostToggle } from './GhostToggle';
import { ChannelsIcon, ChevronDownIcon, NavIcon, PlusIcon, SidebarIcon } from './icons';
import { useOpenConversation } from './chats/openConversation';
import { PersonaSwitcher } from './PersonaSwitcher';
import { isCurrentRoute, NAV_ITEMS, unreadFor } from './shell/navigation';
import { useDragRegion } from './useShellEnvironment';

function personaPicture(user: CurrentUser | null, persona: Persona): string | undefined {
  if (!user) return undefined;
  if (persona === 'work') return user.workAvatar ?? user.avatar;
  if (persona === 'personal') return user.personalAvatar ?? user.avatar;
  return user.avatar;
}

/** An emoji avatar (at most two characters) or the "#" mark. */
export function ChannelMark({ chat, size = 16 }: { chat: ChatSummary; size?: number }) {
  if (chat.avatar && chat.avatar.length <= 2) return <span aria-hidden="true">{chat.avatar}</span>;
  return <ChannelsIcon size={size} />;
}

export function Sidebar() {
  const pathname = usePathname();
  const router = useRouter();
  const openConversation = useOpenConversation();
  const locale = useAppStore((s) => s.locale);
  const user = useAppStore((s) => s.currentUser);
  const ghostMode = useAppStore((s) => s.ghostMode);
  const persona = useAppStore((s) => s.activePersona);
  const collapsed = useAppStore((s) => s.sidebarCollapsed);
  const toggleSidebar = useAppStore((s) => s.toggleSidebar);
  const chats = useAppStore((s) => s.chats);
  const activeChatId = useAppStore((s) => s.activeChatId);
  const drag = useDragRegion();
  const [groupOpen, setGroupOpen] = useState<Record<string, boolean>>({});
  const ar = locale === 'ar';

  const channels = chats.filter((c) => c.isChannel);
  const showChannels = !collapsed && (pathname ?? '').startsWith('/channels') && channels.length > 0;
  // The chat list has no categories yet: every channel is "General".
  const groups = showChannels ? [{ name: 'General', channels }] : [];

  return (
    <aside
      className="surface-midnight flex h-full shrink-0 flex-col overflow-hidden border-e border-surface-2 bg-midnight transition-[width] duration-[var(--duration-normal)]"
      style={{ width: collapsed ? 60 : 280, transitionTimingFunction: 'cubic-bezier(0.16, 1, 0.3, 1)' }}
      data-collapsed={collapsed}
    >
      <div {...drag} className={cn('flex items-center gap-3 px-3 py-4', collapsed && 'justify-center px-0')}>
        <button
          type="button"
          onClick={() => router.push('/settings')}
          aria-label={ar ? 'فتح الإعدادات والملف الشخصي' : 'Open settings & profile'}
          className="rounded-full"
        >
          <Avatar
            size="md"
            name={user?.displayName || 'User'}
            src={ghostMode ? undefined : personaPicture(user, persona)}
            online={!ghostMode}
            ghostMode={ghostMode}
          />
        </button>
        {!collapsed && (
          <div className="flex min-w-0 flex-col items-start gap-1">
            <span className="max-w-[180px] truncate text-[14px] font-semibold text-text-primary" dir="auto">
              {user?.displayName || 'User'}
            </span>
            <PersonaSwitcher compact />
          </div>
        )}
      </div>

      <nav aria-label={ar ? 'التنقل الرئيسي' : 'Main navigation'} className="flex flex-col gap-0.5 px-2">
        {NAV_ITEMS.map((item) => {
          const current = isCurrentRoute(pathname, item.href);
          const label = t(item.labelKey, locale);
          return (
            <Link
              key={item.href}
              href={item.href}
              aria-current={current ? 'page' : undefined}
              aria-label={collapsed ? label : undefined}
              className={cn(
                'relative flex items-center gap-3 rounded-[var(--radius-md)] px-3 py-2.5 text-[14px] transition-colors',
                current ? 'bg-surface-1/60 text-copper' : 'text-text-secondary hover:bg-surface-1 hover:text-text-primary',
                collapsed && 'justify-center px-0',
              )}
            >
              {current && <span aria-hidden="true" className="absolute inset-y-1.5 start-0 w-[3px] rounded-full bg-copper" />}
              <NavIcon icon={item.icon} />
              {!collapsed && <span className="flex-1">{label}</span>}
              {item.icon === 'chats' && (
                <UnreadBadge count={unreadFor(chats, persona)} className={cn(collapsed && 'absolute end-1 top-1')} />
              )}
            </Link>
          );
        })}
      </nav>

      <div className="mt-4 min-h-0 flex-1 overflow-y-auto px-2">
        {showChannels && (
          <section>
            <div className="flex items-center justify-between px-3 pb-1">
              <h2 className="text-[11px] font-semibold uppercase tracking-wide text-text-tertiary">{t('nav.channels', locale)}</h2>
              <button
                type="button"
                aria-label={ar ? 'إنشاء قناة جديدة' : 'Create new channel'}
                onClick={() => router.push('/channels')}
                className="rounded-[var(--radius-sm)] p-0.5 text-text-tertiary hover:text-copper"
              >
                <PlusIcon size={14} />
              </button>
            </div>
            {groups.map((group) => {
              const open = groupOpen[group.name] ?? true;
              return (
                <div key={group.name}>
                  {groups.length > 1 && (
                    <button
                      type="button"
                      aria-expanded={open}
                      onClick={() => setGroupOpen((g) => ({ ...g, [group.name]: !open }))}
                      className="flex w-full items-center gap-1 px-3 py-1 text-[12px] text-text-tertiary"
                    >
                      <ChevronDownIcon size={12} className={cn(!open && '-rotate-90')} />
                      {group.name}
                    </button>
                  )}
                  {open &&
                    group.channels.map((chat) => {
                      const isOpen = chat.id === activeChatId;
                      return (
                        <button
                          key={chat.id}
                          type="button"
                          onClick={() => openConversation(chat.id)}
                          className={cn(
                            'flex w-full items-center gap-2 rounded-[var(--radius-md)] px-3 py-1.5 text-start text-[13px]',
                            isOpen ? 'bg-surface-1 text-text-primary' : 'text-text-secondary hover:bg-surface-1',
                          )}
                        >
                          <span className="flex w-4 justify-center text-text-tertiary">
                            <ChannelMark chat={chat} size={14} />
                          </span>
                          <span className={cn('flex-1 truncate', chat.unreadCount > 0 && !isOpen && 'font-semibold text-text-primary')} dir="auto">
                            {shownName(chat.name)}
                          </span>
                          <UnreadBadge count={chat.unreadCount} />
                        </button>
                      );
                    })}
                </div>
              );
            })}
          </section>
        )}
      </div>

      <div className="flex flex-col gap-1 border-t border-surface-2 p-2">
        <GhostToggle compact={collapsed} />
        <button
          type="button"
          onClick={toggleSidebar}
          aria-label={collapsed ? 'Expand sidebar' : 'Collapse sidebar'}
          className={cn(
            'flex items-center gap-2 rounded-[var(--radius-md)] px-2.5 py-2 text-[13px] text-text-secondary hover:bg-surface-1',
            collapsed && 'justify-center px-0',
          )}
        >
          <SidebarIcon size={18} />
          {!collapsed && <span>{ar ? 'طي' : 'Collapse'}</span>}
        </button>
        {!collapsed && (
          <div className="flex items-center gap-2 px-2.5 pt-2">
            <span className="font-heading text-[15px] font-semibold text-copper">Vur Rovu</span>
          </div>
        )}
      </div>
    </aside>
  );
}
