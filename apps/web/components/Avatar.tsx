'use client';

import { useEffect, useState, type CSSProperties } from 'react';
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

export function initials(name: string): string {
  const words = name.trim().split(/\s+/).filter(Boolean);
  if (words.length === 0) return '?';
  if (words.length === 1) return words[0].charAt(0).toUpperCase();
  return (words[0].charAt(0) + words[words.length - 1].charAt(0)).toUpperCase();
}

export function nameHue(name: string): number {
  let h = 0;
  for (let i = 0; i < name.length; i += 1) h = name.charCodeAt(i) + ((h << 5) - h);
  return Math.abs(h) % 360;
}

export function Avatar({ src, name, size = 'md', online, ghostMode = false, className, style }: AvatarProps) {
  const [failed, setFailed] = useState(false);
  useEffect(() => setFailed(false), [src]);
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
        <img src={src} alt={name} className="h-full w-full rounded-full object-cover" onError={() => setFailed(true)} />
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
