// The stand-in's whole state, in memory: users, sessions, channels with their members and
// messages, contacts, calls, media, settings and push registrations. `reset` returns to the
// seeded world; record views (what the API answers) live here too so every route agrees.
import { randomBytes, randomUUID } from 'node:crypto';
import defaultSettings from '../../../apps/web/store/defaultSettings.json' with { type: 'json' };

export const ADMIN_ROLES = new Set(['owner', 'channel_admin', 'admin']);
export const MEMBER_ROLES = new Set(['owner', 'channel_admin', 'admin', 'moderator', 'member', 'guest']);

// A new account's settings: the web interface's own defaults, from the one file both read.
export const DEFAULT_SETTINGS = Object.freeze(defaultSettings);

const MINUTE = 60_000;
const HOUR = 60 * MINUTE;
const DAY = 24 * HOUR;

export const b64 = (text) => Buffer.from(text, 'utf8').toString('base64');
const iso = (ms) => (ms == null ? null : new Date(ms).toISOString());

// Users of the seeded world; their e-mail addresses are the sign-in names (see tools/README.md).
export const SEEDED_USERS = [
  { id: 'u-alice', email: 'alice@example.com', username: 'alice', display_name: 'Alice Martin',
    work_name: 'Alice Martin (Northwind)', personal_name: 'Ally', online: true },
  { id: 'u-bilal', email: 'bilal@example.com', username: 'bilal', display_name: 'Bilal Haddad',
    work_name: null, personal_name: 'بلال', online: true },
  { id: 'u-chen', email: 'chen@example.com', username: 'chen', display_name: 'Chen Wei',
    work_name: 'Chen Wei (Design)', personal_name: null, online: false },
  { id: 'u-dana', email: 'dana@example.com', username: 'dana', display_name: 'Dana Okafor',
    work_name: null, personal_name: null, online: false },
  { id: 'u-layla', email: 'layla@example.com', username: 'layla', display_name: 'ليلى العلي',
    work_name: null, personal_name: 'ليلى', online: true },
];

const SEEDED_BOTS = [
  { id: 'u-bot-summary', username: 'summary_bot', display_name: 'Rovu Summariser',
    bot_description: 'Summarises long threads and voice messages' },
  { id: 'u-bot-translate', username: 'translate_bot', display_name: 'Rovu Translator',
    bot_description: 'Translates messages between Arabic and English' },
];

// Silence as 8 kHz, 8-bit mono PCM: a playable stand-in for a recorded voice note.
function silentWav(seconds) {
  const rate = 8000;
  const n = rate * seconds;
  const buf = Buffer.alloc(44 + n, 0x80);
  buf.write('RIFF', 0);
  buf.writeUInt32LE(36 + n, 4);
  buf.write('WAVEfmt ', 8);
  buf.writeUInt32LE(16, 16);
  buf.writeUInt16LE(1, 20);
  buf.writeUInt16LE(1, 22);
  buf.writeUInt32LE(rate, 24);
  buf.writeUInt32LE(rate, 28);
  buf.writeUInt16LE(1, 32);
  buf.writeUInt16LE(8, 34);
  buf.write('data', 36);
  buf.writeUInt32LE(n, 40);
  return buf;
}

export class World {
  constructor(clock) {
    this.clock = clock;
    this.reset();
  }

  now() {
    return this.clock.now();
  }

  newId(prefix) {
    return `${prefix}-${randomUUID()}`;
  }

  reset() {
    this.users = new Map();
    this.sessions = new Map(); // sid -> { user_id, refresh_hash, refresh_expires_at }
    this.refreshIndex = new Map(); // hash of refresh token -> sid
    this.otps = new Map(); // e-mail -> { code, expires_at, attempts }
    this.channels = new Map();
    this.messages = new Map();
    this.contacts = new Map(); // owner id -> Map(contact id -> entry)
    this.settings = new Map();
    this.push = new Map();
    this.calls = new Map();
    this.media = new Map();
    this.orgs = new Map();
    // Order of arrival of every message, which the history's cursors follow.
    this.messageSeq = 0;
    // Devices the engine names itself by: device id -> owning user id.
    this.devices = new Map();
    // Published prekey bundles by device id.
    this.keyBundles = new Map();
    this.seed();
  }

  // ---- seeding -------------------------------------------------------------------------

  seed() {
    const t = this.now();
    for (const u of SEEDED_USERS) {
      this.users.set(u.id, {
        ...u, avatar_url: null, is_bot: false, ghost_mode: false,
        created_at: t - 90 * DAY, last_seen_at: u.online ? t : t - 3 * HOUR,
      });
    }
    for (const b of SEEDED_BOTS) {
      this.users.set(b.id, {
        ...b, email: null, avatar_url: null, work_name: null, personal_name: null,
        is_bot: true, ghost_mode: false, online: true, created_at: t - 60 * DAY, last_seen_at: t,
      });
    }

    const contact = (owner, id, persona, added_via, ago) =>
      this.contactsOf(owner).set(id, { persona, nickname: null, added_via, added_at: t - ago });
    contact('u-alice', 'u-bilal', 'personal', 'search', 40 * DAY);
    contact('u-alice', 'u-chen', 'work', 'channel', 30 * DAY);
    contact('u-alice', 'u-layla', 'both', 'invite', 20 * DAY);
    contact('u-bilal', 'u-alice', 'personal', 'search', 40 * DAY);
    contact('u-chen', 'u-alice', 'work', 'channel', 30 * DAY);
    contact('u-layla', 'u-alice', 'both', 'invite', 20 * DAY);

    const dmBilal = this.seedChannel({ id: 'c-dm-alice-bilal', type: 'dm', name: null },
      [['u-alice', 'owner', 'personal'], ['u-bilal', 'owner', 'personal']], t - 40 * DAY);
    const dmChen = this.seedChannel({ id: 'c-dm-alice-chen', type: 'dm', name: null },
      [['u-alice', 'owner', 'work'], ['u-chen', 'owner', 'work']], t - 30 * DAY);
    const trip = this.seedChannel({ id: 'c-group-trip', type: 'group', name: 'Weekend trip',
      icon_emoji: '🏕️' },
    [['u-alice', 'owner', 'personal'], ['u-bilal', 'member', 'personal'],
      ['u-layla', 'member', 'personal']], t - 10 * DAY);
    const news = this.seedChannel({ id: 'c-chan-announcements', type: 'channel',
      name: 'Announcements', description: 'Company-wide news and releases', icon_emoji: '📣',
      category: 'Company', sort_order: 1, color: '#D4A574', is_public: true },
    [['u-alice', 'owner', 'work'], ['u-bilal', 'admin', 'work'], ['u-chen', 'member', 'work'],
      ['u-dana', 'member', 'work']], t - 60 * DAY);
    this.seedChannel({ id: 'c-chan-design', type: 'channel', name: 'Design',
      description: 'Sketches, reviews and the design system', icon_emoji: '🎨',
      category: 'Teams', sort_order: 2, color: '#2196F3', is_public: true },
    [['u-chen', 'owner', 'work'], ['u-dana', 'member', 'work']], t - 50 * DAY);
    this.seedChannel({ id: 'c-chan-coffee', type: 'channel', name: 'القهوة',
      description: 'ركن القهوة والأحاديث الجانبية', icon_emoji: '☕', is_public: true },
    [['u-layla', 'owner', 'personal'], ['u-bilal', 'member', 'personal']], t - 45 * DAY);

    let seq = 0;
    const say = (channel, sender, text, ago, extra = {}) =>
      this.addMessage(channel, sender, {
        id: `m-seed-${++seq}`, content_type: 'text', encrypted_content: b64(text), created_at: t - ago, ...extra });

    const m1 = say(dmBilal, 'u-bilal', 'Hi Alice! Are we still on for Friday?', 26 * HOUR);
    say(dmBilal, 'u-alice', 'Yes, 7 pm works for me 🙂', 25 * HOUR, { reply_to: m1.id });
    const m3 = say(dmBilal, 'u-bilal', 'السلام عليكم، كيف الحال؟', 50 * MINUTE);
    const note = this.seedMedia('med-seed-voice', 'u-bilal', 'audio/wav', 'voice-note.wav', silentWav(12));
    say(dmBilal, 'u-bilal', `/api/v1/media/${note.id}/${note.file_name}`, 45 * MINUTE, {
      content_type: 'voice_message',
      voice_metadata: { duration: 12, waveform: [0.2, 0.4, 0.7, 0.5, 0.9, 0.6, 0.8, 0.3] },
    });
    this.react(m3, 'u-alice', '❤️');
    dmBilal.reads.set('u-alice', { last_read_message_id: m1.id, read_at: t - 25 * HOUR });

    say(dmChen, 'u-chen', 'The new icons are ready for review: https://example.com/icons', 3 * HOUR);
    const c2 = say(dmChen, 'u-alice', 'Looks great, thanks!', 2 * HOUR);
    dmChen.reads.set('u-alice', { last_read_message_id: c2.id, read_at: t - 2 * HOUR });

    const g1 = say(trip, 'u-layla', 'Who is bringing the tent?', 5 * HOUR);
    say(trip, 'u-bilal', 'I will 🏕️', 4 * HOUR, { reply_to: g1.id });
    this.react(g1, 'u-alice', '👍');
    this.react(g1, 'u-bilal', '👍');

    const n1 = say(news, 'u-alice', 'Welcome to the Announcements channel.', 7 * DAY);
    say(news, 'u-bilal', 'Release 0.2 ships next week.', 2 * DAY);
    news.reads.set('u-alice', { last_read_message_id: n1.id, read_at: t - 6 * DAY });
    news.bots.set('u-bot-summary', { enabled: true, context_config: { max_messages: 50 } });

    const org = this.createOrg({ id: 'org-northwind', name: 'Northwind',
      description: 'The company behind the Announcements channel' }, 'u-alice', t - 60 * DAY);
    org.members.set('u-chen', { role: 'admin', joined_at: t - 50 * DAY });
    org.members.set('u-dana', { role: 'member', joined_at: t - 40 * DAY });
    org.invites.set('northwind-welcome', { code: 'northwind-welcome', role: 'member', max_uses: null,
      uses: 0, expires_at: t + 30 * DAY, created_by: 'u-alice' });

    this.seedCall('call-seed-1', 'u-alice', 'u-bilal', 'audio', t - 2 * HOUR, 184);
    this.seedCall('call-seed-2', 'u-chen', 'u-alice', 'audio', t - 26 * HOUR, null);
    this.seedCall('call-seed-3', 'u-layla', 'u-alice', 'video', t - 3 * DAY, 62);
  }

  seedChannel(fields, members, createdAt) {
    const channel = this.createChannelRecord({ ...fields, created_by: members[0][0] }, createdAt);
    for (const [userId, role, persona] of members) this.addMember(channel, userId, role, persona, createdAt);
    return channel;
  }

  seedMedia(id, owner, contentType, fileName, data) {
    const item = { id, owner_id: owner, content_type: contentType, file_name: fileName,
      upload_secret: this.randomSecret(), data, created_at: this.now() };
    this.media.set(id, item);
    return item;
  }

  seedCall(id, caller, callee, callType, at, duration) {
    this.calls.set(id, {
      id, caller_id: caller, callee_id: callee, call_type: callType,
      status: 'ended', created_at: at,
      answered_at: duration == null ? null : at + 5000,
      ended_at: duration == null ? at + 30_000 : at + 5000 + duration * 1000,
      sdp_offer: null, sdp_answer: null, ice: [],
    });
  }

  createOrg(fields, ownerId, createdAt = this.now()) {
    const org = { id: fields.id ?? this.newId('org'), name: fields.name, description: fields.description ?? null,
      created_by: ownerId, created_at: createdAt, members: new Map(), invites: new Map() };
    org.members.set(ownerId, { role: 'owner', joined_at: createdAt });
    this.orgs.set(org.id, org);
    return org;
  }

  // ---- users and sessions --------------------------------------------------------------

  userByEmail(email) {
    for (const u of this.users.values()) if (u.email === email) return u;
    return null;
  }

  createUser(email) {
    const local = email.split('@')[0];
    let base = local.toLowerCase().replace(/[^a-z0-9_]/g, '').slice(0, 24) || 'user';
    let username = base;
    for (let i = 2; [...this.users.values()].some((u) => u.username === username); i++) {
      username = `${base}${i}`;
    }
    const t = this.now();
    const user = {
      id: this.newId('u'), email, username, display_name: local, avatar_url: null,
      work_name: null, personal_name: null, is_bot: false, ghost_mode: false, online: true,
      created_at: t, last_seen_at: t,
    };
    this.users.set(user.id, user);
    return user;
  }

  deleteUser(userId) {
    this.users.delete(userId);
    for (const [sid, s] of this.sessions) if (s.user_id === userId) this.endSession(sid);
    this.contacts.delete(userId);
    for (const list of this.contacts.values()) list.delete(userId);
    for (const c of this.channels.values()) c.members.delete(userId);
    for (const o of this.orgs.values()) o.members.delete(userId);
    this.settings.delete(userId);
    this.push.delete(userId);
  }

  endSession(sid) {
    const s = this.sessions.get(sid);
    if (!s) return;
    this.refreshIndex.delete(s.refresh_hash);
    this.sessions.delete(sid);
  }

  isOnline(user) {
    return Boolean(user.online) && !user.ghost_mode;
  }

  settingsOf(userId) {
    if (!this.settings.has(userId)) this.settings.set(userId, { ...DEFAULT_SETTINGS });
    return this.settings.get(userId);
  }

  contactsOf(userId) {
    if (!this.contacts.has(userId)) this.contacts.set(userId, new Map());
    return this.contacts.get(userId);
  }

  // ---- channels and messages -----------------------------------------------------------

  createChannelRecord(fields, createdAt = this.now()) {
    const channel = {
      id: fields.id ?? this.newId('c'), type: fields.type, name: fields.name ?? null,
      description: fields.description ?? null, icon_emoji: fields.icon_emoji ?? null,
      avatar_url: fields.avatar_url ?? null, color: fields.color ?? null,
      category: fields.category ?? null, sort_order: fields.sort_order ?? null,
      is_public: Boolean(fields.is_public), created_by: fields.created_by,
      created_at: createdAt, updated_at: createdAt, archived: false,
      members: new Map(), messageIds: [], reads: new Map(), bots: new Map(),
    };
    this.channels.set(channel.id, channel);
    return channel;
  }

  addMember(channel, userId, role, persona, at = this.now()) {
    const entry = { role, persona, is_muted: false, is_pinned: false, joined_at: at };
    channel.members.set(userId, entry);
    return entry;
  }

  directChannelBetween(a, b) {
    for (const c of this.channels.values()) {
      if (c.type === 'dm' && !c.archived && c.members.size === 2 && c.members.has(a) && c.members.has(b)) {
        return c;
      }
    }
    return null;
  }

  addMessage(channel, senderId, fields) {
    const message = {
      id: fields.id ?? this.newId('m'), seq: ++this.messageSeq, channel_id: channel.id, sender_id: senderId,
      content_type: fields.content_type, encrypted_content: fields.encrypted_content,
      created_at: fields.created_at ?? this.now(), edited_at: null,
      reply_to: fields.reply_to ?? null, voice_metadata: fields.voice_metadata ?? null,
      reactions: new Map(), // emoji -> array of user ids, in the order they reacted
    };
    this.messages.set(message.id, message);
    // The history is kept in time order; a message dated before others (seeded history) goes
    // in its place rather than at the end.
    const ids = channel.messageIds;
    let at = ids.length;
    while (at > 0 && this.messages.get(ids[at - 1]).created_at > message.created_at) at -= 1;
    ids.splice(at, 0, message.id);
    channel.updated_at = Math.max(channel.updated_at, message.created_at);
    // Whoever writes the newest message has read the chat up to there.
    if (at === ids.length - 1) {
      channel.reads.set(senderId, { last_read_message_id: message.id, read_at: message.created_at });
    }
    return message;
  }

  removeMessage(message) {
    this.messages.delete(message.id);
    const channel = this.channels.get(message.channel_id);
    if (!channel) return;
    const at = channel.messageIds.indexOf(message.id);
    channel.messageIds = channel.messageIds.filter((id) => id !== message.id);
    // A read position is a place in the history: one at the deleted message stays where it
    // was, at the message before it (none when it was the first).
    const before = at > 0 ? channel.messageIds[at - 1] : null;
    for (const [userId, read] of channel.reads) {
      if (read.last_read_message_id !== message.id) continue;
      if (before) channel.reads.set(userId, { ...read, last_read_message_id: before });
      else channel.reads.delete(userId);
    }
  }

  react(message, userId, emoji) {
    const users = message.reactions.get(emoji) ?? [];
    const next = users.includes(userId) ? users.filter((u) => u !== userId) : [...users, userId];
    if (next.length) message.reactions.set(emoji, next);
    else message.reactions.delete(emoji);
    return next;
  }

  unreadCount(channel, userId) {
    const read = channel.reads.get(userId);
    const from = read ? channel.messageIds.indexOf(read.last_read_message_id) + 1 : 0;
    let n = 0;
    for (const id of channel.messageIds.slice(from)) {
      if (this.messages.get(id)?.sender_id !== userId) n++;
    }
    return n;
  }

  // ---- record views --------------------------------------------------------------------

  userView(user) {
    return {
      id: user.id, email: user.email, username: user.username, display_name: user.display_name,
      avatar_url: user.avatar_url, work_name: user.work_name, personal_name: user.personal_name,
      created_at: iso(user.created_at),
    };
  }

  publicUserView(user, viewerId) {
    return {
      id: user.id, display_name: user.display_name, username: user.username,
      avatar_url: user.avatar_url, is_contact: this.contactsOf(viewerId).has(user.id),
      is_online: this.isOnline(user), is_bot: user.is_bot,
    };
  }

  messageView(m) {
    return {
      id: m.id, channel_id: m.channel_id, sender_id: m.sender_id,
      content: m.encrypted_content, encrypted_content: m.encrypted_content,
      type: m.content_type === 'voice_message' ? 'voice' : m.content_type,
      content_type: m.content_type, created_at: iso(m.created_at), edited_at: iso(m.edited_at),
      status: this.messageStatus(m), reply_to: m.reply_to, voice_metadata: m.voice_metadata,
    };
  }

  // "read" once every other member has read up to it; "delivered" when some other member is
  // online; "sent" otherwise.
  messageStatus(m) {
    const channel = this.channels.get(m.channel_id);
    if (!channel) return 'sent';
    const index = channel.messageIds.indexOf(m.id);
    const others = [...channel.members.keys()].filter((u) => u !== m.sender_id);
    if (others.length === 0) return 'read';
    const allRead = others.every((u) => {
      const r = channel.reads.get(u);
      return r && channel.messageIds.indexOf(r.last_read_message_id) >= index;
    });
    if (allRead) return 'read';
    return others.some((u) => this.users.get(u) && this.isOnline(this.users.get(u))) ? 'delivered' : 'sent';
  }

  channelView(channel, viewerId) {
    const membership = channel.members.get(viewerId);
    let name = channel.name;
    let avatar = channel.avatar_url;
    let peerId = null;
    if (channel.type === 'dm') {
      peerId = [...channel.members.keys()].find((u) => u !== viewerId) ?? viewerId;
      const peer = this.users.get(peerId);
      name = name ?? peer?.display_name ?? null;
      avatar = avatar ?? peer?.avatar_url ?? null;
    }
    const lastId = channel.messageIds.at(-1);
    const last = lastId ? this.messages.get(lastId) : null;
    return {
      id: channel.id, name, type: channel.type, description: channel.description,
      icon_emoji: channel.icon_emoji, avatar_url: avatar, color: channel.color,
      category: channel.category, sort_order: channel.sort_order, is_public: channel.is_public,
      persona: membership?.persona ?? 'personal', role: membership?.role ?? null,
      is_muted: membership?.is_muted ?? false, is_pinned: membership?.is_pinned ?? false,
      unread_count: membership ? this.unreadCount(channel, viewerId) : 0,
      member_count: channel.members.size, members_count: channel.members.size,
      peer_id: peerId, last_message: last ? this.messageView(last) : null,
      created_at: iso(channel.created_at), updated_at: iso(channel.updated_at),
      last_active_at: iso(channel.updated_at),
    };
  }

  memberView(channel, userId) {
    const entry = channel.members.get(userId);
    const user = this.users.get(userId);
    return {
      user_id: userId, display_name: user?.display_name ?? null, username: user?.username ?? null,
      avatar_url: user?.avatar_url ?? null, role: entry.role, is_online: user ? this.isOnline(user) : false,
      joined_at: iso(entry.joined_at),
    };
  }

  contactView(ownerId, contactId) {
    const entry = this.contactsOf(ownerId).get(contactId);
    const user = this.users.get(contactId);
    return {
      contact_id: contactId, display_name: entry.nickname ?? user?.display_name ?? null,
      username: user?.username ?? null, avatar_url: user?.avatar_url ?? null,
      persona: entry.persona, added_via: entry.added_via, nickname: entry.nickname,
      is_online: user ? this.isOnline(user) : false, added_at: iso(entry.added_at),
    };
  }

  /** A party of the call showed it is still there (a request about the call, relayed media). */
  sawCallParty(call, userId) {
    call.seen ??= { caller: null, callee: null };
    if (userId === call.caller_id) call.seen.caller = this.now();
    if (userId === call.callee_id) call.seen.callee = this.now();
  }

  callView(call, viewerId) {
    const peerId = call.caller_id === viewerId ? call.callee_id : call.caller_id;
    return {
      id: call.id, call_id: call.id, caller_id: call.caller_id, callee_id: call.callee_id,
      caller_name: this.users.get(call.caller_id)?.display_name ?? null,
      call_type: call.call_type, status: call.status, created_at: iso(call.created_at),
      answered_at: iso(call.answered_at), ended_at: iso(call.ended_at),
      sdp_offer: call.sdp_offer, sdp_answer: call.sdp_answer,
      // Each side reads the candidates that the other side posted.
      ice_candidates: call.ice.filter((c) => c.from === peerId).map(({ from, ...c }) => c),
    };
  }

  randomSecret() {
    return randomBytes(24).toString('base64url');
  }
}
