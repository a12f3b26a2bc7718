'use client';

import { t, type Locale } from '@/lib/i18n';
import { cn } from '@/lib/classNames';
import { useAppStore } from '@/store/appStore';

function ToggleButtons<V extends string>({
  label,
  value,
  options,
  onChoose,
}: {
  label: string;
  value: V;
  options: Array<{ value: V; label: string }>;
  onChoose: (v: V) => void;
}) {
  return (
    <div className="flex items-center gap-3 py-1.5">
      <span className="flex-1 text-[14px] text-text-primary">{label}</span>
      <div role="group" aria-label={label} className="flex gap-1 rounded-[var(--radius-md)] bg-surface-base/40 p-1">
        {options.map((o) => (
          <button
            key={o.value}
            type="button"
            aria-pressed={o.value === value}
            onClick={() => onChoose(o.value)}
            className={cn(
              'min-h-9 rounded-[var(--radius-sm)] px-3 text-[13px]',
              o.value === value ? 'bg-copper font-medium text-midnight' : 'text-text-secondary hover:bg-surface-2',
            )}
          >
            {o.label}
          </button>
        ))}
      </div>
    </div>
  );
}

export function AppearanceSection({ locale }: { locale: Locale }) {
  const theme = useAppStore((s) => s.theme);
  const setTheme = useAppStore((s) => s.setTheme);
  const setLocale = useAppStore((s) => s.setLocale);
  return (
    <>
      <ToggleButtons
        label={t('settings.theme', locale)}
        value={theme}
        options={[
          { value: 'dark', label: t('settings.theme.dark', locale) },
          { value: 'light', label: t('settings.theme.light', locale) },
        ]}
        onChoose={setTheme}
      />
      <ToggleButtons
        label={t('settings.language', locale)}
        value={locale}
        options={[
          { value: 'en', label: t('settings.lang.en', locale) },
          { value: 'ar', label: t('settings.lang.ar', locale) },
        ]}
        onChoose={setLocale}
      />
    </>
  );
}
