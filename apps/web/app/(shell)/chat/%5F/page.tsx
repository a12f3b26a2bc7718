'use client';

import { PagePlaceholder } from '@/components/PagePlaceholder';

export default function ConversationPage() {
  return <PagePlaceholder title="Conversation" />;
}
