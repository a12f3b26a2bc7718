import { cn } from '@/lib/utils';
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

/** The "E2E" mark with its lock. */
export function E2EBadge({ className }: { className?: string }) {
  return (
    <span
      className={cn(
        'inline-flex items-center gap-1 rounded-[var(--radius-pill)] border border-positive/40 bg-positive/10 px-1.5 py-0.5',
        'text-[10px] font-semibold text-positive',
        className,
      )}
    >
      <svg width="10" height="10" viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth={2.2} aria-hidden="true">
        <rect x="4" y="11" width="16" height="10" rx="2" />
        <path d="M8 11V7a4 4 0 0 1 8 0v4" />
      </svg>
      E2E
    </span>
  );
}
