'use client';

import { useCallback } from 'react';
import { useRouter } from 'next/navigation';
import { useAppStore } from '@/store/appStore';

/** The conversation view's address; the chat it shows is the store's active chat. */
export const CONVERSATION_ROUTE = '/chat/_/';

/** Whether `pathname` is the conversation view's address, with or without its closing slash. */
function isConversationPath(pathname: string): boolean {
  return pathname.replace(/\/+$/, '') === CONVERSATION_ROUTE.replace(/\/+$/, '');
}

/**
 * Opens a chat in the conversation view. A view already showing follows the store on its
 * own: moving to the address the page is on would fetch and commit the route once more,
 * and that late commit can land while the user is already typing elsewhere (the command
 * palette's query was lost to it).
 */
export function useOpenConversation(): (chatId: string) => void {
  const router = useRouter();
  return useCallback(
    (chatId: string) => {
      useAppStore.getState().setActiveChat(chatId);
      if (!isConversationPath(window.location.pathname)) router.push(CONVERSATION_ROUTE);
    },
    [router],
  );
}
