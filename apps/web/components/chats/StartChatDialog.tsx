'use client';

import { useEffect, useRef, useState, type KeyboardEvent } from 'react';
import { Button } from '@/components/Button';
import { t, type Locale } from '@/lib/i18n';

export interface StartChatDialogProps {
  locale: Locale;
  onClose: () => void;
  /** Called with the trimmed text, never empty. */
  onStart: (name: string) => void;
}

/** Starts a chat by a typed phone number or user name; mounted afresh at every opening. */
export function StartChatDialog({ locale, onClose, onStart }: StartChatDialogProps) {
  const [text, setText] = useState('');
  const inputRef = useRef<HTMLInputElement>(null);
  const trimmed = text.trim();

  useEffect(() => {
    const frame = requestAnimationFrame(() => inputRef.current?.focus());
    return () => cancelAnimationFrame(frame);
  }, []);

  function start() {
    if (trimmed === '') return;
    onStart(trimmed);
  }

  function onKeyDown(event: KeyboardEvent<HTMLDivElement>) {
    if (event.key === 'Escape') {
      event.preventDefault();
      onClose();
    } else if (event.key === 'Enter') {
      event.preventDefault();
      start();
    }
  }

  return (
    <div className="fixed inset-0" style={{ zIndex: 'var(--z-modal)' }}>
      <div className="absolute inset-0 bg-black/60" onClick={onClose} aria-hidden="true" data-testid="start-chat-backdrop" />
      <div
        role="dialog"
        aria-modal="true"
        aria-labelledby="start-chat-title"
        onKeyDown={onKeyDown}
        className="absolute start-1/2 top-[25vh] w-[calc(100vw-32px)] max-w-[400px] -translate-x-1/2 rounded-[var(--radius-lg)] border border-surface-2 bg-surface-1 p-5 shadow-[var(--elevation-lg)] rtl:translate-x-1/2"
      >
        <h2 id="start-chat-title" className="text-[16px] font-semibold text-text-primary">
          {t('chat.newChat', locale)}
        </h2>
        <p className="mt-1.5 text-[13px] text-text-secondary">{t('chat.newChatDesc', locale)}</p>
        <input
          ref={inputRef}
          dir="auto"
          value={text}
          onChange={(event) => setText(event.target.value)}
          placeholder={t('chat.phoneOrUsername', locale)}
          aria-label={t('chat.phoneOrUsername', locale)}
          className="mt-4 h-10 w-full rounded-[var(--radius-md)] border border-surface-2 bg-surface-base px-3.5 text-[14px] text-text-primary outline-none placeholder:text-text-tertiary focus:border-copper focus:ring-2 focus:ring-copper/40"
        />
        <div className="mt-5 flex justify-end gap-2">
          <Button variant="ghost" size="sm" onClick={onClose}>
            {t('chat.cancel', locale)}
          </Button>
          <Button variant="primary" size="sm" disabled={trimmed === ''} onClick={start}>
            {t('chat.start', locale)}
          </Button>
        </div>
      </div>
    </div>
  );
}
