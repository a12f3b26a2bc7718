'use client';

import { ChatListPage } from '@/components/chats/ChatListPage';

export default function ChatListRoute() {
  return <ChatListPage />;
}
