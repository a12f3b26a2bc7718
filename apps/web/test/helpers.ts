import { vi } from 'vitest';
import type { ChatSummary } from '@/store/appStore';
// Compiled while the file loads; the cases load it anew after a module reset and then time
// only their own work, not a first compilation queued behind the other files'.
import '@/store/appStore';

/** An in-memory Web Storage; `failWrites` makes every write throw as a full quota does. */
export class MemoryStorage implements Storage {
  private readonly items = new Map<string, string>();
  failWrites = false;
  /** Largest value a write may hold, like a browser's storage quota. */
  quota = Infinity;
  readonly writes: Array<[string, string]> = [];

  get length(): number {
    return this.items.size;
  }
  clear(): void {
    this.items.clear();
  }
  getItem(key: string): string | null {
    return this.items.has(key) ? (this.items.get(key) as string) : null;
  }
  key(index: number): string | null {
    return [...this.items.keys()][index] ?? null;
  }
  removeItem(key: string): void {
    this.items.delete(key);
  }
  setItem(key: string, value: string): void {
    if (this.failWrites || String(value).length > this.quota) {
      const err = new Error('The quota has been exceeded.');
      err.name = 'QuotaExceededError';
      throw err;
    }
    this.writes.push([key, String(value)]);
    this.items.set(key, String(value));
  }
}

/** Gives the test a fresh local storage and browser language, and returns the storage. */
export function stubBrowser(language: string | null = 'en-US'): MemoryStorage {
  const storage = new MemoryStorage();
  vi.stubGlobal('localStorage', storage);
  vi.stubGlobal('navigator', language === null ? undefined : { language });
  return storage;
}

/** Loads the store module anew, so it reads local storage as a fresh page would. */
export async function freshStore() {
  vi.resetModules();
  return import('@/store/appStore');
}

/** A chat row as the list holds it: a direct chat, nothing unread, not pinned or muted. */
export function chatSummary(id: string, fields: Partial<ChatSummary> = {}): ChatSummary {
  return {
    id,
    name: id,
    unreadCount: 0,
    persona: 'personal',
    isGroup: false,
    isChannel: false,
    isMuted: false,
    isPinned: false,
    ...fields,
  };
}

// The event loop's own timer, taken before any case fakes the clock.
const realSetTimeout = globalThis.setTimeout;

/**
 * Runs `check` (an assertion) until it passes, looking again every few milliseconds, and
 * answers what it returned. It has no limit of its own: a condition that never comes ends with
 * the time-out of the whole suite, so a busy machine only makes the wait longer. Under fake
 * timers each look moves the fake clock on by `step` ms, so timers the condition waits for
 * still fire.
 */
export async function eventually<T>(check: () => T | Promise<T>, { step = 50 } = {}): Promise<T> {
  for (;;) {
    try {
      return await check();
    } catch {
      // not yet
    }
    if (vi.isFakeTimers()) vi.advanceTimersByTime(step);
    await new Promise((resolve) => realSetTimeout(resolve, 10));
  }
}
