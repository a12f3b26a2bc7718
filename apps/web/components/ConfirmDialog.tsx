'use client';

import { useEffect, useId, useRef } from 'react';
import { Button } from './Button';

export interface ConfirmDialogProps {
  open: boolean;
  title: string;
  description: string;
  confirmLabel: string;
  cancelLabel: string;
  destructive?: boolean;
  onConfirm: () => void;
  onCancel: () => void;
}

/** Asks before a destructive or weighty step; the caller closes it by clearing `open`. */
export function ConfirmDialog(props: ConfirmDialogProps) {
  const { open, onCancel } = props;
  const cancelRef = useRef(onCancel);
  cancelRef.current = onCancel;

  // Escape anywhere in the document cancels while the dialog is shown.
  useEffect(() => {
    if (!open) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') {
        event.preventDefault();
        cancelRef.current();
      }
    };
    document.addEventListener('keydown', onKey);
    return () => document.removeEventListener('keydown', onKey);
  }, [open]);

  if (!open) return null;
  return <ConfirmDialogView {...props} />;
}

export function ConfirmDialogView({
  title,
  description,
  confirmLabel,
  cancelLabel,
  destructive = false,
  onConfirm,
  onCancel,
}: Omit<ConfirmDialogProps, 'open'>) {
  const id = useId();
  const titleId = `${id}-title`;
  const descriptionId = `${id}-description`;
  return (
    <div className="fixed inset-0" style={{ zIndex: 'var(--z-modal)' }}>
      <div className="absolute inset-0 bg-black/60" onClick={onCancel} aria-hidden="true" data-testid="confirm-backdrop" />
      <div
        role="alertdialog"
        aria-modal="true"
        aria-labelledby={titleId}
        aria-describedby={descriptionId}
        className="absolute start-1/2 top-[30vh] w-[calc(100vw-32px)] max-w-[380px] -translate-x-1/2 rounded-[var(--radius-lg)] border border-surface-2 bg-surface-1 p-5 shadow-[var(--elevation-lg)] rtl:translate-x-1/2"
      >
        <h2 id={titleId} className="text-[16px] font-semibold text-text-primary">
          {title}
        </h2>
        <p id={descriptionId} className="mt-2 text-[14px] text-text-secondary">
          {description}
        </p>
        <div className="mt-5 flex justify-end gap-2">
          <Button variant="ghost" size="sm" onClick={onCancel}>
            {cancelLabel}
          </Button>
          <Button variant={destructive ? 'destructive' : 'primary'} size="sm" onClick={onConfirm}>
            {confirmLabel}
          </Button>
        </div>
      </div>
    </div>
  );
}
