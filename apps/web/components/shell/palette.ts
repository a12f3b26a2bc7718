import { t, type TranslationKey } from '@/lib/i18n';
import type { ChatSummary } from '@/store/appStore';

export type PaletteGroup = 'Actions' | 'Navigation' | 'Quick Toggles' | 'Channels' | 'Recent';

export type PaletteAction =
  | { kind: 'go'; href: string }
  | { kind: 'open-chat'; chatId: string }
  | { kind: 'toggle-ghost' }
  | { kind: 'switch-persona' }
  | { kind: 'toggle-theme' };

export interface PaletteEntry {
  id: string;
  group: PaletteGroup;
  label: string;
  shortcut?: string;
  action: PaletteAction;
}

const GROUP_AR: Record<PaletteGroup, string> = {
  Actions: 'إجراءات',
  Navigation: 'تنقل',
  'Quick Toggles': 'تبديل سريع',
  Channels: 'القنوات',
  Recent: 'الأخيرة',
};

export function groupHeading(group: PaletteGroup, locale: string): string {
  return locale === 'ar' ? GROUP_AR[group] : group;
}

const FIXED: ReadonlyArray<Omit<PaletteEntry, 'label'> & { labelKey: TranslationKey }> = [
  { id: 'new-chat', group: 'Actions', labelKey: 'cmd.newChat', action: { kind: 'go', href: '/chat' } },
  { id: 'new-group', group: 'Actions', labelKey: 'cmd.newGroup', action: { kind: 'go', href: '/chat' } },
  { id: 'new-channel', group: 'Actions', labelKey: 'cmd.newChannel', action: { kind: 'go', href: '/channels' } },
  { id: 'go-chats', group: 'Navigation', labelKey: 'nav.chats', shortcut: 'G C', action: { kind: 'go', href: '/chat' } },
  { id: 'go-calls', group: 'Navigation', labelKey: 'nav.calls', shortcut: 'G L', action: { kind: 'go', href: '/calls' } },
  { id: 'go-channels', group: 'Navigation', labelKey: 'nav.channels', shortcut: 'G H', action: { kind: 'go', href: '/channels' } },
  { id: 'go-settings', group: 'Navigation', labelKey: 'nav.settings', shortcut: 'G S', action: { kind: 'go', href: '/settings' } },
  { id: 'toggle-ghost', group: 'Quick Toggles', labelKey: 'cmd.toggleGhost', action: { kind: 'toggle-ghost' } },
  { id: 'switch-persona', group: 'Quick Toggles', labelKey: 'cmd.switchPersona', action: { kind: 'switch-persona' } },
  { id: 'toggle-theme', group: 'Quick Toggles', labelKey: 'cmd.toggleTheme', action: { kind: 'toggle-theme' } },
];

export function paletteEntries(chats: readonly ChatSummary[], locale: string): PaletteEntry[] {
  const entries: PaletteEntry[] = FIXED.map(({ labelKey, ...rest }) => ({ ...rest, label: t(labelKey, locale) }));
  for (const chat of chats) {
    if (chat.isChannel) {
      entries.push({ id: `channel-${chat.id}`, group: 'Channels', label: chat.name, action: { kind: 'open-chat', chatId: chat.id } });
    }
  }
  for (const chat of chats.filter((c) => !c.isChannel).slice(0, 5)) {
    entries.push({ id: `recent-${chat.id}`, group: 'Recent', label: chat.name, action: { kind: 'open-chat', chatId: chat.id } });
  }
  return entries;
}

const BLANK_QUERY_GROUPS: ReadonlySet<PaletteGroup> = new Set(['Actions', 'Channels', 'Recent']);

export function filterEntries(entries: readonly PaletteEntry[], query: string): PaletteEntry[] {
  const q = query.trim() === '' ? '' : query.toLowerCase();
  if (q === '') return entries.filter((e) => BLANK_QUERY_GROUPS.has(e.group));
  return entries.filter((e) => e.label.toLowerCase().includes(q) || e.id.toLowerCase().includes(q));
}

/** The entries under their headings, groups in the order of their first entry. */
export function groupEntries(entries: readonly PaletteEntry[]): Array<{ group: PaletteGroup; entries: PaletteEntry[] }> {
  const groups: Array<{ group: PaletteGroup; entries: PaletteEntry[] }> = [];
  for (const entry of entries) {
    let bucket = groups.find((g) => g.group === entry.group);
    if (!bucket) {
      bucket = { group: entry.group, entries: [] };
      groups.push(bucket);
    }
    bucket.entries.push(entry);
  }
  return groups;
}

/** Moves a selection by `step`, wrapping at both ends. */
export function wrapIndex(index: number, step: number, count: number): number {
  if (count <= 0) return 0;
  return (((index + step) % count) + count) % count;
}
