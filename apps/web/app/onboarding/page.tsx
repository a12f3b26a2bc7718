'use client';

import { PagePlaceholder } from '@/components/PagePlaceholder';

export default function OnboardingPage() {
  return <PagePlaceholder title="Onboarding" />;
}
