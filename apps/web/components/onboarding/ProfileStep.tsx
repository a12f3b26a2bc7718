'use client';

import { useEffect, useRef, useState, type ChangeEvent } from 'react';
import { t } from '@/lib/i18n';
import { useAppStore } from '@/store/appStore';
import { Button } from '../Button';
import { ArrowBackIcon, CameraIcon } from '../icons';
import { acceptablePicture, MAX_DISPLAY_NAME } from './validation';

export interface ProfileChoice {
  name: string;
  picture: string | null;
}

function readAsDataUrl(file: File): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(reader.error);
    reader.readAsDataURL(file);
  });
}

export function ProfileStep({
  onBack,
  onContinue,
  onSkip,
}: {
  onBack: () => void;
  onContinue: (choice: ProfileChoice) => void;
  onSkip: () => void;
}) {
  const locale = useAppStore((s) => s.locale);
  const ar = locale === 'ar';
  const [name, setName] = useState('');
  const [picture, setPicture] = useState<string | null>(null);
  const fileInput = useRef<HTMLInputElement>(null);
  const nameInput = useRef<HTMLInputElement>(null);

  // The step is about the name: the field is ready for typing as soon as the step shows.
  useEffect(() => {
    nameInput.current?.focus();
  }, []);

  async function onFile(event: ChangeEvent<HTMLInputElement>) {
    const file = event.target.files?.[0];
    event.target.value = '';
    if (!file || !acceptablePicture(file)) return;
    try {
      setPicture(await readAsDataUrl(file));
    } catch (err) {
      console.error('[onboarding] could not read the picture:', err);
    }
  }

  const trimmed = name.trim();
  return (
    <div className="profile">
      <button type="button" className="back" onClick={onBack}>
        <span className="arrow">
          <ArrowBackIcon size={16} />
        </span>
        {ar ? 'رجوع' : 'Back'}
      </button>
      <div className="picture-area">
        <button
          type="button"
          className="picture"
          aria-label={t('onboarding.addPhoto', locale)}
          onClick={() => fileInput.current?.click()}
        >
          {picture ? (
            // eslint-disable-next-line @next/next/no-img-element
            <img src={picture} alt={trimmed || 'Avatar'} />
          ) : (
            <CameraIcon size={28} />
          )}
        </button>
        <input
          ref={fileInput}
          type="file"
          accept="image/png,image/jpeg,image/webp"
          hidden
          data-testid="picture-input"
          onChange={(e) => void onFile(e)}
        />
        <span className="hint">{t('onboarding.addPhoto', locale)}</span>
      </div>
      <label className="name-label" htmlFor="display-name">
        {t('onboarding.displayName', locale)}
      </label>
      <div className="name-field">
        <input
          ref={nameInput}
          id="display-name"
          name="displayName"
          dir="auto"
          maxLength={MAX_DISPLAY_NAME}
          placeholder={t('onboarding.displayName', locale)}
          value={name}
          onChange={(e) => setName(e.target.value.slice(0, MAX_DISPLAY_NAME))}
          onKeyDown={(e) => {
            // Enter does what Continue does, and nothing while Continue is disabled.
            if (e.key !== 'Enter' || e.nativeEvent.isComposing) return;
            e.preventDefault();
            if (trimmed !== '') onContinue({ name: trimmed, picture });
          }}
        />
        <span className="counter" aria-live="polite">
          {name.length}/{MAX_DISPLAY_NAME}
        </span>
      </div>
      <Button size="lg" className="mt-6 w-full" disabled={trimmed === ''} onClick={() => onContinue({ name: trimmed, picture })}>
        {t('onboarding.continue', locale)}
      </Button>
      <button type="button" className="skip" onClick={onSkip}>
        {t('onboarding.skip', locale)}
      </button>
      <style jsx>{`
        .back {
          display: inline-flex;
          align-items: center;
          gap: 6px;
          font-size: 13px;
          color: var(--color-text-secondary);
          margin-bottom: 24px;
        }
        .back:hover {
          color: var(--color-text-primary);
        }
        :global([dir='rtl']) .arrow {
          transform: scaleX(-1);
        }
        .arrow {
          display: inline-flex;
        }
        .picture-area {
          display: flex;
          flex-direction: column;
          align-items: center;
          gap: 10px;
          margin-bottom: 28px;
        }
        .picture {
          width: 96px;
          height: 96px;
          border-radius: 9999px;
          border: 2px dashed var(--color-surface-3);
          background: var(--color-surface-1);
          color: var(--color-text-tertiary);
          display: flex;
          align-items: center;
          justify-content: center;
          overflow: hidden;
        }
        .picture:hover {
          border-color: var(--color-copper);
          color: var(--color-copper);
        }
        .picture img {
          width: 100%;
          height: 100%;
          object-fit: cover;
        }
        .hint {
          font-size: 13px;
          color: var(--color-text-tertiary);
        }
        .name-label {
          display: block;
          font-size: 13px;
          font-weight: 500;
          color: var(--color-text-secondary);
          margin-bottom: 6px;
        }
        .name-field {
          position: relative;
        }
        .name-field input {
          width: 100%;
          height: 48px;
          padding-inline: 16px 64px;
          font-size: 16px;
          border-radius: var(--radius-md);
          border: 1px solid var(--color-surface-2);
          background: var(--color-surface-1);
          color: var(--color-text-primary);
          outline: none;
        }
        .name-field input:focus {
          border-color: var(--color-copper);
          box-shadow: 0 0 0 2px rgba(212, 165, 116, 0.4);
        }
        .counter {
          position: absolute;
          inset-inline-end: 14px;
          top: 50%;
          transform: translateY(-50%);
          font-size: 12px;
          font-family: var(--font-mono);
          color: var(--color-text-tertiary);
        }
        .skip {
          display: block;
          margin: 16px auto 0;
          font-size: 13px;
          color: var(--color-text-secondary);
        }
        .skip:hover {
          color: var(--color-text-primary);
        }
      `}</style>
    </div>
  );
}
