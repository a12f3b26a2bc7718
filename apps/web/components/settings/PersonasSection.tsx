import { t } from '@/lib/i18n';
import type { Settings } from '@/store/appStore';
import { PersonalNameInput, WorkNameInput, type NameFieldProps } from './ProfileSection';
import { SettingsBox, SwitchRow } from './SettingsControls';
import type { SettingChange } from './settingsModel';

export function PersonasSection({ settings, change, ...names }: NameFieldProps & { settings: Settings; change: SettingChange }) {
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
