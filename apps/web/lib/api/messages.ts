// Messages, their reactions, and the media they carry.

import { encodeBase64Text } from '@/lib/base64';
import { apiRequest } from './policy';
import { json, type Json, seg, V1, withQuery } from './request';
import type { ApiReaction, OutgoingMessage } from './types';

export const messages = {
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

export const reactions = {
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

export const media = {
  upload(contentType: string, fileName: string): Promise<{ upload_url: string; download_url: string } | undefined> {
    return apiRequest(`${V1}/media/upload`, json('POST', { content_type: contentType, file_name: fileName }));
  },
};
