'use client';

import { useEffect, useRef, useState } from 'react';
import { api } from '@/lib/api';
import { t } from '@/lib/i18n';
import { cn } from '@/lib/utils';
import { useAppStore } from '@/store/appStore';
import { GhostIcon } from './icons';

/** Inverts ghost mode and tells the service; the service's answer does not matter here. */
export function toggleGhost(): boolean {
  const store = useAppStore.getState();
  store.toggleGhostMode();
  const enabled = useAppStore.getState().ghostMode;
  api.presence.setGhostMode(enabled).catch(() => {});
  return enabled;
}

const BUBBLE_MS = 2000;

export function GhostToggle({ compact = false }: { compact?: boolean }) {
  const ghostMode = useAppStore((s) => s.ghostMode);
  const locale = useAppStore((s) => s.locale);
  const [bubble, setBubble] = useState<string | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  useEffect(() => () => clearTimeout(timer.current), []);

  function onClick() {
    const enabled = toggleGhost();
    setBubble(t(enabled ? 'ghost.on' : 'ghost.off', locale));
    clearTimeout(timer.current);
    timer.current = setTimeout(() => setBubble(null), BUBBLE_MS);
  }

  const label = t(ghostMode ? 'ghost.on' : 'ghost.off', locale);
  return (
    <div className="relative">
      {bubble && (
        <span
          role="status"
          className="absolute bottom-full start-0 mb-2 whitespace-nowrap rounded-[var(--radius-md)] bg-surface-2 px-2 py-1 text-[12px] text-text-primary shadow-[var(--elevation-md)]"
        >
          {bubble}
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
