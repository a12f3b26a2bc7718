// AI assistants and the channels they are enabled in.

import { apiRequest } from './policy';
import { json, type Json, nothing, seg, V1 } from './request';

export const bots = {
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
