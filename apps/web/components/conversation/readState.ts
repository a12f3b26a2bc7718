// Reading the open conversation: its unread count goes to zero in the store, the client keeps
// how far the user has read (the service knows it only while Read Receipts is on), and, when
// the user lets others see it ("Read Receipts"), the service learns it too.

import { ApiError } from '@/lib/api';
import { isUnstored, type ChatMessage, type ChatSummary } from '@/store/appStore';

/**
 * The newest message of the conversation that the service knows, or null; `skip` names ids
 * the service said it does not hold (deleted there).
 */
export function lastReadId(
  messages: readonly ChatMessage[] | undefined,
  chat: ChatSummary | undefined,
  skip: (messageId: string) => boolean = () => false,
): string | null {
  const list = messages ?? [];
  for (let i = list.length - 1; i >= 0; i -= 1) {
    if (!isUnstored(list[i]) && !skip(list[i].id)) return list[i].id;
  }
  const last = chat?.lastMessage;
  return last && !isUnstored(last) && !skip(last.id) ? last.id : null;
}

export interface ReadDeps {
  markChatRead: (chatId: string) => void;
  receiptsOn: () => boolean;
  /** The newest message to mark read (`lastReadId` over the store), skipping those named. */
  latest: (chatId: string, skip: (messageId: string) => boolean) => string | null;
  /** Keeps the user's own read position in the client, Read Receipts on or off. */
  keep: (chatId: string, messageId: string) => void;
  /** `readReceipts.markRead`. */
  markRead: (chatId: string, messageId: string) => Promise<unknown>;
}

/**
 * Tells the service each read position once. A position it failed to take is told again
 * later; one it refused because it holds no such message (404: deleted there) is never told
 * again, and the newest message before it is told instead.
 */
export class ReadMarker {
  private readonly told = new Map<string, string>();
  private readonly refused = new Set<string>();

  mark(deps: ReadDeps, chatId: string): void {
    deps.markChatRead(chatId);
    const lastId = deps.latest(chatId, (id) => this.refused.has(`${chatId}\n${id}`));
    if (lastId) deps.keep(chatId, lastId);
    if (!deps.receiptsOn()) return;
    const before = this.told.get(chatId);
    if (!lastId || before === lastId) return;
    this.told.set(chatId, lastId);
    deps.markRead(chatId, lastId).catch((err: unknown) => {
      // The service still has the position told before.
      if (this.told.get(chatId) === lastId) {
        if (before === undefined) this.told.delete(chatId);
        else this.told.set(chatId, before);
      }
      if (err instanceof ApiError && err.status === 404) {
        this.refused.add(`${chatId}\n${lastId}`);
        this.mark(deps, chatId);
        return;
      }
      console.warn('[ConversationPage] Failed to mark the chat read:', err);
    });
  }
}
