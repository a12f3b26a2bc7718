// Channels (direct chats, groups and channels), their members and read positions, and the
// message history of one channel.
import { HttpError, badRequest, conflict, forbidden, notFound } from '../http.mjs';
import { channelOf, requireAdmin, userOf } from '../access.mjs';
import { ADMIN_ROLES, MEMBER_ROLES } from '../world.mjs';
import { bool, keysetPage, oneOf, text } from '../validate.mjs';

// The chat list runs from the most recently active chat down (ties by id); a cursor names the
// last chat of its page by its activity time and id.
const CHAT_ORDER = {
  keyOf: (c) => [c.updated_at, c.id],
  valid: (k) => k.length === 2 && Number.isFinite(k[0]) && typeof k[1] === 'string',
  after: (k, c) => k[0] < c[0] || (k[0] === c[0] && k[1] > c[1]),
};

// History runs from the newest message back; a cursor names the oldest message its page gave
// by its time and its place in the order of arrival (which breaks ties of time).
const HISTORY_ORDER = {
  keyOf: (m) => [m.created_at, m.seq],
  valid: (k) => k.length === 2 && Number.isFinite(k[0]) && Number.isInteger(k[1]),
  after: (k, c) => k[0] < c[0] || (k[0] === c[0] && k[1] < c[1]),
};

const ASSIGNABLE_ROLES = [...MEMBER_ROLES].filter((r) => r !== 'owner');
const COLOR = /^#[0-9a-fA-F]{6}$/;

function notDirect(channel) {
  if (channel.type === 'dm') throw badRequest('A direct chat has fixed members and no settings');
}

export function register(router, app) {
  const { world } = app;

  router.add('GET', '/api/v1/channels', (ctx) => {
    const mine = [...world.channels.values()]
      .filter((c) => !c.archived && c.members.has(ctx.user.id))
      .sort((a, b) => b.updated_at - a.updated_at || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0));
    const p = keysetPage(mine, ctx.query, CHAT_ORDER);
    return { body: { ...p, items: p.items.map((c) => world.channelView(c, ctx.user.id)) } };
  });

  router.add('POST', '/api/v1/channels', (ctx) => {
    const body = ctx.json();
    const type = oneOf(body, 'channel_type', ['dm', 'group', 'channel']);
    const me = ctx.user.id;
    const memberIds = body.member_ids ?? [];
    if (!Array.isArray(memberIds) || memberIds.some((id) => typeof id !== 'string')) {
      throw badRequest('member_ids must be a list of user ids', { field: 'member_ids' });
    }
    const others = [...new Set(memberIds)].filter((id) => id !== me);
    for (const id of others) userOf(world, id);

    if (type === 'dm') {
      if (others.length !== 1) throw badRequest('A direct chat needs exactly one other member', { field: 'member_ids' });
      const existing = world.directChannelBetween(me, others[0]);
      if (existing) return { status: 200, body: world.channelView(existing, me) };
      const channel = world.createChannelRecord({ type, name: null, created_by: me });
      world.addMember(channel, me, 'owner', 'personal');
      world.addMember(channel, others[0], 'owner', 'personal');
      return { status: 201, body: world.channelView(channel, me) };
    }

    const name = text(body, 'name', { max: 80 });
    const description = text(body, 'description', { required: false, min: 0, max: 500 });
    const icon = text(body, 'icon_emoji', { required: false, min: 0, max: 16 });
    const isPublic = bool(body, 'is_public', { required: false }) ?? type === 'channel';
    const persona = oneOf(body, 'persona', ['work', 'personal'], { fallback: type === 'channel' ? 'work' : 'personal' });
    const channel = world.createChannelRecord({
      type, name, description: description || null, icon_emoji: icon || null,
      is_public: isPublic, created_by: me,
    });
    world.addMember(channel, me, 'owner', persona);
    for (const id of others) world.addMember(channel, id, 'member', persona);
    return { status: 201, body: world.channelView(channel, me) };
  });

  router.add('GET', '/api/v1/channels/:id', (ctx) => {
    const { channel } = channelOf(world, ctx.params.id, ctx.user, { publicRead: true });
    return { body: world.channelView(channel, ctx.user.id) };
  });

  router.add('PUT', '/api/v1/channels/:id', (ctx) => {
    const { channel, member } = channelOf(world, ctx.params.id, ctx.user);
    notDirect(channel);
    requireAdmin(member);
    const body = ctx.json();
    const name = text(body, 'name', { required: false, max: 80 });
    const description = text(body, 'description', { required: false, min: 0, max: 500 });
    const icon = text(body, 'icon_emoji', { required: false, min: 0, max: 16 });
    const category = text(body, 'category', { required: false, min: 0, max: 60 });
    const color = text(body, 'color', { required: false, min: 0, max: 7 });
    if (color && !COLOR.test(color)) throw badRequest('color must look like #RRGGBB', { field: 'color' });
    const isPublic = bool(body, 'is_public', { required: false });
    if (body.sort_order !== undefined && body.sort_order !== null && !Number.isInteger(body.sort_order)) {
      throw badRequest('sort_order must be a whole number', { field: 'sort_order' });
    }
    if (name !== undefined) channel.name = name;
    if (description !== undefined) channel.description = description || null;
    if (icon !== undefined) channel.icon_emoji = icon || null;
    if (category !== undefined) channel.category = category || null;
    if (color !== undefined) channel.color = color || null;
    if (isPublic !== undefined) channel.is_public = isPublic;
    if (body.sort_order !== undefined) channel.sort_order = body.sort_order;
    channel.updated_at = world.now();
    return { body: world.channelView(channel, ctx.user.id) };
  });

  router.add('DELETE', '/api/v1/channels/:id', (ctx) => {
    const { channel, member } = channelOf(world, ctx.params.id, ctx.user);
    if (channel.type !== 'dm') requireAdmin(member);
    channel.archived = true;
    return { status: 204 };
  });

  // ---- members ---------------------------------------------------------------------------

  router.add('GET', '/api/v1/channels/:id/members', (ctx) => {
    const { channel } = channelOf(world, ctx.params.id, ctx.user, { publicRead: true });
    return { body: { members: [...channel.members.keys()].map((u) => world.memberView(channel, u)) } };
  });

  router.add('POST', '/api/v1/channels/:id/members', (ctx) => {
    const { channel, member } = channelOf(world, ctx.params.id, ctx.user, { publicRead: true });
    notDirect(channel);
    const body = ctx.json();
    const userId = text(body, 'user_id', { max: 100 });
    const role = oneOf(body, 'role', ASSIGNABLE_ROLES, { fallback: 'member' });
    const joiningSelf = userId === ctx.user.id && !member;
    if (joiningSelf) {
      // Anyone may join a public channel, as a plain member.
      if (role !== 'member') throw forbidden('Joining members get the role member');
    } else {
      requireAdmin(member);
    }
    userOf(world, userId);
    if (channel.members.has(userId)) throw conflict('ALREADY_MEMBER', 'Already a member of this channel');
    const persona = member?.persona ?? (channel.type === 'channel' ? 'work' : 'personal');
    world.addMember(channel, userId, role, persona);
    channel.updated_at = world.now();
    return { status: 201, body: { member: world.memberView(channel, userId) } };
  });

  router.add('PATCH', '/api/v1/channels/:id/members/:userId', (ctx) => {
    const { channel, member } = channelOf(world, ctx.params.id, ctx.user);
    notDirect(channel);
    requireAdmin(member);
    const target = channel.members.get(ctx.params.userId);
    if (!target) throw notFound('Member');
    const role = oneOf(ctx.json(), 'role', ASSIGNABLE_ROLES);
    if (target.role === 'owner') throw forbidden("The owner's role cannot be changed");
    // Admins manage the members below them, not one another.
    if (ADMIN_ROLES.has(target.role)) throw forbidden("An admin's role cannot be changed");
    target.role = role;
    return { body: { member: world.memberView(channel, ctx.params.userId) } };
  });

  router.add('DELETE', '/api/v1/channels/:id/members/:userId', (ctx) => {
    const { channel, member } = channelOf(world, ctx.params.id, ctx.user);
    notDirect(channel);
    const targetId = ctx.params.userId;
    const target = channel.members.get(targetId);
    if (targetId !== ctx.user.id) requireAdmin(member);
    if (!target) throw notFound('Member');
    if (target.role === 'owner') throw forbidden('The owner cannot be removed');
    if (targetId !== ctx.user.id && ADMIN_ROLES.has(target.role)) throw forbidden('An admin cannot be removed by another');
    channel.members.delete(targetId);
    channel.reads.delete(targetId);
    return { status: 204 };
  });

  // ---- read positions ----------------------------------------------------------------------

  router.add('PUT', '/api/v1/channels/:id/read', (ctx) => {
    const { channel } = channelOf(world, ctx.params.id, ctx.user);
    const messageId = text(ctx.json(), 'last_read_message_id', { max: 100 });
    if (!channel.messageIds.includes(messageId)) {
      throw new HttpError(404, 'NOT_FOUND', 'Message not found in this channel');
    }
    const position = { last_read_message_id: messageId, read_at: world.now() };
    const previousId = channel.reads.get(ctx.user.id)?.last_read_message_id ?? null;
    channel.reads.set(ctx.user.id, position);
    app.events.emit('read', { channel, userId: ctx.user.id, previousId });
    return {
      body: {
        channel_id: channel.id, user_id: ctx.user.id, last_read_message_id: messageId,
        read_at: new Date(position.read_at).toISOString(),
        unread_count: world.unreadCount(channel, ctx.user.id),
      },
    };
  });

  router.add('GET', '/api/v1/channels/:id/read', (ctx) => {
    const { channel } = channelOf(world, ctx.params.id, ctx.user);
    const positions = [...channel.reads].map(([userId, r]) => ({
      user_id: userId, last_read_message_id: r.last_read_message_id,
      read_at: new Date(r.read_at).toISOString(),
    }));
    return { body: { channel_id: channel.id, positions } };
  });

  // ---- history -----------------------------------------------------------------------------

  // Pages run from the newest message back; each page lists its messages oldest first, and
  // its cursor leads to the older ones, however many arrive or go meanwhile.
  router.add('GET', '/api/v1/channels/:id/messages', (ctx) => {
    const { channel } = channelOf(world, ctx.params.id, ctx.user);
    const newestFirst = channel.messageIds.map((id) => world.messages.get(id)).reverse();
    const p = keysetPage(newestFirst, ctx.query, HISTORY_ORDER);
    const items = p.items.map((m) => world.messageView(m)).reverse();
    return { body: { ...p, items } };
  });
}
