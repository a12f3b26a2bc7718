// Lookups that every route group shares, with the access rules of channels.
import { forbidden, notFound } from './http.mjs';
import { ADMIN_ROLES } from './world.mjs';

export function channelOf(world, id, user, { publicRead = false } = {}) {
  const channel = world.channels.get(id);
  if (!channel || channel.archived) throw notFound('Channel');
  const member = channel.members.get(user.id);
  if (!member && !(publicRead && channel.is_public)) {
    // A private channel is not revealed to outsiders.
    if (!channel.is_public) throw notFound('Channel');
    throw forbidden('Not a member of this channel');
  }
  return { channel, member };
}

export function requireAdmin(member) {
  if (!member || !ADMIN_ROLES.has(member.role)) throw forbidden('Only channel admins may do this');
}

export function messageOf(world, id, user) {
  const message = world.messages.get(id);
  if (!message) throw notFound('Message');
  const { channel, member } = channelOf(world, message.channel_id, user);
  return { message, channel, member };
}

export function userOf(world, id) {
  const user = typeof id === 'string' ? world.users.get(id) : undefined;
  if (!user) throw notFound('User');
  return user;
}
