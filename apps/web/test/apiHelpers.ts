import { vi } from 'vitest';
import { stubBrowser, type MemoryStorage } from './helpers';
// Compiled while the file loads; the cases load it anew after a module reset and then time
// only their own work, not a first compilation queued behind the other files'.
import '@/lib/api';
import '@/store/appStore';

export interface SentRequest {
  url: string;
  method: string;
  headers: Record<string, string>;
  body: unknown;
  at: number;
}

type Answer = Response | Error | string;

export function jsonResponse(status: number, body: unknown, headers: Record<string, string> = {}): Response {
  return new Response(JSON.stringify(body), {
    status,
    statusText: `status ${status}`,
    headers: { 'content-type': 'application/json; charset=utf-8', ...headers },
  });
}

export function textResponse(status: number, text: string, headers: Record<string, string> = {}): Response {
  return new Response(text, { status, statusText: `status ${status}`, headers: { 'content-type': 'text/plain', ...headers } });
}

/**
 * Replaces fetch with a scripted one: each call takes the next answer (the last one
 * repeats); an Error or text is thrown as a failed send.
 */
export function fakeFetch(...answers: Answer[]) {
  const sent: SentRequest[] = [];
  const fn = vi.fn(async (url: string, init: RequestInit = {}) => {
    sent.push({
      url,
      method: init.method ?? 'GET',
      headers: { ...(init.headers as Record<string, string>) },
      body: typeof init.body === 'string' ? JSON.parse(init.body) : init.body,
      at: Date.now(),
    });
    const answer = answers[Math.min(sent.length - 1, answers.length - 1)];
    if (answer instanceof Response) return answer.clone();
    throw answer;
  });
  vi.stubGlobal('fetch', fn);
  return { fn, sent };
}

export interface FakeWindow {
  location: { href: string };
  __VUR_ROVU__?: unknown;
  vurDebug?: unknown;
}

/** The page as `loadClient` makes it, with the API client alone: no store, so no page reacts. */
export async function loadBareClient() {
  const storage: MemoryStorage = stubBrowser('en-US');
  const win: FakeWindow = { location: { href: 'http://localhost:8787/chat/' } };
  vi.stubGlobal('window', win);
  vi.resetModules();
  const client = await import('@/lib/api');
  return { ...client, storage, win };
}

/** A browser page (optionally inside the shell) with fresh storage; loads the client anew. */
export async function loadClient(options: { bridge?: unknown; language?: string } = {}) {
  const storage: MemoryStorage = stubBrowser(options.language ?? 'en-US');
  const win: FakeWindow = { location: { href: 'http://localhost:8787/chat/' } };
  if (options.bridge !== undefined) win.__VUR_ROVU__ = options.bridge;
  vi.stubGlobal('window', win);
  vi.resetModules();
  const client = await import('@/lib/api');
  const { useAppStore } = await import('@/store/appStore');
  return { ...client, useAppStore, storage, win };
}
