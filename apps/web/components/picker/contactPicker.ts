// What the contact picker shows, as plain functions, and its search: the typed text settles
// 300 ms after its last change, and only the answer to the latest settled query is kept.

import type { TranslationKey } from '@/lib/i18n';
import type { ApiUserHit } from '@/lib/api';
import type { Contact } from '@/store/appStore';

export const SEARCH_SETTLE_MS = 300;
export const SEARCH_LIMIT = 20;

export interface PickerPerson {
  id: string;
  display_name: string;
  username?: string;
  avatar_url?: string;
  is_contact: boolean;
  /** Presence, known only for contacts. */
  is_online?: boolean;
}

function optionalText(value: unknown): string | undefined {
  return typeof value === 'string' && value !== '' ? value : undefined;
}

function person(fields: PickerPerson): PickerPerson {
  const out: PickerPerson = { id: fields.id, display_name: fields.display_name, is_contact: fields.is_contact };
  if (fields.username !== undefined) out.username = fields.username;
  if (fields.avatar_url !== undefined) out.avatar_url = fields.avatar_url;
  if (fields.is_online !== undefined) out.is_online = fields.is_online;
  return out;
}

/** The store's contacts as people, in store order, narrowed by the settled query. */
export function contactsPart(contacts: readonly Contact[], settledQuery: string): PickerPerson[] {
  const filtered = settledQuery.trim() !== '';
  // Matched as typed: only the emptiness test trims.
  const needle = settledQuery.toLowerCase();
  const out: PickerPerson[] = [];
  for (const c of contacts) {
    if (filtered) {
      const name = String(c.display_name ?? '').toLowerCase();
      const username = String(c.username ?? '').toLowerCase();
      if (!name.includes(needle) && !username.includes(needle)) continue;
    }
    out.push(
      person({
        id: c.contact_id,
        display_name: c.display_name,
        username: optionalText(c.username),
        avatar_url: optionalText(c.avatar_url),
        is_contact: true,
        is_online: typeof c.is_online === 'boolean' ? c.is_online : undefined,
      }),
    );
  }
  return out;
}

/** Search results that are not contacts yet, in the order of the answer, without presence. */
export function othersPart(results: readonly ApiUserHit[]): PickerPerson[] {
  return results
    .filter((u) => u.is_contact !== true)
    .map((u) =>
      person({
        id: u.id,
        display_name: u.display_name,
        username: optionalText(u.username),
        avatar_url: optionalText(u.avatar_url),
        is_contact: false,
      }),
    );
}

export type PickerBody =
  | { kind: 'message'; key: TranslationKey }
  | { kind: 'lists'; contactsHeading: boolean; contacts: PickerPerson[]; others: PickerPerson[] };

export function pickerBody(
  searching: boolean,
  settledQuery: string,
  contacts: PickerPerson[],
  others: PickerPerson[],
): PickerBody {
  if (searching) return { kind: 'message', key: 'picker.searching' };
  const queried = settledQuery.trim() !== '';
  if (contacts.length === 0 && others.length === 0) {
    return { kind: 'message', key: queried ? 'picker.noResults' : 'people.noContacts' };
  }
  return { kind: 'lists', contactsHeading: !queried, contacts, others };
}

export interface PickerSearchState {
  text: string;
  settled: string;
  results: ApiUserHit[];
  searching: boolean;
}

export const EMPTY_PICKER_SEARCH: PickerSearchState = Object.freeze({
  text: '',
  settled: '',
  results: [],
  searching: false,
}) as PickerSearchState;

export interface PickerSearchDeps {
  search(query: string, limit: number): Promise<{ users?: ApiUserHit[] } | undefined>;
  setTimeout(run: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

/** The picker's search state, outside React; `onChange` sees every new state. */
export class PickerSearch {
  private state: PickerSearchState = EMPTY_PICKER_SEARCH;
  private timer: unknown = null;
  // Bumped by every settle and by close, so a late answer can tell it is stale.
  private generation = 0;

  constructor(
    private readonly deps: PickerSearchDeps,
    private readonly onChange: (state: PickerSearchState) => void,
  ) {}

  getState(): PickerSearchState {
    return this.state;
  }

  private set(partial: Partial<PickerSearchState>): void {
    this.state = { ...this.state, ...partial };
    this.onChange(this.state);
  }

  type(text: string): void {
    this.set({ text });
    if (this.timer !== null) this.deps.clearTimeout(this.timer);
    this.timer = this.deps.setTimeout(() => {
      this.timer = null;
      this.settle(text);
    }, SEARCH_SETTLE_MS);
  }

  private settle(query: string): void {
    const generation = ++this.generation;
    const trimmed = query.trim();
    if (trimmed === '') {
      this.set({ settled: query, results: [], searching: false });
      return;
    }
    this.set({ settled: query, searching: true });
    Promise.resolve()
      .then(() => this.deps.search(trimmed, SEARCH_LIMIT))
      .then(
        (answer) => (Array.isArray(answer?.users) ? answer.users : []),
        () => [] as ApiUserHit[],
      )
      .then((results) => {
        if (generation !== this.generation) return;
        this.set({ results, searching: false });
      });
  }

  /** Forgets the text, the results and any search still running. */
  close(): void {
    if (this.timer !== null) this.deps.clearTimeout(this.timer);
    this.timer = null;
    this.generation += 1;
    if (this.state !== EMPTY_PICKER_SEARCH) {
      this.state = EMPTY_PICKER_SEARCH;
      this.onChange(this.state);
    }
  }
}
