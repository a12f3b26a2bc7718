import { createElement } from 'react';
import { renderToStaticMarkup } from 'react-dom/server';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ApiUserHit } from '@/lib/api';
import type { Contact } from '@/store/appStore';
import {
  contactsPart,
  othersPart,
  pickerBody,
  PickerSearch,
  SEARCH_SETTLE_MS,
  type PickerSearchState,
} from '@/components/picker/contactPicker';
import { ContactPicker, ContactPickerView } from '@/components/ContactPicker';
import { ConfirmDialog } from '@/components/ConfirmDialog';

function contact(id: string, name: string, extra: Partial<Contact> = {}): Contact {
  return { contact_id: id, display_name: name, persona: 'work', ...extra };
}

const CONTACTS: Contact[] = [
  contact('u-ali', 'Alice Stone', { username: 'astone', is_online: true, avatar_url: 'https://x/a.png' }),
  contact('u-bob', 'Bob', { username: null, is_online: false }),
  contact('u-cy', 'Cyrus', { username: 'Alibi' }),
];

describe('contacts part', () => {
  const cases: Array<[string, string, string[]]> = [
    ['empty query lists every contact in store order', '', ['u-ali', 'u-bob', 'u-cy']],
    ['a query of blanks filters nothing', '   ', ['u-ali', 'u-bob', 'u-cy']],
    ['display name, ignoring case', 'BOB', ['u-bob']],
    ['user name, ignoring case', 'alib', ['u-cy']],
    ['name or user name', 'ali', ['u-ali', 'u-cy']],
    ['matched as typed: a trailing blank is kept', 'bob ', []],
    ['inner blank as typed', 'alice s', ['u-ali']],
    ['no match', 'zed', []],
  ];
  it.each(cases)('%s', (_name, query, ids) => {
    expect(contactsPart(CONTACTS, query).map((p) => p.id)).toEqual(ids);
  });

  it('makes people marked as contacts, with presence and without empty user names', () => {
    expect(contactsPart(CONTACTS, '')).toEqual([
      { id: 'u-ali', display_name: 'Alice Stone', username: 'astone', avatar_url: 'https://x/a.png', is_contact: true, is_online: true },
      { id: 'u-bob', display_name: 'Bob', is_contact: true, is_online: false },
      { id: 'u-cy', display_name: 'Cyrus', username: 'Alibi', is_contact: true },
    ]);
  });
});

describe('others part', () => {
  it('keeps the non-contacts in answer order and drops presence', () => {
    const results: ApiUserHit[] = [
      { id: 'u-z', display_name: 'Zoe', username: 'zoe', is_contact: false, is_online: true },
      { id: 'u-ali', display_name: 'Alice Stone', is_contact: true, is_online: true },
      { id: 'u-y', display_name: 'Yann', avatar_url: 'https://x/y.png' },
    ];
    expect(othersPart(results)).toEqual([
      { id: 'u-z', display_name: 'Zoe', username: 'zoe', is_contact: false },
      { id: 'u-y', display_name: 'Yann', avatar_url: 'https://x/y.png', is_contact: false },
    ]);
  });
});

describe('picker body', () => {
  const someone = contactsPart(CONTACTS, '').slice(0, 1);
  const stranger = othersPart([{ id: 'u-z', display_name: 'Zoe', is_contact: false }]);

  it('shows only "Searching..." while a search runs, even with matching contacts', () => {
    expect(pickerBody(true, 'ali', someone, [])).toEqual({ kind: 'message', key: 'picker.searching' });
  });
  it('tells an empty contact list from a search without hits', () => {
    expect(pickerBody(false, '', [], [])).toEqual({ kind: 'message', key: 'people.noContacts' });
    expect(pickerBody(false, '  ', [], [])).toEqual({ kind: 'message', key: 'people.noContacts' });
    expect(pickerBody(false, 'zed', [], [])).toEqual({ kind: 'message', key: 'picker.noResults' });
  });
  it('heads the contacts only while the query is empty', () => {
    expect(pickerBody(false, ' ', someone, [])).toMatchObject({ kind: 'lists', contactsHeading: true });
    expect(pickerBody(false, 'ali', someone, stranger)).toEqual({
      kind: 'lists',
      contactsHeading: false,
      contacts: someone,
      others: stranger,
    });
  });
});

describe('picker search', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  function setUp() {
    const calls: string[] = [];
    const answers: Array<{ resolve: (v: { users: ApiUserHit[] }) => void; reject: (e: unknown) => void }> = [];
    const states: PickerSearchState[] = [];
    const search = new PickerSearch(
      {
        search: (query, limit) => {
          calls.push(`${query}|${limit}`);
          return new Promise((resolve, reject) => answers.push({ resolve, reject }));
        },
        setTimeout: (run, ms) => setTimeout(run, ms),
        clearTimeout: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
      },
      (s) => states.push(s),
    );
    return { search, calls, answers, states };
  }

  const hit = (id: string): ApiUserHit => ({ id, display_name: id, is_contact: false });

  it('makes one search, for all three letters, when the third follows within 300 ms', async () => {
    const { search, calls } = setUp();
    search.type('a');
    search.type('al');
    await vi.advanceTimersByTimeAsync(SEARCH_SETTLE_MS - 1);
    search.type(' ali ');
    await vi.advanceTimersByTimeAsync(SEARCH_SETTLE_MS - 1);
    expect(calls).toEqual([]);
    expect(search.getState()).toMatchObject({ text: ' ali ', settled: '', searching: false });
    await vi.advanceTimersByTimeAsync(1);
    expect(calls).toEqual(['ali|20']);
    expect(search.getState()).toMatchObject({ settled: ' ali ', searching: true });
  });

  it('keeps the answer to the settled query and ends the running state', async () => {
    const { search, answers } = setUp();
    search.type('zo');
    await vi.advanceTimersByTimeAsync(SEARCH_SETTLE_MS);
    answers[0].resolve({ users: [hit('u-z')] });
    await vi.advanceTimersByTimeAsync(0);
    expect(search.getState()).toEqual({ text: 'zo', settled: 'zo', results: [hit('u-z')], searching: false });
  });

  it('a settled query of blanks empties the results and searches nothing', async () => {
    const { search, calls, answers } = setUp();
    search.type('zo');
    await vi.advanceTimersByTimeAsync(SEARCH_SETTLE_MS);
    answers[0].resolve({ users: [hit('u-z')] });
    await vi.advanceTimersByTimeAsync(0);
    search.type('   ');
    await vi.advanceTimersByTimeAsync(SEARCH_SETTLE_MS);
    expect(calls).toEqual(['zo|20']);
    expect(search.getState()).toEqual({ text: '   ', settled: '   ', results: [], searching: false });
  });

  it('drops an answer that arrives after the settled query changed', async () => {
    const { search, answers } = setUp();
    search.type('al');
    await vi.advanceTimersByTimeAsync(SEARCH_SETTLE_MS);
    search.type('bo');
    await vi.advanceTimersByTimeAsync(SEARCH_SETTLE_MS);
    answers[0].resolve({ users: [hit('late')] });
    await vi.advanceTimersByTimeAsync(0);
    expect(search.getState()).toMatchObject({ settled: 'bo', results: [], searching: true });
    answers[1].resolve({ users: [hit('u-bo')] });
    await vi.advanceTimersByTimeAsync(0);
    expect(search.getState()).toMatchObject({ settled: 'bo', results: [hit('u-bo')], searching: false });
  });

  it('a failed search gives no results and ends the running state', async () => {
    const { search, answers } = setUp();
    search.type('al');
    await vi.advanceTimersByTimeAsync(SEARCH_SETTLE_MS);
    answers[0].reject(new Error('offline'));
    await vi.advanceTimersByTimeAsync(0);
    expect(search.getState()).toMatchObject({ results: [], searching: false });
  });

  it('closing forgets text and results, drops a running answer and a pending settle', async () => {
    const { search, calls, answers } = setUp();
    search.type('al');
    await vi.advanceTimersByTimeAsync(SEARCH_SETTLE_MS);
    search.close();
    answers[0].resolve({ users: [hit('late')] });
    await vi.advanceTimersByTimeAsync(0);
    expect(search.getState()).toEqual({ text: '', settled: '', results: [], searching: false });

    search.type('bo');
    search.close();
    await vi.advanceTimersByTimeAsync(SEARCH_SETTLE_MS);
    expect(calls).toEqual(['al|20']);
    expect(search.getState()).toEqual({ text: '', settled: '', results: [], searching: false });
  });
});

describe('contact picker markup', () => {
  const noop = () => {};
  function view(locale: 'en' | 'ar', settled: string, results: ApiUserHit[], searching = false, contacts = CONTACTS) {
    const body = pickerBody(searching, settled, contactsPart(contacts, settled), othersPart(results));
    return renderToStaticMarkup(
      createElement(ContactPickerView, {
        locale,
        title: 'New Chat',
        text: settled,
        body,
        onType: noop,
        onClose: noop,
        onSelect: noop,
      }),
    );
  }

  it('frames a labelled dialog with its heading, close button and search field', () => {
    const html = view('en', '', []);
    expect(html).toContain('role="dialog"');
    expect(html).toContain('aria-label="New Chat"');
    expect(html).toContain('<h2');
    expect(html).toContain('aria-label="Close"');
    expect(html).toContain('placeholder="Search by name or username..."');
    expect(html).toContain('dir="auto"');
    expect(html).toContain('max-w-[440px]');
    expect(html).toContain('max-h-[65vh]');
    expect(html).toContain('top-[15vh]');
  });

  it('lists contacts under "Contacts" with user names and presence dots', () => {
    const html = view('en', '', []);
    expect(html).toContain('>Contacts</h3>');
    expect(html).not.toContain('Other users');
    expect(html).toContain('>@astone</span>');
    expect(html).toMatch(/aria-label="Online" class="h-2 w-2/);
    expect(html).toMatch(/aria-label="Offline" class="h-2 w-2/);
    // Alice, Bob and Cyrus: three rows.
    expect(html.match(/data-person-id=/g)).toHaveLength(3);
  });

  it('with a query: matching contacts unheaded, then "Other users" without presence', () => {
    const html = view('en', 'ali', [
      { id: 'u-ali', display_name: 'Alice Stone', is_contact: true },
      { id: 'u-al', display_name: 'Alma', is_contact: false, is_online: true },
    ]);
    expect(html).not.toContain('>Contacts</h3>');
    expect(html).toContain('>Other users</h3>');
    // The known contact shows once, in the contacts part.
    expect(html.match(/data-person-id="u-ali"/g)).toHaveLength(1);
    const others = html.slice(html.indexOf('Other users'));
    expect(others).toContain('Alma');
    expect(others).not.toContain('aria-label="Online"');
  });

  it('shows only "Searching..." while a search runs', () => {
    const html = view('en', 'ali', [], true);
    expect(html).toContain('Searching...');
    expect(html).not.toContain('data-person-id');
  });

  it('speaks Arabic by locale', () => {
    const html = view('ar', '', [], false, []);
    expect(html).toContain('aria-label="إغلاق"');
    expect(html).toContain('placeholder="ابحث بالاسم أو اسم المستخدم..."');
    expect(html).toContain('لا توجد جهات اتصال بعد. ابحث عن أشخاص لإضافتهم.');
    const none = view('ar', 'zed', [], false, []);
    expect(none).toContain('لا توجد نتائج');
  });

  it('renders nothing while closed; open with an empty store it offers search', () => {
    const props = { onClose: noop, onSelect: noop };
    expect(renderToStaticMarkup(createElement(ContactPicker, { isOpen: false, ...props }))).toBe('');
    const html = renderToStaticMarkup(createElement(ContactPicker, { isOpen: true, ...props }));
    expect(html).toContain('aria-label="Select a person"');
    expect(html).toContain('No contacts yet. Search for people to add.');
    const titled = renderToStaticMarkup(createElement(ContactPicker, { isOpen: true, title: 'Add Contact', ...props }));
    expect(titled).toContain('aria-label="Add Contact"');
  });
});

describe('confirmation dialog markup', () => {
  const base = {
    title: 'Delete this chat?',
    description: 'This will permanently remove this conversation and all its messages.',
    confirmLabel: 'Delete',
    cancelLabel: 'Cancel',
    onConfirm: () => {},
    onCancel: () => {},
  };

  it('renders nothing while closed', () => {
    expect(renderToStaticMarkup(createElement(ConfirmDialog, { ...base, open: false }))).toBe('');
  });

  it('is an alert dialog labelled by its title and described by its description', () => {
    const html = renderToStaticMarkup(createElement(ConfirmDialog, { ...base, open: true }));
    expect(html).toContain('role="alertdialog"');
    const labelledBy = /aria-labelledby="([^"]+)"/.exec(html)?.[1];
    const describedBy = /aria-describedby="([^"]+)"/.exec(html)?.[1];
    expect(html).toContain(`<h2 id="${labelledBy}"`);
    expect(html).toContain(`id="${describedBy}" class="mt-2 text-[14px] text-text-secondary">${base.description}</p>`);
    expect(html).toContain('max-w-[380px]');
    expect(html).toContain('top-[30vh]');
    // Cancel first, then confirm, at the end of the dialog.
    expect(html.indexOf('>Cancel<')).toBeLessThan(html.indexOf('>Delete<'));
  });

  it('colours the confirm button by `destructive`', () => {
    const confirmClass = (destructive?: boolean) => {
      const html = renderToStaticMarkup(createElement(ConfirmDialog, { ...base, open: true, destructive }));
      const buttons = html.match(/<button[^>]*class="([^"]*)"/g) ?? [];
      return buttons[1] ?? '';
    };
    expect(confirmClass(true)).toContain('bg-destructive');
    expect(confirmClass(false)).toContain('bg-copper');
    expect(confirmClass(undefined)).toContain('bg-copper');
    const cancel = renderToStaticMarkup(createElement(ConfirmDialog, { ...base, open: true })).match(/<button[^>]*class="([^"]*)"/)?.[1];
    expect(cancel).toContain('bg-transparent');
    expect(cancel).toContain('h-8');
  });
});
