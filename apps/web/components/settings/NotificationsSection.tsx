import { pick, t, type Locale } from '@/lib/i18n';
import type { Settings } from '@/store/appStore';
import { ChoiceRow, SettingsBox, SwitchRow } from './SettingsControls';
import type { SettingChange } from './settingsModel';
import { SETTINGS_TEXTS as TX } from './texts';

export function NotificationsSection({ locale, settings, change }: { locale: Locale; settings: Settings; change: SettingChange }) {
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
