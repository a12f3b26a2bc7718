'use client';

import { useEffect, useRef, useState } from 'react';
import { t } from '@/lib/i18n';
import { cn } from '@/lib/classNames';
import { useAppStore, type Persona } from '@/store/appStore';
import { BriefcaseIcon, ChevronDownIcon, HomeIcon, LayersIcon } from './icons';
import { badgeText, unreadFor } from './shell/navigation';
import { PERSONAS, pickPersona } from './shell/persona';
import { useOutsidePress } from './useOutsidePress';

export function PersonaIcon({ persona, size = 16 }: { persona: Persona; size?: number }) {
  if (persona === 'work') return <BriefcaseIcon size={size} />;
  if (persona === 'personal') return <HomeIcon size={size} />;
  return <LayersIcon size={size} />;
}

const LABEL = { all: 'persona.all', work: 'persona.work', personal: 'persona.personal' } as const;

export function personaLabel(persona: Persona, locale: string): string {
  return t(LABEL[persona], locale);
}

export function PersonaSwitcher({ compact = false }: { compact?: boolean }) {
  const active = useAppStore((s) => s.activePersona);
  const chats = useAppStore((s) => s.chats);
  const locale = useAppStore((s) => s.locale);
  const setPersona = useAppStore((s) => s.setPersona);
  const [open, setOpen] = useState(false);
  const [fading, setFading] = useState(false);
  const root = useRef<HTMLDivElement>(null);
  const cancel = useRef<() => void>(() => {});

  useEffect(() => () => cancel.current(), []);
  useOutsidePress(root, open, () => setOpen(false));

  function choose(persona: Persona) {
    cancel.current();
    cancel.current = pickPersona(active, persona, { close: () => setOpen(false), setFading, setPersona });
  }

  return (
    <div ref={root} className="relative">
      <button
        type="button"
        aria-haspopup="listbox"
        aria-expanded={open}
        onClick={() => setOpen((o) => !o)}
        className={cn(
          'flex items-center gap-1.5 rounded-[var(--radius-pill)] border border-surface-2 text-text-secondary hover:text-text-primary',
          compact ? 'px-2 py-0.5 text-[11px]' : 'px-3 py-1 text-[13px]',
        )}
      >
        <PersonaIcon persona={active} size={compact ? 12 : 14} />
        <span>{personaLabel(active, locale)}</span>
        <ChevronDownIcon size={compact ? 10 : 12} />
      </button>
      {open && (
        <ul
          role="listbox"
          aria-label={t('cmd.switchPersona', locale)}
          className="absolute start-0 top-full mt-1 min-w-[160px] rounded-[var(--radius-md)] border border-surface-2 bg-surface-1 py-1 shadow-[var(--elevation-lg)]"
          style={{ zIndex: 'var(--z-dropdown)' }}
        >
          {PERSONAS.map((persona) => {
            const count = badgeText(unreadFor(chats, persona));
            return (
              <li key={persona} role="option" aria-selected={persona === active}>
                <button
                  type="button"
                  onClick={() => choose(persona)}
                  className={cn(
                    'flex w-full items-center gap-2 px-3 py-2 text-start text-[13px] hover:bg-surface-2',
                    persona === active ? 'text-copper' : 'text-text-primary',
                  )}
                >
                  <PersonaIcon persona={persona} size={14} />
                  <span className="flex-1">{personaLabel(persona, locale)}</span>
                  {count && <span className="text-[11px] tabular-nums text-text-tertiary">{count}</span>}
                </button>
              </li>
            );
          })}
        </ul>
      )}
      {fading && <div aria-hidden="true" className="vur-persona-fade fixed inset-0 bg-surface-base" style={{ zIndex: 'var(--z-modal)' }} />}
    </div>
  );
}
