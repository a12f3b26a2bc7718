import type { ReactNode } from 'react';
import { AppLayout } from '@/components/AppLayout';

// One AppLayout for all signed-in routes, so it stays mounted while moving between them.
export default function ShellLayout({ children }: { children: ReactNode }) {
  return <AppLayout>{children}</AppLayout>;
}
