import type { ReactNode } from 'react';
import { Badge } from '@/components/Badge';
import { t, type Locale } from '@/lib/i18n';
import { APP_VERSION, PRIVACY_POLICY_URL, TERMS_OF_SERVICE_URL } from './settingsModel';

function AboutRow({ label, children }: { label: string; children: ReactNode }) {
  return (
    <div className="flex items-center justify-between gap-3 py-1.5 text-[14px]">
      <span className="text-text-primary">{label}</span>
      {children}
    </div>
  );
}

export function AboutSection({ locale }: { locale: Locale }) {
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
