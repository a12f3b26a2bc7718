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

// The key cap of the shortcuts' modifier: Command on Apple systems, Control everywhere else
// (the shell on Linux, a browser on Linux or Windows). `platform` is navigator.platform or the
// user-agent data's platform.
export function modifierKeyLabel(platform: string): string {
  return /^(mac|iphone|ipad|ipod)/i.test(platform.trim()) ? '⌘' : 'Ctrl';
}
