'use client';

import { useEffect, useId, useRef, useState, type FormEvent } from 'react';
import { pick, t, type Locale } from '@/lib/i18n';
import { Button } from '@/components/Button';
import { Input } from '@/components/Input';
import { DialogFrame } from '@/components/DialogFrame';
import { CHANNEL_TEXTS, type ChannelTextKey } from './channelTexts';
import { WarningIcon } from '@/components/icons';

function useFocusOnOpen(open: boolean) {
  const ref = useRef<HTMLInputElement>(null);
  useEffect(() => {
    if (!open) return;
    const frame = requestAnimationFrame(() => ref.current?.focus());
    return () => cancelAnimationFrame(frame);
  }, [open]);
  return ref;
}

export interface CreateChannelDialogProps {
  open: boolean;
  locale: Locale;
  busy: boolean;
  onCreate: (name: string) => void;
  onClose: () => void;
}

export function CreateChannelDialog({ open, locale, busy, onCreate, onClose }: CreateChannelDialogProps) {
  const [name, setName] = useState('');
  const input = useFocusOnOpen(open);
  const titleId = useId();
  // Every opening starts from an empty field: it is emptied on closing, so the first frame of
  // the next opening never shows the last name.
  useEffect(() => {
    setName('');
  }, [open]);
  if (!open) return null;
  const blocked = name.trim() === '' || busy;
  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (!blocked) onCreate(name.trim());
  };
  return (
    <DialogFrame label={t('channels.createChannel', locale)} locked={busy} onClose={onClose} testId="create-channel-dialog">
      <form onSubmit={submit} aria-labelledby={titleId}>
        <h2 id={titleId} className="text-[17px] font-semibold text-text-primary">
          {t('channels.createChannel', locale)}
        </h2>
        <p className="mt-1 text-[13px] text-text-secondary">{t('channels.createDesc', locale)}</p>
        <div className="mt-4">
          <Input
            ref={input}
            value={name}
            onChange={(event) => setName(event.target.value)}
            placeholder={t('channels.channelName', locale)}
            dir="auto"
            maxLength={80}
          />
        </div>
        <div className="mt-5 flex justify-end gap-2">
          <Button variant="ghost" size="sm" onClick={onClose} disabled={busy}>
            {t('confirm.cancel', locale)}
          </Button>
          <Button type="submit" variant="primary" size="sm" disabled={blocked}>
            {busy ? pick(CHANNEL_TEXTS.creating, locale) : t('channels.create', locale)}
          </Button>
        </div>
      </form>
    </DialogFrame>
  );
}

export interface EditChannelDialogProps {
  channel: { id: string; name: string; description: string } | null;
  locale: Locale;
  busy: boolean;
  onSave: (name: string, description: string) => void;
  onClose: () => void;
}

export function EditChannelDialog({ channel, locale, busy, onSave, onClose }: EditChannelDialogProps) {
  const [name, setName] = useState('');
  const [description, setDescription] = useState('');
  const input = useFocusOnOpen(channel !== null);
  const channelId = channel?.id ?? null;
  useEffect(() => {
    if (!channel) return;
    setName(channel.name);
    setDescription(channel.description);
    // Filled once per opening; the fields are the user's afterwards.
  }, [channelId]);
  if (!channel) return null;
  const blocked = name.trim() === '' || busy;
  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (!blocked) onSave(name, description);
  };
  return (
    <DialogFrame label={pick(CHANNEL_TEXTS.editDialogLabel, locale)} locked={busy} onClose={onClose} testId="edit-channel-dialog">
      <form onSubmit={submit}>
        <h2 className="text-[17px] font-semibold text-text-primary">{pick(CHANNEL_TEXTS.editDialogTitle, locale)}</h2>
        <p className="mt-1 text-[13px] text-text-secondary">{pick(CHANNEL_TEXTS.editDialogDesc, locale)}</p>
        <div className="mt-4 flex flex-col gap-3">
          <Input
            ref={input}
            id="edit-channel-name"
            label={pick(CHANNEL_TEXTS.nameLabel, locale)}
            value={name}
            onChange={(event) => setName(event.target.value)}
            placeholder={pick(CHANNEL_TEXTS.namePlaceholder, locale)}
            dir="auto"
            maxLength={80}
          />
          <Input
            id="edit-channel-description"
            label={pick(CHANNEL_TEXTS.descriptionLabel, locale)}
            value={description}
            onChange={(event) => setDescription(event.target.value)}
            placeholder={pick(CHANNEL_TEXTS.descriptionPlaceholder, locale)}
            dir="auto"
            maxLength={500}
          />
        </div>
        <div className="mt-5 flex justify-end gap-2">
          <Button variant="ghost" size="sm" onClick={onClose} disabled={busy}>
            {t('confirm.cancel', locale)}
          </Button>
          <Button type="submit" variant="primary" size="sm" disabled={blocked}>
            {busy ? pick(CHANNEL_TEXTS.saving, locale) : pick(CHANNEL_TEXTS.save, locale)}
          </Button>
        </div>
      </form>
    </DialogFrame>
  );
}

export interface ConfirmAlertProps {
  open: boolean;
  locale: Locale;
  label: ChannelTextKey;
  title: ChannelTextKey;
  text: string;
  confirm: ChannelTextKey;
  confirmBusy: ChannelTextKey;
  busy: boolean;
  raised?: boolean;
  testId: string;
  onConfirm: () => void;
  onClose: () => void;
}

/** A confirmation with a warning symbol; while its request runs nothing closes it. */
export function ConfirmAlert({
  open,
  locale,
  label,
  title,
  text,
  confirm,
  confirmBusy,
  busy,
  raised,
  testId,
  onConfirm,
  onClose,
}: ConfirmAlertProps) {
  if (!open) return null;
  return (
    <DialogFrame label={pick(CHANNEL_TEXTS[label], locale)} role="alertdialog" locked={busy} raised={raised} onClose={onClose} testId={testId}>
      <div className="flex items-start gap-3">
        <div className="flex h-10 w-10 shrink-0 items-center justify-center rounded-full bg-destructive/15 text-destructive">
          <WarningIcon size={20} />
        </div>
        <div className="min-w-0">
          <h2 className="text-[17px] font-semibold text-text-primary">{pick(CHANNEL_TEXTS[title], locale)}</h2>
          <p className="mt-1 text-[14px] text-text-secondary" dir="auto">
            {text}
          </p>
        </div>
      </div>
      <div className="mt-5 flex justify-end gap-2">
        <Button variant="ghost" size="sm" onClick={onClose} disabled={busy}>
          {t('confirm.cancel', locale)}
        </Button>
        <Button variant="destructive" size="sm" onClick={onConfirm} disabled={busy}>
          {busy ? pick(CHANNEL_TEXTS[confirmBusy], locale) : pick(CHANNEL_TEXTS[confirm], locale)}
        </Button>
      </div>
    </DialogFrame>
  );
}
