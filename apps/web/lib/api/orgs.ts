// Organisations, their members and invitations.

import { apiRequest } from './policy';
import { json, type Json, nothing, seg, V1 } from './request';

export const orgs = {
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
