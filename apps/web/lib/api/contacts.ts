// Contacts and finding people and channels.

import { apiRequest } from './policy';
import { json, type Json, nothing, seg, V1, withQuery } from './request';
import type { ApiContact, ApiUserHit } from './types';

export const contacts = {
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

export const discover = {
  channels(): Promise<
    { channels: Array<{ id: string; name: string; description?: string; member_count?: number; last_active_at?: string }> } | undefined
  > {
    return apiRequest(`${V1}/discover/channels`);
  },
  users(q?: string): Promise<{ users: ApiUserHit[] } | undefined> {
    return apiRequest(withQuery(`${V1}/discover/users`, { q }));
  },
};
