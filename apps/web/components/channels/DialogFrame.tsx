'use client';

import { useEffect, useRef, type ReactNode } from 'react';
import { cn } from '@/lib/utils';

// Frames open at once (a confirmation above the members panel): Escape closes the top one only.
const openFrames: Array<{ current: () => void }> = [];

export interface DialogFrameProps {
  label: string;
  /** "alertdialog" for confirmations. */
  role?: 'dialog' | 'alertdialog';
  /** While set, neither Escape nor the backdrop closes the frame. */
  locked?: boolean;
  /** Drawn above other frames (a confirmation over a panel). */
  raised?: boolean;
  hidden?: boolean;
  onClose: () => void;
  className?: string;
  testId?: string;
  children: ReactNode;
}

/** A dimmed, slightly blurred backdrop and a centred panel. */
export function DialogFrame({
  label,
  role = 'dialog',
  locked = false,
  raised = false,
  hidden = false,
  onClose,
  className,
  testId,
  children,
}: DialogFrameProps) {
  const close = useRef<() => void>(() => {});
  close.current = () => {
    if (!locked) onClose();
  };

  useEffect(() => {
    if (hidden) return;
    const entry = { current: () => close.current() };
    openFrames.push(entry);
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== 'Escape' || openFrames[openFrames.length - 1] !== entry) return;
      event.preventDefault();
      entry.current();
    };
    document.addEventListener('keydown', onKey);
    return () => {
      document.removeEventListener('keydown', onKey);
      const at = openFrames.indexOf(entry);
      if (at >= 0) openFrames.splice(at, 1);
    };
  }, [hidden]);

  if (hidden) return null;
  return (
    <div
      className="fixed inset-0 flex items-center justify-center p-4"
      style={{ zIndex: raised ? 'calc(var(--z-modal) + 10)' : 'var(--z-modal)' }}
    >
      <div
        className="absolute inset-0 bg-black/60 backdrop-blur-[2px]"
        onClick={() => close.current()}
        aria-hidden="true"
        data-testid={testId ? `${testId}-backdrop` : undefined}
      />
      <div
        role={role}
        aria-modal="true"
        aria-label={label}
        data-testid={testId}
        className={cn(
          'relative flex max-h-[calc(100vh-32px)] w-full max-w-[420px] flex-col rounded-[var(--radius-lg)] border border-surface-2 bg-surface-1 p-5 shadow-[var(--elevation-lg)]',
          className,
        )}
      >
        {children}
      </div>
    </div>
  );
}
