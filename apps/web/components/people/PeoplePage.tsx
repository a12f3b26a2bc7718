'use client';

import { useEffect, useMemo, useState } from 'react';
import { Avatar } from '@/components/Avatar';
import { canStartCall } from '@/components/calls/callHistory';
import { CALL_TEXTS } from '@/components/calls/callTexts';
import { useVoiceCall } from '@/components/calls/useVoiceCall';
import { Button } from '@/components/Button';
import { useOpenConversation } from '@/components/chats/openConversation';
import { ContactPicker, type PickerPerson } from '@/components/ContactPicker';
import { CallsIcon, ChatsIcon, CloseIcon, PeopleIcon, PlusIcon, SearchIcon } from '@/components/icons';
import { Input } from '@/components/Input';
import { api } from '@/lib/api';
import { pick, shownName, t, textDirection, type Locale } from '@/lib/i18n';
import { cn } from '@/lib/classNames';
import { useAppStore, type Contact, type ToastType } from '@/store/appStore';
import {
  addPerson,
  callPerson,
  CONTACTS_PAGE_LIMIT,
  filterContacts,
  loadContacts,
  messagePerson,
  PEOPLE_TABS,
  PEOPLE_TEXTS,
  personaBadge,
  removePerson,
  type PeopleTab,
} from './peopleModel';

const TAB_KEYS = { all: 'people.tabs.all', work: 'people.tabs.work', personal: 'people.tabs.personal' } as const;

const roundButton =
  'flex h-9 w-9 shrink-0 items-center justify-center rounded-full text-text-secondary hover:bg-surface-2 hover:text-text-primary disabled:cursor-not-allowed disabled:opacity-40';

interface RowProps {
  contact: Contact;
  locale: Locale;
  removing: boolean;
  callsReady: boolean;
  callTitle?: string;
  onMessage: (c: Contact) => void;
  onCall: (c: Contact) => void;
  onRemove: (c: Contact) => void;
}

function ContactRow({ contact, locale, removing, callsReady, callTitle, onMessage, onCall, onRemove }: RowProps) {
  const badge = personaBadge(contact.persona);
  const name = shownName(contact.display_name);
  // What the real-time connection said of the person last, else what the contact list said.
  const online = useAppStore((st) => st.presence[contact.contact_id]) ?? contact.is_online ?? false;
  return (
    <li data-contact-id={contact.contact_id} className="flex items-center gap-3 px-4 py-2.5 hover:bg-surface-1">
      <Avatar src={contact.avatar_url} name={name} size="md" online={online} />
      <div className="flex min-w-0 flex-1 flex-col">
        <div className="flex items-center gap-2">
          <span dir={textDirection(name)} className="truncate text-[14px] font-medium text-text-primary">
            {name}
          </span>
          <span
            data-testid="persona-badge"
            className={cn(
              'shrink-0 rounded-[var(--radius-pill)] px-2 py-0.5 text-[11px] font-medium',
              badge.accent ? 'bg-copper/15 text-copper' : 'bg-surface-2 text-text-secondary',
            )}
          >
            {badge.text}
          </span>
        </div>
        {contact.username && <span className="truncate text-[12px] text-text-tertiary">@{contact.username}</span>}
      </div>
      <button type="button" className={roundButton} aria-label={`${t('profile.message', locale)} ${name}`} onClick={() => onMessage(contact)}>
        <ChatsIcon size={17} />
      </button>
      <button
        type="button"
        className={roundButton}
        aria-label={`${t('profile.call', locale)} ${name}`}
        title={callTitle}
        disabled={!callsReady}
        onClick={() => onCall(contact)}
      >
        <CallsIcon size={17} />
      </button>
      <button
        type="button"
        className={cn(roundButton, 'hover:text-destructive')}
        aria-label={`${t('people.removeContact', locale)} ${name}`}
        disabled={removing}
        aria-busy={removing || undefined}
        onClick={() => onRemove(contact)}
      >
        <CloseIcon size={17} />
      </button>
    </li>
  );
}

/** The user's contacts by persona tab and search, with message, call, remove and add. */
export function PeoplePage() {
  const openConversation = useOpenConversation();
  const locale = useAppStore((s) => s.locale);
  const contacts = useAppStore((s) => s.contacts);
  const [tab, setTab] = useState<PeopleTab>('all');
  const [search, setSearch] = useState('');
  const [loading, setLoading] = useState(true);
  const [removing, setRemoving] = useState<ReadonlySet<string>>(() => new Set());
  const [pickerOpen, setPickerOpen] = useState(false);
  const call = useVoiceCall();
  const callsReady = canStartCall(call.engineReady, call.callState);
  // Where nothing can carry a call the buttons still answer, with the reason, when pressed.
  const callTitle = call.engineReady && !call.canCall ? pick(CALL_TEXTS.unavailable, locale) : undefined;

  // Every visit loads the list again; an answer after the page went away is dropped.
  useEffect(() => {
    let shown = true;
    setLoading(true);
    void loadContacts(
      () => api.contacts.list('all', CONTACTS_PAGE_LIMIT, 0),
      (list) => useAppStore.getState().setContacts(list),
      () => shown,
    ).finally(() => {
      if (shown) setLoading(false);
    });
    return () => {
      shown = false;
    };
  }, []);

  const listed = useMemo(() => filterContacts(contacts, tab, search), [contacts, tab, search]);

  const base = {
    locale: () => useAppStore.getState().locale,
    toast: (message: string, type: ToastType) =>
      useAppStore.getState().addToast(message, type),
  };

  function onSelect(person: PickerPerson) {
    void addPerson(
      { ...base, add: (id, persona) => api.contacts.add(id, persona), addContact: (c) => useAppStore.getState().addContact(c) },
      person,
    );
  }

  function onRemove(contact: Contact) {
    void removePerson(
      {
        ...base,
        remove: (id) => api.contacts.remove(id),
        removeContact: (id) => useAppStore.getState().removeContact(id),
        running: (id, on) =>
          setRemoving((set) => {
            const next = new Set(set);
            if (on) next.add(id);
            else next.delete(id);
            return next;
          }),
      },
      contact.contact_id,
    );
  }

  function onMessage(contact: Contact) {
    void messagePerson(
      {
        ...base,
        create: (record) => api.channels.create(record),
        addChat: (chat) => useAppStore.getState().addChat(chat),
        open: openConversation,
      },
      contact,
    );
  }

  function onCall(contact: Contact) {
    void callPerson({ ...base, engineReady: call.engineReady, callState: call.callState, startCall: call.startCall }, contact);
  }

  return (
    <div className="flex h-full min-h-0 flex-col">
      <div className="flex shrink-0 items-center justify-between gap-3 px-4 pb-2 pt-4">
        <h1 className="font-heading text-[20px] font-semibold text-text-primary">{t('people.title', locale)}</h1>
        <Button variant="primary" size="sm" icon={<PlusIcon size={15} />} onClick={() => setPickerOpen(true)}>
          {t('people.addContact', locale)}
        </Button>
      </div>
      <div className="shrink-0 px-4 pb-2">
        <Input
          icon={<SearchIcon size={16} />}
          dir="auto"
          value={search}
          onChange={(event) => setSearch(event.target.value)}
          placeholder={t('people.search', locale)}
          aria-label={t('people.search', locale)}
        />
      </div>
      <div role="tablist" className="flex shrink-0 gap-1 border-b border-surface-2 px-4">
        {PEOPLE_TABS.map((id) => (
          <button
            key={id}
            type="button"
            role="tab"
            aria-selected={tab === id}
            onClick={() => setTab(id)}
            className={cn(
              '-mb-px border-b-2 px-3 py-2 text-[13px] font-medium transition-colors duration-[var(--duration-fast)]',
              tab === id ? 'border-copper text-copper' : 'border-transparent text-text-secondary hover:text-text-primary',
            )}
          >
            {t(TAB_KEYS[id], locale)}
          </button>
        ))}
      </div>
      <div className="min-h-0 flex-1 overflow-y-auto" data-testid="people-list">
        {loading ? (
          <p className="px-4 py-12 text-center text-[13px] text-text-tertiary">{pick(PEOPLE_TEXTS.loading, locale)}</p>
        ) : listed.length === 0 ? (
          <div className="flex flex-col items-center gap-3 px-6 py-16 text-center">
            <span className="flex h-14 w-14 items-center justify-center rounded-full bg-surface-1 text-copper">
              <PeopleIcon size={26} />
            </span>
            <p className="text-[15px] font-semibold text-text-primary">{pick(PEOPLE_TEXTS.emptyTitle, locale)}</p>
            <p className="text-[13px] text-text-secondary">{t('people.noContacts', locale)}</p>
            <Button variant="primary" size="sm" onClick={() => setPickerOpen(true)}>
              {t('people.addContact', locale)}
            </Button>
          </div>
        ) : (
          <ul>
            {listed.map((contact) => (
              <ContactRow
                key={contact.contact_id}
                contact={contact}
                locale={locale}
                removing={removing.has(contact.contact_id)}
                callsReady={callsReady}
                callTitle={callTitle}
                onMessage={onMessage}
                onCall={onCall}
                onRemove={onRemove}
              />
            ))}
          </ul>
        )}
      </div>
      <ContactPicker
        isOpen={pickerOpen}
        title={t('people.addContact', locale)}
        onClose={() => setPickerOpen(false)}
        onSelect={onSelect}
      />
    </div>
  );
}
