// The bubbles' actions wired to the store and the API client.

import { API_BASE } from '@/lib/config';
import { api, apiFetchWithSession } from '@/lib/api';
import { encodeBase64Text } from '@/lib/base64';
import { outbox } from '@/components/chat/sending';
import { t } from '@/lib/i18n';
import { useAppStore } from '@/store/appStore';
import { withEditedMessage } from './conversationModel';
import { deleteMessageRequest, editMessage, toggleReaction, type RequestDeps } from './messageActions';

/** Reacts once the service knows the message; a message that was not stored takes none. */
export async function reactToMessage(localOrServiceId: string, emoji: string): Promise<void> {
  const store = () => useAppStore.getState();
  const messageId = await outbox.serviceId(localOrServiceId);
  if (messageId === null) return;
  return toggleReaction(
    {
      current: (id) => store().messageReactions[id],
      apply: (id, e, count, users) => store().applyReactionToggle(id, e, count, users),
      replace: (id, list) => store().setMessageReactions(id, list),
      toggle: (id, e) => api.reactions.toggle(id, e),
      list: (id) => api.reactions.list(id),
    },
    messageId,
    emoji,
    store().currentUser?.id,
  );
}

const requests: RequestDeps = {
  base: API_BASE,
  token: () => api.auth.getToken(),
  fetch: (url, init) => apiFetchWithSession(url, init),
  encode: encodeBase64Text,
};

/**
 * True when the edit went through (the store then holds the new text). An edit started while
 * the message is on its way waits for the service's id.
 */
export async function saveEdit(chatId: string, localOrServiceId: string, text: string): Promise<boolean> {
  if (text.trim() === '') return false;
  const messageId = await outbox.serviceId(localOrServiceId);
  const { locale, addToast } = useAppStore.getState();
  if (messageId === null) {
    addToast(t('toast.sendFailed', locale), 'error');
    return false;
  }
  const outcome = await editMessage(requests, locale, messageId, text);
  if (!outcome) return false;
  if (!outcome.ok) {
    addToast(outcome.notice, 'error');
    return false;
  }
  const content = text.trim();
  const editedAt = Date.now();
  useAppStore.setState((s) => {
    const messages = withEditedMessage(s.messages, chatId, messageId, content, editedAt);
    return messages === s.messages ? {} : { messages };
  });
  return true;
}

/**
 * Deletes at the service once it knows the message; one it never stored only leaves the list
 * (and is not offered for sending again).
 */
export async function removeMessage(chatId: string, localOrServiceId: string): Promise<void> {
  const messageId = await outbox.serviceId(localOrServiceId);
  if (messageId === null) {
    outbox.forget(localOrServiceId);
    useAppStore.getState().deleteMessage(chatId, localOrServiceId);
    return;
  }
  const { locale, addToast } = useAppStore.getState();
  const outcome = await deleteMessageRequest(requests, locale, messageId);
  if (outcome.ok) useAppStore.getState().deleteMessage(chatId, messageId);
  else addToast(outcome.notice, 'error');
}

export async function loadReactions(messageId: string, stillShown: () => boolean): Promise<void> {
  try {
    const answer = await api.reactions.list(messageId);
    if (stillShown() && answer && Array.isArray(answer.reactions)) {
      useAppStore.getState().setMessageReactions(messageId, answer.reactions);
    }
  } catch {
    // A bubble without its reactions is still a bubble.
  }
}

/** Writes to the clipboard; false when the clipboard refuses. */
export async function copyText(text: string): Promise<boolean> {
  try {
    await navigator.clipboard.writeText(text);
    return true;
  } catch {
    return false;
  }
}
