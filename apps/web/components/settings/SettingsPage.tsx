'use client';

import { useEffect, useRef, useState } from 'react';
import { api } from '@/lib/api';
import { t } from '@/lib/i18n';
import { useAppStore } from '@/store/appStore';
import { AboutSection } from './AboutSection';
import { AccountSection } from './AccountSection';
import { AppearanceSection } from './AppearanceSection';
import { NotificationsSection } from './NotificationsSection';
import { PersonasSection } from './PersonasSection';
import { PrivacySection } from './PrivacySection';
import { ProfileSection, type NameField, type NameFieldProps } from './ProfileSection';
import { SecuritySection } from './SecuritySection';
import { SettingsSection } from './SettingsControls';
import { SettingsWriteBack, typedNamesOf, type SettingChange, type TypedNames } from './settingsLogic';

function Icon({ d }: { d: string }) {
  return (
    <svg width="18" height="18" viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth={1.8} strokeLinecap="round" strokeLinejoin="round">
      <path d={d} />
    </svg>
  );
}

const ICONS = {
  profile: 'M20 21a8 8 0 0 0-16 0M12 13a5 5 0 1 0 0-10 5 5 0 0 0 0 10z',
  personas: 'M16 21v-2a4 4 0 0 0-4-4H6a4 4 0 0 0-4 4v2M9 11a4 4 0 1 0 0-8 4 4 0 0 0 0 8zM22 21v-2a4 4 0 0 0-3-3.87M16 3.13a4 4 0 0 1 0 7.75',
  privacy: 'M12 22s8-4 8-10V5l-8-3-8 3v7c0 6 8 10 8 10z',
  notifications: 'M18 8a6 6 0 0 0-12 0c0 7-3 9-3 9h18s-3-2-3-9M13.73 21a2 2 0 0 1-3.46 0',
  appearance: 'M12 3a9 9 0 1 0 9 9 7 7 0 0 1-9-9z',
  security: 'M5 11h14v10H5zM8 11V7a4 4 0 0 1 8 0v4',
  about: 'M12 22a10 10 0 1 0 0-20 10 10 0 0 0 0 20zM12 16v-4M12 8h.01',
};

/** Changes reach the store at once and the service in one request 800 ms after the last. */
function useSettingsWriteBack(): SettingChange {
  const writeBack = useRef<SettingsWriteBack | null>(null);
  if (writeBack.current === null) {
    writeBack.current = new SettingsWriteBack({
      apply: (partial) => useAppStore.getState().updateSettings(partial),
      send: (fields, { keepalive }) => api.settings.update(fields, { keepalive }),
      setTimeout: (run, ms) => window.setTimeout(run, ms),
      clearTimeout: (handle) => window.clearTimeout(handle as number),
    });
  }
  // What is pending goes out when the page is left, or when the window closes or loads
  // another page (then as a request that outlives the page).
  useEffect(() => {
    const onHide = () => writeBack.current?.flush(true);
    window.addEventListener('pagehide', onHide);
    return () => {
      window.removeEventListener('pagehide', onHide);
      writeBack.current?.flush(false);
    };
  }, []);
  return (key, value) => writeBack.current?.change(key, value);
}

export function SettingsPage() {
  const locale = useAppStore((s) => s.locale);
  const user = useAppStore((s) => s.currentUser);
  const settings = useAppStore((s) => s.settings);
  const change = useSettingsWriteBack();
  // From the hook's value, not the store's: while the exported page hydrates that is the
  // pre-rendered state, so the first render matches the HTML; the effect below then takes the
  // stored names.
  const [typed, setTyped] = useState<TypedNames>(() => typedNamesOf(user));
  // The names are taken again each time the page is shown.
  useEffect(() => setTyped(typedNamesOf(useAppStore.getState().currentUser)), []);

  const names: NameFieldProps = {
    locale,
    typed,
    onType: (field: NameField, value: string) => setTyped((prev) => ({ ...prev, [field]: value })),
    // Stored as typed: not trimmed, and an empty name is allowed.
    onLeave: (field: NameField) => useAppStore.getState().updateCurrentUser({ [field]: typed[field] }),
  };

  return (
    <main className="mx-auto flex w-full max-w-[640px] flex-col gap-3 px-4 py-6">
      <h1 className="mb-2 font-heading text-[22px] font-semibold text-text-primary">{t('nav.settings', locale)}</h1>
      <SettingsSection id="profile" title={t('settings.profile', locale)} icon={<Icon d={ICONS.profile} />} defaultOpen>
        <ProfileSection user={user} {...names} />
      </SettingsSection>
      <SettingsSection id="personas" title={t('settings.personas', locale)} icon={<Icon d={ICONS.personas} />}>
        <PersonasSection settings={settings} change={change} {...names} />
      </SettingsSection>
      <SettingsSection id="privacy" title={t('settings.privacy', locale)} icon={<Icon d={ICONS.privacy} />}>
        <PrivacySection locale={locale} settings={settings} change={change} />
      </SettingsSection>
      <SettingsSection id="notifications" title={t('settings.notifications', locale)} icon={<Icon d={ICONS.notifications} />}>
        <NotificationsSection locale={locale} settings={settings} change={change} />
      </SettingsSection>
      <SettingsSection id="appearance" title={t('settings.appearance', locale)} icon={<Icon d={ICONS.appearance} />}>
        <AppearanceSection locale={locale} />
      </SettingsSection>
      <SettingsSection id="security" title={t('settings.security', locale)} icon={<Icon d={ICONS.security} />}>
        <SecuritySection locale={locale} settings={settings} change={change} userId={user?.id} />
      </SettingsSection>
      <SettingsSection id="about" title={t('settings.about', locale)} icon={<Icon d={ICONS.about} />}>
        <AboutSection locale={locale} />
      </SettingsSection>

      <AccountSection locale={locale} />
    </main>
  );
}
