'use client';

import { useEffect } from 'react';
import { useRouter } from 'next/navigation';
import { useAppStore } from '@/store/appStore';

export default function StartPage() {
  const router = useRouter();

  useEffect(() => {
    // The store has read the persisted slice by the time the page mounts.
    router.replace(useAppStore.getState().isOnboarded ? '/chat' : '/onboarding');
  }, [router]);

  return (
    <div className="flex min-h-screen items-center justify-center">
      <div className="page-spinner" role="status" aria-label="Loading" />
    </div>
  );
}
