// The composer's draft: the typed text and the pending attachment of each conversation, kept
// per user on this device, so that a sign-out (an expired session), a reload or a move to
// another page loses nothing. The text lives in local storage; the attachment, a file, in
// IndexedDB, which stores files as they are.

const TEXT_KEY = 'vur-composer-drafts';
const DB_NAME = 'vur-composer';
const STORE = 'attachments';

type Texts = Record<string, string>;

/** One key per user and conversation; another user signing in here sees none of it. */
export function draftKey(userId: string, chatId: string): string {
  return JSON.stringify([userId, chatId]);
}

function storage(): Storage | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}

function readTexts(): Texts {
  const raw = storage()?.getItem(TEXT_KEY);
  if (!raw) return {};
  try {
    const parsed: unknown = JSON.parse(raw);
    return parsed && typeof parsed === 'object' && !Array.isArray(parsed) ? (parsed as Texts) : {};
  } catch {
    return {};
  }
}

function writeTexts(texts: Texts): void {
  const s = storage();
  if (!s) return;
  try {
    if (Object.keys(texts).length === 0) s.removeItem(TEXT_KEY);
    else s.setItem(TEXT_KEY, JSON.stringify(texts));
  } catch (err) {
    // A full storage keeps the draft on screen only.
    console.warn('[MessageComposer] The draft could not be kept:', err);
  }
}

export function loadDraftText(userId: string, chatId: string): string {
  const text = readTexts()[draftKey(userId, chatId)];
  return typeof text === 'string' ? text : '';
}

/** Keeps the text; an empty one removes the draft. */
export function saveDraftText(userId: string, chatId: string, text: string): void {
  const texts = readTexts();
  const key = draftKey(userId, chatId);
  if (text === '') {
    if (!(key in texts)) return;
    delete texts[key];
  } else {
    if (texts[key] === text) return;
    texts[key] = text;
  }
  writeTexts(texts);
}

function openDb(): Promise<IDBDatabase | null> {
  if (typeof indexedDB === 'undefined') return Promise.resolve(null);
  return new Promise((resolve) => {
    let request: IDBOpenDBRequest;
    try {
      request = indexedDB.open(DB_NAME, 1);
    } catch {
      resolve(null);
      return;
    }
    request.onupgradeneeded = () => {
      if (!request.result.objectStoreNames.contains(STORE)) request.result.createObjectStore(STORE);
    };
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => resolve(null);
    request.onblocked = () => resolve(null);
  });
}

async function withStore<T>(mode: IDBTransactionMode, act: (store: IDBObjectStore) => IDBRequest | null, fallback: T): Promise<T> {
  const db = await openDb();
  if (!db) return fallback;
  try {
    return await new Promise<T>((resolve) => {
      const tx = db.transaction(STORE, mode);
      const request = act(tx.objectStore(STORE));
      let result: T = fallback;
      if (request) request.onsuccess = () => (result = (request.result ?? fallback) as T);
      tx.oncomplete = () => resolve(result);
      tx.onerror = () => resolve(fallback);
      tx.onabort = () => resolve(fallback);
    });
  } catch {
    return fallback;
  } finally {
    db.close();
  }
}

// Kept as its bytes and its name: every engine stores a Blob, not every one a File.
interface KeptFile {
  bytes: Blob;
  name: string;
  type: string;
  lastModified: number;
}

function isKeptFile(value: unknown): value is KeptFile {
  if (!value || typeof value !== 'object') return false;
  const v = value as Partial<KeptFile>;
  return typeof Blob !== 'undefined' && v.bytes instanceof Blob && typeof v.name === 'string' && typeof v.type === 'string';
}

/** The pending attachment kept for the conversation, or null. */
export async function loadDraftAttachment(userId: string, chatId: string): Promise<File | null> {
  const value = await withStore<unknown>('readonly', (store) => store.get(draftKey(userId, chatId)), null);
  if (!isKeptFile(value)) return null;
  return new File([value.bytes], value.name, { type: value.type, lastModified: value.lastModified });
}

/** Keeps the file as the conversation's pending attachment; null removes it. */
export async function saveDraftAttachment(userId: string, chatId: string, file: File | null): Promise<void> {
  const key = draftKey(userId, chatId);
  const kept: KeptFile | null = file
    ? { bytes: file.slice(0, file.size, file.type), name: file.name, type: file.type, lastModified: file.lastModified }
    : null;
  await withStore<unknown>('readwrite', (store) => (kept ? store.put(kept, key) : store.delete(key)), null);
}

/** Removes every draft of the user (the account is gone). */
export async function forgetDrafts(userId: string): Promise<void> {
  const texts = readTexts();
  for (const key of Object.keys(texts)) {
    if (ownedBy(key, userId)) delete texts[key];
  }
  writeTexts(texts);
  const keys = await withStore<IDBValidKey[]>('readonly', (store) => store.getAllKeys(), []);
  const mine = keys.filter((key) => typeof key === 'string' && ownedBy(key, userId));
  if (mine.length === 0) return;
  await withStore<unknown>(
    'readwrite',
    (store) => {
      for (const key of mine) store.delete(key);
      return null;
    },
    null,
  );
}

function ownedBy(key: string, userId: string): boolean {
  try {
    const parsed: unknown = JSON.parse(key);
    return Array.isArray(parsed) && parsed[0] === userId;
  } catch {
    return false;
  }
}
