'use client';

import { useEffect, useRef, useState, type ClipboardEvent, type KeyboardEvent } from 'react';
import { api } from '@/lib/api';
import { t } from '@/lib/i18n';
import { useAppStore } from '@/store/appStore';
import { Button } from '../Button';
import { Input } from '../Input';
import { emptyDigits, keyInBox, pasteDigits, typeDigit, type CodeChange } from './codeBoxes';
import { isValidEmail } from './validation';
import type { ApiUser } from '@/lib/api';

const RESEND_SECONDS = 30;
const SHAKE_MS = 600;

export interface VerifiedUser {
  email: string;
  user: ApiUser;
  isNewUser: boolean;
}

function messageOf(err: unknown, fallback: string): string {
  return err instanceof Error && err.message ? err.message : fallback;
}

export function EmailStep({ onVerified }: { onVerified: (result: VerifiedUser) => void }) {
  const locale = useAppStore((s) => s.locale);
  const setLocale = useAppStore((s) => s.setLocale);
  const ar = locale === 'ar';

  const [email, setEmail] = useState('');
  const [codeSent, setCodeSent] = useState(false);
  const [digits, setDigits] = useState<string[]>(emptyDigits);
  const [countdown, setCountdown] = useState(RESEND_SECONDS);
  const [resendAt, setResendAt] = useState<number | null>(null);
  const [error, setError] = useState('');
  const [sending, setSending] = useState(false);
  const [verifying, setVerifying] = useState(false);
  const [shaking, setShaking] = useState(false);
  const [focusBox, setFocusBox] = useState<number | null>(null);
  const boxes = useRef<Array<HTMLInputElement | null>>([]);
  const busy = useRef({ sending: false, verifying: false });
  const shakeTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  useEffect(() => () => clearTimeout(shakeTimer.current), []);

  // The field is on screen before the page's scripts run, and what is typed into it then
  // stays in the field without reaching the state: take it, so that Continue sends what is shown.
  const emailField = useRef<HTMLInputElement>(null);
  useEffect(() => {
    const typed = emailField.current?.value;
    if (typed) setEmail(typed);
  }, []);

  // The countdown falls once a second while the code form is open. It counts towards a
  // deadline rather than a tick total, so a late timer cannot stretch the wait.
  useEffect(() => {
    if (!codeSent || resendAt === null) return;
    const timer = setInterval(() => {
      const left = Math.max(0, Math.ceil((resendAt - Date.now()) / 1000));
      setCountdown(left);
      if (left === 0) clearInterval(timer);
    }, 1000);
    return () => clearInterval(timer);
  }, [codeSent, resendAt]);

  function startCountdown() {
    setCountdown(RESEND_SECONDS);
    setResendAt(Date.now() + RESEND_SECONDS * 1000);
  }

  // Focus moves after the render that enabled the boxes.
  useEffect(() => {
    if (focusBox === null) return;
    const box = boxes.current[focusBox];
    if (box && !box.disabled) {
      box.focus();
      box.select();
      setFocusBox(null);
    }
  }, [focusBox, verifying, codeSent]);

  const valid = isValidEmail(email);

  async function sendCode() {
    if (!valid || busy.current.sending) return;
    busy.current.sending = true;
    setSending(true);
    setError('');
    try {
      await api.auth.register(email);
      setCodeSent(true);
      startCountdown();
      setDigits(emptyDigits());
      setFocusBox(0);
    } catch (err) {
      setError(messageOf(err, ar ? 'تعذر إرسال رمز التحقق' : 'Failed to send verification code'));
    } finally {
      busy.current.sending = false;
      setSending(false);
    }
  }

  async function resend() {
    if (countdown > 0 || busy.current.sending) return;
    busy.current.sending = true;
    setSending(true);
    try {
      await api.auth.register(email);
      startCountdown();
      setDigits(emptyDigits());
      setError('');
      setFocusBox(0);
    } catch (err) {
      setError(messageOf(err, ar ? 'تعذرت إعادة إرسال الرمز' : 'Failed to resend code'));
    } finally {
      busy.current.sending = false;
      setSending(false);
    }
  }

  async function verify(code: string) {
    if (busy.current.verifying) return;
    busy.current.verifying = true;
    setVerifying(true);
    setError('');
    try {
      const result = await api.auth.verify(email, code);
      busy.current.verifying = false;
      onVerified({ email, user: result.user, isNewUser: result.is_new_user !== false });
    } catch (err) {
      busy.current.verifying = false;
      setVerifying(false);
      setError(messageOf(err, ar ? 'رمز غير صحيح' : 'Invalid verification code'));
      setShaking(true);
      clearTimeout(shakeTimer.current);
      shakeTimer.current = setTimeout(() => setShaking(false), SHAKE_MS);
      setDigits(emptyDigits());
      setFocusBox(0);
    }
  }

  function apply(change: CodeChange | null) {
    if (!change) return;
    setDigits(change.digits);
    if (change.clearError) setError('');
    if (change.focus !== null) boxes.current[change.focus]?.focus();
    if (change.submit !== null) void verify(change.submit);
  }

  function onPaste(index: number, event: ClipboardEvent<HTMLInputElement>) {
    if (index !== 0) return;
    event.preventDefault();
    apply(pasteDigits(event.clipboardData.getData('text')));
  }

  function onKeyDown(index: number, event: KeyboardEvent<HTMLInputElement>) {
    const change = keyInBox(digits, index, event.key);
    if (change) {
      event.preventDefault();
      apply(change);
    }
  }

  function changeEmail() {
    setCodeSent(false);
    setDigits(emptyDigits());
    setError('');
  }

  if (!codeSent) {
    return (
      <div className="email-form">
        <div className="lang-row">
          <button
            type="button"
            className="lang-pill"
            onClick={() => setLocale(ar ? 'en' : 'ar')}
            aria-label={ar ? 'Switch to English' : 'Switch to Arabic'}
          >
            <span className={ar ? 'on' : ''}>عر</span>
            <span className="sep">/</span>
            <span className={ar ? '' : 'on'}>EN</span>
          </button>
        </div>
        <p className="tagline">{t('onboarding.tagline', locale)}</p>
        <form
          onSubmit={(e) => {
            e.preventDefault();
            void sendCode();
          }}
        >
          <Input
            type="email"
            name="email"
            inputSize="lg"
            autoFocus
            autoComplete="email"
            placeholder={ar ? 'البريد الإلكتروني' : 'Email address'}
            aria-label={ar ? 'البريد الإلكتروني' : 'Email address'}
            id="email"
            ref={emailField}
            value={email}
            onChange={(e) => setEmail(e.target.value)}
            error={error || undefined}
          />
          <Button type="submit" size="lg" className="mt-4 w-full" disabled={!valid} loading={sending}>
            {t('onboarding.continue', locale)}
          </Button>
        </form>
        <p className="terms">{t('onboarding.terms', locale)}</p>
        <style jsx>{`
          .lang-row {
            display: flex;
            justify-content: flex-end;
            margin-bottom: 16px;
          }
          .lang-pill {
            display: inline-flex;
            gap: 6px;
            padding: 4px 12px;
            border-radius: var(--radius-pill);
            border: 1px solid var(--color-surface-2);
            background: var(--color-surface-1);
            color: var(--color-text-tertiary);
            font-size: 13px;
          }
          .lang-pill .on {
            color: var(--color-copper);
            font-weight: 600;
          }
          .tagline {
            white-space: pre-line;
            text-align: center;
            font-family: var(--font-heading);
            font-size: 24px;
            line-height: 1.35;
            font-weight: 600;
            margin-bottom: 32px;
            color: var(--color-text-primary);
          }
          .terms {
            margin-top: 24px;
            text-align: center;
            font-size: 12px;
            color: var(--color-text-tertiary);
          }
        `}</style>
      </div>
    );
  }

  return (
    <div className="code-form">
      <h2 className="heading">{ar ? 'أدخل رمز التحقق' : 'Enter verification code'}</h2>
      <p className="sent">
        {ar ? 'تم إرسال رمز التحقق إلى' : 'We sent a code to'}{' '}
        <bdi className="address">{email}</bdi>
      </p>
      <div className={`boxes${shaking ? ' shake' : ''}`} dir="ltr" role="group" aria-label={ar ? 'رمز التحقق' : 'Verification code'}>
        {digits.map((digit, index) => (
          <input
            key={index}
            ref={(el) => {
              boxes.current[index] = el;
            }}
            className={`box${error ? ' error' : digit ? ' filled' : ''}`}
            value={digit}
            inputMode="numeric"
            autoComplete="one-time-code"
            maxLength={1}
            aria-label={`${ar ? 'الرقم' : 'Digit'} ${index + 1}`}
            disabled={verifying}
            onFocus={(e) => e.currentTarget.select()}
            onChange={(e) => apply(typeDigit(digits, index, e.target.value))}
            onPaste={(e) => onPaste(index, e)}
            onKeyDown={(e) => onKeyDown(index, e)}
          />
        ))}
      </div>
      {error && (
        <p role="alert" className="error-text">
          {error}
        </p>
      )}
      <div className="actions">
        <button type="button" className="link" disabled={countdown > 0 || sending} onClick={() => void resend()}>
          {ar ? 'إعادة الإرسال' : 'Resend code'}
          {countdown > 0 ? ` (${countdown}s)` : ''}
        </button>
        <button type="button" className="link" onClick={changeEmail}>
          {ar ? 'تغيير البريد الإلكتروني' : 'Change email'}
        </button>
      </div>
      <style jsx>{`
        .heading {
          text-align: center;
          font-size: 22px;
          font-weight: 600;
          margin-bottom: 8px;
        }
        .sent {
          text-align: center;
          color: var(--color-text-secondary);
          margin-bottom: 28px;
        }
        .address {
          font-weight: 500;
          color: var(--color-text-primary);
        }
        .boxes {
          display: flex;
          justify-content: center;
          gap: 8px;
        }
        .box {
          width: 48px;
          height: 56px;
          text-align: center;
          font-family: var(--font-mono);
          font-size: 22px;
          border-radius: var(--radius-md);
          border: 1.5px solid var(--color-surface-2);
          background: var(--color-surface-1);
          color: var(--color-text-primary);
          outline: none;
          transition: border-color var(--duration-fast);
        }
        .box:focus {
          border-color: var(--color-copper);
        }
        .box.filled {
          border-color: rgba(212, 165, 116, 0.5);
        }
        .box.error {
          border-color: var(--color-error);
        }
        .box:disabled {
          opacity: 0.6;
        }
        .shake {
          animation: shake 600ms ease-in-out;
        }
        @keyframes shake {
          0%,
          100% {
            transform: translateX(0);
          }
          20%,
          60% {
            transform: translateX(-4px);
          }
          40%,
          80% {
            transform: translateX(4px);
          }
        }
        .error-text {
          margin-top: 12px;
          text-align: center;
          font-size: 13px;
          color: var(--color-error);
        }
        .actions {
          display: flex;
          flex-direction: column;
          align-items: center;
          gap: 8px;
          margin-top: 24px;
        }
        .link {
          font-size: 13px;
          color: var(--color-copper);
          background: none;
        }
        .link:disabled {
          color: var(--color-text-tertiary);
          cursor: not-allowed;
        }
      `}</style>
    </div>
  );
}
