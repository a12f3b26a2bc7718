// REST client of the messaging service: the transport (browser fetch, or the shell's
// api_proxy command), the shared request policy, and the operations by area.

import { encodeBase64Text } from '@/lib/base64';
import { API_BASE } from '@/lib/config';
import { getInvoke, isInShell } from '@/lib/bridge';
import { debugLog } from '@/lib/utils';
import { useAppStore, type Contact } from '@/store/appStore';

const TOKEN_KEY = 'vur-link-token';
const REFRESH_KEY = 'vur-link-refresh';
const SESSION_EXPIRED = 'Session expired. Please log in again.';
// How long a log-out waits for the service's answer before the page moves on.
const LOGOUT_WAIT_MS = 2000;
const RETRYABLE = new Set([429, 502, 503, 504]);
// Methods that leave the same state however often they arrive. Anything else is sent again
// only when the service plainly refused it untouched (429): after a lost answer, a 502, 503
// or 504 it may already have been done, and doing it twice would store a message twice.
const IDEMPOTENT = new Set(['GET', 'HEAD', 'OPTIONS', 'PUT', 'DELETE']);
// Statuses whose responses carry no body by definition; a body here is a construction error.
const NULL_BODY = new Set([101, 103, 204, 205, 304]);

// Decided once: the bridge is injected before any page script runs.
const IN_SHELL = isInShell();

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

// ---------------------------------------------------------------------------------------
// Tokens

function storage(): Storage | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}

export function setTokens(accessToken: string, refreshToken: string): void {
  const s = storage();
  if (!s) return;
  sessionEnding = false;
  s.setItem(TOKEN_KEY, accessToken);
  s.setItem(REFRESH_KEY, refreshToken);
}

function getToken(): string | null {
  return storage()?.getItem(TOKEN_KEY) ?? null;
}

function getRefreshToken(): string | null {
  return storage()?.getItem(REFRESH_KEY) ?? null;
}

function clearTokens(): void {
  const s = storage();
  s?.removeItem(TOKEN_KEY);
  s?.removeItem(REFRESH_KEY);
}

// ---------------------------------------------------------------------------------------
// Transport

interface ProxyRequest {
  method: string;
  url: string;
  headers: Record<string, string>;
  body: string | null;
}

interface ProxyResponse {
  status: number;
  headers: Record<string, string>;
  body: string;
}

function headerRecord(headers: HeadersInit | undefined): Record<string, string> {
  const out: Record<string, string> = {};
  if (!headers) return out;
  if (typeof Headers !== 'undefined' && headers instanceof Headers) {
    headers.forEach((value, name) => {
      out[name] = value;
    });
  } else if (Array.isArray(headers)) {
    for (const [name, value] of headers) out[name] = String(value);
  } else {
    for (const [name, value] of Object.entries(headers)) out[name] = String(value);
  }
  return out;
}

/** A body of bytes (a file, a recording) rather than text. */
function isByteBody(body: BodyInit | null | undefined): boolean {
  if (body === null || body === undefined || typeof body === 'string') return false;
  return (
    (typeof Blob !== 'undefined' && body instanceof Blob) ||
    (typeof FormData !== 'undefined' && body instanceof FormData) ||
    body instanceof ArrayBuffer ||
    ArrayBuffer.isView(body) ||
    (typeof ReadableStream !== 'undefined' && body instanceof ReadableStream)
  );
}

function bodyText(body: BodyInit | null | undefined): string | null {
  if (body === null || body === undefined) return null;
  // The proxy record carries text; bytes written as text would arrive as something else.
  if (isByteBody(body)) throw new TypeError('The shell proxy carries text bodies only');
  const text = typeof body === 'string' ? body : String(body);
  return text === '' ? null : text;
}

/** A standard response for any status the service may answer, bodiless ones included. */
export function buildResponse(status: number, headers: Record<string, string>, body: string | null): Response {
  const noBody = NULL_BODY.has(status);
  if (status >= 200 && status <= 599) {
    return new Response(noBody ? null : body, { status, headers });
  }
  // The Response constructor refuses informational statuses; present one as an empty
  // answer that still reports the status it came with.
  const response = new Response(null, { status: 200, headers });
  Object.defineProperties(response, {
    status: { value: status },
    ok: { value: false },
  });
  return response;
}

export async function proxyFetch(url: string, init: RequestInit = {}): Promise<Response> {
  const invoke = getInvoke();
  if (!invoke) throw new Error('The shell bridge invoke function is not available');
  const request: ProxyRequest = {
    method: init.method ?? 'GET',
    url,
    headers: headerRecord(init.headers),
    body: bodyText(init.body),
  };
  // A rejection carries the command's own error text; it is passed on as it is.
  const answer = await invoke<ProxyResponse>('api_proxy', { request });
  return buildResponse(answer.status, answer.headers ?? {}, answer.body ?? null);
}

/**
 * Inside the shell requests go through `api_proxy`, except those whose body is bytes (the PUT
 * of an upload): the proxy's record holds text, so those go out through the web view itself,
 * which the page's content policy lets reach the service's addresses.
 */
export function apiFetch(url: string, init: RequestInit = {}): Promise<Response> {
  if (!IN_SHELL || isByteBody(init.body)) return fetch(url, init);
  return proxyFetch(url, init);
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

// ---------------------------------------------------------------------------------------
// Request policy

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

// Set once the session is over, so requests that fail together warn and leave only once;
// a new sign-in (new tokens) clears it.
let sessionEnding = false;

function sessionExpired(): void {
  clearTokens();
  if (sessionEnding) return;
  sessionEnding = true;
  const store = useAppStore.getState();
  store.addToast(SESSION_EXPIRED, 'warning');
  store.setOnboarded(false);
  setTimeout(() => {
    window.location.href = '/onboarding/';
  }, 1500);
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
        await auth.refreshToken();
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

// ---------------------------------------------------------------------------------------
// Operations

const seg = encodeURIComponent;
const V1 = '/api/v1';

function json(method: string, body?: unknown): ApiRequestOptions {
  return body === undefined ? { method } : { method, body: JSON.stringify(body) };
}

function withQuery(path: string, params: Record<string, string | number | undefined>): string {
  const query = new URLSearchParams();
  for (const [name, value] of Object.entries(params)) {
    if (value !== undefined) query.append(name, String(value));
  }
  const text = query.toString();
  return text ? `${path}?${text}` : path;
}

async function nothing(pending: Promise<unknown>): Promise<void> {
  await pending;
}

export interface ApiUser {
  id: string;
  email: string;
  display_name: string | null;
  avatar_url: string | null;
  work_name: string | null;
  personal_name: string | null;
}

export interface VerifyResult {
  access_token: string;
  refresh_token: string;
  user: ApiUser;
  is_new_user: boolean;
}

export interface TokenPair {
  access_token: string;
  refresh_token: string;
  [field: string]: unknown;
}

export interface ApiLastMessage {
  id: string;
  channel_id: string;
  sender_id: string;
  content: string;
  type: string;
  created_at: string;
  status?: string;
}

export interface ApiChannel {
  id: string;
  name: string;
  type: 'dm' | 'group' | 'channel' | string;
  avatar_url?: string | null;
  unread_count?: number;
  persona?: string | null;
  is_muted?: boolean;
  is_pinned?: boolean;
  member_count?: number;
  members_count?: number;
  description?: string | null;
  icon_emoji?: string | null;
  last_message?: ApiLastMessage | null;
  [field: string]: unknown;
}

export interface ChannelPage {
  items: ApiChannel[];
  cursor?: string;
  has_more?: boolean;
}

export interface OutgoingMessage {
  content: string;
  type?: string;
  reply_to?: string;
  voice_metadata?: { duration: number; waveform: number[] };
  [field: string]: unknown;
}

export interface ApiReaction {
  emoji: string;
  count: number;
  user_ids: string[];
}

/** A contact as the service sends it; the store keeps these records unchanged. */
export type ApiContact = Contact;

export interface ApiUserHit {
  id: string;
  display_name: string;
  username?: string | null;
  avatar_url?: string | null;
  is_contact?: boolean;
  is_online?: boolean;
}

export interface ApiCallRecord {
  id: string;
  peer_id: string;
  peer_name: string;
  peer_avatar?: string | null;
  direction: string;
  duration: number;
  timestamp: string;
  is_video: boolean;
}

export interface ApiIceCandidate {
  candidate: string;
  sdp_mid?: string | null;
  sdp_m_line_index?: number | null;
}

export interface ApiCallState {
  status: string;
  sdp_offer?: string | null;
  sdp_answer?: string | null;
  ice_candidates?: ApiIceCandidate[];
}

type Json = Record<string, unknown>;

const auth = {
  async register(email: string): Promise<void> {
    await apiRequest(`${V1}/auth/register`, json('POST', { email }));
  },
  async verify(email: string, code: string): Promise<VerifyResult> {
    const result = (await apiRequest<VerifyResult>(`${V1}/auth/verify`, json('POST', { email, code }))) as VerifyResult;
    setTokens(result.access_token, result.refresh_token);
    return result;
  },
  async refreshToken(): Promise<TokenPair> {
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
  },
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

const channels = {
  async list(cursor?: string): Promise<ChannelPage> {
    const answer = (await apiRequest<Json>(withQuery(`${V1}/channels`, { cursor }))) ?? {};
    const items = (answer.items ?? answer.channels ?? []) as ApiChannel[];
    return { items, cursor: answer.cursor as string | undefined, has_more: answer.has_more as boolean | undefined };
  },
  create(record: Json): Promise<ApiChannel | undefined> {
    return apiRequest<ApiChannel>(`${V1}/channels`, json('POST', record));
  },
  addMember(channelId: string, userId: string, role = 'member'): Promise<void> {
    return nothing(apiRequest(`${V1}/channels/${seg(channelId)}/members`, json('POST', { user_id: userId, role })));
  },
  removeMember(channelId: string, userId: string): Promise<void> {
    return nothing(apiRequest(`${V1}/channels/${seg(channelId)}/members/${seg(userId)}`, json('DELETE')));
  },
  listMembers(channelId: string): Promise<unknown> {
    return apiRequest(`${V1}/channels/${seg(channelId)}/members`);
  },
  update(channelId: string, record: Json): Promise<unknown> {
    return apiRequest(`${V1}/channels/${seg(channelId)}`, json('PUT', record));
  },
  archive(channelId: string): Promise<void> {
    return nothing(apiRequest(`${V1}/channels/${seg(channelId)}`, json('DELETE')));
  },
};

const messages = {
  list(channelId: string, cursor?: string): Promise<unknown> {
    return apiRequest(withQuery(`${V1}/channels/${seg(channelId)}/messages`, { cursor }));
  },
  send(channelId: string, message: OutgoingMessage): Promise<unknown> {
    const body: Json = {
      channel_id: channelId,
      content_type: message.type === 'voice' ? 'voice_message' : message.type || 'text',
      encrypted_content: encodeBase64Text(message.content),
    };
    if (message.reply_to != null) body.reply_to = message.reply_to;
    if (message.voice_metadata != null) body.voice_metadata = message.voice_metadata;
    return apiRequest(`${V1}/messages/send`, json('POST', body));
  },
};

const media = {
  upload(contentType: string, fileName: string): Promise<{ upload_url: string; download_url: string } | undefined> {
    return apiRequest(`${V1}/media/upload`, json('POST', { content_type: contentType, file_name: fileName }));
  },
};

const reactions = {
  toggle(messageId: string, emoji: string): Promise<ApiReaction | undefined> {
    // A PUT by its method, but each arrival flips the reaction: never sent twice.
    return apiRequest(`${V1}/messages/${seg(messageId)}/reactions/${seg(emoji)}`, {
      ...json('PUT'),
      repeatable: false,
    });
  },
  list(messageId: string): Promise<{ reactions: ApiReaction[] } | undefined> {
    return apiRequest(`${V1}/messages/${seg(messageId)}/reactions`);
  },
};

const readReceipts = {
  markRead(channelId: string, messageId: string): Promise<unknown> {
    return apiRequest(`${V1}/channels/${seg(channelId)}/read`, json('PUT', { last_read_message_id: messageId }));
  },
  getPositions(channelId: string): Promise<unknown> {
    return apiRequest(`${V1}/channels/${seg(channelId)}/read`);
  },
};

const profile = {
  get(): Promise<unknown> {
    return apiRequest(`${V1}/profile`);
  },
  update(fields: { display_name?: string; avatar_url?: string }): Promise<unknown> {
    return apiRequest(`${V1}/profile`, json('PUT', fields));
  },
};

const account = {
  delete(): Promise<void> {
    return nothing(apiRequest(`${V1}/profile`, json('DELETE')));
  },
};

const presence = {
  getStatus(): Promise<unknown> {
    return apiRequest(`${V1}/presence/status`);
  },
  setGhostMode(enabled: boolean): Promise<void> {
    return nothing(apiRequest(`${V1}/presence/ghost`, json('POST', { enabled })));
  },
};

const settings = {
  /** `keepalive` lets the request finish after the page has gone (a send on leaving). */
  update(fields: Json, { keepalive = false }: { keepalive?: boolean } = {}): Promise<void> {
    const options: ApiRequestOptions = json('PATCH', fields);
    if (keepalive) options.keepalive = true;
    return nothing(apiRequest(`${V1}/settings`, options));
  },
};

const push = {
  register(platform: string, token: string): Promise<unknown> {
    return apiRequest(`${V1}/push/register`, json('POST', { platform, token }));
  },
  unregister(): Promise<unknown> {
    return apiRequest(`${V1}/push/unregister`, json('DELETE'));
  },
  status(): Promise<unknown> {
    return apiRequest(`${V1}/push/status`);
  },
};

const calls = {
  history(cursor?: string): Promise<{ items: ApiCallRecord[] } | undefined> {
    return apiRequest(withQuery(`${V1}/calls/history`, { cursor }));
  },
  initiate(calleeId: string, callType = 'audio'): Promise<{ call_id: string } | undefined> {
    return apiRequest(`${V1}/calls/initiate`, json('POST', { callee_id: calleeId, call_type: callType }));
  },
  answer(callId: string): Promise<unknown> {
    return apiRequest(`${V1}/calls/${seg(callId)}/answer`, json('POST'));
  },
  reject(callId: string): Promise<unknown> {
    return apiRequest(`${V1}/calls/${seg(callId)}/reject`, json('POST'));
  },
  end(callId: string): Promise<unknown> {
    return apiRequest(`${V1}/calls/${seg(callId)}/end`, json('POST'));
  },
  sendOffer(callId: string, sdp: string): Promise<unknown> {
    return apiRequest(`${V1}/calls/${seg(callId)}/offer`, json('POST', { sdp }));
  },
  sendAnswer(callId: string, sdp: string): Promise<unknown> {
    return apiRequest(`${V1}/calls/${seg(callId)}/answer-sdp`, json('POST', { sdp }));
  },
  sendIceCandidate(
    callId: string,
    candidate?: string | null,
    sdpMid?: string | null,
    sdpMLineIndex?: number | null,
  ): Promise<unknown> {
    const body: Json = {};
    if (candidate != null) body.candidate = candidate;
    if (sdpMid != null) body.sdp_mid = sdpMid;
    if (sdpMLineIndex != null) body.sdp_m_line_index = sdpMLineIndex;
    return apiRequest(`${V1}/calls/${seg(callId)}/ice-candidate`, json('POST', body));
  },
  getState(callId: string): Promise<ApiCallState | undefined> {
    return apiRequest(`${V1}/calls/${seg(callId)}`);
  },
  getPending(): Promise<{ calls: Array<{ id: string; caller_id: string; status: string }> } | undefined> {
    return apiRequest(`${V1}/calls/pending`);
  },
};

const contacts = {
  list(persona?: string, limit = 50, offset = 0): Promise<{ contacts: ApiContact[] } | undefined> {
    const chosen = persona && persona !== 'all' ? persona : undefined;
    return apiRequest(withQuery(`${V1}/contacts`, { persona: chosen, limit, offset }));
  },
  add(contactId: string, persona: string, nickname?: string): Promise<{ contact: ApiContact } | undefined> {
    const body: Json = { contact_id: contactId, persona };
    if (nickname != null) body.nickname = nickname;
    return apiRequest(`${V1}/contacts`, json('POST', body));
  },
  remove(contactId: string): Promise<void> {
    return nothing(apiRequest(`${V1}/contacts/${seg(contactId)}`, json('DELETE')));
  },
  update(contactId: string, record: Json): Promise<unknown> {
    return apiRequest(`${V1}/contacts/${seg(contactId)}`, json('PUT', record));
  },
  search(q: string, limit = 20): Promise<{ users: ApiUserHit[] } | undefined> {
    return apiRequest(withQuery(`${V1}/contacts/search`, { q, limit }));
  },
};

const discover = {
  channels(): Promise<
    { channels: Array<{ id: string; name: string; description?: string; member_count?: number; last_active_at?: string }> } | undefined
  > {
    return apiRequest(`${V1}/discover/channels`);
  },
  users(q?: string): Promise<{ users: ApiUserHit[] } | undefined> {
    return apiRequest(withQuery(`${V1}/discover/users`, { q }));
  },
};

const orgs = {
  list: (): Promise<unknown> => apiRequest(`${V1}/orgs`),
  create: (record: Json): Promise<unknown> => apiRequest(`${V1}/orgs`, json('POST', record)),
  get: (orgId: string): Promise<unknown> => apiRequest(`${V1}/orgs/${seg(orgId)}`),
  members: (orgId: string): Promise<unknown> => apiRequest(`${V1}/orgs/${seg(orgId)}/members`),
  addMember: (orgId: string, userId: string, role = 'member'): Promise<void> =>
    nothing(apiRequest(`${V1}/orgs/${seg(orgId)}/members`, json('POST', { user_id: userId, role }))),
  removeMember: (orgId: string, userId: string): Promise<void> =>
    nothing(apiRequest(`${V1}/orgs/${seg(orgId)}/members/${seg(userId)}`, json('DELETE'))),
  changeRole: (orgId: string, userId: string, role: string): Promise<void> =>
    nothing(apiRequest(`${V1}/orgs/${seg(orgId)}/members/${seg(userId)}/role`, json('PUT', { role }))),
  createInvite: (orgId: string, record: Json): Promise<unknown> =>
    apiRequest(`${V1}/orgs/${seg(orgId)}/invites`, json('POST', record)),
  joinByCode: (code: string): Promise<unknown> => apiRequest(`${V1}/orgs/join/${seg(code)}`, json('POST')),
};

const bots = {
  list: (): Promise<unknown> => apiRequest(`${V1}/bots`),
  create: (record: Json): Promise<unknown> => apiRequest(`${V1}/bots`, json('POST', record)),
  listForChannel: (channelId: string): Promise<unknown> => apiRequest(`${V1}/channels/${seg(channelId)}/bots`),
  enable: (channelId: string, botUserId: string, contextConfig?: Json): Promise<unknown> =>
    apiRequest(
      `${V1}/channels/${seg(channelId)}/bots/enable`,
      json('POST', { bot_user_id: botUserId, context_config: contextConfig ?? {} }),
    ),
  disable: (channelId: string, botUserId: string): Promise<void> =>
    nothing(apiRequest(`${V1}/channels/${seg(channelId)}/bots/disable`, json('POST', { bot_user_id: botUserId }))),
  updateConfig: (channelId: string, botUserId: string, contextConfig: Json): Promise<void> =>
    nothing(
      apiRequest(
        `${V1}/channels/${seg(channelId)}/bots/${seg(botUserId)}/config`,
        json('PUT', { context_config: contextConfig }),
      ),
    ),
  invocations: (channelId: string, botUserId: string): Promise<unknown> =>
    apiRequest(`${V1}/channels/${seg(channelId)}/bots/${seg(botUserId)}/invocations`),
};

export const api = {
  auth,
  channels,
  messages,
  media,
  reactions,
  readReceipts,
  profile,
  account,
  presence,
  settings,
  push,
  calls,
  contacts,
  discover,
  orgs,
  bots,
};
