import type { Metadata, Viewport } from 'next';
import type { ReactNode } from 'react';
import './globals.css';
import { DocumentAttributes } from '@/components/DocumentAttributes';

export const metadata: Metadata = {
  title: 'Vur Rovu',
  description: 'Communicate with your voice. With absolute privacy.',
  manifest: '/manifest.json',
};

export const viewport: Viewport = {
  themeColor: '#0A1420',
};

export default function RootLayout({ children }: { children: ReactNode }) {
  // The prerendered shell starts in English, left to right, dark; DocumentAttributes
  // switches to the stored language and theme as soon as scripts run.
  return (
    <html lang="en" dir="ltr" data-theme="dark" suppressHydrationWarning>
      <body>
        <DocumentAttributes />
        {children}
      </body>
    </html>
  );
}
