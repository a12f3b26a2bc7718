'use client';

import { useEffect, useState } from 'react';
import { isInShell } from '@/lib/bridge';
import { modifierKeyLabel } from './shell/shortcuts';

export const WIDE_QUERY = '(min-width: 768px)';

/** Whether the window is at least `query` wide, following resizes. True while prerendering. */
export function useMediaQuery(query: string, initial = true): boolean {
  const [matches, setMatches] = useState(initial);
  useEffect(() => {
    const list = window.matchMedia(query);
    setMatches(list.matches);
    const onChange = (e: MediaQueryListEvent) => setMatches(e.matches);
    list.addEventListener('change', onChange);
    return () => list.removeEventListener('change', onChange);
  }, [query]);
  return matches;
}

/** Props that make an element a window-drag region inside the desktop shell, none outside. */
export function useDragRegion(): Record<string, string> {
  const [inShell, setInShell] = useState(false);
  useEffect(() => setInShell(isInShell()), []);
  return inShell ? { 'data-vur-drag-region': '' } : {};
}

/** The modifier key cap of this system ("⌘" or "Ctrl"); "Ctrl" while prerendering. */
export function useModifierKeyLabel(): string {
  const [label, setLabel] = useState('Ctrl');
  useEffect(() => {
    const data = (navigator as Navigator & { userAgentData?: { platform?: string } }).userAgentData;
    setLabel(modifierKeyLabel(data?.platform || navigator.platform || ''));
  }, []);
  return label;
}
