'use client';

import { useState, type FormEvent } from 'react';
import { useRouter } from 'next/navigation';
import { api, ApiError } from '@/lib/api';
import { localeDirection, t } from '@/lib/i18n';
import { cn } from '@/lib/utils';
import { useAppStore } from '@/store/appStore';

// A plain e-mail and code sign-in; the full onboarding flow (profile, demonstration)
// builds on this page.
export default function OnboardingPage() {
  const router = useRouter();
  const locale = useAppStore((s) => s.locale);
  const setCurrentUser = useAppStore((s) => s.setCurrentUser);
  const setOnboarded = useAppStore((s) => s.setOnboarded);
  const [email, setEmail] = useState('');
  const [code, setCode] = useState('');
  const [codeSent, setCodeSent] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  const ar = locale === 'ar';

  function failureText(err: unknown): string {
    if (err instanceof ApiError) return err.message;
    return ar ? 'تعذر الاتصال بالخادم' : 'Could not reach the server';
  }

  async function sendCode(event: FormEvent) {
    event.preventDefault();
    setBusy(true);
    setError('');
    try {
      await api.auth.register(email.trim());
      setCodeSent(true);
    } catch (err) {
      setError(failureText(err));
    } finally {
      setBusy(false);
    }
  }

  async function verify(event: FormEvent) {
    event.preventDefault();
    setBusy(true);
    setError('');
    try {
      const result = await api.auth.verify(email.trim(), code.trim());
      const user = result.user;
      setCurrentUser({
        id: user.id,
        phone: user.email,
        displayName: user.display_name ?? '',
        avatar: user.avatar_url ?? undefined,
        workName: user.work_name ?? undefined,
        personalName: user.personal_name ?? undefined,
      });
      setOnboarded(true);
      router.replace('/chat');
    } catch (err) {
      setError(failureText(err));
      setBusy(false);
    }
  }

  const field =
    'w-full rounded-[var(--radius-md)] border border-surface-3 bg-surface-1 px-3 py-2 text-text-primary outline-none focus:border-copper';
  const button =
    'w-full rounded-[var(--radius-md)] bg-copper px-3 py-2 font-medium text-midnight disabled:opacity-50';

  return (
    <main dir={localeDirection(locale)} className="flex min-h-screen items-center justify-center p-6">
      <div className="w-full max-w-sm space-y-4">
        <h1 className="text-center text-2xl font-semibold text-copper">Vur Rovu</h1>
        <p className="whitespace-pre-line text-center text-text-secondary">{t('onboarding.tagline', locale)}</p>
        {!codeSent ? (
          <form onSubmit={sendCode} className="space-y-3">
            <label className="block space-y-1">
              <span className="text-sm text-text-secondary">{ar ? 'البريد الإلكتروني' : 'Email'}</span>
              <input
                type="email"
                name="email"
                dir="ltr"
                required
                autoComplete="email"
                value={email}
                onChange={(e) => setEmail(e.target.value)}
                className={field}
              />
            </label>
            <button type="submit" disabled={busy || email.trim() === ''} className={button}>
              {t('onboarding.continue', locale)}
            </button>
          </form>
        ) : (
          <form onSubmit={verify} className="space-y-3">
            <p className="text-sm text-text-secondary">{t('onboarding.codeSent', locale)}</p>
            <label className="block space-y-1">
              <span className="text-sm text-text-secondary">{t('onboarding.enterCode', locale)}</span>
              <input
                name="code"
                inputMode="numeric"
                autoComplete="one-time-code"
                dir="ltr"
                maxLength={6}
                pattern="[0-9]{6}"
                required
                value={code}
                onChange={(e) => setCode(e.target.value.replace(/\D/g, ''))}
                className={cn(field, 'text-center tracking-[0.5em] font-mono')}
              />
            </label>
            <button type="submit" disabled={busy || code.length !== 6} className={button}>
              {t('onboarding.continue', locale)}
            </button>
          </form>
        )}
        {error !== '' && (
          <p role="alert" className="text-center text-sm text-error">
            {error}
          </p>
        )}
        <p className="text-center text-xs text-text-tertiary">{t('onboarding.terms', locale)}</p>
      </div>
    </main>
  );
}
