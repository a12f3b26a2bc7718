// Sign-in and the session's end: the one-time code, its tokens, and the log-out the service
// is told of.

import { apiRequest, refreshTokens } from './policy';
import { json, V1 } from './request';
import { clearTokens, getRefreshToken, getToken, setTokens } from './tokens';
import type { VerifyResult } from './types';

// How long a log-out waits for the service's answer before the page moves on.
const LOGOUT_WAIT_MS = 2000;

export const auth = {
  async register(email: string): Promise<void> {
    await apiRequest(`${V1}/auth/register`, json('POST', { email }));
  },
  async verify(email: string, code: string): Promise<VerifyResult> {
    const result = (await apiRequest<VerifyResult>(`${V1}/auth/verify`, json('POST', { email, code }))) as VerifyResult;
    setTokens(result.access_token, result.refresh_token);
    return result;
  },
  /** Trades the stored refresh token for a new pair, which is stored. */
  refreshToken: refreshTokens,
  getToken,
  getRefreshToken,
  clearTokens,
  isAuthenticated(): boolean {
    return getToken() !== null;
  },
  /**
   * Ends the session: the tokens are removed at once, whatever the service answers, and the
   * service is told so that it revokes them. Resolves once it has answered, or after a short
   * wait (the request carries on while the page moves away); never rejects.
   */
  async logout(): Promise<void> {
    const access = getToken();
    const refresh = getRefreshToken();
    clearTokens();
    if (access === null && refresh === null) return;
    const headers: Record<string, string> = {};
    if (access !== null) headers.Authorization = `Bearer ${access}`;
    const told = apiRequest(
      `${V1}/auth/logout`,
      { ...json('POST', refresh === null ? undefined : { refresh_token: refresh }), headers, keepalive: true },
      0,
    ).catch((err: unknown) => {
      console.warn('[API] The service was not told of the log-out:', err);
    });
    let timer: ReturnType<typeof setTimeout> | undefined;
    const waited = new Promise<void>((resolve) => {
      timer = setTimeout(resolve, LOGOUT_WAIT_MS);
    });
    await Promise.race([told, waited]);
    clearTimeout(timer);
  },
};
