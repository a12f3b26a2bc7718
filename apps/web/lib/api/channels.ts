// Channels, their members, and how far the user has read in each.

import { apiRequest } from './policy';
import { json, type Json, nothing, seg, V1, withQuery } from './request';
import type { ApiChannel, ChannelPage } from './types';

export const channels = {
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

export const readReceipts = {
  markRead(channelId: string, messageId: string): Promise<unknown> {
    return apiRequest(`${V1}/channels/${seg(channelId)}/read`, json('PUT', { last_read_message_id: messageId }));
  },
  getPositions(channelId: string): Promise<unknown> {
    return apiRequest(`${V1}/channels/${seg(channelId)}/read`);
  },
};
