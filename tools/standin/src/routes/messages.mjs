// Sending, editing and deleting messages.
import { badRequest, forbidden } from '../http.mjs';
import { channelOf, messageOf } from '../access.mjs';
import { ADMIN_ROLES } from '../world.mjs';
import { base64, text } from '../validate.mjs';

const CONTENT_MAX = 1024 * 1024;

function voiceMetadata(value) {
  if (value === undefined || value === null) return null;
  const ok = value && typeof value === 'object' && !Array.isArray(value) &&
    typeof value.duration === 'number' && Number.isFinite(value.duration) && value.duration >= 0 &&
    (value.waveform === undefined || (Array.isArray(value.waveform) && value.waveform.length <= 1000 &&
      value.waveform.every((n) => typeof n === 'number' && Number.isFinite(n))));
  if (!ok) {
    throw badRequest('voice_metadata must hold a duration in seconds and a list of numbers as waveform',
      { field: 'voice_metadata' });
  }
  return { duration: value.duration, waveform: value.waveform ?? [] };
}

export function register(router, app) {
  const { world } = app;

  router.add('POST', '/api/v1/messages/send', (ctx) => {
    const body = ctx.json();
    const channelId = text(body, 'channel_id', { max: 100 });
    const contentType = text(body, 'content_type', { max: 32 });
    if (!/^[a-z][a-z_]*$/.test(contentType)) {
      throw badRequest('content_type must be a lower-case word such as text or voice_message', { field: 'content_type' });
    }
    const content = base64(body, 'encrypted_content', { max: CONTENT_MAX });
    const meta = voiceMetadata(body.voice_metadata);
    const { channel } = channelOf(world, channelId, ctx.user);
    const replyTo = text(body, 'reply_to', { required: false, max: 100 });
    if (replyTo !== undefined && world.messages.get(replyTo)?.channel_id !== channel.id) {
      throw badRequest('reply_to is not a message of this channel', { field: 'reply_to' });
    }
    const message = world.addMessage(channel, ctx.user.id, {
      content_type: contentType, encrypted_content: content, reply_to: replyTo, voice_metadata: meta,
    });
    app.events.emit('message', message);
    return { status: 201, body: world.messageView(message) };
  });

  router.add('GET', '/api/v1/messages/:id', (ctx) => {
    const { message } = messageOf(world, ctx.params.id, ctx.user);
    return { body: world.messageView(message) };
  });

  router.add('PUT', '/api/v1/messages/:id', (ctx) => {
    const { message } = messageOf(world, ctx.params.id, ctx.user);
    if (message.sender_id !== ctx.user.id) throw forbidden('Only the sender may edit a message');
    message.encrypted_content = base64(ctx.json(), 'encrypted_content', { max: CONTENT_MAX, allowEmpty: false });
    message.edited_at = world.now();
    return { body: world.messageView(message) };
  });

  router.add('DELETE', '/api/v1/messages/:id', (ctx) => {
    const { message, member, channel } = messageOf(world, ctx.params.id, ctx.user);
    const moderates = channel.type !== 'dm' && ADMIN_ROLES.has(member.role);
    if (message.sender_id !== ctx.user.id && !moderates) {
      throw forbidden('Only the sender or a channel admin may delete a message');
    }
    world.removeMessage(message);
    return { status: 204 };
  });
}
