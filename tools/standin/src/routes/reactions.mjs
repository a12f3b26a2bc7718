// Emoji reactions on messages: one PUT toggles the caller's reaction.
import { badRequest } from '../http.mjs';
import { messageOf } from '../access.mjs';

function summaries(message) {
  return [...message.reactions].map(([emoji, users]) => ({ emoji, count: users.length, user_ids: [...users] }));
}

export function register(router, app) {
  const { world } = app;

  router.add('GET', '/api/v1/messages/:id/reactions', (ctx) => {
    const { message } = messageOf(world, ctx.params.id, ctx.user);
    return { body: { message_id: message.id, reactions: summaries(message) } };
  });

  router.add('PUT', '/api/v1/messages/:id/reactions/:emoji', (ctx) => {
    const { emoji } = ctx.params;
    if (emoji.length > 32 || /[\s\p{Cc}]/u.test(emoji)) {
      throw badRequest('emoji must be one emoji (at most 32 code units, no spaces)', { field: 'emoji' });
    }
    const { message } = messageOf(world, ctx.params.id, ctx.user);
    const users = world.react(message, ctx.user.id, emoji);
    return { body: { message_id: message.id, emoji, count: users.length, user_ids: users } };
  });
}
