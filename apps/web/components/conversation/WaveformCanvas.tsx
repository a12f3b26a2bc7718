'use client';

import { useCallback, useEffect, useMemo, useRef } from 'react';
import { barShapes, clamp01, waveformBars } from './voiceModel';

function cssColor(el: Element, name: string, fallback: string): string {
  const value = getComputedStyle(el).getPropertyValue(name).trim();
  return value || fallback;
}

export function WaveformCanvas({
  levels,
  progress,
  onSeek,
}: {
  levels: readonly number[] | undefined;
  progress: number;
  onSeek: (fraction: number) => void;
}) {
  const canvas = useRef<HTMLCanvasElement>(null);
  // Placeholder bars take one random draw per list of levels, so they hold still while playing.
  const bars = useMemo(() => waveformBars(levels), [levels]);

  const draw = useCallback(() => {
    const el = canvas.current;
    if (!el) return;
    const box = el.getBoundingClientRect();
    const ratio = window.devicePixelRatio || 1;
    el.width = Math.round(box.width * ratio);
    el.height = Math.round(box.height * ratio);
    const ctx = el.getContext('2d');
    if (!ctx) return;
    ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
    ctx.clearRect(0, 0, box.width, box.height);
    const played = cssColor(el, '--color-waveform-played', '#D4A574');
    const unplayed = cssColor(el, '--color-waveform-unplayed', '#4A5568');
    for (const bar of barShapes(bars, box.width, box.height, progress)) {
      ctx.fillStyle = bar.played ? played : unplayed;
      ctx.beginPath();
      if (typeof ctx.roundRect === 'function') ctx.roundRect(bar.x, bar.y, bar.width, bar.height, bar.radius);
      else ctx.rect(bar.x, bar.y, bar.width, bar.height);
      ctx.fill();
    }
  }, [bars, progress]);

  useEffect(() => {
    draw();
    window.addEventListener('resize', draw);
    return () => window.removeEventListener('resize', draw);
  }, [draw]);

  return (
    <canvas
      ref={canvas}
      role="slider"
      aria-label="Audio waveform"
      aria-valuemin={0}
      aria-valuemax={100}
      aria-valuenow={Math.round(progress * 100)}
      tabIndex={0}
      data-bars={bars.length}
      className="waveform h-8 w-full min-w-[140px] cursor-pointer"
      onClick={(e) => {
        e.stopPropagation();
        const box = e.currentTarget.getBoundingClientRect();
        onSeek(clamp01(box.width > 0 ? (e.clientX - box.left) / box.width : 0));
      }}
    />
  );
}
