'use client';

import { useEffect, useRef, type ReactNode } from 'react';
import { cn } from '@/lib/classNames';

// Frames open at once (a confirmation above a panel), the last opened on top. One document
// listener serves them all, so a single Escape closes the top frame only, wherever the focus is;
// an Escape that a control inside took already (to close a menu of its own) is left.
const openFrames: Array<{ close: () => void }> = [];

function onDocumentKey(event: KeyboardEvent) {
  const top = openFrames[openFrames.length - 1];
  if (event.key !== 'Escape' || event.defaultPrevented || top === undefined) return;
  event.preventDefault();
  top.close();
}

export interface DialogFrameProps {
  /** The accessible name; or `labelledBy`, the id of the dialog's own heading. */
  label?: string;
  labelledBy?: string;
  describedBy?: string;
  /** "alertdialog" for confirmations. */
  role?: 'dialog' | 'alertdialog';
  /** While set, neither Escape nor the backdrop closes the frame. */
  locked?: boolean;
  /** Drawn above other frames (a confirmation over a panel). */
  raised?: boolean;
  /** "command": on the command palette's layer, above toasts and every other frame. */
  layer?: 'modal' | 'command';
  /** Added to the backdrop's classes (a darker one behind an image). */
  backdropClassName?: string;
  hidden?: boolean;
  /**
   * "centre": the panel in the middle of the window; "top": the panel a little below the top
   * edge, its distance and width given by `className`; "full": the panel covers the window.
   */
  placement?: 'centre' | 'top' | 'full';
  onClose: () => void;
  /** Added to the panel's classes, overriding its defaults (width, padding, distance). */
  className?: string;
  /** The panel's test id; the backdrop's is `<testId>-backdrop`. */
  testId?: string;
  /** Data attributes of the panel that tell its state (a call's status). */
  panelData?: Record<`data-${string}`, string>;
  children: ReactNode;
}

/** A dimmed, slightly blurred backdrop and a panel above it. */
export function DialogFrame({
  label,
  labelledBy,
  describedBy,
  role = 'dialog',
  locked = false,
  raised = false,
  layer = 'modal',
  backdropClassName,
  hidden = false,
  placement = 'centre',
  onClose,
  className,
  testId,
  panelData,
  children,
}: DialogFrameProps) {
  const close = useRef<() => void>(() => {});
  close.current = () => {
    if (!locked) onClose();
  };

  useEffect(() => {
    if (hidden) return;
    const entry = { close: () => close.current() };
    if (openFrames.length === 0) document.addEventListener('keydown', onDocumentKey);
    openFrames.push(entry);
    return () => {
      const at = openFrames.indexOf(entry);
      if (at >= 0) openFrames.splice(at, 1);
      if (openFrames.length === 0) document.removeEventListener('keydown', onDocumentKey);
    };
  }, [hidden]);

  if (hidden) return null;
  const centred = placement === 'centre';
  const base = layer === 'command' ? 'var(--z-command)' : 'var(--z-modal)';
  return (
    <div
      className={cn('fixed inset-0', centred && 'flex items-center justify-center p-4')}
      style={{ zIndex: raised ? `calc(${base} + 10)` : base }}
    >
      <div
        className={cn('absolute inset-0 bg-black/60 backdrop-blur-[2px]', backdropClassName)}
        onClick={() => close.current()}
        aria-hidden="true"
        data-testid={testId ? `${testId}-backdrop` : undefined}
      />
      <div
        role={role}
        aria-modal="true"
        aria-label={labelledBy ? undefined : label}
        aria-labelledby={labelledBy}
        aria-describedby={describedBy}
        data-testid={testId}
        {...panelData}
        className={cn(
          'rounded-[var(--radius-lg)] border border-surface-2 bg-surface-1 p-5 shadow-[var(--elevation-lg)]',
          placement === 'centre' && 'relative flex max-h-[calc(100vh-32px)] w-full max-w-[420px] flex-col',
          placement === 'top' && 'absolute start-1/2 w-[calc(100vw-32px)] -translate-x-1/2 rtl:translate-x-1/2',
          placement === 'full' && 'absolute inset-0 rounded-none border-0 p-0 shadow-none',
          className,
        )}
      >
        {children}
      </div>
    </div>
  );
}
