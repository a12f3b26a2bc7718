'use client';

import { useEffect, useRef, useState } from 'react';
import { Badge } from '@/components/Badge';
import { t, type Locale } from '@/lib/i18n';
import type { Settings } from '@/store/appStore';
import { Divider, SwitchRow } from './SettingsControls';
import { ACTIVE_SESSIONS, safetyNumber, sessionLine, type SettingChange } from './settingsModel';

export function SecuritySection({ locale, settings, change, userId }: { locale: Locale; settings: Settings; change: SettingChange; userId?: string }) {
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
