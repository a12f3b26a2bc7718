'use client';

import { PagePlaceholder } from '@/components/PagePlaceholder';

export default function ChatListPage() {
  return <PagePlaceholder title="Chats" />;
}
