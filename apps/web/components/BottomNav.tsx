'use client';

import { usePathname } from 'next/navigation';
import { t } from '@/lib/i18n';
import { cn } from '@/lib/classNames';
import { useAppStore } from '@/store/appStore';
import { UnreadBadge } from './Badge';
import { NavIcon } from '@/components/icons';
import { isCurrentRoute, NAV_ITEMS, unreadFor } from './shell/navigation';

// Plain links: a move here is a full page load.
export function BottomNav() {
  const pathname = usePathname();
  const locale = useAppStore((s) => s.locale);
  const chats = useAppStore((s) => s.chats);
  return (
    <nav
      aria-label={locale === 'ar' ? 'التنقل الرئيسي' : 'Main navigation'}
      className="flex shrink-0 border-t border-surface-2 bg-surface-base"
      style={{ paddingBottom: 'env(safe-area-inset-bottom, 0px)' }}
    >
      {NAV_ITEMS.map((item) => {
        const current = isCurrentRoute(pathname, item.href);
        return (
          <a
            key={item.href}
            href={`${item.href}/`}
            aria-current={current ? 'page' : undefined}
            className={cn(
              'relative flex flex-1 flex-col items-center gap-0.5 pb-1.5 pt-2 text-[10px]',
              current ? 'text-copper' : 'text-text-tertiary',
            )}
          >
            {current && <span aria-hidden="true" className="absolute inset-x-4 top-0 h-[2px] rounded-full bg-copper" />}
            <span className="relative">
              <NavIcon icon={item.icon} size={22} />
              {item.icon === 'chats' && (
                <UnreadBadge count={unreadFor(chats, 'all')} className="absolute -end-3 -top-1.5" />
              )}
            </span>
            <span>{t(item.labelKey, locale)}</span>
          </a>
        );
      })}
    </nav>
  );
}
