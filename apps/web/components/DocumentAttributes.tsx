'use client';

import { useEffect } from 'react';
import { useAppStore } from '@/store/appStore';
import { API_BASE } from '@/lib/config';
import { localeDirection } from '@/lib/i18n';

// Each theme's base surface, as /first-paint.js writes it too.
const THEME_COLORS = { dark: '#0a1420', light: '#fafafa' } as const;

// The prerendered document is English and dark; this brings it in line with the stored
// language and theme once scripts run, and keeps it there. It also names the service for the
// engine script (/vur-engine.js), which reads it from the document when it makes a request.
export function DocumentAttributes() {
  const locale = useAppStore((s) => s.locale);
  const theme = useAppStore((s) => s.theme);

  useEffect(() => {
    document.documentElement.dataset.serviceBase = API_BASE;
  }, []);

  useEffect(() => {
    const root = document.documentElement;
    root.lang = locale;
    root.dir = localeDirection(locale);
    root.dataset.theme = theme;
    // The desktop shell paints its next first frame in this colour.
    document.querySelector('meta[name="theme-color"]')?.setAttribute('content', THEME_COLORS[theme]);
  }, [locale, theme]);

  return null;
}
