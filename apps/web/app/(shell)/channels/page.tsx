'use client';

import { ChannelsPage } from '@/components/channels/ChannelsPage';

export default function ChannelsRoute() {
  return <ChannelsPage />;
}
