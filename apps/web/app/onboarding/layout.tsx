'use client';

import type { ReactNode } from 'react';
import { LogoMark } from '@/components/icons';
import { localeDirection } from '@/lib/i18n';
import { useAppStore } from '@/store/appStore';

// The faint lattice behind the sign-in column: lines of copper at 4 % every 41 px at 0, 60
// and 120 degrees. Drawn as an SVG pattern: the desktop shell's web view draws repeating
// gradients with 1 px stops at an angle as wide, misplaced bands.
const LINE = 'rgba(212,165,116,0.04)';
const ANGLES = [0, 60, 120];
const LATTICE = `url("data:image/svg+xml,${encodeURIComponent(
  `<svg xmlns="http://www.w3.org/2000/svg" width="100%" height="100%"><defs>${ANGLES.map(
    (a) =>
      `<pattern id="l${a}" width="41" height="41" patternUnits="userSpaceOnUse" patternTransform="rotate(${a})"><rect width="41" height="1" fill="${LINE}"/></pattern>`,
  ).join('')}</defs>${ANGLES.map((a) => `<rect width="100%" height="100%" fill="url(#l${a})"/>`).join('')}</svg>`,
)}")`;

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
          background-image: ${LATTICE};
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
