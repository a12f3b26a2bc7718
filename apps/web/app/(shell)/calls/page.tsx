'use client';

import { CallsPage } from '@/components/calls/CallsPage';

export default function CallsRoute() {
  return <CallsPage />;
}
