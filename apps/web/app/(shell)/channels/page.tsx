'use client';

import { PagePlaceholder } from '@/components/PagePlaceholder';

export default function ChannelsPage() {
  return <PagePlaceholder title="Channels" />;
}
