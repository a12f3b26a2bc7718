'use client';

import { useEffect, useRef, useState, type ReactNode } from 'react';
import { Button } from '@/components/Button';
import { ConfirmDialog } from '@/components/ConfirmDialog';
import { api } from '@/lib/api';
import { forgetDrafts } from '@/components/chat/draft';
import { t, type Locale } from '@/lib/i18n';
import { cn } from '@/lib/utils';
import { useAppStore, type Settings } from '@/store/appStore';
import { ProfileSection, PersonalNameInput, WorkNameInput, type NameField, type NameFieldProps } from './ProfileSection';
import { ChoiceRow, Divider, SettingsBox, SettingsSection, SwitchRow } from './SettingsControls';
import {
  ACTIVE_SESSIONS,
  APP_VERSION,
  deleteAccountAndLogOut,
  logOut,
  PRIVACY_POLICY_URL,
  safetyNumber,
  sessionLine,
  SettingsWriteBack,
  TERMS_OF_SERVICE_URL,
  typedNamesOf,
  type SessionEndDeps,
  type TypedNames,
} from './settingsLogic';
import { pick, SETTINGS_TEXTS as TX } from './texts';

type Change = <K extends keyof Settings>(key: K, value: Settings[K]) => void;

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

function Badge({ children, className }: { children: ReactNode; className?: string }) {
  return (
    <span className={cn('rounded-[var(--radius-pill)] px-2 py-0.5 text-[11px] font-semibold', className)}>{children}</span>
  );
}

function PersonasSection({ settings, change, ...names }: NameFieldProps & { settings: Settings; change: Change }) {
  const { locale } = names;
  return (
    <>
      <SettingsBox title={t('settings.workPersona', locale)} dot="bg-copper">
        <WorkNameInput {...names} id="personas-work-name" />
        <ScheduleField
          label={t('settings.workSchedule', locale)}
          value={settings.workSchedule}
          onChange={(v) => change('workSchedule', v)}
        />
      </SettingsBox>
      <SettingsBox title={t('settings.personalPersona', locale)} dot="bg-info">
        <PersonalNameInput {...names} id="personas-personal-name" />
        <ScheduleField
          label={t('settings.personalSchedule', locale)}
          value={settings.personalSchedule}
          onChange={(v) => change('personalSchedule', v)}
        />
      </SettingsBox>
      <SwitchRow
        label={t('settings.autoSwitch', locale)}
        description={t('settings.autoSwitchDesc', locale)}
        checked={settings.autoSwitch}
        onChange={(v) => change('autoSwitch', v)}
      />
    </>
  );
}

function ScheduleField({ label, value, onChange }: { label: string; value: string; onChange: (v: string) => void }) {
  return (
    <label className="flex flex-col gap-1.5">
      <span className="text-[13px] font-medium text-text-secondary">{label}</span>
      <input
        type="text"
        dir="ltr"
        value={value}
        onChange={(e) => onChange(e.target.value)}
        className="h-10 w-full rounded-[var(--radius-md)] border border-surface-2 bg-surface-1 px-3.5 font-mono text-[14px] text-text-primary outline-none hover:border-surface-3 focus:border-copper focus:ring-2 focus:ring-copper/40"
      />
    </label>
  );
}

function PrivacySection({ locale, settings, change }: { locale: Locale; settings: Settings; change: Change }) {
  return (
    <>
      <ChoiceRow
        label={t('settings.lastSeen', locale)}
        value={settings.lastSeen}
        options={[
          { value: 'everyone', label: t('settings.lastSeen.everyone', locale) },
          { value: 'contacts', label: t('settings.lastSeen.contacts', locale) },
          { value: 'nobody', label: t('settings.lastSeen.nobody', locale) },
        ]}
        onChange={(v) => change('lastSeen', v)}
      />
      <SwitchRow
        label={t('settings.readReceipts', locale)}
        description={t('settings.readReceiptsDesc', locale)}
        checked={settings.readReceipts}
        onChange={(v) => change('readReceipts', v)}
      />
      <SwitchRow
        label={t('settings.typingIndicators', locale)}
        description={t('settings.typingIndicatorsDesc', locale)}
        checked={settings.typingIndicators}
        onChange={(v) => change('typingIndicators', v)}
      />
      <Divider />
      <SwitchRow
        label={t('settings.ghostSchedule', locale)}
        description={t('settings.ghostScheduleDesc', locale)}
        checked={settings.ghostSchedule}
        onChange={(v) => change('ghostSchedule', v)}
      />
      <SwitchRow
        label={t('settings.prayerDnd', locale)}
        description={t('settings.prayerDndDesc', locale)}
        checked={settings.prayerDnd}
        onChange={(v) => change('prayerDnd', v)}
      />
    </>
  );
}

function NotificationsSection({ locale, settings, change }: { locale: Locale; settings: Settings; change: Change }) {
  const persona = (prefix: 'work' | 'personal') => (
    <SettingsBox
      title={t(prefix === 'work' ? 'settings.workPersona' : 'settings.personalPersona', locale)}
      dot={prefix === 'work' ? 'bg-copper' : 'bg-info'}
    >
      <SwitchRow label={t('settings.sound', locale)} checked={settings[`${prefix}Sound`]} onChange={(v) => change(`${prefix}Sound`, v)} />
      <SwitchRow label={t('settings.vibrate', locale)} checked={settings[`${prefix}Vibrate`]} onChange={(v) => change(`${prefix}Vibrate`, v)} />
      <SwitchRow label={t('settings.badge', locale)} checked={settings[`${prefix}Badge`]} onChange={(v) => change(`${prefix}Badge`, v)} />
    </SettingsBox>
  );
  return (
    <>
      {persona('work')}
      {persona('personal')}
      <ChoiceRow
        label={t('settings.offHours', locale)}
        value={settings.offHours}
        options={[
          { value: 'silent', label: t('settings.offHours.silent', locale) },
          { value: 'muted', label: t('settings.offHours.muted', locale) },
          { value: 'batched', label: t('settings.offHours.batched', locale) },
        ]}
        onChange={(v) => change('offHours', v)}
      />
      <SettingsBox title={pick(TX.notificationContent, locale)}>
        <p className="text-[12px] text-text-tertiary">{pick(TX.notificationContentDesc, locale)}</p>
        <SwitchRow
          label={pick(TX.senderName, locale)}
          description={pick(TX.senderNameDesc, locale)}
          checked={settings.pushShowSender}
          onChange={(v) => change('pushShowSender', v)}
        />
        <SwitchRow
          label={pick(TX.profilePicture, locale)}
          description={pick(TX.profilePictureDesc, locale)}
          checked={settings.pushShowAvatar}
          onChange={(v) => change('pushShowAvatar', v)}
        />
        <SwitchRow
          label={pick(TX.messageContent, locale)}
          description={pick(TX.messageContentDesc, locale)}
          checked={settings.pushShowContent}
          onChange={(v) => change('pushShowContent', v)}
        />
      </SettingsBox>
    </>
  );
}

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

function AppearanceSection({ locale }: { locale: Locale }) {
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

function SecuritySection({ locale, settings, change, userId }: { locale: Locale; settings: Settings; change: Change; userId?: string }) {
  const numberRef = useRef<HTMLDivElement>(null);
  const [number, setNumber] = useState('');
  useEffect(() => {
    let current = true;
    safetyNumber(userId, (bytes) => crypto.subtle.digest('SHA-256', bytes))
      .then((text) => {
        if (current) setNumber(text);
      })
      .catch((err) => console.error('[SettingsPage] safety number:', err));
    return () => {
      current = false;
    };
  }, [userId]);
  function selectNumber() {
    const el = numberRef.current;
    const selection = window.getSelection();
    if (!el || !selection) return;
    selection.selectAllChildren(el);
  }
  return (
    <>
      <SwitchRow
        label={t('settings.twoFactor', locale)}
        description={t('settings.twoFactorDesc', locale)}
        checked={settings.twoFactor}
        onChange={(v) => change('twoFactor', v)}
      />
      <Divider />
      <h3 className="text-[13px] font-semibold text-text-secondary">{t('settings.activeSessions', locale)}</h3>
      <ul className="flex flex-col gap-2" aria-label={t('settings.activeSessions', locale)}>
        {ACTIVE_SESSIONS.map((session) => (
          <li key={session.device} className="flex flex-col rounded-[var(--radius-md)] bg-surface-base/40 px-3 py-2">
            <span className="flex items-center gap-2 text-[14px] text-text-primary">
              {session.device}
              {session.current && <Badge className="bg-positive/15 text-positive">{t('settings.thisDevice', locale)}</Badge>}
            </span>
            <span className="text-[12px] text-text-tertiary">{sessionLine(session)}</span>
          </li>
        ))}
      </ul>
      <Divider />
      <h3 className="text-[13px] font-semibold text-text-secondary">{t('settings.safetyNumber', locale)}</h3>
      <p className="text-[12px] text-text-tertiary">{t('settings.safetyNumberDesc', locale)}</p>
      <div
        ref={numberRef}
        dir="ltr"
        data-testid="safety-number"
        onClick={selectNumber}
        className="cursor-text select-all rounded-[var(--radius-md)] bg-surface-base/40 px-3 py-3 text-center font-mono text-[14px] tracking-wide text-text-primary"
      >
        {number}
      </div>
    </>
  );
}

function AboutRow({ label, children }: { label: string; children: ReactNode }) {
  return (
    <div className="flex items-center justify-between gap-3 py-1.5 text-[14px]">
      <span className="text-text-primary">{label}</span>
      {children}
    </div>
  );
}

function AboutSection({ locale }: { locale: Locale }) {
  const link = 'text-[14px] text-copper hover:underline';
  return (
    <>
      <AboutRow label={t('settings.version', locale)}>
        <span className="font-mono text-text-secondary">{APP_VERSION}</span>
      </AboutRow>
      <AboutRow label={t('settings.protocol', locale)}>
        <Badge className="bg-copper/15 text-copper">{t('encryption.vurProtocol', locale)}</Badge>
      </AboutRow>
      <AboutRow label={t('settings.postQuantum', locale)}>
        <Badge className="bg-surface-2 text-text-secondary">ML-KEM-768</Badge>
      </AboutRow>
      <div className="flex gap-4 py-1.5">
        <a href={PRIVACY_POLICY_URL} target="_blank" rel="noopener noreferrer" className={link}>
          {t('settings.privacyPolicy', locale)}
        </a>
        <a href={TERMS_OF_SERVICE_URL} target="_blank" rel="noopener noreferrer" className={link}>
          {t('settings.termsOfService', locale)}
        </a>
      </div>
      <div className="mt-1 rounded-[var(--radius-md)] border border-warning/30 bg-warning/10 p-3">
        <div className="text-[13px] font-semibold text-warning">{t('encryption.e2e', locale)}</div>
        <p className="mt-1 text-[12px] text-text-secondary">{t('settings.encryptionInfo', locale)}</p>
      </div>
    </>
  );
}

function loadPage(href: string) {
  window.location.href = href;
}

/** Log out and account deletion as they act on the tokens, the store and the page. */
export function sessionEnd(load: (href: string) => void = loadPage): SessionEndDeps {
  return {
    logout: () => api.auth.logout(),
    setOnboarded: (flag) => useAppStore.getState().setOnboarded(flag),
    setCurrentUser: (user) => useAppStore.getState().setCurrentUser(user),
    load,
    deleteAccount: async () => {
      const userId = useAppStore.getState().currentUser?.id;
      await api.account.delete();
      // Nothing typed for a deleted account stays on this device.
      if (userId) await forgetDrafts(userId);
    },
  };
}

/** Changes reach the store at once and the service in one request 800 ms after the last. */
function useSettingsWriteBack(): Change {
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
  const [dialog, setDialog] = useState<'logout' | 'delete' | null>(null);
  // One log-out or deletion at a time: a second confirm while one runs does nothing.
  const ending = useRef(false);

  async function confirmDelete() {
    if (ending.current) return;
    ending.current = true;
    setDialog(null);
    const deleted = await deleteAccountAndLogOut(sessionEnd());
    if (!deleted) {
      ending.current = false;
      useAppStore.getState().addToast(pick(TX.deleteFailed, useAppStore.getState().locale), 'error');
    }
  }

  function confirmLogOut() {
    if (ending.current) return;
    ending.current = true;
    void logOut(sessionEnd());
  }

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

      <div className="mt-4 flex flex-col gap-2">
        <Button variant="secondary" onClick={() => setDialog('logout')}>
          {pick(TX.logOut, locale)}
        </Button>
        <Button variant="destructive" onClick={() => setDialog('delete')}>
          {t('settings.deleteAccount', locale)}
        </Button>
      </div>

      <ConfirmDialog
        open={dialog === 'logout'}
        title={t('confirm.logOut', locale)}
        description={t('confirm.logOutDesc', locale)}
        confirmLabel={t('confirm.logOutButton', locale)}
        cancelLabel={t('confirm.cancel', locale)}
        destructive
        onConfirm={confirmLogOut}
        onCancel={() => setDialog(null)}
      />
      <ConfirmDialog
        open={dialog === 'delete'}
        title={t('settings.deleteAccount', locale)}
        description={t('settings.deleteAccountDesc', locale)}
        confirmLabel={t('settings.deleteAccountConfirm', locale)}
        cancelLabel={t('confirm.cancel', locale)}
        destructive
        onConfirm={() => void confirmDelete()}
        onCancel={() => setDialog(null)}
      />
    </main>
  );
}
