'use client';

import { useEffect } from 'react';
import { useAppStore } from '@/store/appStore';
import { localeDirection } from '@/lib/i18n';

// The prerendered document is English and dark; this brings it in line with the stored
// language and theme once scripts run, and keeps it there.
export function DocumentAttributes() {
  const locale = useAppStore((s) => s.locale);
  const theme = useAppStore((s) => s.theme);

  useEffect(() => {
    const root = document.documentElement;
    root.lang = locale;
    root.dir = localeDirection(locale);
    root.dataset.theme = theme;
  }, [locale, theme]);

  return null;
}
