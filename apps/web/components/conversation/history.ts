// The open conversation's history from the service: its latest page when it opens (and again
// when the window gets the focus back), the page before the oldest one shown when the list is
// scrolled to its top (or a reply's quoted message is sought). Each page replaces its span of
// the store's list, so what was deleted or edited at the service shows as it is there. Plain
// code, so it can be driven in tests.

import { toChatMessage } from '@/components/shell/realtimeSetup';
import type { ChatMessage, HistorySpan } from '@/store/appStore';

export interface HistoryPage {
  messages: ChatMessage[];
  /** Cursor of the page before this one, null when this page holds the first message. */
  older: string | null;
}

const text = (value: unknown): string | undefined => (typeof value === 'string' && value !== '' ? value : undefined);

/** One message of a history page as the store keeps it; null for a record without an id. */
export function historyMessage(record: unknown, chatId: string): ChatMessage | null {
  if (!record || typeof record !== 'object') return null;
  const r = record as Record<string, unknown>;
  const id = text(r.id);
  if (!id) return null;
  const encrypted = text(r.encrypted_content);
  // The same reading as a pushed message's; the stored form (Base64 of the text) comes first.
  const message = toChatMessage({
    type: 'NewMessage',
    message_id: id,
    channel_id: text(r.channel_id) ?? chatId,
    sender_id: text(r.sender_id) ?? '',
    content: encrypted === undefined ? r.content : undefined,
    encrypted_content: encrypted,
    content_type: text(r.content_type) ?? text(r.type),
    timestamp: r.created_at ?? r.timestamp ?? 0,
    reply_to: r.reply_to,
    voice_metadata: r.voice_metadata,
  });
  if (!Number.isFinite(message.timestamp)) message.timestamp = 0;
  const status = text(r.status);
  if (status) message.status = status;
  const edited = typeof r.edited_at === 'string' ? Date.parse(r.edited_at) : NaN;
  if (Number.isFinite(edited)) message.editedAt = edited;
  return message;
}

/** A `messages.list` answer: `items` (else `messages`), oldest first, and the older cursor. */
export function historyPage(answer: unknown, chatId: string): HistoryPage {
  const a = (answer && typeof answer === 'object' ? answer : {}) as Record<string, unknown>;
  const items = Array.isArray(a.items) ? a.items : Array.isArray(a.messages) ? a.messages : [];
  const messages = items.map((r) => historyMessage(r, chatId)).filter((m): m is ChatMessage => m !== null);
  const cursor = text(a.cursor);
  return { messages, older: a.has_more === false ? null : (cursor ?? null) };
}

export type HistoryPhase = 'latest' | 'older' | 'idle';

export interface HistoryState {
  /** What is loading now. */
  phase: HistoryPhase;
  /** Which load failed last, until it is tried again. */
  failed: 'latest' | 'older' | null;
  /** True once the latest page came in during this opening. */
  latestLoaded: boolean;
  /** True while the service has messages before the oldest page loaded. */
  hasOlder: boolean;
}

export interface HistoryDeps {
  /** `messages.list`. */
  list: (chatId: string, cursor?: string) => Promise<unknown>;
  /** The ids of the chat's messages the store holds now. */
  held: (chatId: string) => ReadonlySet<string>;
  /** The store's `replaceHistory`; answers how many messages were new. */
  replace: (chatId: string, messages: ChatMessage[], span: HistorySpan) => number;
  /** Whether the store's list of the chat holds a message with this id. */
  holds: (chatId: string, messageId: string) => boolean;
  /** Called after every change of the state. */
  changed: (state: HistoryState) => void;
}

/**
 * The history of one conversation for one opening of it. Pages are asked for one at a time;
 * answers that come after `close` are dropped. A page that brings only messages the store
 * holds (history kept from an earlier opening) leads straight on to the one before it.
 */
export class HistoryPager {
  private older: string | null = null;
  /** Time of the oldest message of the pages loaded: where the next older page's span ends. */
  private oldestLoaded: number | null = null;
  private olderLoaded = false;
  private closed = false;
  private loading: Promise<boolean> | null = null;
  state: HistoryState = { phase: 'idle', failed: null, latestLoaded: false, hasOlder: false };

  constructor(
    private readonly chatId: string,
    private readonly deps: HistoryDeps,
  ) {}

  private set(patch: Partial<HistoryState>): void {
    this.state = { ...this.state, ...patch };
    this.deps.changed(this.state);
  }

  close(): void {
    this.closed = true;
  }

  /** Starts a load; one at a time. */
  private run(phase: 'latest' | 'older', load: () => Promise<boolean>): Promise<boolean> {
    this.set({ phase, failed: null });
    this.loading = load();
    return this.loading;
  }

  /** Ends the load under way before telling of it, so that a listener may start the next. */
  private finish(patch: Partial<HistoryState>): void {
    this.loading = null;
    this.set({ ...patch, phase: 'idle' });
  }

  /**
   * Asks for one page and lets it replace its span: from its oldest message (from the first
   * message when there is none before it) up to `before` (to the newest when null). Answers
   * the page and how many of its messages were new; null when the pager closed meanwhile.
   */
  private async fetchPage(cursor: string | undefined, before: number | null): Promise<{ page: HistoryPage; added: number } | null> {
    const held = this.deps.held(this.chatId);
    const page = historyPage(await this.deps.list(this.chatId, cursor), this.chatId);
    if (this.closed) return null;
    // An empty page with more before it covers nothing.
    const after = page.older === null ? null : (page.messages[0]?.timestamp ?? Infinity);
    const added = this.deps.replace(this.chatId, page.messages, { after, before, held });
    return { page, added };
  }

  /** Takes the cursor and the span's start of the latest page, unless older pages came after it. */
  private tookLatest(page: HistoryPage): void {
    if (this.olderLoaded) return;
    this.older = page.older;
    this.oldestLoaded = page.messages[0]?.timestamp ?? null;
  }

  /** Loads the latest page: on opening, and on a retry after it failed. */
  openLatest(): Promise<boolean> {
    if (this.loading) return this.loading;
    if (this.closed) return Promise.resolve(false);
    return this.run('latest', async () => {
      try {
        const got = await this.fetchPage(undefined, null);
        if (!got) return false;
        this.tookLatest(got.page);
        this.finish({ latestLoaded: true, hasOlder: this.older !== null });
        return true;
      } catch (err) {
        if (this.closed) return false;
        console.warn('[MessageList] Failed to load the latest messages:', err);
        this.finish({ failed: 'latest' });
        return false;
      }
    });
  }

  /**
   * Loads the latest page again (the window got the focus back), quietly: the list stays as
   * it is shown meanwhile, and a failure leaves it so. Before the latest page came in once,
   * this is `openLatest`.
   */
  refresh(): Promise<boolean> {
    if (this.loading) return this.loading;
    if (this.closed) return Promise.resolve(false);
    if (!this.state.latestLoaded) return this.openLatest();
    this.loading = (async () => {
      try {
        const got = await this.fetchPage(undefined, null);
        if (!got) return false;
        this.tookLatest(got.page);
        this.loading = null;
        this.set({ hasOlder: this.older !== null });
        return true;
      } catch (err) {
        this.loading = null;
        if (!this.closed) console.warn('[MessageList] Failed to load the latest messages again:', err);
        return false;
      }
    })();
    return this.loading;
  }

  /**
   * Loads the page before the oldest one loaded (the load under way, when there is one);
   * false when nothing was, or could be, loaded.
   */
  loadOlder(): Promise<boolean> {
    if (this.loading) return this.loading;
    if (this.closed || this.state.failed || !this.state.latestLoaded || this.older === null) return Promise.resolve(false);
    return this.run('older', () => this.fetchOlder());
  }

  private async fetchOlder(): Promise<boolean> {
    try {
      let added = 0;
      while (added === 0 && this.older !== null) {
        const got = await this.fetchPage(this.older, this.oldestLoaded);
        if (!got) return false;
        added = got.added;
        this.older = got.page.older;
        this.oldestLoaded = got.page.messages[0]?.timestamp ?? this.oldestLoaded;
        this.olderLoaded = true;
      }
      this.finish({ hasOlder: this.older !== null });
      return true;
    } catch (err) {
      if (this.closed) return false;
      console.warn('[MessageList] Failed to load earlier messages:', err);
      this.finish({ failed: 'older' });
      return false;
    }
  }

  /** Tries the failed load again. */
  retry(): Promise<boolean> {
    const failed = this.state.failed;
    if (failed === null || this.loading) return Promise.resolve(false);
    if (failed === 'latest') return this.openLatest();
    return this.run('older', () => this.fetchOlder());
  }

  /**
   * Loads earlier pages until the store holds the message (a reply's quoted message); true
   * when it does. Stops at the first message, at a failure, and when the pager is closed.
   */
  async loadUntil(messageId: string): Promise<boolean> {
    if (this.loading) await this.loading;
    while (!this.deps.holds(this.chatId, messageId)) {
      if (!(await this.loadOlder())) return this.deps.holds(this.chatId, messageId);
    }
    return true;
  }
}
