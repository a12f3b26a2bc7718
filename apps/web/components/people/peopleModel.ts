// The People page as plain functions: contacts cut down to the fields the page keeps, the
// tab and search filter, and the add, remove, message and call steps with their notices.

import { CALL_TEXTS, CallError } from '@/components/calls/callTexts';
import type { ApiChannel } from '@/lib/api';
import { LOADING_TEXT, pick, type InPlaceText } from '@/lib/i18n';
import type { ChatSummary, Contact, ToastType } from '@/store/appStore';
import { chatFromCreated } from '@/components/chats/chatListModel';

export type PeopleTab = 'all' | 'work' | 'personal';
export const PEOPLE_TABS: readonly PeopleTab[] = ['all', 'work', 'personal'];
export const CONTACTS_PAGE_LIMIT = 200;

/** A contact with exactly the fields the store keeps; absent optional fields stay absent. */
export function toContact(record: Record<string, unknown>): Contact {
  const contact: Contact = {
    contact_id: String(record.contact_id ?? ''),
    display_name: String(record.display_name ?? ''),
    persona: String(record.persona ?? ''),
  };
  if (record.username !== undefined) contact.username = record.username as string | null;
  if (record.avatar_url !== undefined) contact.avatar_url = record.avatar_url as string | null;
  if (record.added_via !== undefined) contact.added_via = record.added_via as string | null;
  if (typeof record.is_online === 'boolean') contact.is_online = record.is_online;
  return contact;
}

/** Contacts of the tab (a "both" contact is in every tab) that the search finds, in store order. */
export function filterContacts(contacts: readonly Contact[], tab: PeopleTab, search: string): Contact[] {
  const needle = search.trim().toLowerCase();
  return contacts.filter((c) => {
    if (tab !== 'all' && c.persona !== tab && c.persona !== 'both') return false;
    if (needle === '') return true;
    return (
      String(c.display_name ?? '').toLowerCase().includes(needle) || String(c.username ?? '').toLowerCase().includes(needle)
    );
  });
}

/** The persona badge: the same three words in both languages. */
export function personaBadge(persona: string): { text: 'All' | 'Work' | 'Personal'; accent: boolean } {
  if (persona === 'both') return { text: 'All', accent: true };
  if (persona === 'work') return { text: 'Work', accent: false };
  return { text: 'Personal', accent: false };
}

export const PEOPLE_TEXTS = {
  loading: LOADING_TEXT,
  emptyTitle: { en: 'No contacts yet', ar: 'لا توجد جهات اتصال بعد' },
  added: { en: 'Added ', ar: 'تمت إضافة ' },
  addFailed: { en: 'Failed to add contact', ar: 'فشل إضافة جهة الاتصال' },
  removed: { en: 'Contact removed', ar: 'تمت إزالة جهة الاتصال' },
  removeFailed: { en: 'Failed to remove contact', ar: 'فشل إزالة جهة الاتصال' },
  openFailed: { en: 'Failed to open chat', ar: 'فشل فتح المحادثة' },
} satisfies Record<string, InPlaceText>;

export interface PeopleDeps {
  locale: () => string;
  toast: (message: string, type: ToastType) => void;
}

/** Loads the contact list into the store; a failure keeps what the store held, quietly. */
export async function loadContacts(
  list: () => Promise<{ contacts?: unknown } | undefined>,
  setContacts: (contacts: Contact[]) => void,
  stillShown: () => boolean,
): Promise<void> {
  try {
    const answer = await list();
    if (!stillShown()) return;
    const records = Array.isArray(answer?.contacts) ? (answer.contacts as Record<string, unknown>[]) : null;
    if (records) setContacts(records.map(toContact));
  } catch (err) {
    console.debug('[PeoplePage] Failed to load contacts:', err);
  }
}

export async function addPerson(
  deps: PeopleDeps & {
    add: (id: string, persona: string) => Promise<{ contact?: unknown } | undefined>;
    addContact: (contact: Contact) => void;
  },
  person: { id: string; display_name: string },
): Promise<boolean> {
  try {
    const answer = await deps.add(person.id, 'personal');
    const record = answer?.contact;
    if (!record || typeof record !== 'object') throw new Error('no contact in the answer');
    deps.addContact(toContact(record as Record<string, unknown>));
    deps.toast(pick(PEOPLE_TEXTS.added, deps.locale()) + person.display_name, 'success');
    return true;
  } catch {
    deps.toast(pick(PEOPLE_TEXTS.addFailed, deps.locale()), 'error');
    return false;
  }
}

export async function removePerson(
  deps: PeopleDeps & {
    remove: (id: string) => Promise<void>;
    removeContact: (id: string) => void;
    running: (id: string, on: boolean) => void;
  },
  contactId: string,
): Promise<boolean> {
  deps.running(contactId, true);
  try {
    await deps.remove(contactId);
    deps.removeContact(contactId);
    deps.toast(pick(PEOPLE_TEXTS.removed, deps.locale()), 'info');
    return true;
  } catch {
    deps.toast(pick(PEOPLE_TEXTS.removeFailed, deps.locale()), 'error');
    return false;
  } finally {
    deps.running(contactId, false);
  }
}

export async function messagePerson(
  deps: PeopleDeps & {
    create: (record: { channel_type: 'dm'; name: string; member_ids: string[] }) => Promise<ApiChannel | undefined>;
    addChat: (chat: ChatSummary) => void;
    open: (id: string) => void;
  },
  contact: Pick<Contact, 'contact_id' | 'display_name'>,
): Promise<boolean> {
  try {
    const created = await deps.create({ channel_type: 'dm', name: contact.display_name, member_ids: [contact.contact_id] });
    if (!created || typeof created.id !== 'string') throw new Error('no channel in the answer');
    deps.addChat(chatFromCreated(created));
    deps.open(created.id);
    return true;
  } catch {
    deps.toast(pick(PEOPLE_TEXTS.openFailed, deps.locale()), 'error');
    return false;
  }
}

export interface CallControls {
  engineReady: boolean;
  callState: string;
  startCall: (peerId: string, peerName: string) => Promise<unknown>;
}

/**
 * Starts a call only with a ready engine and no call under way; otherwise does nothing. A
 * failure whose reason the call hook has already shown gets no second notice.
 */
export async function callPerson(
  deps: PeopleDeps & CallControls,
  contact: Pick<Contact, 'contact_id' | 'display_name'>,
): Promise<boolean> {
  if (!deps.engineReady || deps.callState !== 'idle') return false;
  try {
    await deps.startCall(contact.contact_id, contact.display_name);
    return true;
  } catch (err) {
    if (!(err instanceof CallError)) deps.toast(pick(CALL_TEXTS.startFailed, deps.locale()), 'error');
    return false;
  }
}
