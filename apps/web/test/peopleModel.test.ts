import { describe, expect, it, vi } from 'vitest';
import { CallError } from '@/components/calls/callTexts';
import type { ApiChannel } from '@/lib/api';
import type { ChatSummary, Contact, ToastType } from '@/store/appStore';
import {
  addPerson,
  callPerson,
  filterContacts,
  loadContacts,
  messagePerson,
  personaBadge,
  removePerson,
  toContact,
  type PeopleTab,
} from '@/components/people/peopleModel';

function contact(id: string, name: string, persona: string, extra: Partial<Contact> = {}): Contact {
  return { contact_id: id, display_name: name, persona, ...extra };
}

const CONTACTS: Contact[] = [
  contact('u-bilal', 'Bilal Haddad', 'personal', { username: 'bilal' }),
  contact('u-chen', 'Chen Wei', 'work', { username: null }),
  contact('u-layla', 'ليلى العلي', 'both', { username: 'layla' }),
];

const ids = (list: readonly Contact[]) => list.map((c) => c.contact_id);

function notices(locale = 'en') {
  const toasts: Array<[string, ToastType]> = [];
  return { toasts, deps: { locale: () => locale, toast: (m: string, t: ToastType) => toasts.push([m, t]) } };
}

describe('contact filter', () => {
  const cases: Array<[string, PeopleTab, string, string[]]> = [
    ['all tab lists every contact in store order', 'all', '', ['u-bilal', 'u-chen', 'u-layla']],
    ['work tab: work and both', 'work', '', ['u-chen', 'u-layla']],
    ['personal tab: personal and both', 'personal', '', ['u-bilal', 'u-layla']],
    ['blanks list every contact of the tab', 'work', '   ', ['u-chen', 'u-layla']],
    ['search is trimmed and matches the name in any case', 'all', '  CHEN ', ['u-chen']],
    ['search matches the user name', 'all', 'layl', ['u-layla']],
    ['search matches Arabic names', 'all', 'ليلى', ['u-layla']],
    ['no hit within the tab', 'work', 'bilal', []],
  ];
  it.each(cases)('%s', (_name, tab, search, expected) => {
    expect(ids(filterContacts(CONTACTS, tab, search))).toEqual(expected);
  });

  it('persona badges read All (accent), Work, and Personal for any other persona', () => {
    expect(['both', 'work', 'personal', 'odd'].map(personaBadge)).toEqual([
      { text: 'All', accent: true },
      { text: 'Work', accent: false },
      { text: 'Personal', accent: false },
      { text: 'Personal', accent: false },
    ]);
  });
});

describe('loading the list', () => {
  it('keeps exactly the fields of a contact', () => {
    expect(
      toContact({
        contact_id: 'u-x',
        display_name: 'X',
        username: null,
        avatar_url: null,
        persona: 'work',
        added_via: 'search',
        is_online: true,
        nickname: 'secret',
        added_at: '2026-01-01T00:00:00Z',
      }),
    ).toEqual({ contact_id: 'u-x', display_name: 'X', username: null, avatar_url: null, persona: 'work', added_via: 'search', is_online: true });
  });

  it('replaces the store list, keeps it on failure, and drops a late answer', async () => {
    const set = vi.fn();
    await loadContacts(async () => ({ contacts: [{ contact_id: 'u-a', display_name: 'A', persona: 'work', extra: 1 }] }), set, () => true);
    expect(set).toHaveBeenCalledWith([{ contact_id: 'u-a', display_name: 'A', persona: 'work' }]);

    set.mockClear();
    vi.spyOn(console, 'debug').mockImplementation(() => {});
    await loadContacts(() => Promise.reject(new Error('503')), set, () => true);
    await loadContacts(async () => ({ contacts: [] }), set, () => false);
    expect(set).not.toHaveBeenCalled();
  });
});

describe('adding, removing, messaging and calling', () => {
  const person = { id: 'u-dana', display_name: 'Dana Okafor', is_contact: false };

  it('adding puts the answer first and says so; a failure says it failed, in the chosen language', async () => {
    const { toasts, deps } = notices();
    const added: Contact[] = [];
    const add = vi.fn(async () => ({ contact: { contact_id: 'u-dana', display_name: 'Dana Okafor', persona: 'personal', added_at: 'x' } }));
    expect(await addPerson({ ...deps, add, addContact: (c) => added.push(c) }, person)).toBe(true);
    expect(add).toHaveBeenCalledWith('u-dana', 'personal');
    expect(added).toEqual([{ contact_id: 'u-dana', display_name: 'Dana Okafor', persona: 'personal' }]);

    const ar = notices('ar');
    expect(await addPerson({ ...ar.deps, add: () => Promise.reject(new Error('409')), addContact: (c) => added.push(c) }, person)).toBe(false);
    expect(toasts).toEqual([['Added Dana Okafor', 'success']]);
    expect(ar.toasts).toEqual([['فشل إضافة جهة الاتصال', 'error']]);
    expect(added).toHaveLength(1);
  });

  it('removing marks the contact as running until each answer arrives, and two run at once', async () => {
    const { toasts, deps } = notices();
    const running = new Set<string>();
    const removed: string[] = [];
    const answers = new Map<string, { resolve: () => void; reject: (e: Error) => void }>();
    const remove = (id: string) => new Promise<void>((resolve, reject) => answers.set(id, { resolve, reject }));
    const common = {
      ...deps,
      remove,
      removeContact: (id: string) => removed.push(id),
      running: (id: string, on: boolean) => (on ? running.add(id) : running.delete(id)),
    };
    const first = removePerson(common, 'u-bilal');
    const second = removePerson(common, 'u-chen');
    expect([...running]).toEqual(['u-bilal', 'u-chen']);

    answers.get('u-chen')?.reject(new Error('500'));
    expect(await second).toBe(false);
    expect([...running]).toEqual(['u-bilal']);
    answers.get('u-bilal')?.resolve();
    expect(await first).toBe(true);
    expect(running.size).toBe(0);
    expect(removed).toEqual(['u-bilal']);
    expect(toasts).toEqual([
      ['Failed to remove contact', 'error'],
      ['Contact removed', 'info'],
    ]);
  });

  it('message makes a direct chat, puts it first and opens it; a failure gives a notice only', async () => {
    const { toasts, deps } = notices();
    const chats: ChatSummary[] = [];
    const opened: string[] = [];
    const create = vi.fn(async () => ({ id: 'c-new', name: 'Chen Wei', type: 'dm', persona: 'work', is_muted: false, is_pinned: true }) as ApiChannel);
    const common = { ...deps, addChat: (c: ChatSummary) => chats.push(c), open: (id: string) => opened.push(id) };
    expect(await messagePerson({ ...common, create }, CONTACTS[1])).toBe(true);
    expect(create).toHaveBeenCalledWith({ channel_type: 'dm', name: 'Chen Wei', member_ids: ['u-chen'] });
    expect(chats).toEqual([
      { id: 'c-new', name: 'Chen Wei', unreadCount: 0, persona: 'work', isGroup: false, isChannel: false, isOnline: false, isMuted: false, isPinned: true },
    ]);
    expect(opened).toEqual(['c-new']);

    expect(await messagePerson({ ...common, create: () => Promise.reject(new Error('500')) }, CONTACTS[1])).toBe(false);
    expect(chats).toHaveLength(1);
    expect(opened).toHaveLength(1);
    expect(toasts).toEqual([['Failed to open chat', 'error']]);
  });

  it('call starts only with a ready engine and no call under way, silently otherwise', async () => {
    const { toasts, deps } = notices();
    const startCall = vi.fn(async () => undefined);
    const cases: Array<[boolean, string]> = [
      [false, 'idle'],
      [true, 'ringing'],
      [true, 'active'],
    ];
    for (const [engineReady, callState] of cases) {
      expect(await callPerson({ ...deps, engineReady, callState, startCall }, CONTACTS[0]), `${engineReady} ${callState}`).toBe(false);
    }
    expect(startCall).not.toHaveBeenCalled();
    expect(toasts).toEqual([]);

    expect(await callPerson({ ...deps, engineReady: true, callState: 'idle', startCall }, CONTACTS[0])).toBe(true);
    expect(startCall).toHaveBeenCalledWith('u-bilal', 'Bilal Haddad');
    const failing = vi.fn(() => Promise.reject(new Error('mic')));
    await callPerson({ ...deps, engineReady: true, callState: 'idle', startCall: failing }, CONTACTS[0]);
    expect(toasts).toEqual([['Failed to start call', 'error']]);
    // A failure whose reason the call hook already showed gets no second notice.
    const explained = vi.fn(() => Promise.reject(CallError.unavailable()));
    expect(await callPerson({ ...deps, engineReady: true, callState: 'idle', startCall: explained }, CONTACTS[0])).toBe(false);
    expect(toasts).toHaveLength(1);
  });

  it('a chat made from the answer names its person when the service does', async () => {
    const { deps } = notices();
    const chats: ChatSummary[] = [];
    const create = vi.fn(async () => ({ id: 'c-new', name: 'Chen Wei', type: 'dm', peer_id: 'u-chen' }) as ApiChannel);
    await messagePerson({ ...deps, create, addChat: (c: ChatSummary) => chats.push(c), open: () => {} }, CONTACTS[1]);
    expect(chats[0].peerId).toBe('u-chen');
  });
});
