'use client';

import { useRef, type ChangeEvent } from 'react';
import { Avatar } from '@/components/Avatar';
import { Button } from '@/components/Button';
import { Input } from '@/components/Input';
import { getShellFiles } from '@/lib/bridge';
import { pick, t, type Locale } from '@/lib/i18n';
import { useAppStore, type CurrentUser } from '@/store/appStore';
import {
  PICTURE_ACCEPT,
  pictureFromFile,
  picturePatch,
  pictureViews,
  pickWithShell,
  type PickOutcome,
  type PictureField,
  type TypedNames,
} from './settingsModel';
import { SETTINGS_TEXTS as TX } from './texts';

export type NameField = keyof TypedNames;

function readAsDataUrl(file: File): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(reader.error ?? new Error('The file could not be read'));
    reader.readAsDataURL(file);
  });
}

function store(field: PictureField, outcome: PickOutcome, locale: Locale) {
  const state = useAppStore.getState();
  if (outcome.kind === 'too-large') {
    state.addToast(pick(TX.pictureTooLarge, locale), 'error');
    return;
  }
  if (outcome.kind !== 'picked') return;
  state.updateCurrentUser(picturePatch(field, outcome.dataUrl, state.currentUser));
}

/** Picks pictures through the shell's dialog when it has one, else the browser's chooser. */
function usePicturePicker(locale: Locale) {
  const fileInput = useRef<HTMLInputElement>(null);
  const pendingField = useRef<PictureField>('avatar');

  async function choose(field: PictureField) {
    const shell = getShellFiles();
    if (!shell) {
      pendingField.current = field;
      if (fileInput.current) {
        fileInput.current.value = '';
        fileInput.current.click();
      }
      return;
    }
    try {
      store(field, await pickWithShell(shell), locale);
    } catch (err) {
      console.error('Avatar upload failed:', err);
    }
  }

  async function onFile(event: ChangeEvent<HTMLInputElement>) {
    const file = event.target.files?.[0];
    try {
      store(pendingField.current, await pictureFromFile(file, () => readAsDataUrl(file as File)), locale);
    } catch (err) {
      console.error('Avatar upload failed:', err);
    }
  }

  const input = (
    <input
      ref={fileInput}
      type="file"
      accept={PICTURE_ACCEPT}
      className="hidden"
      data-testid="picture-file-input"
      onChange={onFile}
    />
  );
  return { choose, input };
}

export interface NameFieldProps {
  locale: Locale;
  typed: TypedNames;
  onType: (field: NameField, value: string) => void;
  onLeave: (field: NameField) => void;
}

export function WorkNameInput({ locale, typed, onType, onLeave, id }: NameFieldProps & { id: string }) {
  return (
    <Input
      id={id}
      label={t('settings.workName', locale)}
      placeholder={pick(TX.workNamePlaceholder, locale)}
      value={typed.workName}
      onChange={(e) => onType('workName', e.target.value)}
      onBlur={() => onLeave('workName')}
    />
  );
}

export function PersonalNameInput({ locale, typed, onType, onLeave, id }: NameFieldProps & { id: string }) {
  return (
    <Input
      id={id}
      label={t('settings.personalName', locale)}
      placeholder={pick(TX.personalNamePlaceholder, locale)}
      value={typed.personalName}
      onChange={(e) => onType('personalName', e.target.value)}
      onBlur={() => onLeave('personalName')}
    />
  );
}

export function ProfileSection({ user, ...names }: NameFieldProps & { user: CurrentUser | null }) {
  const { locale, typed, onType, onLeave } = names;
  const { choose, input } = usePicturePicker(locale);
  const views = pictureViews(user, typed);

  return (
    <div className="flex flex-col gap-4 py-1">
      {input}
      <div className="flex items-center gap-4">
        <Avatar size="xl" src={views.avatar.src} name={views.avatar.name} />
        <div className="flex flex-col items-start gap-1.5">
          <span className="text-[13px] text-text-secondary">{pick(TX.mainPhoto, locale)}</span>
          <Button variant="secondary" size="sm" onClick={() => void choose('avatar')}>
            {pick(TX.change, locale)}
          </Button>
        </div>
      </div>
      <div className="flex items-center gap-6">
        <div className="flex items-center gap-2">
          <Avatar size="lg" src={views.workAvatar.src} name={views.workAvatar.name} />
          <Button variant="ghost" size="sm" onClick={() => void choose('workAvatar')}>
            {pick(TX.workPhoto, locale)}
          </Button>
        </div>
        <div className="flex items-center gap-2">
          <Avatar size="lg" src={views.personalAvatar.src} name={views.personalAvatar.name} />
          <Button variant="ghost" size="sm" onClick={() => void choose('personalAvatar')}>
            {pick(TX.personalPhoto, locale)}
          </Button>
        </div>
      </div>
      <Input
        id="settings-display-name"
        label={t('settings.displayName', locale)}
        placeholder={pick(TX.displayNamePlaceholder, locale)}
        value={typed.displayName}
        onChange={(e) => onType('displayName', e.target.value)}
        onBlur={() => onLeave('displayName')}
      />
      <div className="flex flex-col gap-4 sm:flex-row">
        <WorkNameInput {...names} id="settings-work-name" />
        <PersonalNameInput {...names} id="settings-personal-name" />
      </div>
      <Input
        id="settings-email"
        label={pick(TX.email, locale)}
        hint={pick(TX.emailHint, locale)}
        value={user?.phone ?? ''}
        disabled
        readOnly
        dir="ltr"
        className="disabled:cursor-not-allowed disabled:opacity-70"
      />
    </div>
  );
}
