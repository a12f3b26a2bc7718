'use client';

import { PagePlaceholder } from '@/components/PagePlaceholder';

export default function PeoplePage() {
  return <PagePlaceholder title="People" />;
}
