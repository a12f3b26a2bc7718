// The Settings page's rules as plain functions: the debounced write-back of preferences,
// the safety number, picture picking and its limits, the names the pictures carry, and the
// end of a session (log out, delete account).

import { encodeBase64Bytes } from '@/lib/base64';
import type { CurrentUser, Settings } from '@/store/appStore';

export const SETTINGS_WRITE_BACK_MS = 800;
/** 5 MiB: a picture of exactly this size is taken, one byte more is refused. */
export const PICTURE_MAX_BYTES = 5_242_880;
export const PICTURE_ACCEPT = 'image/png,image/jpeg,image/webp';
export const PICTURE_DIALOG_OPTIONS = {
  multiple: false,
  directory: false,
  filters: [{ name: 'Images', extensions: ['png', 'jpg', 'jpeg', 'webp'] }],
};

export const APP_VERSION = '0.1.0';

// The service's public pages; settings of the build.
export const PRIVACY_POLICY_URL = process.env.NEXT_PUBLIC_VUR_PRIVACY_URL || 'https://vur-rovu.example/privacy';
export const TERMS_OF_SERVICE_URL = process.env.NEXT_PUBLIC_VUR_TERMS_URL || 'https://vur-rovu.example/terms';

export interface ActiveSession {
  device: string;
  location: string;
  lastActive: string;
  current: boolean;
}

/** This client knows only its own session; none can be revoked from here. */
export const ACTIVE_SESSIONS: readonly ActiveSession[] = Object.freeze([
  { device: 'Vur Rovu — this device', location: '', lastActive: 'Now', current: true },
]);

export function sessionLine(session: ActiveSession): string {
  return `${session.location} · ${session.lastActive}`;
}

// ---------------------------------------------------------------------------------------
// Preferences

/** How a section changes one preference. */
export type SettingChange = <K extends keyof Settings>(key: K, value: Settings[K]) => void;

export interface WriteBackDeps {
  /** Applies a change to the store at once. */
  apply: (partial: Partial<Settings>) => void;
  /** Sends the collected changes to the service; `keepalive` when the page is going away. */
  send: (fields: Partial<Settings>, options: { keepalive: boolean }) => Promise<unknown>;
  setTimeout: (run: () => void, ms: number) => unknown;
  clearTimeout: (handle: unknown) => void;
}

/**
 * Every change reaches the store at once; the service gets one request holding all changes
 * made until 800 ms have passed without another. Leaving the page, or the window closing,
 * sends what is pending at once, so no change typed just before is lost.
 */
export class SettingsWriteBack {
  private pendingFields: Partial<Settings> = {};
  private timer: unknown = null;

  constructor(
    private readonly deps: WriteBackDeps,
    private readonly delayMs: number = SETTINGS_WRITE_BACK_MS,
  ) {}

  get pending(): Partial<Settings> {
    return { ...this.pendingFields };
  }

  change<K extends keyof Settings>(key: K, value: Settings[K]): void {
    const partial = { [key]: value } as Partial<Settings>;
    this.deps.apply(partial);
    this.pendingFields = { ...this.pendingFields, ...partial };
    if (this.timer !== null) this.deps.clearTimeout(this.timer);
    this.timer = this.deps.setTimeout(() => this.flush(false), this.delayMs);
  }

  /** Sends the pending changes now, when there are any (the page is being left). */
  flush(keepalive: boolean): void {
    if (this.timer !== null) this.deps.clearTimeout(this.timer);
    this.timer = null;
    const fields = this.pendingFields;
    if (Object.keys(fields).length === 0) return;
    this.pendingFields = {};
    // The store already holds the new values; a failed send changes nothing there.
    this.deps.send(fields, { keepalive }).catch(() => {});
  }
}

export interface ChoiceOption<V extends string = string> {
  value: V;
  label: string;
}

/** The chosen option's label, or the raw value when no option matches. */
export function choiceLabel(options: readonly ChoiceOption[], value: string): string {
  return options.find((o) => o.value === value)?.label ?? value;
}

// ---------------------------------------------------------------------------------------
// Profile

const DEFAULT_SAFETY_NUMBER = '12345 67890 12345 67890 12345 67890 12345 67890 12345 67890 12345 67890';

/** The user id's hexadecimal digits, at most 60, in groups of 5. */
/** Digits of an id that already is a hexadecimal key (a UUID has 32). */
const OWN_DIGITS = 32;
const SAFETY_DIGITS = 60;

function grouped(digits: string): string {
  const groups: string[] = [];
  for (let i = 0; i < digits.length; i += 5) groups.push(digits.slice(i, i + 5));
  return groups.join(' ');
}

export type Sha256 = (bytes: Uint8Array<ArrayBuffer>) => Promise<ArrayBuffer>;

/**
 * The safety number of the user `userId`: its own hexadecimal digits when it has at least 32 (a
 * UUID), cut to 60 and grouped by 5; an id that is no hexadecimal key ("u-alice" would read
 * "ace") stands as the first 60 hexadecimal digits of its SHA-256 instead.
 */
export async function safetyNumber(userId: string | null | undefined, sha256: Sha256): Promise<string> {
  if (!userId) return DEFAULT_SAFETY_NUMBER;
  const own = userId.replace(/[^0-9a-fA-F]/g, '');
  if (own.length >= OWN_DIGITS) return grouped(own.slice(0, SAFETY_DIGITS));
  const digest = new Uint8Array(await sha256(new TextEncoder().encode(userId)));
  const hex = Array.from(digest, (b) => b.toString(16).padStart(2, '0')).join('');
  return grouped(hex.slice(0, SAFETY_DIGITS));
}

export interface TypedNames {
  displayName: string;
  workName: string;
  personalName: string;
}

export function typedNamesOf(user: CurrentUser | null): TypedNames {
  return {
    displayName: user?.displayName ?? '',
    workName: user?.workName ?? '',
    personalName: user?.personalName ?? '',
  };
}

export interface PictureView {
  src?: string;
  name: string;
}

/** The three pictures of the Profile section, each with the name its initials come from. */
export function pictureViews(user: CurrentUser | null, typed: TypedNames): Record<PictureField, PictureView> {
  const main = user?.avatar || undefined;
  return {
    avatar: { src: main, name: typed.displayName || 'User' },
    workAvatar: { src: user?.workAvatar || main, name: typed.workName || typed.displayName || 'W' },
    personalAvatar: { src: user?.personalAvatar || main, name: typed.personalName || typed.displayName || 'P' },
  };
}

export type PictureField = 'avatar' | 'workAvatar' | 'personalAvatar';

/** What storing a picked picture changes: the field, and the main picture when there is none. */
export function picturePatch(field: PictureField, dataUrl: string, user: CurrentUser | null): Partial<CurrentUser> {
  const patch: Partial<CurrentUser> = { [field]: dataUrl };
  if (field !== 'avatar' && !user?.avatar) patch.avatar = dataUrl;
  return patch;
}

/** The media type of a picked file by its path's last dot-separated part. */
export function pictureMediaType(path: string): string {
  const parts = path.split('.');
  const ext = parts[parts.length - 1].toLowerCase();
  if (ext === 'jpg' || ext === 'jpeg') return 'image/jpeg';
  if (ext === 'webp') return 'image/webp';
  return 'image/png';
}

export function bytesToDataUrl(bytes: Uint8Array, mediaType: string): string {
  return `data:${mediaType};base64,${encodeBase64Bytes(bytes)}`;
}

export type PickOutcome = { kind: 'picked'; dataUrl: string } | { kind: 'too-large' } | { kind: 'none' };

export interface ShellPicking {
  open: (options: typeof PICTURE_DIALOG_OPTIONS) => Promise<unknown>;
  readFile: (path: string) => Promise<Uint8Array>;
}

/** Inside the desktop shell: its dialog, then the file's bytes as a data URL. */
export async function pickWithShell(shell: ShellPicking): Promise<PickOutcome> {
  const answer = await shell.open(PICTURE_DIALOG_OPTIONS);
  if (typeof answer !== 'string' || answer === '') return { kind: 'none' };
  const bytes = await shell.readFile(answer);
  if (bytes.length > PICTURE_MAX_BYTES) return { kind: 'too-large' };
  return { kind: 'picked', dataUrl: bytesToDataUrl(bytes, pictureMediaType(answer)) };
}

/** In a browser: the file the chooser gave, read as a data URL. */
export async function pictureFromFile(
  file: { size: number } | null | undefined,
  readAsDataUrl: () => Promise<string>,
): Promise<PickOutcome> {
  if (!file) return { kind: 'none' };
  if (file.size > PICTURE_MAX_BYTES) return { kind: 'too-large' };
  return { kind: 'picked', dataUrl: await readAsDataUrl() };
}

// ---------------------------------------------------------------------------------------
// End of the session

export interface SessionEndDeps {
  /** Removes the stored tokens at once and tells the service; never rejects. */
  logout: () => Promise<void>;
  setOnboarded: (flag: boolean) => void;
  setCurrentUser: (user: null) => void;
  /** A full page load. */
  load: (href: string) => void;
  deleteAccount: () => Promise<unknown>;
}

/** The tokens and the user go at once; the sign-in page loads once the service has heard. */
export async function logOut(deps: SessionEndDeps): Promise<void> {
  const told = deps.logout();
  deps.setOnboarded(false);
  deps.setCurrentUser(null);
  await told;
  deps.load('/onboarding/');
}

/**
 * Deletes the account, and logs out only once the service has confirmed it. False when the
 * deletion failed: the user is still signed in, and the caller says so.
 */
export async function deleteAccountAndLogOut(deps: SessionEndDeps): Promise<boolean> {
  try {
    await deps.deleteAccount();
  } catch {
    return false;
  }
  await logOut(deps);
  return true;
}
