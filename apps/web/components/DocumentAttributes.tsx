'use client';

import { useEffect } from 'react';
import { useAppStore } from '@/store/appStore';
import { API_BASE } from '@/lib/config';
import { localeDirection } from '@/lib/i18n';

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
  }, [locale, theme]);

  return null;
}
