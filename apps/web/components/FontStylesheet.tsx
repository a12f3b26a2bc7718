'use client';

import { useEffect } from 'react';

// The web-font service is a setting; fonts come from it at run time only, so a build needs
// no network. Added after the page is up: an unreachable service then costs nothing but
// the fallback faces of the font stacks, never a blocked first paint.
export const FONT_CSS_ORIGIN = (process.env.NEXT_PUBLIC_VUR_FONT_CSS_ORIGIN || 'https://fonts.googleapis.com').replace(/\/+$/, '');
export const FONT_FILE_ORIGIN = (process.env.NEXT_PUBLIC_VUR_FONT_FILE_ORIGIN || 'https://fonts.gstatic.com').replace(/\/+$/, '');

const FAMILIES = [
  'Cairo:wght@600;700',
  'Inter:wght@400;500;600;700',
  'JetBrains+Mono:wght@400;500',
  'Noto+Sans+Arabic:wght@400;500;600;700',
  'Space+Grotesk:wght@500;600;700',
];

export const FONT_CSS_URL = `${FONT_CSS_ORIGIN}/css2?${FAMILIES.map((f) => `family=${f}`).join('&')}&display=swap`;

export function FontStylesheet() {
  useEffect(() => {
    if (document.querySelector('link[data-vur-fonts]')) return;
    const link = document.createElement('link');
    link.rel = 'stylesheet';
    link.href = FONT_CSS_URL;
    link.dataset.vurFonts = '';
    link.onerror = () => link.remove();
    document.head.appendChild(link);
  }, []);
  return null;
}
