import { createHash } from 'node:crypto';
import { describe, expect, it, vi } from 'vitest';
import {
  bytesToDataUrl,
  choiceLabel,
  deleteAccountAndLogOut,
  logOut,
  PICTURE_DIALOG_OPTIONS,
  PICTURE_MAX_BYTES,
  pictureFromFile,
  pictureMediaType,
  picturePatch,
  pictureViews,
  pickWithShell,
  safetyNumber,
  SETTINGS_WRITE_BACK_MS,
  SettingsWriteBack,
  typedNamesOf,
  type SessionEndDeps,
  type Sha256,
} from '@/components/settings/settingsModel';
import type { CurrentUser, Settings } from '@/store/appStore';
// Compiled while the file loads; the cases load it anew after a module reset and then time
// only their own work, not a first compilation queued behind the other files'.
import '@/components/settings/SettingsPage';

function writeBack() {
  vi.useFakeTimers();
  const applied: Array<Partial<Settings>> = [];
  const sent: Array<Partial<Settings>> = [];
  const keepalive: boolean[] = [];
  const send = vi.fn(async (fields: Partial<Settings>, options: { keepalive: boolean }) => {
    sent.push(fields);
    keepalive.push(options.keepalive);
  });
  const wb = new SettingsWriteBack({
    apply: (p) => applied.push(p),
    send,
    setTimeout: (run, ms) => setTimeout(run, ms),
    clearTimeout: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
  });
  return { wb, applied, sent, send, keepalive };
}

describe('settings write-back', () => {
  it('applies each change at once and sends two fields switched within 800 ms in one request', () => {
    const { wb, applied, sent } = writeBack();
    wb.change('readReceipts', false);
    vi.advanceTimersByTime(500);
    wb.change('twoFactor', true);
    expect(applied).toEqual([{ readReceipts: false }, { twoFactor: true }]);
    vi.advanceTimersByTime(SETTINGS_WRITE_BACK_MS - 1);
    expect(sent).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(sent).toEqual([{ readReceipts: false, twoFactor: true }]);
    expect(wb.pending).toEqual({});
    vi.useRealTimers();
  });

  it('sends the last value once when one preference is switched twice', () => {
    const { wb, sent } = writeBack();
    wb.change('prayerDnd', true);
    wb.change('prayerDnd', false);
    vi.advanceTimersByTime(5000);
    expect(sent).toEqual([{ prayerDnd: false }]);
    vi.useRealTimers();
  });

  it('typing a schedule sends one request 800 ms after the last key', () => {
    const { wb, sent, applied } = writeBack();
    for (const text of ['0', '09', '09:', '09:0', '09:00']) {
      wb.change('workSchedule', text);
      vi.advanceTimersByTime(300);
    }
    expect(applied).toHaveLength(5);
    expect(sent).toEqual([]);
    vi.advanceTimersByTime(500);
    expect(sent).toEqual([{ workSchedule: '09:00' }]);
    vi.useRealTimers();
  });

  it.each([
    ['leaving the page', false],
    ['the window closing', true],
  ])('%s within 800 ms sends what is pending at once, and only once', (_name, closing) => {
    const { wb, sent, applied, keepalive } = writeBack();
    wb.change('personalSchedule', '19:00 - 07:00');
    vi.advanceTimersByTime(SETTINGS_WRITE_BACK_MS - 1);
    wb.flush(closing);
    expect(sent).toEqual([{ personalSchedule: '19:00 - 07:00' }]);
    expect(keepalive).toEqual([closing]);
    vi.advanceTimersByTime(5000);
    wb.flush(closing);
    expect(sent).toHaveLength(1);
    expect(applied).toEqual([{ personalSchedule: '19:00 - 07:00' }]);
    vi.useRealTimers();
  });

  it('leaving with nothing pending sends nothing', () => {
    const { wb, sent } = writeBack();
    wb.flush(true);
    wb.change('twoFactor', true);
    vi.advanceTimersByTime(SETTINGS_WRITE_BACK_MS);
    wb.flush(false);
    expect(sent).toEqual([{ twoFactor: true }]);
    vi.useRealTimers();
  });

  it('a failed send is ignored and later changes still go out', async () => {
    const { wb, send, sent } = writeBack();
    send.mockRejectedValueOnce(new Error('503'));
    wb.change('lastSeen', 'nobody');
    vi.advanceTimersByTime(SETTINGS_WRITE_BACK_MS);
    await Promise.resolve();
    wb.change('offHours', 'batched');
    vi.advanceTimersByTime(SETTINGS_WRITE_BACK_MS);
    expect(send).toHaveBeenCalledTimes(2);
    expect(sent).toEqual([{ offHours: 'batched' }]);
    vi.useRealTimers();
  });

  it('a choice shows its option label, or the raw value when none matches', () => {
    const options = [
      { value: 'silent', label: 'Silent' },
      { value: 'muted', label: 'Muted' },
    ];
    expect(choiceLabel(options, 'muted')).toBe('Muted');
    expect(choiceLabel(options, 'loud')).toBe('loud');
  });
});

describe('safety number', () => {
  const sha256: Sha256 = (bytes) => crypto.subtle.digest('SHA-256', bytes);
  const digestOf = (text: string) => createHash('sha256').update(text, 'utf8').digest('hex').slice(0, 60);
  const groups = (digits: string) => digits.match(/.{1,5}/g)!.join(' ');

  it.each([
    ['a UUID: 32 hex digits in six groups of 5 and one of 2', '123e4567-e89b-12d3-a456-426614174000', '123e4 567e8 9b12d 3a456 42661 41740 00'],
    ['a long hex key cut to 60 digits', 'f'.repeat(70), Array(12).fill('fffff').join(' ')],
    ['an id that is no hex key: 60 digits of its SHA-256, not its stray hex letters', 'u-alice', groups(digestOf('u-alice'))],
    ['no hex digits at all', 'u-xyz', groups(digestOf('u-xyz'))],
    ['letters beyond ASCII hashed as UTF-8', 'مستخدم-1', groups(digestOf('مستخدم-1'))],
  ])('%s', async (_name, id, expected) => {
    expect(await safetyNumber(id, sha256)).toBe(expected);
  });

  it('is twelve groups of five for an id that is no hex key', async () => {
    expect(await safetyNumber('u-alice', sha256)).toMatch(/^([0-9a-f]{5} ){11}[0-9a-f]{5}$/);
  });

  it('without a user id it is the fixed placeholder', async () => {
    const fixed = '12345 67890 12345 67890 12345 67890 12345 67890 12345 67890 12345 67890';
    expect(await safetyNumber(undefined, sha256)).toBe(fixed);
    expect(await safetyNumber('', sha256)).toBe(fixed);
  });
});

const USER: CurrentUser = { id: 'u-1', phone: 'a@b.c', displayName: 'Alice Martin' };

describe('profile pictures', () => {
  it.each([
    ['/home/a/photo.JPG', 'image/jpeg'],
    ['C:\\pics\\me.jpeg', 'image/jpeg'],
    ['/x/y.WebP', 'image/webp'],
    ['/x/y.png', 'image/png'],
    ['/x/y.gif', 'image/png'],
    ['/x/noextension', 'image/png'],
    ['/x.d/noextension', 'image/png'],
  ])('%s is stored as %s', (path, type) => {
    expect(pictureMediaType(path)).toBe(type);
  });

  it('a work picture without a main picture sets both; with one only the work picture', () => {
    expect(picturePatch('workAvatar', 'data:x', USER)).toEqual({ workAvatar: 'data:x', avatar: 'data:x' });
    expect(picturePatch('workAvatar', 'data:x', { ...USER, avatar: 'data:main' })).toEqual({ workAvatar: 'data:x' });
    expect(picturePatch('avatar', 'data:x', USER)).toEqual({ avatar: 'data:x' });
  });

  it('names the pictures by the typed names, with their fallbacks', () => {
    const typed = { displayName: '', workName: '', personalName: '' };
    const views = pictureViews({ ...USER, avatar: 'data:main' }, typed);
    expect(views.avatar).toEqual({ src: 'data:main', name: 'User' });
    expect(views.workAvatar).toEqual({ src: 'data:main', name: 'W' });
    expect(views.personalAvatar).toEqual({ src: 'data:main', name: 'P' });
    const named = pictureViews({ ...USER, workAvatar: 'data:w' }, { displayName: 'Al', workName: '', personalName: 'Ally' });
    expect(named.avatar).toEqual({ src: undefined, name: 'Al' });
    expect(named.workAvatar).toEqual({ src: 'data:w', name: 'Al' });
    expect(named.personalAvatar).toEqual({ src: undefined, name: 'Ally' });
  });

  it('takes the typed names from the user, empty when absent', () => {
    expect(typedNamesOf(null)).toEqual({ displayName: '', workName: '', personalName: '' });
    expect(typedNamesOf({ ...USER, workName: 'AM' })).toEqual({ displayName: 'Alice Martin', workName: 'AM', personalName: '' });
  });

  it('turns bytes into a Base64 data URL, large ones included', () => {
    expect(bytesToDataUrl(new Uint8Array([0x89, 0x50, 0x4e, 0x47]), 'image/png')).toBe('data:image/png;base64,iVBORw==');
    const big = new Uint8Array(100_000).fill(0xff);
    const url = bytesToDataUrl(big, 'image/webp');
    expect(url.startsWith('data:image/webp;base64,')).toBe(true);
    expect(Buffer.from(url.split(',')[1], 'base64').equals(Buffer.from(big))).toBe(true);
  });
});

describe('picking a picture in the shell', () => {
  function shell(answer: unknown, size: number) {
    return {
      open: vi.fn(async () => answer),
      readFile: vi.fn(async () => new Uint8Array(size)),
    };
  }

  it('opens one image file with the Images filter and reads what was picked', async () => {
    const s = shell('/home/u/photo.JPG', 3);
    const outcome = await pickWithShell(s);
    expect(s.open).toHaveBeenCalledWith({
      multiple: false,
      directory: false,
      filters: [{ name: 'Images', extensions: ['png', 'jpg', 'jpeg', 'webp'] }],
    });
    expect(PICTURE_DIALOG_OPTIONS.multiple).toBe(false);
    expect(s.readFile).toHaveBeenCalledWith('/home/u/photo.JPG');
    expect(outcome).toEqual({ kind: 'picked', dataUrl: 'data:image/jpeg;base64,AAAA' });
  });

  // Node's btoa takes seconds for 5 MiB (browsers take milliseconds), and a busy machine
  // stretches that past any fixed figure: the case has no limit of its own (see vitest.config.ts).
  it('accepts exactly 5 MiB and refuses one byte more', async () => {
    expect((await pickWithShell(shell('/a.png', PICTURE_MAX_BYTES))).kind).toBe('picked');
    expect(await pickWithShell(shell('/a.png', PICTURE_MAX_BYTES + 1))).toEqual({ kind: 'too-large' });
  });

  it.each([
    ['cancelled', null],
    ['several paths', ['/a.png', '/b.png']],
    ['an empty path', ''],
  ])('ends without reading when the dialog answers %s', async (_name, answer) => {
    const s = shell(answer, 3);
    expect(await pickWithShell(s)).toEqual({ kind: 'none' });
    expect(s.readFile).not.toHaveBeenCalled();
  });

  it('passes on a read failure', async () => {
    const s = { open: async () => '/a.png', readFile: async () => Promise.reject(new Error('forbidden path: /a.png')) };
    await expect(pickWithShell(s)).rejects.toThrow('forbidden path');
  });
});

describe('picking a picture in a browser', () => {
  it('refuses a file one byte over 5 MiB without reading it, takes one of exactly 5 MiB', async () => {
    const read = vi.fn(async () => 'data:image/png;base64,AA==');
    expect(await pictureFromFile({ size: PICTURE_MAX_BYTES + 1 }, read)).toEqual({ kind: 'too-large' });
    expect(read).not.toHaveBeenCalled();
    expect(await pictureFromFile({ size: PICTURE_MAX_BYTES }, read)).toEqual({ kind: 'picked', dataUrl: 'data:image/png;base64,AA==' });
    expect(await pictureFromFile(undefined, read)).toEqual({ kind: 'none' });
  });
});

describe('end of the session', () => {
  function deps(deleteFails = false) {
    const steps: string[] = [];
    const d: SessionEndDeps = {
      logout: async () => {
        steps.push('tokens removed, service told');
        await Promise.resolve();
        steps.push('service answered');
      },
      setOnboarded: (f) => steps.push(`onboarded ${f}`),
      setCurrentUser: (u) => steps.push(`user ${u}`),
      load: (href) => steps.push(`load ${href}`),
      deleteAccount: async () => {
        steps.push('delete');
        if (deleteFails) throw new Error('500');
      },
    };
    return { d, steps };
  }
  const LOGGED_OUT = ['tokens removed, service told', 'onboarded false', 'user null', 'service answered', 'load /onboarding/'];

  it('logging out removes the tokens, marks the user signed out and loads the sign-in page after the service', async () => {
    const { d, steps } = deps();
    await logOut(d);
    expect(steps).toEqual(LOGGED_OUT);
  });

  it('deleting the account logs out once the service confirms it', async () => {
    const { d, steps } = deps();
    expect(await deleteAccountAndLogOut(d)).toBe(true);
    expect(steps).toEqual(['delete', ...LOGGED_OUT]);
  });

  it('a failed deletion leaves the user signed in', async () => {
    const { d, steps } = deps(true);
    expect(await deleteAccountAndLogOut(d)).toBe(false);
    expect(steps).toEqual(['delete']);
  });
});

describe('end of the session against the real client and store', () => {
  async function signedIn() {
    const { loadClient, fakeFetch } = await import('./apiHelpers');
    const client = await loadClient();
    client.setTokens('access-1', 'refresh-1');
    const store = client.useAppStore.getState();
    store.setCurrentUser(USER);
    store.setOnboarded(true);
    store.setLocale('ar');
    store.setTheme('light');
    store.updateSettings({ twoFactor: true });
    const { sessionEnd } = await import('@/components/settings/AccountSection');
    const loads: string[] = [];
    return { ...client, fakeFetch, end: sessionEnd((href) => loads.push(href)), loads };
  }

  function persisted(storage: Storage) {
    return JSON.parse(storage.getItem('vur-link-state') as string).state;
  }

  it('log out tells the service, clears tokens, user and onboarding and keeps the other persisted fields', async () => {
    const { end, storage, loads, fakeFetch } = await signedIn();
    const { sent } = fakeFetch(new Response(null, { status: 204 }));
    await logOut(end);
    expect(sent.map((r) => [r.method, new URL(r.url).pathname, r.headers.Authorization, r.body])).toEqual([
      ['POST', '/api/v1/auth/logout', 'Bearer access-1', { refresh_token: 'refresh-1' }],
    ]);
    expect(storage.getItem('vur-link-token')).toBeNull();
    expect(storage.getItem('vur-link-refresh')).toBeNull();
    const state = persisted(storage);
    expect(state).toMatchObject({ currentUser: null, isOnboarded: false, locale: 'ar', theme: 'light' });
    expect(state.settings.twoFactor).toBe(true);
    expect(loads).toEqual(['/onboarding/']);
  });

  it('deleting the account sends DELETE /api/v1/profile with the token, then logs out', async () => {
    const { end, storage, loads, fakeFetch } = await signedIn();
    const { sent } = fakeFetch(new Response(null, { status: 204 }));
    expect(await deleteAccountAndLogOut(end)).toBe(true);
    expect(sent.map((r) => [r.method, new URL(r.url).pathname])).toEqual([
      ['DELETE', '/api/v1/profile'],
      ['POST', '/api/v1/auth/logout'],
    ]);
    expect(sent[0].headers.Authorization).toBe('Bearer access-1');
    expect(storage.getItem('vur-link-token')).toBeNull();
    expect(persisted(storage)).toMatchObject({ currentUser: null, isOnboarded: false });
    expect(loads).toEqual(['/onboarding/']);
  });

  it('a refused deletion keeps tokens, user and page', async () => {
    const { end, storage, loads, fakeFetch } = await signedIn();
    const { jsonResponse } = await import('./apiHelpers');
    const { sent } = fakeFetch(jsonResponse(400, { code: 'NOPE', message: 'no' }));
    expect(await deleteAccountAndLogOut(end)).toBe(false);
    expect(sent.map((r) => r.method)).toEqual(['DELETE']);
    expect(storage.getItem('vur-link-token')).toBe('access-1');
    expect(persisted(storage)).toMatchObject({ isOnboarded: true, currentUser: { id: USER.id } });
    expect(loads).toEqual([]);
  });
});
