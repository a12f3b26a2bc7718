'use client';

import { useEffect, useRef, useState, type KeyboardEvent } from 'react';
import { Button } from '@/components/Button';
import { DialogFrame } from '@/components/DialogFrame';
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

  function onKeyDown(event: KeyboardEvent<HTMLInputElement>) {
    if (event.key === 'Enter') {
      event.preventDefault();
      start();
    }
  }

  return (
    <DialogFrame
      labelledBy="start-chat-title"
      placement="top"
      onClose={onClose}
      testId="start-chat"
      className="top-[25vh] max-w-[400px]"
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
        onKeyDown={onKeyDown}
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
    </DialogFrame>
  );
}
