import type { TranslationKey } from '@/lib/i18n';
import type { ChatSummary, Persona } from '@/store/appStore';

export interface NavItem {
  href: string;
  labelKey: TranslationKey;
  icon: 'chats' | 'calls' | 'people' | 'channels' | 'settings';
}

// One order for the sidebar and the bottom navigation.
export const NAV_ITEMS: readonly NavItem[] = [
  { href: '/chat', labelKey: 'nav.chats', icon: 'chats' },
  { href: '/calls', labelKey: 'nav.calls', icon: 'calls' },
  { href: '/people', labelKey: 'nav.people', icon: 'people' },
  { href: '/channels', labelKey: 'nav.channels', icon: 'channels' },
  { href: '/settings', labelKey: 'nav.settings', icon: 'settings' },
];

export function isCurrentRoute(pathname: string | null, href: string): boolean {
  return (pathname ?? '').startsWith(href);
}

/** Unread messages of the chats a persona sees: every chat for "all". */
export function unreadFor(chats: readonly ChatSummary[], persona: Persona): number {
  let total = 0;
  for (const chat of chats) {
    if (persona === 'all' || chat.persona === persona) total += chat.unreadCount || 0;
  }
  return total;
}

/** The badge text of a count, or null when no badge shows. */
export function badgeText(count: number): string | null {
  if (!(count > 0)) return null;
  return count > 99 ? '99+' : String(count);
}
