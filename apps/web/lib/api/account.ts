// The user's own record and choices: profile, account, presence, settings and push
// registration.

import { apiRequest, type ApiRequestOptions } from './policy';
import { json, type Json, nothing, V1 } from './request';

export const profile = {
  get(): Promise<unknown> {
    return apiRequest(`${V1}/profile`);
  },
  update(fields: { display_name?: string; avatar_url?: string }): Promise<unknown> {
    return apiRequest(`${V1}/profile`, json('PUT', fields));
  },
};

export const account = {
  delete(): Promise<void> {
    return nothing(apiRequest(`${V1}/profile`, json('DELETE')));
  },
};

export const presence = {
  getStatus(): Promise<unknown> {
    return apiRequest(`${V1}/presence/status`);
  },
  setGhostMode(enabled: boolean): Promise<void> {
    return nothing(apiRequest(`${V1}/presence/ghost`, json('POST', { enabled })));
  },
};

export const settings = {
  /** `keepalive` lets the request finish after the page has gone (a send on leaving). */
  update(fields: Json, { keepalive = false }: { keepalive?: boolean } = {}): Promise<void> {
    const options: ApiRequestOptions = json('PATCH', fields);
    if (keepalive) options.keepalive = true;
    return nothing(apiRequest(`${V1}/settings`, options));
  },
};

export const push = {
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
