// Where the session's tokens are kept (the page's local storage, when it has one), and whether
// the session they belong to has already been ended.

const TOKEN_KEY = 'vur-link-token';
const REFRESH_KEY = 'vur-link-refresh';

function storage(): Storage | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}

// Set once the session is over, so requests that fail together warn and leave only once;
// a new sign-in (new tokens) clears it.
let sessionEnding = false;

export function setTokens(accessToken: string, refreshToken: string): void {
  const s = storage();
  if (!s) return;
  sessionEnding = false;
  s.setItem(TOKEN_KEY, accessToken);
  s.setItem(REFRESH_KEY, refreshToken);
}

export function getToken(): string | null {
  return storage()?.getItem(TOKEN_KEY) ?? null;
}

export function getRefreshToken(): string | null {
  return storage()?.getItem(REFRESH_KEY) ?? null;
}

export function clearTokens(): void {
  const s = storage();
  s?.removeItem(TOKEN_KEY);
  s?.removeItem(REFRESH_KEY);
}

/** Removes the tokens of an ended session: true the first time since tokens were last stored. */
export function endStoredSession(): boolean {
  clearTokens();
  if (sessionEnding) return false;
  sessionEnding = true;
  return true;
}
