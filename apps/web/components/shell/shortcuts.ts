// Keyboard shortcuts of the shell. Only combinations with Command or Control count. Page
// loads name the exported folder itself, which saves the static host's redirect.

export type ShortcutAction =
  | { kind: 'load'; href: string }
  | { kind: 'toggle-palette' };

export interface KeyLike {
  key: string;
  metaKey: boolean;
  ctrlKey: boolean;
}

export function shortcutFor(event: KeyLike): ShortcutAction | null {
  if (!event.metaKey && !event.ctrlKey) return null;
  switch (event.key) {
    case 'n':
    case 'N':
      return { kind: 'load', href: '/chat/' };
    case ',':
      return { kind: 'load', href: '/settings/' };
    case 'f':
    case 'F':
    case 'k':
    case 'K':
      return { kind: 'toggle-palette' };
    default:
      return null;
  }
}
