import type { Metadata, Viewport } from 'next';
import Script from 'next/script';
import type { ReactNode } from 'react';
import './globals.css';
import { DocumentAttributes } from '@/components/DocumentAttributes';
import { FONT_CSS_ORIGIN, FONT_FILE_ORIGIN, FontStylesheet } from '@/components/FontStylesheet';
import { StyledJsxRegistry } from '@/components/StyledJsxRegistry';

export const metadata: Metadata = {
  title: 'Vur Rovu',
  description: 'Communicate with your voice. With absolute privacy.',
  manifest: '/manifest.json',
};

export const viewport: Viewport = {
  width: 'device-width',
  initialScale: 1,
  viewportFit: 'cover',
  themeColor: '#0A1420',
};

export default function RootLayout({ children }: { children: ReactNode }) {
  // The prerendered shell starts in English, left to right, dark; /first-paint.js puts the
  // stored theme on the document before the first paint, DocumentAttributes the stored language
  // as soon as the page's scripts run. The export has it inline at the head's start
  // (scripts/first-load.mjs), where no style sheet holds it back; `next dev` loads the file.
  return (
    <html lang="en" dir="ltr" data-theme="dark" suppressHydrationWarning>
      <head>
        {/* Blocking on purpose: the stored theme is on the document before the first paint. */}
        {/* eslint-disable-next-line @next/next/no-sync-scripts */}
        {process.env.NODE_ENV === 'development' && <script src="/first-paint.js" />}
        <link rel="preconnect" href={FONT_CSS_ORIGIN} />
        <link rel="preconnect" href={FONT_FILE_ORIGIN} crossOrigin="anonymous" />
      </head>
      <body className="min-h-screen bg-surface-base text-text-primary antialiased">
        <DocumentAttributes />
        <FontStylesheet />
        <StyledJsxRegistry>{children}</StyledJsxRegistry>
        {/* Once the page is up and idle: nothing of a first page waits for the engine. */}
        <Script src="/vur-engine.js" strategy="lazyOnload" />
      </body>
    </html>
  );
}
