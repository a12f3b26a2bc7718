'use client';

import { ConversationPage } from '@/components/conversation/ConversationPage';

export default function ConversationRoute() {
  return <ConversationPage />;
}
