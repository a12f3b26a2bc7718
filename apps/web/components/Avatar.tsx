'use client';

import { useState, type CSSProperties } from 'react';
import { cn } from '@/lib/utils';
import { GhostIcon } from './icons';

export type AvatarSize = 'sm' | 'md' | 'lg' | 'xl';

export interface AvatarProps {
  src?: string | null;
  name: string;
  size?: AvatarSize;
  online?: boolean;
  ghostMode?: boolean;
  className?: string;
  style?: CSSProperties;
}

const PIXELS: Record<AvatarSize, number> = { sm: 32, md: 40, lg: 48, xl: 64 };
const TEXT: Record<AvatarSize, string> = { sm: 'text-xs', md: 'text-sm', lg: 'text-base', xl: 'text-lg' };
const GHOST_ICON: Record<AvatarSize, number> = { sm: 14, md: 16, lg: 20, xl: 24 };
const DOT: Record<AvatarSize, { size: number; border: number; offset: number }> = {
  sm: { size: 10, border: 1.5, offset: -1 },
  md: { size: 12, border: 2, offset: 0 },
  lg: { size: 14, border: 2, offset: 0 },
  xl: { size: 16, border: 2, offset: 0 },
};

// The first character as a reader sees it: a whole emoji or letter with its marks, never
// half of a surrogate pair.
function firstCharacter(word: string): string {
  if (typeof Intl !== 'undefined' && typeof Intl.Segmenter === 'function') {
    for (const { segment } of new Intl.Segmenter(undefined, { granularity: 'grapheme' }).segment(word)) return segment;
    return '';
  }
  return Array.from(word)[0] ?? '';
}

export function initials(name: string): string {
  const words = name.trim().split(/\s+/).filter(Boolean);
  if (words.length === 0) return '?';
  if (words.length === 1) return firstCharacter(words[0]).toUpperCase();
  return (firstCharacter(words[0]) + firstCharacter(words[words.length - 1])).toUpperCase();
}

export function nameHue(name: string): number {
  let h = 0;
  for (let i = 0; i < name.length; i += 1) h = name.charCodeAt(i) + ((h << 5) - h);
  return Math.abs(h) % 360;
}

export function Avatar({ src, name, size = 'md', online, ghostMode = false, className, style }: AvatarProps) {
  // A failed picture gives way to the initials until the picture changes.
  const [failedSrc, setFailedSrc] = useState<string | null>(null);
  const failed = Boolean(src) && failedSrc === src;
  const px = PIXELS[size];
  const hue = nameHue(name);
  const dot = DOT[size];
  return (
    <span
      className={cn('relative inline-flex shrink-0', className)}
      style={{ width: px, height: px, ...style }}
    >
      {src && !failed ? (
        // eslint-disable-next-line @next/next/no-img-element
        <img src={src} alt={name} className="h-full w-full rounded-full object-cover" onError={() => setFailedSrc(src)} />
      ) : (
        <span
          className={cn('flex h-full w-full items-center justify-center rounded-full font-semibold', TEXT[size])}
          style={{ background: `oklch(0.35 0.08 ${hue})`, color: `oklch(0.85 0.06 ${hue})` }}
          aria-hidden="true"
        >
          {initials(name)}
        </span>
      )}
      {ghostMode && (
        <span
          role="img"
          aria-label="Ghost mode active"
          className="absolute inset-0 flex items-center justify-center rounded-full bg-surface-base/70 text-copper backdrop-blur-[2px]"
        >
          <GhostIcon size={GHOST_ICON[size]} />
        </span>
      )}
      {!ghostMode && online !== undefined && (
        <span
          role="img"
          aria-label={online ? 'Online' : 'Offline'}
          className={cn('absolute rounded-full border-surface-base', online ? 'bg-success' : 'bg-text-tertiary')}
          style={{
            width: dot.size,
            height: dot.size,
            borderWidth: dot.border,
            borderStyle: 'solid',
            bottom: dot.offset,
            insetInlineEnd: dot.offset,
          }}
        />
      )}
    </span>
  );
}
