import { t, type Locale } from '@/lib/i18n';
import type { Settings } from '@/store/appStore';
import { ChoiceRow, Divider, SwitchRow } from './SettingsControls';
import type { SettingChange } from './settingsModel';

export function PrivacySection({ locale, settings, change }: { locale: Locale; settings: Settings; change: SettingChange }) {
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
