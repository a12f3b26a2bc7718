// The bubbles' actions wired to the store and the API client.

import { API_BASE } from '@/lib/config';
import { api, apiFetch, utf8Base64 } from '@/lib/api';
import { useAppStore } from '@/store/appStore';
import { withEditedMessage } from './conversationModel';
import { deleteMessageRequest, editMessage, toggleReaction, type RequestDeps } from './messageActions';

export function reactToMessage(messageId: string, emoji: string): Promise<void> {
  const store = () => useAppStore.getState();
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
  fetch: (url, init) => apiFetch(url, init),
  encode: utf8Base64,
};

/** True when the edit went through (the store then holds the new text). */
export async function saveEdit(chatId: string, messageId: string, text: string): Promise<boolean> {
  const { locale, addToast } = useAppStore.getState();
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

export async function removeMessage(chatId: string, messageId: string): Promise<void> {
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
