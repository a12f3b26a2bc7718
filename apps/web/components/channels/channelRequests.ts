// The channel-management routes, sent straight through the transport with the page's own
// bearer header: no retries, unlike the `api` operations (the page's transport renews an
// expired token once).

import type { Assistant, AssistantEntry, ChannelMember, FoundUser } from './channelModel';

export interface RequestDeps {
  base: string;
  token: () => string | null;
  fetch: (url: string, init: RequestInit) => Promise<Response>;
}

/** A failed answer: the body's `error`, else "HTTP " and the status. */
export class ChannelRequestError extends Error {
  constructor(
    message: string,
    readonly status: number,
  ) {
    super(message);
    this.name = 'ChannelRequestError';
  }
}

type Method = 'GET' | 'POST' | 'PUT' | 'PATCH' | 'DELETE';

// Ids come from the service's answers; encoded so that no id can reach another route.
const seg = (id: string) => encodeURIComponent(id);

async function failure(response: Response): Promise<ChannelRequestError> {
  try {
    const body: unknown = await response.json();
    const error = body && typeof body === 'object' ? (body as { error?: unknown }).error : undefined;
    if (typeof error === 'string' && error !== '') return new ChannelRequestError(error, response.status);
  } catch {
    // Not JSON: the status says it.
  }
  return new ChannelRequestError(`HTTP ${response.status}`, response.status);
}

async function send(deps: RequestDeps, method: Method, path: string, body?: unknown): Promise<Response> {
  const headers: Record<string, string> = {};
  const token = deps.token();
  if (token) headers.Authorization = `Bearer ${token}`;
  const init: RequestInit = { method, headers };
  if (body !== undefined) {
    headers['Content-Type'] = 'application/json';
    init.body = JSON.stringify(body);
  }
  const response = await deps.fetch(deps.base + path, init);
  if (response.status < 200 || response.status > 299) throw await failure(response);
  return response;
}

async function field<T>(response: Response, name: string): Promise<T[]> {
  if (response.status === 204) return [];
  const body: unknown = await response.json();
  const list = body && typeof body === 'object' ? (body as Record<string, unknown>)[name] : undefined;
  return Array.isArray(list) ? (list as T[]) : [];
}

const channelPath = (id: string) => `/api/v1/channels/${seg(id)}`;

export async function updateChannel(deps: RequestDeps, id: string, name: string, description: string): Promise<void> {
  await send(deps, 'PUT', channelPath(id), { name: name.trim(), description: description.trim() });
}

export async function deleteChannel(deps: RequestDeps, id: string): Promise<void> {
  await send(deps, 'DELETE', channelPath(id));
}

export async function listMembers(deps: RequestDeps, id: string): Promise<ChannelMember[]> {
  return field<ChannelMember>(await send(deps, 'GET', `${channelPath(id)}/members`), 'members');
}

export async function addMember(deps: RequestDeps, id: string, userId: string | number, role: string): Promise<void> {
  await send(deps, 'POST', `${channelPath(id)}/members`, { user_id: String(userId), role });
}

export async function changeMemberRole(deps: RequestDeps, id: string, userId: string, role: string): Promise<void> {
  await send(deps, 'PATCH', `${channelPath(id)}/members/${seg(userId)}`, { role });
}

export async function removeMember(deps: RequestDeps, id: string, userId: string): Promise<void> {
  await send(deps, 'DELETE', `${channelPath(id)}/members/${seg(userId)}`);
}

/** People matching the trimmed query; a failed answer or an error finds nobody. */
export async function searchUsers(deps: RequestDeps, query: string): Promise<FoundUser[]> {
  try {
    const response = await send(deps, 'GET', `/api/v1/discover/users?q=${encodeURIComponent(query.trim())}`);
    return await field<FoundUser>(response, 'users');
  } catch {
    return [];
  }
}

export interface AssistantLists {
  all: Assistant[];
  entries: AssistantEntry[];
}

/**
 * Both assistant lists, asked at once. A failed answer leaves its list empty; a request that
 * cannot be made at all (no answer) rejects.
 */
export async function loadAssistants(deps: RequestDeps, channelId: string): Promise<AssistantLists> {
  const bots = async <T>(path: string): Promise<T[]> => {
    try {
      return await field<T>(await send(deps, 'GET', path), 'bots');
    } catch (err) {
      if (err instanceof ChannelRequestError) return [];
      throw err;
    }
  };
  const [all, entries] = await Promise.all([
    bots<Assistant>('/api/v1/bots'),
    bots<AssistantEntry>(`${channelPath(channelId)}/bots`),
  ]);
  return { all, entries };
}

/** Switches the assistant off when it is on, else on. */
export async function switchAssistant(deps: RequestDeps, channelId: string, botId: string, enabled: boolean): Promise<void> {
  if (enabled) await send(deps, 'POST', `${channelPath(channelId)}/bots/disable`, { bot_user_id: botId });
  else await send(deps, 'POST', `${channelPath(channelId)}/bots/enable`, { bot_user_id: botId, context_config: {} });
}

/** The English notice of a failure carries the reason; the Arabic one does not. */
export function failureNotice(en: string, ar: string, err: unknown, locale: string): string {
  if (locale === 'ar') return ar;
  const reason = err instanceof Error ? err.message : String(err);
  return `${en}: ${reason}`;
}
