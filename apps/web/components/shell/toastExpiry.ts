import type { Toast } from '@/store/appStore';

export const TOAST_LIFETIME_MS = 4000;

/**
 * Arranges the removal of every toast 4000 ms after it was made, counting from its
 * `createdAt` rather than from now: the list is rescheduled on every change, and a toast
 * must not live longer because another arrived. Returns the function that cancels.
 */
export function scheduleToastExpiry(
  toasts: readonly Toast[],
  remove: (id: string) => void,
  now: number = Date.now(),
): () => void {
  const timers = toasts.map((toast) => {
    const left = Math.max(0, toast.createdAt + TOAST_LIFETIME_MS - now);
    return setTimeout(() => remove(toast.id), left);
  });
  return () => {
    for (const timer of timers) clearTimeout(timer);
  };
}
