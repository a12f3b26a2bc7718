// The service's AI assistants and which of them are switched on in a channel.
import { badRequest, notFound } from '../http.mjs';
import { channelOf, requireAdmin } from '../access.mjs';
import { text } from '../validate.mjs';

function contextConfig(body, { required }) {
  const value = body.context_config;
  if (value === undefined && !required) return {};
  if (!value || typeof value !== 'object' || Array.isArray(value)) {
    throw badRequest('context_config must be an object', { field: 'context_config' });
  }
  return value;
}

export function register(router, app) {
  const { world } = app;
  const bot = (id) => {
    const u = world.users.get(id);
    if (!u || !u.is_bot) throw notFound('Bot');
    return u;
  };
  const entry = (channel, botId) => {
    const e = channel.bots.get(botId);
    return { bot_user_id: botId, display_name: world.users.get(botId)?.display_name ?? null,
      enabled: e.enabled, context_config: e.context_config };
  };

  router.add('GET', '/api/v1/bots', () => ({
    body: {
      bots: [...world.users.values()].filter((u) => u.is_bot).map((u) => ({
        id: u.id, username: u.username, display_name: u.display_name,
        bot_description: u.bot_description, avatar_url: u.avatar_url,
      })),
    },
  }));

  router.add('GET', '/api/v1/channels/:id/bots', (ctx) => {
    const { channel } = channelOf(world, ctx.params.id, ctx.user);
    return { body: { bots: [...channel.bots.keys()].map((id) => entry(channel, id)) } };
  });

  router.add('POST', '/api/v1/channels/:id/bots/enable', (ctx) => {
    const { channel, member } = channelOf(world, ctx.params.id, ctx.user);
    requireAdmin(member);
    const body = ctx.json();
    const botId = bot(text(body, 'bot_user_id', { max: 100 })).id;
    channel.bots.set(botId, { enabled: true, context_config: contextConfig(body, { required: false }) });
    return { body: entry(channel, botId) };
  });

  router.add('POST', '/api/v1/channels/:id/bots/disable', (ctx) => {
    const { channel, member } = channelOf(world, ctx.params.id, ctx.user);
    requireAdmin(member);
    const botId = bot(text(ctx.json(), 'bot_user_id', { max: 100 })).id;
    const e = channel.bots.get(botId);
    if (!e) throw notFound('Bot in this channel');
    e.enabled = false;
    return { body: entry(channel, botId) };
  });

  router.add('PUT', '/api/v1/channels/:id/bots/:botId/config', (ctx) => {
    const { channel, member } = channelOf(world, ctx.params.id, ctx.user);
    requireAdmin(member);
    const e = channel.bots.get(ctx.params.botId);
    if (!e) throw notFound('Bot in this channel');
    e.context_config = contextConfig(ctx.json(), { required: true });
    return { body: entry(channel, ctx.params.botId) };
  });

  router.add('GET', '/api/v1/channels/:id/bots/:botId/invocations', (ctx) => {
    const { channel } = channelOf(world, ctx.params.id, ctx.user);
    if (!channel.bots.has(ctx.params.botId)) throw notFound('Bot in this channel');
    return { body: { invocations: [] } };
  });
}
