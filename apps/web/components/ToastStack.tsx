'use client';

import { useEffect } from 'react';
import { cn } from '@/lib/classNames';
import { useAppStore, type ToastType } from '@/store/appStore';
import { CloseIcon, ErrorIcon, InfoIcon, SuccessIcon, WarningIcon } from './icons';
import { scheduleToastExpiry } from './shell/toastExpiry';

const LOOK: Record<ToastType, { icon: typeof InfoIcon; colour: string; border: string }> = {
  info: { icon: InfoIcon, colour: 'text-info', border: 'border-info/30' },
  success: { icon: SuccessIcon, colour: 'text-positive', border: 'border-positive/30' },
  error: { icon: ErrorIcon, colour: 'text-error', border: 'border-error/30' },
  warning: { icon: WarningIcon, colour: 'text-copper', border: 'border-copper/30' },
};

export function ToastStack() {
  const toasts = useAppStore((s) => s.toasts);
  const removeToast = useAppStore((s) => s.removeToast);

  useEffect(() => scheduleToastExpiry(toasts, removeToast), [toasts, removeToast]);

  return (
    <div
      aria-live="polite"
      aria-label="Notifications"
      className="pointer-events-none fixed end-4 flex w-[calc(100vw-32px)] max-w-[380px] flex-col gap-2"
      style={{ zIndex: 'var(--z-toast, 9999)', bottom: 'calc(16px + env(safe-area-inset-bottom, 0px))' }}
    >
      {toasts.map((toast) => {
        const look = LOOK[toast.type] ?? LOOK.info;
        const Icon = look.icon;
        return (
          <div
            key={toast.id}
            data-toast-type={toast.type}
            className={cn(
              'vur-toast pointer-events-auto flex items-start gap-3 rounded-[var(--radius-lg)] border bg-surface-1 px-4 py-3',
              'shadow-[var(--elevation-lg)]',
              look.border,
            )}
          >
            <Icon size={18} className={cn('mt-0.5 shrink-0', look.colour)} />
            <p className="min-w-0 flex-1 text-[13px] text-text-primary" dir="auto">
              {toast.message}
            </p>
            <button
              type="button"
              aria-label="Dismiss"
              onClick={() => removeToast(toast.id)}
              className="shrink-0 rounded-[var(--radius-sm)] p-0.5 text-text-tertiary hover:text-text-primary"
            >
              <CloseIcon size={14} />
            </button>
          </div>
        );
      })}
    </div>
  );
}
