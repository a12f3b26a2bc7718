import type { ReactNode } from 'react';
import { cn } from '@/lib/classNames';
import { badgeText } from './shell/navigation';

/** An unread count in a copper pill; nothing at 0, "99+" above 99. */
export function UnreadBadge({ count, className }: { count: number; className?: string }) {
  const text = badgeText(count);
  if (text === null) return null;
  return (
    <span
      className={cn(
        'inline-flex h-[18px] min-w-[18px] items-center justify-center rounded-[var(--radius-pill)] bg-copper px-1.5',
        'text-[10px] font-semibold leading-none text-midnight tabular-nums',
        className,
      )}
    >
      {text}
    </span>
  );
}

/** A short label in a pill; the caller gives its colours. */
export function Badge({ children, className }: { children: ReactNode; className?: string }) {
  return (
    <span className={cn('rounded-[var(--radius-pill)] px-2 py-0.5 text-[11px] font-semibold', className)}>{children}</span>
  );
}
