'use client';

import { useId } from 'react';
import { Button } from './Button';
import { DialogFrame } from './DialogFrame';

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
  if (!props.open) return null;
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
    <DialogFrame
      role="alertdialog"
      labelledBy={titleId}
      describedBy={descriptionId}
      placement="top"
      onClose={onCancel}
      testId="confirm"
      className="top-[30vh] max-w-[380px]"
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
    </DialogFrame>
  );
}
