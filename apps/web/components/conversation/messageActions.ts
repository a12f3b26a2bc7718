// What the bubbles do with the service: toggling a reaction (applied at once, then set right
// by the answer), and editing and deleting the user's own messages.

import { pick, type InPlaceText } from '@/lib/i18n';
import type { ReactionSummary } from '@/store/appStore';

export interface ToggleResult {
  count: number;
  users: string[];
}

/** The user's reaction with this emoji taken back when present, else added at the end. */
export function toggledReaction(list: readonly ReactionSummary[] | undefined, emoji: string, userId: string): ToggleResult {
  const entry = list?.find((r) => r.emoji === emoji);
  const users = entry?.user_ids ?? [];
  if (users.includes(userId)) {
    return { count: (entry?.count ?? 1) - 1, users: users.filter((u) => u !== userId) };
  }
  return { count: (entry?.count ?? 0) + 1, users: [...users, userId] };
}

export interface ReactionDeps {
  current: (messageId: string) => ReactionSummary[] | undefined;
  apply: (messageId: string, emoji: string, count: number, userIds: string[]) => void;
  replace: (messageId: string, list: ReactionSummary[]) => void;
  toggle: (messageId: string, emoji: string) => Promise<{ emoji?: string; count: number; user_ids: string[] } | undefined>;
  list: (messageId: string) => Promise<{ reactions?: ReactionSummary[] } | undefined>;
}

export async function toggleReaction(
  deps: ReactionDeps,
  messageId: string,
  emoji: string,
  userId: string | null | undefined,
): Promise<void> {
  if (!userId) return;
  const next = toggledReaction(deps.current(messageId), emoji, userId);
  deps.apply(messageId, emoji, next.count, next.users);
  try {
    const answer = await deps.toggle(messageId, emoji);
    if (answer && typeof answer.count === 'number') {
      deps.apply(messageId, emoji, answer.count, Array.isArray(answer.user_ids) ? answer.user_ids : []);
    }
  } catch {
    // The optimistic state may be wrong now: take the service's list instead.
    try {
      const fresh = await deps.list(messageId);
      if (fresh && Array.isArray(fresh.reactions)) deps.replace(messageId, fresh.reactions);
    } catch {
      // Nothing better to show than what is there.
    }
  }
}

export interface RequestDeps {
  base: string;
  token: () => string | null;
  fetch: (url: string, init: RequestInit) => Promise<Response>;
  /** Base64 of the text's UTF-8 bytes. */
  encode: (text: string) => string;
}

export type ActionOutcome = { ok: true } | { ok: false; notice: string };

const ACTION_TEXTS = {
  notAuthenticated: { en: 'Not authenticated', ar: 'يجب تسجيل الدخول' },
  editFailed: { en: 'Failed to edit message: ', ar: 'فشل تعديل الرسالة: ' },
  deleteFailed: { en: 'Failed to delete message: ', ar: 'فشل حذف الرسالة: ' },
  network: { en: 'Network error: ', ar: 'خطأ في الشبكة: ' },
} satisfies Record<string, InPlaceText>;

async function failureReason(response: Response): Promise<string> {
  try {
    const body: unknown = await response.json();
    const error = body && typeof body === 'object' ? (body as { error?: unknown }).error : undefined;
    if (typeof error === 'string' && error !== '') return error;
  } catch {
    // Not JSON: fall back to the status.
  }
  return `HTTP ${response.status}`;
}

async function send(
  deps: RequestDeps,
  locale: string,
  method: 'PUT' | 'DELETE',
  messageId: string,
  body: string | undefined,
): Promise<ActionOutcome> {
  const token = deps.token();
  if (!token) return { ok: false, notice: pick(ACTION_TEXTS.notAuthenticated, locale) };
  try {
    const response = await deps.fetch(`${deps.base}/api/v1/messages/${encodeURIComponent(messageId)}`, {
      method,
      headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json' },
      ...(body === undefined ? {} : { body }),
    });
    if (response.status >= 200 && response.status <= 299) return { ok: true };
    const prefix = pick(method === 'PUT' ? ACTION_TEXTS.editFailed : ACTION_TEXTS.deleteFailed, locale);
    return { ok: false, notice: prefix + (await failureReason(response)) };
  } catch (err) {
    return { ok: false, notice: pick(ACTION_TEXTS.network, locale) + (err instanceof Error ? err.message : String(err)) };
  }
}

/** Sends the trimmed new text; an empty one sends nothing and reports nothing. */
export async function editMessage(
  deps: RequestDeps,
  locale: string,
  messageId: string,
  newText: string,
): Promise<ActionOutcome | null> {
  const trimmed = newText.trim();
  if (trimmed === '') return null;
  return send(deps, locale, 'PUT', messageId, JSON.stringify({ encrypted_content: deps.encode(trimmed) }));
}

export function deleteMessageRequest(deps: RequestDeps, locale: string, messageId: string): Promise<ActionOutcome> {
  return send(deps, locale, 'DELETE', messageId, undefined);
}
