'use client';

import { PagePlaceholder } from '@/components/PagePlaceholder';

export default function CallsPage() {
  return <PagePlaceholder title="Calls" />;
}
