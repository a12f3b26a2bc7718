'use client';

import { useEffect, useRef, useState } from 'react';
import { api } from '@/lib/api';
import { pick, t } from '@/lib/i18n';
import { cn } from '@/lib/classNames';
import { useAppStore } from '@/store/appStore';
import { GhostIcon } from './icons';

const REFUSED = { en: 'Ghost mode could not be changed', ar: 'تعذّر تغيير وضع التخفي' };

// The state the service was last known to hold (taken at the first toggle), and the newest
// change sent: only the newest one's answer decides what the toggle shows.
let confirmed: boolean | null = null;
let newest = 0;

/**
 * Inverts ghost mode and tells the service. When the service does not take the newest change,
 * the toggle returns to the state the service still holds, with an error notice. Resolves once
 * the service has answered.
 */
export function toggleGhost(): Promise<void> {
  const before = useAppStore.getState().ghostMode;
  if (confirmed === null) confirmed = before;
  useAppStore.getState().toggleGhostMode();
  const enabled = useAppStore.getState().ghostMode;
  const mine = ++newest;
  return api.presence.setGhostMode(enabled).then(
    () => {
      confirmed = enabled;
    },
    (err: unknown) => {
      console.warn('[GhostToggle] Ghost mode was not changed:', err);
      if (mine !== newest) return;
      const now = useAppStore.getState();
      if (now.ghostMode !== confirmed) now.toggleGhostMode();
      now.addToast(pick(REFUSED, now.locale), 'error');
    },
  );
}

const BUBBLE_MS = 2000;

export function GhostToggle({ compact = false }: { compact?: boolean }) {
  const ghostMode = useAppStore((s) => s.ghostMode);
  const locale = useAppStore((s) => s.locale);
  // The bubble shows the current state, so a refused change reads right there too.
  const [bubble, setBubble] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  useEffect(() => () => clearTimeout(timer.current), []);

  function onClick() {
    void toggleGhost();
    setBubble(true);
    clearTimeout(timer.current);
    timer.current = setTimeout(() => setBubble(false), BUBBLE_MS);
  }

  const label = t(ghostMode ? 'ghost.on' : 'ghost.off', locale);
  return (
    <div className="relative">
      {bubble && (
        <span
          role="status"
          className="absolute bottom-full start-0 mb-2 whitespace-nowrap rounded-[var(--radius-md)] bg-surface-2 px-2 py-1 text-[12px] text-text-primary shadow-[var(--elevation-md)]"
        >
          {label}
        </span>
      )}
      <button
        type="button"
        aria-pressed={ghostMode}
        aria-label={compact ? label : undefined}
        onClick={onClick}
        className={cn(
          'flex w-full items-center gap-2 rounded-[var(--radius-md)] px-2.5 py-2 text-[13px] transition-colors',
          ghostMode ? 'bg-copper/15 text-copper' : 'text-text-secondary hover:bg-surface-1 hover:text-text-primary',
          compact && 'justify-center px-0',
        )}
      >
        <GhostIcon size={18} />
        {!compact && <span>{label}</span>}
      </button>
    </div>
  );
}
