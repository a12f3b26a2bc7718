'use client';

import { useState, type CSSProperties } from 'react';
import { cn } from '@/lib/classNames';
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

// Characters a reader takes for the start of a name: letters, digits and emoji, never the
// bracket of "(Northwind)" or half of a surrogate pair.
const NAME_START = /[\p{L}\p{N}\p{Extended_Pictographic}\p{Regional_Indicator}]/u;
const graphemes = typeof Intl !== 'undefined' && typeof Intl.Segmenter === 'function'
  ? new Intl.Segmenter(undefined, { granularity: 'grapheme' })
  : null;

/** The first whole character of `word` that can begin a name (with its marks), or ''. */
function firstCharacter(word: string): string {
  const pieces = graphemes ? Array.from(graphemes.segment(word), (s) => s.segment) : Array.from(word);
  return pieces.find((piece) => NAME_START.test(piece)) ?? '';
}

export function initials(name: string): string {
  const words = name
    .trim()
    .split(/\s+/)
    .map(firstCharacter)
    .filter(Boolean);
  if (words.length === 0) return '?';
  if (words.length === 1) return words[0].toUpperCase();
  return (words[0] + words[words.length - 1]).toUpperCase();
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
