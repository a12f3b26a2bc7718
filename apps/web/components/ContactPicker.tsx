'use client';

import { useEffect, useMemo, useRef, useState, type Ref } from 'react';
import { api } from '@/lib/api';
import { shownName, t, type Locale } from '@/lib/i18n';
import { cn } from '@/lib/classNames';
import { useAppStore } from '@/store/appStore';
import { Avatar } from './Avatar';
import { DialogFrame } from './DialogFrame';
import { CloseIcon, SearchIcon } from './icons';
import { Input } from './Input';
import {
  contactsPart,
  EMPTY_PICKER_SEARCH,
  othersPart,
  pickerBody,
  PickerSearch,
  type PickerBody,
  type PickerPerson,
  type PickerSearchState,
} from './picker/contactPicker';

export type { PickerPerson } from './picker/contactPicker';

export interface ContactPickerProps {
  isOpen: boolean;
  onClose: () => void;
  onSelect: (person: PickerPerson) => void;
  title?: string;
}

/** A modal that lets the user pick one person: a contact, or someone found by search. */
export function ContactPicker({ isOpen, onClose, onSelect, title }: ContactPickerProps) {
  const locale = useAppStore((s) => s.locale);
  const contacts = useAppStore((s) => s.contacts);
  const [search, setSearch] = useState<PickerSearchState>(EMPTY_PICKER_SEARCH);
  const controller = useRef<PickerSearch | null>(null);
  if (controller.current === null) {
    controller.current = new PickerSearch(
      {
        search: (query, limit) => api.contacts.search(query, limit),
        setTimeout: (run, ms) => window.setTimeout(run, ms),
        clearTimeout: (handle) => window.clearTimeout(handle as number),
      },
      setSearch,
    );
  }
  const inputRef = useRef<HTMLInputElement>(null);

  // Opening focuses the field; closing by any path forgets the text and the results.
  useEffect(() => {
    const picker = controller.current;
    if (!isOpen) {
      picker?.close();
      return;
    }
    const frame = requestAnimationFrame(() => inputRef.current?.focus());
    return () => cancelAnimationFrame(frame);
  }, [isOpen]);
  useEffect(() => () => controller.current?.close(), []);

  const body = useMemo(
    () =>
      pickerBody(
        search.searching,
        search.settled,
        contactsPart(contacts, search.settled),
        othersPart(search.results),
      ),
    [contacts, search],
  );

  if (!isOpen) return null;
  return (
    <ContactPickerView
      locale={locale}
      title={title ?? t('picker.title', locale)}
      text={search.text}
      body={body}
      inputRef={inputRef}
      onType={(text) => controller.current?.type(text)}
      onClose={onClose}
      onSelect={(person) => {
        onSelect(person);
        onClose();
      }}
    />
  );
}

export interface ContactPickerViewProps {
  locale: Locale;
  title: string;
  text: string;
  body: PickerBody;
  inputRef?: Ref<HTMLInputElement>;
  onType: (text: string) => void;
  onClose: () => void;
  onSelect: (person: PickerPerson) => void;
}

export function ContactPickerView({ locale, title, text, body, inputRef, onType, onClose, onSelect }: ContactPickerViewProps) {
  return (
    <DialogFrame
      label={title}
      placement="top"
      onClose={onClose}
      testId="picker"
      className="top-[15vh] flex max-h-[65vh] max-w-[440px] flex-col overflow-hidden p-0"
    >
      <div className="flex items-center justify-between gap-2 px-4 pb-2 pt-4">
        <h2 className="text-[16px] font-semibold text-text-primary">{title}</h2>
        <button
          type="button"
          aria-label={locale === 'ar' ? 'إغلاق' : 'Close'}
          onClick={onClose}
          className="flex h-8 w-8 items-center justify-center rounded-full text-text-secondary hover:bg-surface-2 hover:text-text-primary"
        >
          <CloseIcon size={18} />
        </button>
      </div>
      <div className="px-4 pb-3">
        <Input
          ref={inputRef}
          icon={<SearchIcon size={16} />}
          dir="auto"
          value={text}
          placeholder={t('picker.search', locale)}
          aria-label={t('picker.search', locale)}
          onChange={(event) => onType(event.target.value)}
        />
      </div>
      <div className="min-h-0 flex-1 overflow-y-auto pb-2" data-testid="picker-body">
        {body.kind === 'message' ? (
          <p className="px-4 py-8 text-center text-[13px] text-text-tertiary">{t(body.key, locale)}</p>
        ) : (
          <>
            {body.contacts.length > 0 && (
              <PeopleSection
                heading={body.contactsHeading ? t('picker.contacts', locale) : undefined}
                people={body.contacts}
                locale={locale}
                onSelect={onSelect}
              />
            )}
            {body.others.length > 0 && (
              <PeopleSection heading={t('picker.otherUsers', locale)} people={body.others} locale={locale} onSelect={onSelect} />
            )}
          </>
        )}
      </div>
    </DialogFrame>
  );
}

function PeopleSection({
  heading,
  people,
  locale,
  onSelect,
}: {
  heading?: string;
  people: PickerPerson[];
  locale: Locale;
  onSelect: (person: PickerPerson) => void;
}) {
  return (
    <section>
      {heading && (
        <h3 className="px-4 pb-1 pt-2 text-[11px] font-semibold uppercase tracking-wide text-text-tertiary">{heading}</h3>
      )}
      <ul>
        {people.map((person) => (
          <li key={`${person.is_contact ? 'c' : 'u'}-${person.id}`}>
            <PersonRow person={person} locale={locale} onSelect={onSelect} />
          </li>
        ))}
      </ul>
    </section>
  );
}

function PersonRow({
  person,
  locale,
  onSelect,
}: {
  person: PickerPerson;
  locale: Locale;
  onSelect: (person: PickerPerson) => void;
}) {
  // For a contact, what the real-time connection said of them last, else what the contact list
  // said; people found by search show no presence.
  const told = useAppStore((st) => st.presence[person.id]);
  const presence = person.is_contact ? (told ?? person.is_online) : undefined;
  return (
    <button
      type="button"
      onClick={() => onSelect(person)}
      data-person-id={person.id}
      className="flex w-full items-center gap-3 px-4 py-2 text-start hover:bg-surface-2 focus-visible:bg-surface-2"
    >
      <Avatar
        size="sm"
        name={person.display_name}
        src={person.avatar_url}
        online={presence}
      />
      <span className="min-w-0 flex-1">
        <span className="block truncate text-[14px] text-text-primary" dir="auto">
          {shownName(person.display_name)}
        </span>
        {person.username && (
          <span className="block truncate text-[12px] text-text-tertiary" dir="ltr">
            @{person.username}
          </span>
        )}
      </span>
      {presence !== undefined && (
        <span
          role="img"
          aria-label={t(presence ? 'chat.online' : 'chat.offline', locale)}
          className={cn('h-2 w-2 shrink-0 rounded-full', presence ? 'bg-success' : 'bg-text-tertiary')}
        />
      )}
    </button>
  );
}
