// The request policy every operation goes through: headers and the bearer token, sending again
// after a lost answer or a busy gateway, the service's error records, and the 401 rule (renew the
// session once, send once more, else end the session).

import { API_BASE } from '@/lib/config';
import { debugLog } from '@/lib/debugLog';
import { json, V1 } from './request';
import { endStoredSession, getRefreshToken, getToken, setTokens } from './tokens';
import { apiFetch, headerRecord } from './transport';
import type { TokenPair } from './types';

const RETRYABLE = new Set([429, 502, 503, 504]);
// Methods that leave the same state however often they arrive. Anything else is sent again
// only when the service plainly refused it untouched (429): after a lost answer, a 502, 503
// or 504 it may already have been done, and doing it twice would store a message twice.
const IDEMPOTENT = new Set(['GET', 'HEAD', 'OPTIONS', 'PUT', 'DELETE']);

export class ApiError extends Error {
  readonly status: number;
  readonly code: string;
  readonly details?: unknown;

  constructor(status: number, code: string, message: string, details?: unknown) {
    super(message);
    this.name = 'ApiError';
    this.status = status;
    this.code = code;
    if (details !== undefined) this.details = details;
  }
}

export interface ApiRequestOptions extends Omit<RequestInit, 'headers' | 'body'> {
  method?: string;
  headers?: Record<string, string>;
  body?: string | FormData;
  /**
   * Whether the request may be sent again after a lost answer or a gateway failure; by
   * default as its method says. Not sent to the transport.
   */
  repeatable?: boolean;
}

function sleep(ms: number): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

function backoff(attempt: number): number {
  return Math.min(1000 * 2 ** attempt, 8000);
}

function retryAfterWait(response: Response, attempt: number): number {
  const header = response.headers.get('retry-after');
  if (header === null) return backoff(attempt);
  const seconds = parseInt(header, 10);
  return Number.isFinite(seconds) && seconds > 0 ? seconds * 1000 : 0;
}

function isRetryableNetworkError(err: unknown): boolean {
  if (!(err instanceof TypeError)) return false;
  const text = err.message;
  return text.includes('fetch') || text.includes('network') || text.includes('Failed');
}

function loggedBody(path: string, body: ApiRequestOptions['body']): unknown {
  // Sign-in bodies carry the one-time code and the tokens.
  if (body === undefined || path.includes('/auth/')) return undefined;
  if (typeof body !== 'string') return body;
  try {
    return JSON.parse(body);
  } catch {
    return body;
  }
}

// What the application shows of an ended session; it registers this itself, so the client
// knows nothing of pages or the store.
let sessionExpiredHandler: (() => void) | null = null;

/**
 * Names what happens when the service has ended the session (the tokens are already gone by
 * then): called once for all the requests that fail together, and again only after a new
 * sign-in. A later registration replaces an earlier one.
 */
export function onSessionExpired(handler: () => void): void {
  sessionExpiredHandler = handler;
}

function sessionExpired(): void {
  if (endStoredSession()) sessionExpiredHandler?.();
}

/** Trades the stored refresh token for a new pair, which is stored. */
export async function refreshTokens(): Promise<TokenPair> {
  const refresh = getRefreshToken();
  if (!refresh) throw new ApiError(401, 'NO_REFRESH_TOKEN', 'No refresh token available');
  // Sent again after a failure like a read: a refresh that did arrive has already rotated the
  // tokens, and the service then refuses the old one, as a lost answer would have ended it.
  const result = (await apiRequest<TokenPair>(`${V1}/auth/refresh`, {
    ...json('POST', { refresh_token: refresh }),
    repeatable: true,
  })) as TokenPair;
  setTokens(result.access_token, result.refresh_token);
  return result;
}

/** What became of an attempt to renew the session with the stored refresh token. */
type RefreshOutcome = 'renewed' | 'refused' | 'unreachable';

// The one refresh in flight: every request that meets a 401 while it runs waits for it.
let refreshing: Promise<RefreshOutcome> | null = null;

/**
 * Renews the tokens with the stored refresh token, once for all requests that need it at the
 * same time. A refusal by the service (or no refresh token) ends the session; a service that
 * cannot be reached leaves the tokens for the next request to try again.
 */
export function refreshSession(): Promise<RefreshOutcome> {
  if (refreshing === null) {
    refreshing = (async (): Promise<RefreshOutcome> => {
      try {
        await refreshTokens();
        return 'renewed';
      } catch (err) {
        return err instanceof ApiError && err.status >= 400 && err.status <= 499 ? 'refused' : 'unreachable';
      } finally {
        refreshing = null;
      }
    })();
  }
  return refreshing;
}

async function failure(response: Response): Promise<ApiError> {
  let code = 'UNKNOWN';
  let message: string;
  let details: unknown;
  try {
    const parsed: unknown = await response.json();
    const body = (parsed && typeof parsed === 'object' ? parsed : {}) as Record<string, unknown>;
    if (typeof body.code === 'string' && body.code !== '') code = body.code;
    message =
      (typeof body.message === 'string' && body.message) ||
      (typeof body.error === 'string' && body.error) ||
      `Request failed with status ${response.status}`;
    details = body.details;
  } catch {
    message = response.statusText;
  }
  return new ApiError(response.status, code, message, details);
}

/**
 * The service refused the access token `sentWith` (a 401 outside sign-in, or a real-time
 * socket closed for its token): true when there are renewed tokens to try once more. When
 * another request has renewed them since, those are used without a second refresh; when the
 * service refuses the refresh, the 401 rule ends the session.
 */
export async function renewSession(sentWith: string | null): Promise<boolean> {
  const current = getToken();
  if (current !== null && current !== sentWith) return true;
  const outcome = await refreshSession();
  if (outcome === 'renewed') return true;
  if (outcome === 'refused') sessionExpired();
  return false;
}

/**
 * `apiFetch` for requests that carry their own bearer header outside the request policy:
 * when the service refuses that token (401), the session is renewed as for any request and
 * the request is sent once more with the new token. Any other answer is handed back as it is.
 */
export async function apiFetchWithSession(url: string, init: RequestInit = {}): Promise<Response> {
  const response = await apiFetch(url, init);
  if (response.status !== 401) return response;
  const headers = headerRecord(init.headers);
  const name = Object.keys(headers).find((key) => key.toLowerCase() === 'authorization');
  const sentWith = name === undefined ? null : headers[name].replace(/^Bearer\s+/i, '');
  if (sentWith === null || !(await renewSession(sentWith))) return response;
  const token = getToken();
  if (token === null) return response;
  delete headers[name as string];
  headers.Authorization = `Bearer ${token}`;
  return apiFetch(url, { ...init, headers });
}

export async function apiRequest<T = unknown>(
  path: string,
  options: ApiRequestOptions = {},
  retries = 3,
): Promise<T | undefined> {
  const url = API_BASE + path;
  const { repeatable: repeatableOption, ...fetchOptions } = options;
  const method = options.method ?? 'GET';
  const repeatable = repeatableOption ?? IDEMPOTENT.has(method.toUpperCase());
  const isForm = typeof FormData !== 'undefined' && options.body instanceof FormData;
  const signIn = path.includes('/auth/');
  let token: string | null = null;
  let init: RequestInit = {};
  const prepare = () => {
    token = getToken();
    const headers: Record<string, string> = { Accept: 'application/json' };
    if (token) headers.Authorization = `Bearer ${token}`;
    Object.assign(headers, options.headers);
    if (options.body !== undefined && !isForm) headers['Content-Type'] = 'application/json';
    init = { ...fetchOptions, headers };
  };
  prepare();
  // A request is sent again at most once with renewed tokens; a second 401 ends the session.
  let renewed = false;

  for (let attempt = 0; ; attempt += 1) {
    debugLog.api(method, path, loggedBody(path, options.body));
    let response: Response;
    try {
      response = await apiFetch(url, init);
    } catch (err) {
      if (repeatable && !(err instanceof ApiError) && attempt < retries && isRetryableNetworkError(err)) {
        await sleep(backoff(attempt));
        continue;
      }
      throw err;
    }
    debugLog.apiResponse(path, response.status);

    if (response.status >= 200 && response.status <= 299) {
      if (response.status === 204) return undefined;
      const type = response.headers.get('content-type') ?? '';
      if (type.includes('application/json')) return (await response.json()) as T;
      return undefined;
    }
    const refusedUntouched = response.status === 429;
    if (RETRYABLE.has(response.status) && (repeatable || refusedUntouched) && attempt < retries) {
      await sleep(retryAfterWait(response, attempt));
      continue;
    }
    const error = await failure(response);
    if (response.status === 401 && !signIn) {
      // A 401 means the service did not act on the request, so sending it again is safe.
      if (!renewed && (await renewSession(token))) {
        renewed = true;
        prepare();
        attempt -= 1;
        continue;
      }
      if (renewed) sessionExpired();
    }
    throw error;
  }
}
