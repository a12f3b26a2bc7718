'use client';

import type { ReactNode } from 'react';
import { LogoMark } from '@/components/icons';
import { localeDirection } from '@/lib/i18n';
import { useAppStore } from '@/store/appStore';

export default function SignInLayout({ children }: { children: ReactNode }) {
  const locale = useAppStore((s) => s.locale);
  return (
    <div dir={localeDirection(locale)} className="signin-backdrop">
      <div className="signin-column">
        <div className="brand">
          <span className="brand-mark">
            <LogoMark size={28} />
          </span>
          <span className="brand-name">Vur Rovu</span>
        </div>
        {children}
      </div>
      <style jsx>{`
        .signin-backdrop {
          min-height: 100vh;
          background-color: var(--color-surface-base);
          background-image:
            repeating-linear-gradient(0deg, rgba(212, 165, 116, 0.04) 0 1px, transparent 1px 41px),
            repeating-linear-gradient(60deg, rgba(212, 165, 116, 0.04) 0 1px, transparent 1px 41px),
            repeating-linear-gradient(120deg, rgba(212, 165, 116, 0.04) 0 1px, transparent 1px 41px);
        }
        .signin-column {
          margin: 0 auto;
          max-width: 448px;
          padding: 48px 24px;
        }
        .brand {
          display: flex;
          flex-direction: column;
          align-items: center;
          gap: 12px;
          margin-bottom: 32px;
        }
        .brand-mark {
          display: flex;
          align-items: center;
          justify-content: center;
          width: 56px;
          height: 56px;
          border-radius: var(--radius-lg);
          background: rgba(212, 165, 116, 0.1);
          box-shadow: 0 0 0 1px rgba(212, 165, 116, 0.2);
          color: var(--color-copper);
        }
        .brand-name {
          font-family: var(--font-heading);
          font-size: 22px;
          font-weight: 600;
          color: var(--color-text-primary);
        }
      `}</style>
    </div>
  );
}
