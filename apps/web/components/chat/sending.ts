// The one outbox of the page, wired to the store and the API client: the composer sends
// through it, the bubbles send failed messages again and wait in it for the service's ids.

import { api, apiFetch } from '@/lib/api';
import { t } from '@/lib/i18n';
import { useAppStore, type ChatMessage } from '@/store/appStore';
import { historyPage } from '@/components/conversation/history';
import { makeLocalId, Outbox, type SendContext } from './composer';

const store = () => useAppStore.getState();

export const outbox = new Outbox({
  addMessage: (chatId, message) => {
    store().addMessage(chatId, message);
  },
  updateMessage: (chatId, id, patch) => store().updateMessage(chatId, id, patch),
  updateMessageStatus: (chatId, id, status) => store().updateMessageStatus(chatId, id, status),
  confirmMessage: (chatId, localId, stored) => store().confirmMessage(chatId, localId, stored),
  statusOf: (chatId, id) => store().messages[chatId]?.find((m) => m.id === id)?.status,
  send: (chatId, message) => api.messages.send(chatId, message),
  recent: async (chatId) => historyPage(await api.messages.list(chatId), chatId).messages,
  now: () => Date.now(),
  upload: (contentType, fileName) => api.media.upload(contentType, fileName),
  put: (url, body, contentType) => apiFetch(url, { method: 'PUT', headers: { 'Content-Type': contentType }, body }),
  notifyFailed: () => store().addToast(t('toast.sendFailed', store().locale), 'error'),
  schedule: (run, ms) => {
    setTimeout(run, ms);
  },
});

/** Where a message typed now goes: the conversation, the signed-in sender and a fresh local id. */
export function sendContext(chatId: string, replyTo: ChatMessage | null | undefined): SendContext {
  const now = Date.now();
  const ctx: SendContext = {
    chatId,
    senderId: useAppStore.getState().currentUser?.id ?? '',
    now,
    localId: makeLocalId(now),
  };
  if (replyTo) ctx.replyTo = replyTo.id;
  return ctx;
}
