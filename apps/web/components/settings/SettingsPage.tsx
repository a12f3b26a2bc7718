'use client';

import { useEffect, useRef, useState } from 'react';
import { api } from '@/lib/api';
import { t } from '@/lib/i18n';
import { useAppStore } from '@/store/appStore';
import { SettingsSectionIcon } from '@/components/icons';
import { AboutSection } from './AboutSection';
import { AccountSection } from './AccountSection';
import { AppearanceSection } from './AppearanceSection';
import { NotificationsSection } from './NotificationsSection';
import { PersonasSection } from './PersonasSection';
import { PrivacySection } from './PrivacySection';
import { ProfileSection, type NameField, type NameFieldProps } from './ProfileSection';
import { SecuritySection } from './SecuritySection';
import { SettingsSection } from './SettingsControls';
import { SettingsWriteBack, typedNamesOf, type SettingChange, type TypedNames } from './settingsModel';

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
      <SettingsSection id="profile" title={t('settings.profile', locale)} icon={<SettingsSectionIcon section="profile" />} defaultOpen>
        <ProfileSection user={user} {...names} />
      </SettingsSection>
      <SettingsSection id="personas" title={t('settings.personas', locale)} icon={<SettingsSectionIcon section="personas" />}>
        <PersonasSection settings={settings} change={change} {...names} />
      </SettingsSection>
      <SettingsSection id="privacy" title={t('settings.privacy', locale)} icon={<SettingsSectionIcon section="privacy" />}>
        <PrivacySection locale={locale} settings={settings} change={change} />
      </SettingsSection>
      <SettingsSection id="notifications" title={t('settings.notifications', locale)} icon={<SettingsSectionIcon section="notifications" />}>
        <NotificationsSection locale={locale} settings={settings} change={change} />
      </SettingsSection>
      <SettingsSection id="appearance" title={t('settings.appearance', locale)} icon={<SettingsSectionIcon section="appearance" />}>
        <AppearanceSection locale={locale} />
      </SettingsSection>
      <SettingsSection id="security" title={t('settings.security', locale)} icon={<SettingsSectionIcon section="security" />}>
        <SecuritySection locale={locale} settings={settings} change={change} userId={user?.id} />
      </SettingsSection>
      <SettingsSection id="about" title={t('settings.about', locale)} icon={<SettingsSectionIcon section="about" />}>
        <AboutSection locale={locale} />
      </SettingsSection>

      <AccountSection locale={locale} />
    </main>
  );
}
