'use client';

import { PeoplePage } from '@/components/people/PeoplePage';

export default function PeopleRoute() {
  return <PeoplePage />;
}
