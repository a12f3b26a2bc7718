// The channels page's records and rules as plain functions: shaping the service's channel
// records, sorting and grouping, member roles, the user's own id from the access token, the
// member search's filter and the assistant switch.

import type { ChatSummary } from '@/store/appStore';
import { pick, shownName, type Locale } from '@/lib/i18n';
import { decodeBase64Json } from '@/lib/base64';

export interface ChannelRecord {
  id: string;
  name: string;
  description: string;
  memberCount: number;
  icon: string;
  color: string | null;
  category: string | null;
  sort_order?: number;
  /** Milliseconds since 1970. */
  lastActivity: number;
  isJoined: boolean;
  /** The user's own role in the channel, when the record names it. */
  role?: string;
}

export interface ChannelMember {
  user_id: string;
  display_name?: string | null;
  username: string;
  avatar_url?: string | null;
  role: string;
}

export interface Assistant {
  id: string;
  display_name: string;
  bot_description?: string | null;
  avatar_url?: string | null;
}

export interface AssistantEntry {
  bot_user_id: string;
  display_name: string;
  enabled: boolean;
  context_config: Record<string, unknown>;
}

export interface FoundUser {
  id: string | number;
  display_name?: string | null;
  username?: string | null;
}

type Json = Record<string, unknown>;

const str = (value: unknown): string | null => (typeof value === 'string' ? value : null);
const num = (value: unknown): number | null => (typeof value === 'number' && Number.isFinite(value) ? value : null);

function timeOf(value: unknown, fallback: number): number {
  if (typeof value === 'number' && Number.isFinite(value)) return value;
  if (typeof value === 'string' && value !== '') {
    const ms = Date.parse(value);
    if (!Number.isNaN(ms)) return ms;
  }
  return fallback;
}

/** A channel of My Channels from the service's channel record; `now` stands in for a missing time. */
export function joinedChannel(record: Json, now: number): ChannelRecord {
  const sortOrder = num(record.sort_order);
  const channel: ChannelRecord = {
    id: String(record.id),
    name: str(record.name) ?? '',
    description: str(record.description) ?? '',
    memberCount: num(record.member_count) ?? num(record.members_count) ?? 0,
    icon: str(record.icon_emoji) || '#',
    color: str(record.color) || null,
    category: str(record.category) || null,
    lastActivity: timeOf(record.updated_at, now),
    isJoined: true,
  };
  if (sortOrder !== null) channel.sort_order = sortOrder;
  const role = str(record.role);
  if (role) channel.role = role;
  return channel;
}

/** A Discover entry from the service's public channel record. */
export function discoverChannel(record: Json, now: number): ChannelRecord {
  return {
    id: String(record.id),
    name: str(record.name) ?? '',
    description: str(record.description) ?? '',
    memberCount: num(record.member_count) ?? 0,
    icon: '#',
    color: null,
    category: null,
    lastActivity: timeOf(record.last_active_at, now),
    isJoined: false,
  };
}

/** The channel records of a `channels.list` page: only those of type "channel". */
export function myChannelsFrom(items: readonly Json[], now: number): ChannelRecord[] {
  return items.filter((c) => c && c.type === 'channel').map((c) => joinedChannel(c, now));
}

export const DEFAULT_CATEGORY = 'General';
const MISSING_SORT_ORDER = 999;

export interface ChannelGroup {
  name: string;
  channels: ChannelRecord[];
}

export interface ChannelGrouping {
  /** False when the cards stand in one list without a heading. */
  headed: boolean;
  groups: ChannelGroup[];
}

/** Sorted by `sort_order` (missing: 999; ties keep their order), grouped by category in order of first appearance. */
export function groupChannels(channels: readonly ChannelRecord[]): ChannelGrouping {
  const sorted = channels
    .map((channel, index) => ({ channel, index, key: channel.sort_order ?? MISSING_SORT_ORDER }))
    .sort((a, b) => a.key - b.key || a.index - b.index)
    .map((e) => e.channel);
  const groups: ChannelGroup[] = [];
  const byName = new Map<string, ChannelGroup>();
  for (const channel of sorted) {
    const name = channel.category ?? DEFAULT_CATEGORY;
    let group = byName.get(name);
    if (!group) {
      group = { name, channels: [] };
      byName.set(name, group);
      groups.push(group);
    }
    group.channels.push(channel);
  }
  const plain = groups.length === 1 && groups[0].name === DEFAULT_CATEGORY && channels.every((c) => c.category === null);
  return { headed: !plain, groups };
}

/** The record the store's chat list gets when a channel is opened that it does not know. */
export function chatSummaryOf(channel: ChannelRecord): ChatSummary {
  const chat: ChatSummary = {
    id: channel.id,
    name: channel.name,
    unreadCount: 0,
    persona: 'work',
    isGroup: true,
    isChannel: true,
    isMuted: false,
    isPinned: false,
    memberCount: channel.memberCount,
  };
  if (channel.icon !== '#') chat.avatar = channel.icon;
  if (channel.description) chat.description = channel.description;
  return chat;
}

/** The store's entry of channel `id` with its member count set to `count`; others unchanged. */
export function withChatMemberCount(chats: readonly ChatSummary[], id: string, count: number): ChatSummary[] {
  return chats.map((c) => (c.id === id ? { ...c, memberCount: Math.max(0, count) } : c));
}

/** Joining moves the entry to the top of My Channels; nothing reaches the service. */
export function joinChannel(
  mine: readonly ChannelRecord[],
  discover: readonly ChannelRecord[],
  id: string,
): { mine: ChannelRecord[]; discover: ChannelRecord[] } {
  const entry = discover.find((c) => c.id === id);
  if (!entry) return { mine: [...mine], discover: [...discover] };
  // Joining here reaches no service: the user joins as a plain member, as anyone may.
  return { mine: [{ ...entry, isJoined: true, role: 'member' }, ...mine], discover: discover.filter((c) => c.id !== id) };
}

/** `memberCount` moved by `delta`, never below 0. */
export function withMemberCountChange(list: readonly ChannelRecord[], id: string, delta: number): ChannelRecord[] {
  return list.map((c) => (c.id === id ? { ...c, memberCount: Math.max(0, c.memberCount + delta) } : c));
}

// ---- roles ---------------------------------------------------------------------------

export const ADMIN_ROLES: ReadonlySet<string> = new Set(['owner', 'channel_admin', 'admin']);

export function isAdminRole(role: string | null | undefined): boolean {
  return typeof role === 'string' && ADMIN_ROLES.has(role.toLowerCase());
}

/** Admins manage the members who are not admins themselves. */
export function isManageable(ownRole: string, memberRole: string): boolean {
  return isAdminRole(ownRole) && !isAdminRole(memberRole);
}

export const ROLE_CHOICES = ['guest', 'member', 'moderator', 'admin'] as const;
export const ADD_ROLE_CHOICES = ['member', 'moderator', 'admin'] as const;

const ROLE_LABELS: Record<string, { en: string; ar: string }> = {
  owner: { en: 'Owner', ar: 'المالك' },
  channel_admin: { en: 'Admin', ar: 'مشرف' },
  admin: { en: 'Admin', ar: 'مشرف' },
  moderator: { en: 'Moderator', ar: 'مُشرف مساعد' },
  member: { en: 'Member', ar: 'عضو' },
  guest: { en: 'Guest', ar: 'ضيف' },
};

/** The role's name for a badge or a choice; a role the page does not know stands as it is. */
export function roleLabel(role: string, locale: Locale): string {
  const label = ROLE_LABELS[role.toLowerCase()];
  if (!label) return role;
  return pick(label, locale);
}

export function memberName(member: { display_name?: string | null; username?: string | null }): string {
  return shownName(member.display_name || member.username || '');
}

/** The first character of the name, in upper case (a whole code point, so emoji stay whole). */
export function initialOf(name: string): string {
  const first = Array.from(name)[0] ?? '';
  return first.toUpperCase();
}

const englishPlural = new Intl.PluralRules('en');
const arabicPlural = new Intl.PluralRules('ar');

/**
 * "1 member", "2 members"; in Arabic the six plural forms: عضو واحد, عضوان, 3 to 10 أعضاء,
 * 11 to 99 عضوًا, and 0 or 100 and up عضو.
 */
export function memberCountText(count: number, locale: Locale): string {
  if (locale === 'ar') {
    switch (arabicPlural.select(count)) {
      case 'one':
        return 'عضو واحد';
      case 'two':
        return 'عضوان';
      case 'few':
        return `${count} أعضاء`;
      case 'many':
        return `${count} عضوًا`;
      default:
        return `${count} عضو`;
    }
  }
  return englishPlural.select(count) === 'one' ? `${count} member` : `${count} members`;
}

/**
 * The user id in the access token's payload: `sub`, else `user_id`; empty when neither is there,
 * null when the token cannot be read at all.
 */
export function userIdFromToken(token: string | null | undefined): string | null {
  if (!token) return null;
  const part = token.split('.')[1];
  if (part === undefined) return null;
  try {
    // A JSON Web Token's parts are base64url without padding (RFC 7515).
    const claims = decodeBase64Json(part);
    if (!claims || typeof claims !== 'object') return null;
    const { sub, user_id: userId } = claims as { sub?: unknown; user_id?: unknown };
    if (sub !== undefined && sub !== null && sub !== '') return String(sub);
    if (userId !== undefined && userId !== null && userId !== '') return String(userId);
    return '';
  } catch {
    return null;
  }
}

/** The user's role in the member list; "member" when the token names no member or cannot be read. */
export function ownRoleIn(members: readonly ChannelMember[], token: string | null | undefined): string {
  const id = userIdFromToken(token);
  if (!id) return 'member';
  return members.find((m) => m.user_id === id)?.role ?? 'member';
}

// ---- member search ---------------------------------------------------------------------

export const MEMBER_SEARCH_DELAY_MS = 350;
export const MEMBER_SEARCH_MIN_CHARS = 2;

/** The text to search for, or null while the trimmed query is too short. */
export function searchTerm(query: string): string | null {
  const trimmed = query.trim();
  return trimmed.length < MEMBER_SEARCH_MIN_CHARS ? null : trimmed;
}

/** Search results without the people who are already members. */
export function notYetMembers(users: readonly FoundUser[], members: readonly ChannelMember[]): FoundUser[] {
  const ids = new Set(members.map((m) => m.user_id));
  return users.filter((u) => !ids.has(String(u.id)));
}

// ---- assistants ------------------------------------------------------------------------

export function isAssistantEnabled(entries: readonly AssistantEntry[], botId: string): boolean {
  return entries.some((e) => e.bot_user_id === botId && e.enabled);
}

/** The channel's entries after a successful switch of one assistant. */
export function toggledAssistant(
  entries: readonly AssistantEntry[],
  all: readonly Assistant[],
  botId: string,
): AssistantEntry[] {
  if (entries.some((e) => e.bot_user_id === botId)) {
    return entries.map((e) => (e.bot_user_id === botId ? { ...e, enabled: !e.enabled } : e));
  }
  const name = all.find((b) => b.id === botId)?.display_name || botId;
  return [...entries, { bot_user_id: botId, display_name: name, enabled: true, context_config: {} }];
}
