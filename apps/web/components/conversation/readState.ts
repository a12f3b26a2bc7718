// Reading the open conversation: its unread count goes to zero in the store and, when the
// user lets others see it ("Read Receipts"), the service learns how far the user has read.

import type { ChatMessage, ChatSummary } from '@/store/appStore';

// Own messages the service has not stored (yet) carry local ids it does not know.
const UNSTORED = new Set(['sending', 'failed']);

/** The newest message of the conversation that the service knows, or null. */
export function lastReadId(messages: readonly ChatMessage[] | undefined, chat: ChatSummary | undefined): string | null {
  const list = messages ?? [];
  for (let i = list.length - 1; i >= 0; i -= 1) {
    if (!UNSTORED.has(list[i].status)) return list[i].id;
  }
  const last = chat?.lastMessage;
  return last && !UNSTORED.has(last.status) ? last.id : null;
}

export interface ReadDeps {
  markChatRead: (chatId: string) => void;
  receiptsOn: () => boolean;
  /** `readReceipts.markRead`. */
  markRead: (chatId: string, messageId: string) => Promise<unknown>;
}

/** Tells the service each read position once; a position it failed to take is told again later. */
export class ReadMarker {
  private readonly told = new Map<string, string>();

  mark(deps: ReadDeps, chatId: string, lastId: string | null): void {
    deps.markChatRead(chatId);
    if (!lastId || !deps.receiptsOn() || this.told.get(chatId) === lastId) return;
    this.told.set(chatId, lastId);
    deps.markRead(chatId, lastId).catch((err: unknown) => {
      if (this.told.get(chatId) === lastId) this.told.delete(chatId);
      console.warn('[ConversationPage] Failed to mark the chat read:', err);
    });
  }
}
