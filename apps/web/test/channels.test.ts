import { describe, expect, it, vi } from 'vitest';
import {
  chatSummaryOf,
  withChatMemberCount,
  discoverChannel,
  groupChannels,
  isManageable,
  joinChannel,
  joinedChannel,
  memberCountText,
  myChannelsFrom,
  notYetMembers,
  ownRoleIn,
  roleLabel,
  searchTerm,
  toggledAssistant,
  userIdFromToken,
  withMemberCountChange,
  type AssistantEntry,
  type ChannelMember,
  type ChannelRecord,
} from '@/components/channels/channelModel';
import {
  ChannelRequestError,
  deleteChannel,
  failureNotice,
  listMembers,
  loadAssistants,
  searchUsers,
  switchAssistant,
  updateChannel,
  addMember,
  changeMemberRole,
  removeMember,
  type RequestDeps,
} from '@/components/channels/channelRequests';
import { MemberSearch, memberSearchHint, type MemberSearchState } from '@/components/channels/memberSearch';
import { deleteQuestion, removeQuestion } from '@/components/channels/channelTexts';

const NOW = Date.UTC(2026, 11, 15, 12, 0, 0);

function channel(id: string, extra: Partial<ChannelRecord> = {}): ChannelRecord {
  return {
    id, name: id, description: '', memberCount: 0, icon: '#', color: null, category: null,
    lastActivity: NOW, isJoined: true, ...extra,
  };
}

/** A token whose payload is the given JSON, as standard padded Base64. */
function token(payload: unknown): string {
  return `h.${Buffer.from(JSON.stringify(payload)).toString('base64')}.s`;
}

describe('channel records from the service', () => {
  it('fills every field of a joined channel, with fallbacks', () => {
    const full = joinedChannel({
      id: 'c1', name: 'News', description: 'All of it', member_count: 4, members_count: 9, icon_emoji: '📣',
      color: '#D4A574', category: 'Company', sort_order: 2, updated_at: '2026-12-15T11:00:00.000Z', type: 'channel',
      role: 'member',
    }, NOW);
    expect(full).toEqual({
      id: 'c1', name: 'News', description: 'All of it', memberCount: 4, icon: '📣', color: '#D4A574',
      category: 'Company', sort_order: 2, lastActivity: NOW - 3_600_000, isJoined: true, role: 'member',
    });
    const bare = joinedChannel({ id: 'c2', name: 'Bare', description: null, icon_emoji: null }, NOW);
    expect(bare).toEqual({
      id: 'c2', name: 'Bare', description: '', memberCount: 0, icon: '#', color: null, category: null,
      lastActivity: NOW, isJoined: true,
    });
    expect('sort_order' in bare).toBe(false);
    expect('role' in bare).toBe(false);
  });

  it.each([
    ['member_count wins', { member_count: 3, members_count: 7 }, 3],
    ['members_count alone', { members_count: 7 }, 7],
    ['neither', {}, 0],
  ])('member count: %s', (_name, fields, count) => {
    expect(joinedChannel({ id: 'c', name: 'c', ...fields }, NOW).memberCount).toBe(count);
  });

  it('keeps only channels of type "channel"', () => {
    const items = [
      { id: 'dm', type: 'dm', name: 'x' }, { id: 'g', type: 'group', name: 'y' }, { id: 'c', type: 'channel', name: 'z' },
    ];
    expect(myChannelsFrom(items, NOW).map((c) => c.id)).toEqual(['c']);
  });

  it('a Discover entry takes its own fields only', () => {
    const entry = discoverChannel({
      id: 'd1', name: 'Design', description: 'Sketches', member_count: 2, icon_emoji: '🎨', color: '#2196F3',
      category: 'Teams', last_active_at: '2026-12-15T11:59:00.000Z',
    }, NOW);
    expect(entry).toEqual({
      id: 'd1', name: 'Design', description: 'Sketches', memberCount: 2, icon: '#', color: null, category: null,
      lastActivity: NOW - 60_000, isJoined: false,
    });
  });

  it('an opened channel unknown to the chat list gets a channel summary', () => {
    expect(chatSummaryOf(channel('c1', { name: 'News', icon: '📣' }))).toEqual({
      id: 'c1', name: 'News', avatar: '📣', unreadCount: 0, persona: 'work', isGroup: true, isChannel: true,
      isMuted: false, isPinned: false, memberCount: 0,
    });
    expect('avatar' in chatSummaryOf(channel('c2'))).toBe(false);
  });

  it('the summary carries the member count and description the header shows', () => {
    const summary = chatSummaryOf(channel('c3', { memberCount: 7, description: 'Daily news' }));
    expect(summary.memberCount).toBe(7);
    expect(summary.description).toBe('Daily news');
  });

  it('sets the member count of one store entry and leaves the others as they are', () => {
    const chats = [chatSummaryOf(channel('a', { memberCount: 1 })), chatSummaryOf(channel('b', { memberCount: 4 }))];
    const next = withChatMemberCount(chats, 'a', 2);
    expect(next.map((c) => c.memberCount)).toEqual([2, 4]);
    expect(next[1]).toBe(chats[1]);
    expect(chats[0].memberCount).toBe(1);
  });
});

describe('sorting and grouping My Channels', () => {
  it('sorts by sort_order with missing ones last, ties in their order, one plain list without categories', () => {
    const g = groupChannels([channel('two', { sort_order: 2 }), channel('none'), channel('one', { sort_order: 1 }), channel('none2')]);
    expect(g.headed).toBe(false);
    expect(g.groups.map((x) => [x.name, x.channels.map((c) => c.id)])).toEqual([['General', ['one', 'two', 'none', 'none2']]]);
  });

  it('one channel with category "General" is enough for a heading', () => {
    const g = groupChannels([channel('a', { category: 'General' }), channel('b')]);
    expect(g.headed).toBe(true);
    expect(g.groups.map((x) => x.name)).toEqual(['General']);
  });

  it('groups follow their first channel after sorting', () => {
    const g = groupChannels([
      channel('t1', { category: 'Teams', sort_order: 5 }),
      channel('c1', { category: 'Company', sort_order: 1 }),
      channel('g1'),
      channel('t2', { category: 'Teams', sort_order: 3 }),
    ]);
    expect(g.headed).toBe(true);
    expect(g.groups.map((x) => [x.name, x.channels.map((c) => c.id)])).toEqual([
      ['Company', ['c1']], ['Teams', ['t2', 't1']], ['General', ['g1']],
    ]);
  });

  it('an empty list has no groups', () => {
    expect(groupChannels([]).groups).toEqual([]);
  });
});

describe('list changes', () => {
  it('joining moves the entry to the top of My Channels as joined', () => {
    const out = joinChannel([channel('m1')], [channel('d1', { isJoined: false }), channel('d2', { isJoined: false })], 'd2');
    expect(out.mine.map((c) => [c.id, c.isJoined])).toEqual([['d2', true], ['m1', true]]);
    expect(out.mine[0].role).toBe('member');
    expect(out.discover.map((c) => c.id)).toEqual(['d1']);
  });

  it('member counts move by one and never below 0', () => {
    const list = [channel('a', { memberCount: 1 }), channel('b', { memberCount: 0 })];
    expect(withMemberCountChange(list, 'a', 1).map((c) => c.memberCount)).toEqual([2, 0]);
    expect(withMemberCountChange(list, 'b', -1).map((c) => c.memberCount)).toEqual([1, 0]);
    expect(withMemberCountChange(list, 'a', -1).map((c) => c.memberCount)).toEqual([0, 0]);
  });
});

describe('roles', () => {
  const ROLES = ['owner', 'channel_admin', 'admin', 'moderator', 'member', 'guest'];
  it('admins manage exactly the members without an admin role', () => {
    const table = Object.fromEntries(ROLES.map((own) => [own, ROLES.filter((m) => isManageable(own, m))]));
    const below = ['moderator', 'member', 'guest'];
    expect(table).toEqual({
      owner: below, channel_admin: below, admin: below, moderator: [], member: [], guest: [],
    });
    expect(isManageable('Admin', 'OWNER')).toBe(false);
    expect(isManageable('OWNER', 'Member')).toBe(true);
  });

  it.each([
    ['owner', 'Owner', 'المالك'],
    ['channel_admin', 'Admin', 'مشرف'],
    ['ADMIN', 'Admin', 'مشرف'],
    ['moderator', 'Moderator', 'مُشرف مساعد'],
    ['member', 'Member', 'عضو'],
    ['guest', 'Guest', 'ضيف'],
    ['curator', 'curator', 'curator'],
  ])('badge of %s', (role, en, ar) => {
    expect(roleLabel(role, 'en')).toBe(en);
    expect(roleLabel(role, 'ar')).toBe(ar);
  });

  it('counts members in the footer', () => {
    expect([0, 1, 2].map((n) => memberCountText(n, 'en'))).toEqual(['0 members', '1 member', '2 members']);
    expect([0, 1, 2, 3, 10, 11, 99, 100, 101, 102, 103, 111].map((n) => memberCountText(n, 'ar'))).toEqual([
      '0 عضو', 'عضو واحد', 'عضوان', '3 أعضاء', '10 أعضاء', '11 عضوًا', '99 عضوًا', '100 عضو', '101 عضو',
      '102 عضو', '103 أعضاء', '111 عضوًا',
    ]);
  });
});

describe('the own id and role from the access token', () => {
  const members: ChannelMember[] = [
    { user_id: 'u-alice', username: 'alice', role: 'owner' },
    { user_id: 'u-chen', username: 'chen', role: 'member' },
  ];
  it.each([
    ['sub', token({ sub: 'u-alice', user_id: 'u-chen' }), 'u-alice', 'owner'],
    ['user_id without sub', token({ user_id: 'u-chen' }), 'u-chen', 'member'],
    ['a number as sub', token({ sub: 42 }), '42', 'member'],
    ['neither claim', token({ name: 'x' }), '', 'member'],
    ['a user who is no member', token({ sub: 'u-dana' }), 'u-dana', 'member'],
    ['not Base64', 'h.%%%.s', null, 'member'],
    ['not JSON', `h.${Buffer.from('nope').toString('base64')}.s`, null, 'member'],
    ['one part only', 'abc', null, 'member'],
    ['no token', null, null, 'member'],
  ])('%s', (_name, tok, id, role) => {
    expect(userIdFromToken(tok)).toBe(id);
    expect(ownRoleIn(members, tok)).toBe(role);
  });

  it('reads a payload with letters outside ASCII', () => {
    expect(userIdFromToken(token({ sub: 'ليلى' }))).toBe('ليلى');
  });

  it('reads a base64url payload that holds "-" and "_", as services issue them', () => {
    // "~" and "?" at every offset of a three-byte group give both URL-safe letters.
    const payload = Buffer.from(JSON.stringify({ sub: 'u-alice', note: '~~~???' })).toString('base64url');
    expect(payload).toMatch(/-/);
    expect(payload).toMatch(/_/);
    expect(userIdFromToken(`h.${payload}.s`)).toBe('u-alice');
    expect(ownRoleIn(members, `h.${payload}.s`)).toBe('owner');
  });
});

describe('texts with names', () => {
  it('quote the name', () => {
    expect(deleteQuestion('News', 'en')).toBe('Are you sure you want to delete "News"? All messages and members will be permanently removed.');
    expect(deleteQuestion('News', 'ar')).toBe('هل أنت متأكد من حذف "News"؟ سيتم حذف جميع الرسائل والأعضاء بشكل نهائي.');
    expect(removeQuestion('Chen Wei', 'en')).toBe('Remove "Chen Wei" from this channel?');
    expect(removeQuestion('Chen Wei', 'ar')).toBe('هل أنت متأكد من إزالة "Chen Wei" من القناة؟');
  });

  it('failure notices carry the reason in English only', () => {
    const err = new ChannelRequestError('Only channel admins may do this', 403);
    expect(failureNotice('Failed to update channel', 'فشل تحديث القناة', err, 'en')).toBe('Failed to update channel: Only channel admins may do this');
    expect(failureNotice('Failed to update channel', 'فشل تحديث القناة', err, 'ar')).toBe('فشل تحديث القناة');
  });
});

// ---- requests ------------------------------------------------------------------------

interface Sent {
  url: string;
  method: string;
  headers: Record<string, string>;
  body?: unknown;
}

function fakeService(answer: (req: Sent) => Response | Promise<Response>, tok: string | null = 'tok') {
  const sent: Sent[] = [];
  const deps: RequestDeps = {
    base: 'https://svc.test',
    token: () => tok,
    fetch: async (url, init) => {
      const req: Sent = {
        url,
        method: String(init.method),
        headers: { ...(init.headers as Record<string, string>) },
        ...(init.body === undefined ? {} : { body: JSON.parse(String(init.body)) }),
      };
      sent.push(req);
      return answer(req);
    },
  };
  return { deps, sent };
}

const json = (status: number, body: unknown) =>
  new Response(JSON.stringify(body), { status, headers: { 'content-type': 'application/json' } });

describe('channel-management requests', () => {
  it('send the routes, bodies and headers of the page', async () => {
    const { deps, sent } = fakeService((req) => (req.method === 'GET' ? json(200, { members: [] }) : new Response(null, { status: 204 })));
    await updateChannel(deps, 'c 1', '  News ', ' All ');
    await deleteChannel(deps, 'c1');
    await listMembers(deps, 'c1');
    await addMember(deps, 'c1', 42, 'moderator');
    await changeMemberRole(deps, 'c1', 'u/x', 'guest');
    await removeMember(deps, 'c1', 'u-chen');
    await switchAssistant(deps, 'c1', 'b1', false);
    await switchAssistant(deps, 'c1', 'b1', true);
    expect(sent.map((r) => [r.method, r.url.replace('https://svc.test', ''), r.body])).toEqual([
      ['PUT', '/api/v1/channels/c%201', { name: 'News', description: 'All' }],
      ['DELETE', '/api/v1/channels/c1', undefined],
      ['GET', '/api/v1/channels/c1/members', undefined],
      ['POST', '/api/v1/channels/c1/members', { user_id: '42', role: 'moderator' }],
      ['PATCH', '/api/v1/channels/c1/members/u%2Fx', { role: 'guest' }],
      ['DELETE', '/api/v1/channels/c1/members/u-chen', undefined],
      ['POST', '/api/v1/channels/c1/bots/enable', { bot_user_id: 'b1', context_config: {} }],
      ['POST', '/api/v1/channels/c1/bots/disable', { bot_user_id: 'b1' }],
    ]);
    expect(sent[0].headers).toEqual({ Authorization: 'Bearer tok', 'Content-Type': 'application/json' });
    expect(sent[1].headers).toEqual({ Authorization: 'Bearer tok' });
  });

  it('sends no bearer header without a token', async () => {
    const { deps, sent } = fakeService(() => new Response(null, { status: 204 }), null);
    await deleteChannel(deps, 'c1');
    expect(sent[0].headers).toEqual({});
  });

  it.each([
    ['the body\'s error', json(403, { error: 'Only channel admins may do this', code: 'FORBIDDEN' }), 'Only channel admins may do this'],
    ['the status without JSON', new Response('nope', { status: 502 }), 'HTTP 502'],
    ['the status when error is not a text', json(400, { error: { x: 1 } }), 'HTTP 400'],
    ['a 3xx answer', new Response(null, { status: 304 }), 'HTTP 304'],
  ])('a failed answer gives %s', async (_name, response, message) => {
    const { deps } = fakeService(() => response);
    await expect(deleteChannel(deps, 'c1')).rejects.toMatchObject({ name: 'ChannelRequestError', message, status: response.status });
  });

  it('passes a network error on with its own message', async () => {
    const deps: RequestDeps = { base: '', token: () => 't', fetch: () => Promise.reject(new TypeError('Failed to fetch')) };
    await expect(updateChannel(deps, 'c1', 'a', '')).rejects.toThrow('Failed to fetch');
  });

  it('user search encodes the trimmed query and finds nobody on failure', async () => {
    const ok = fakeService(() => json(200, { users: [{ id: 'u-chen', display_name: 'Chen' }] }));
    expect(await searchUsers(ok.deps, ' ch&n ')).toEqual([{ id: 'u-chen', display_name: 'Chen' }]);
    expect(ok.sent[0].url).toBe('https://svc.test/api/v1/discover/users?q=ch%26n');
    expect(await searchUsers(fakeService(() => json(500, {})).deps, 'ab')).toEqual([]);
    const down: RequestDeps = { base: '', token: () => 't', fetch: () => Promise.reject(new Error('down')) };
    expect(await searchUsers(down, 'ab')).toEqual([]);
  });

  it('assistant lists: a failed answer leaves its list empty, an error rejects', async () => {
    const half = fakeService((req) => (req.url.endsWith('/api/v1/bots') ? json(200, { bots: [{ id: 'b1', display_name: 'B' }] }) : json(403, {})));
    expect(await loadAssistants(half.deps, 'c1')).toEqual({ all: [{ id: 'b1', display_name: 'B' }], entries: [] });
    expect(half.sent.map((r) => r.url)).toEqual(['https://svc.test/api/v1/bots', 'https://svc.test/api/v1/channels/c1/bots']);
    const broken = fakeService((req) => (req.url.endsWith('/bots') && req.url.includes('/channels/') ? Promise.reject(new Error('offline')) : json(200, { bots: [] })));
    await expect(loadAssistants(broken.deps, 'c1')).rejects.toThrow('offline');
  });
});

describe('assistant switch', () => {
  const all = [{ id: 'b1', display_name: 'Summariser' }, { id: 'b2', display_name: '' }];
  const entries: AssistantEntry[] = [{ bot_user_id: 'b1', display_name: 'Summariser', enabled: true, context_config: { n: 1 } }];
  it('inverts an existing entry and appends an enabled one otherwise', () => {
    expect(toggledAssistant(entries, all, 'b1')).toEqual([{ ...entries[0], enabled: false }]);
    expect(toggledAssistant(entries, all, 'b2')).toEqual([
      entries[0], { bot_user_id: 'b2', display_name: 'b2', enabled: true, context_config: {} },
    ]);
    expect(toggledAssistant([], all, 'b1')).toEqual([{ bot_user_id: 'b1', display_name: 'Summariser', enabled: true, context_config: {} }]);
  });
});

// ---- member search ---------------------------------------------------------------------

describe('member search', () => {
  function harness(answers: Record<string, Array<{ id: string | number; display_name?: string }>>) {
    vi.useFakeTimers();
    const searched: string[] = [];
    const states: MemberSearchState[] = [];
    const members: ChannelMember[] = [{ user_id: 'u-chen', username: 'chen', role: 'member' }];
    const search = new MemberSearch(
      {
        search: async (term) => {
          searched.push(term);
          return answers[term] ?? [];
        },
        members: () => members,
        setTimeout: (run, ms) => setTimeout(run, ms),
        clearTimeout: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
      },
      (s) => states.push(s),
    );
    return { search, searched, states };
  }

  it('makes no request below two characters and says so', async () => {
    const h = harness({});
    h.search.setQuery(' a ');
    await vi.advanceTimersByTimeAsync(1000);
    expect(h.searched).toEqual([]);
    expect(memberSearchHint(h.search.current)).toBe('tooShort');
    vi.useRealTimers();
  });

  it('searches the trimmed query 350 ms after the last change, only the last one, without members', async () => {
    const h = harness({ ab: [{ id: 'u-chen' }, { id: 7, display_name: 'Seven' }], abc: [{ id: 'u-dana' }] });
    h.search.setQuery(' ab ');
    await vi.advanceTimersByTimeAsync(349);
    expect(h.searched).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(h.searched).toEqual(['ab']);
    expect(h.search.current.results).toEqual([{ id: 7, display_name: 'Seven' }]);
    h.search.setQuery('abx');
    await vi.advanceTimersByTimeAsync(200);
    h.search.setQuery('abc');
    await vi.advanceTimersByTimeAsync(350);
    expect(h.searched).toEqual(['ab', 'abc']);
    expect(h.search.current.results).toEqual([{ id: 'u-dana' }]);
    h.search.setQuery('zz');
    await vi.advanceTimersByTimeAsync(350);
    expect(memberSearchHint(h.search.current)).toBe('none');
    h.search.setQuery('a');
    expect(h.search.current.results).toEqual([]);
    vi.useRealTimers();
  });

  it('drops the answer of a query that changed while it ran', async () => {
    vi.useFakeTimers();
    let release: (v: Array<{ id: string }>) => void = () => {};
    const search = new MemberSearch(
      {
        search: (term) => (term === 'slow' ? new Promise((r) => { release = r; }) : Promise.resolve([{ id: 'u-fast' }])),
        members: () => [],
        setTimeout: (run, ms) => setTimeout(run, ms),
        clearTimeout: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
      },
      () => {},
    );
    search.setQuery('slow');
    await vi.advanceTimersByTimeAsync(350);
    expect(memberSearchHint(search.current)).toBe('searching');
    search.setQuery('fast');
    await vi.advanceTimersByTimeAsync(350);
    release([{ id: 'u-slow' }]);
    await vi.advanceTimersByTimeAsync(0);
    expect(search.current.results).toEqual([{ id: 'u-fast' }]);
    vi.useRealTimers();
  });

  it('filters members by the id as text', () => {
    const members: ChannelMember[] = [{ user_id: '7', username: 's', role: 'member' }];
    expect(notYetMembers([{ id: 7 }, { id: 8 }], members)).toEqual([{ id: 8 }]);
    expect(searchTerm('  a ')).toBeNull();
    expect(searchTerm(' ab ')).toBe('ab');
  });
});
