// The add-member dialog's search: each change of the query cancels the pending search; a query
// of two or more characters (trimmed) is searched 350 ms after the last change, and only the
// answer to the latest query is shown.

import { MEMBER_SEARCH_DELAY_MS, notYetMembers, searchTerm, type ChannelMember, type FoundUser } from './channelModel';

export interface MemberSearchState {
  query: string;
  results: FoundUser[];
  searching: boolean;
}

export const EMPTY_MEMBER_SEARCH: MemberSearchState = { query: '', results: [], searching: false };

export interface MemberSearchDeps {
  search: (term: string) => Promise<FoundUser[]>;
  members: () => readonly ChannelMember[];
  setTimeout: (run: () => void, ms: number) => unknown;
  clearTimeout: (handle: unknown) => void;
}

export type MemberSearchHint = 'tooShort' | 'searching' | 'none' | null;

/** What the dialog says under the field. */
export function memberSearchHint(state: MemberSearchState): MemberSearchHint {
  if (searchTerm(state.query) === null) return 'tooShort';
  if (state.searching) return 'searching';
  if (state.results.length === 0) return 'none';
  return null;
}

export class MemberSearch {
  private state: MemberSearchState = EMPTY_MEMBER_SEARCH;
  private timer: unknown = null;
  private generation = 0;

  constructor(
    private readonly deps: MemberSearchDeps,
    private readonly publish: (state: MemberSearchState) => void,
  ) {}

  get current(): MemberSearchState {
    return this.state;
  }

  setQuery(query: string): void {
    this.cancel();
    const term = searchTerm(query);
    if (term === null) {
      this.update({ query, results: [], searching: false });
      return;
    }
    this.update({ ...this.state, query });
    const generation = this.generation;
    this.timer = this.deps.setTimeout(() => {
      this.timer = null;
      void this.run(term, generation);
    }, MEMBER_SEARCH_DELAY_MS);
  }

  /** Forgets the query, the results and any search on the way. */
  reset(): void {
    this.cancel();
    this.update(EMPTY_MEMBER_SEARCH);
  }

  private cancel(): void {
    this.generation += 1;
    if (this.timer !== null) {
      this.deps.clearTimeout(this.timer);
      this.timer = null;
    }
    if (this.state.searching) this.state = { ...this.state, searching: false };
  }

  private async run(term: string, generation: number): Promise<void> {
    this.update({ ...this.state, searching: true });
    let found: FoundUser[] = [];
    try {
      found = await this.deps.search(term);
    } catch {
      found = [];
    }
    if (generation !== this.generation) return;
    this.update({ ...this.state, results: notYetMembers(found, this.deps.members()), searching: false });
  }

  private update(next: MemberSearchState): void {
    this.state = next;
    this.publish(next);
  }
}
