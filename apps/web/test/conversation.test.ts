import { describe, expect, it, vi } from 'vitest';
import { fileContent } from '@/lib/fileMessage';
import {
  botName,
  conversationId,
  dayLabel,
  findQuoted,
  groupMessages,
  memberText,
  placeholderChat,
  presenceText,
  quoteText,
  typingBots,
  withEditedMessage,
} from '@/components/conversation/conversationModel';
import { EMOJI_CATEGORIES, pickerEmoji } from '@/components/conversation/emojiCatalog';
import {
  deleteMessageRequest,
  editMessage,
  toggleReaction,
  toggledReaction,
  type ReactionDeps,
  type RequestDeps,
} from '@/components/conversation/messageActions';
import {
  displayContent,
  editorRows,
  faviconUrl,
  firstLink,
  isEmojiOnly,
  previewHost,
  shortLink,
  splitLinks,
  statusMark,
  TEXT_FIRST_PART,
  textPart,
  timeLabel,
} from '@/components/conversation/messageText';
import { formatDuration as clockText } from '@/lib/timeFormat';
import {
  barShapes,
  dialectLabel,
  dialectPercentShown,
  dialectShown,
  highlightedSentence,
  playbackTick,
  seekTo,
  sentences,
  startPlayback,
  summaryOf,
  voiceFileName,
  waveformBars,
  type PlayerState,
} from '@/components/conversation/voiceModel';
import { encodeBase64Text } from '@/lib/base64';
import { chatPresence, type ChatMessage, type ChatSummary, type ReactionSummary } from '@/store/appStore';

function msg(id: string, fields: Partial<ChatMessage> = {}): ChatMessage {
  return { id, channelId: 'c1', senderId: 'u1', content: id, type: 'text', timestamp: 0, status: 'delivered', ...fields };
}

function at(y: number, m: number, d: number, h = 12, min = 0): number {
  return new Date(y, m - 1, d, h, min).getTime();
}

describe('content shown for a message', () => {
  it.each([
    ['SGVsbG8=', 'Hello'],
    ['Zm9v', 'foo'],
    ['2YXYsdit2KjYpw==', 'مرحبا'],
    ['abcd', 'abcd'], // decodes to bytes that are not UTF-8
    ['test', 'test'],
    ['ok==', 'ok=='],
    ['AAAA', 'AAAA'], // decodes to control characters
    ['SGVs bG8=', 'SGVs bG8='], // a blank is never decoded
    ['SGVsbG8', 'SGVsbG8'], // length not a multiple of 4
    ['Zm9v====', 'Zm9v===='],
    ['', ''],
    ['hello world', 'hello world'],
    ['CQoN', '\t\n\r'], // tab, line feed and carriage return are clean text
  ])('%j is shown as %j', (content, shown) => {
    expect(displayContent(content)).toBe(shown);
  });
});

describe('emoji-only texts', () => {
  it.each([
    ['three thumbs-up', 'text', '👍👍👍', true],
    ['with blanks around', 'text', ' 👍 ❤️ ', true],
    ['joined family', 'text', '👩‍👩‍👧', true],
    ['thumbs-up and a word', 'text', '👍 nice', false],
    ['seven two-unit emoji (14 units)', 'text', '😀😀😀😀😀😀😀', false],
    ['six two-unit emoji (12 units)', 'text', '😀😀😀😀😀😀', true],
    ['blank only', 'text', '   ', false],
    ['digits', 'text', '123', false],
    ['a file message', 'file', '👍', false],
  ])('%s', (_name, type, content, large) => {
    expect(isEmojiOnly(type, content)).toBe(large);
  });
});

describe('the part of a long text a bubble shows', () => {
  it.each([
    ['a text within the limit', 'short text', 20, { shown: 'short text', more: false }],
    ['a text of exactly the limit', 'abcd', 4, { shown: 'abcd', more: false }],
    ['a longer text', 'abcdef', 4, { shown: 'abcd', more: true }],
    ['a cut inside a surrogate pair', 'abc\u{1F600}de', 4, { shown: 'abc', more: true }],
    ['a cut after a surrogate pair', 'ab\u{1F600}de', 4, { shown: 'ab\u{1F600}', more: true }],
  ])('%s', (_name, text, limit, part) => {
    expect(textPart(text, limit)).toEqual(part);
  });

  it('shows the first part of a text of hundreds of thousands of characters', () => {
    const long = 'word https://example.com/x '.repeat(30_000);
    const part = textPart(long, TEXT_FIRST_PART);
    expect(part.more).toBe(true);
    expect(part.shown.length).toBe(TEXT_FIRST_PART);
    expect(long.startsWith(part.shown)).toBe(true);
  });

  it('leaves a link that runs on past the cut as plain text', () => {
    expect(splitLinks('see https://example.com/lo', true)).toEqual([
      { kind: 'text', text: 'see ' },
      { kind: 'text', text: 'https://example.com/lo' },
    ]);
    expect(splitLinks('see https://a.com, and mo', true).map((p) => p.kind)).toEqual(['text', 'link', 'text']);
  });

  it('quotes only the start of a long text, in whole code points', () => {
    expect(quoteText(msg('m', { content: 'x'.repeat(700_000) }), 'en')).toBe('x'.repeat(80));
    expect(quoteText(msg('m', { content: '\u{1F600}'.repeat(100) }), 'en')).toBe('\u{1F600}'.repeat(80));
    expect(quoteText(msg('m', { content: 'short' }), 'en')).toBe('short');
  });
});

describe('links in a text', () => {
  it('takes following words into the link up to a character outside its sets', () => {
    expect(splitLinks('see https://example.com/a b, then more')).toEqual([
      { kind: 'text', text: 'see ' },
      { kind: 'link', text: 'https://example.com/a b' },
      { kind: 'text', text: ', then more' },
    ]);
  });

  it('keeps a query, escapes in the host and finds several links without overlap', () => {
    expect(splitLinks('a http://ex%41mple.org/p?q=1&r=(x)#f;z b')).toEqual([
      { kind: 'text', text: 'a ' },
      { kind: 'link', text: 'http://ex%41mple.org/p?q=1&r=(x)#f;z' },
      { kind: 'text', text: ' b' },
    ]);
    const pieces = splitLinks('https://one.com,https://two.com');
    expect(pieces.filter((p) => p.kind === 'link').map((p) => p.text)).toEqual(['https://one.com', 'https://two.com']);
  });

  it('finds no link without a scheme or a host, and gives the first link for the preview', () => {
    expect(splitLinks('www.example.com and https:// and ftp://x.y')).toEqual([
      { kind: 'text', text: 'www.example.com and https:// and ftp://x.y' },
    ]);
    expect(firstLink('first https://a.com then https://b.com')).toBe('https://a.com then https');
    expect(firstLink('first https://a.com, then https://b.com')).toBe('https://a.com');
    expect(firstLink('none here')).toBeNull();
  });

  it('names the host of a preview and shortens the link text', () => {
    expect(previewHost('https://www.example.com/icons')).toBe('example.com');
    expect(previewHost('https://sub.www.example.com')).toBe('sub.www.example.com');
    expect(previewHost('https://bad host here')).toBe('https://bad host here');
    const long = `https://example.com/${'x'.repeat(60)}`;
    expect(shortLink(long)).toBe(`${long.slice(0, 60)}…`);
    expect(shortLink('https://a.com')).toBe('https://a.com');
    expect(faviconUrl('ex ample.com', 'https://icons.test/get')).toBe('https://icons.test/get?sz=32&domain=ex%20ample.com');
  });
});

describe('time label, status marks and editor rows', () => {
  it('shows two-digit 24-hour time, midnight as 00', () => {
    expect(timeLabel(at(2026, 3, 4, 0, 5))).toBe('00:05');
    expect(timeLabel(at(2026, 3, 4, 9, 7))).toBe('09:07');
    expect(timeLabel(at(2026, 3, 4, 23, 59))).toBe('23:59');
  });

  it.each([
    ['sending', 'clock'],
    ['sent', 'tick'],
    ['delivered', 'double'],
    ['read', 'read'],
    ['failed', 'failed'],
    ['queued', null],
  ])('status %s gives %s', (status, mark) => {
    expect(statusMark(status)).toBe(mark);
  });

  it('has one row per line, 1 to 6', () => {
    expect([editorRows(''), editorRows('a\nb'), editorRows('1\n2\n3\n4\n5\n6\n7\n8')]).toEqual([1, 2, 6]);
  });
});

describe('opening a conversation', () => {
  it.each([
    ['_ takes the open chat', '_', 'c-open', 'c-open'],
    ['another value is the id', 'c-route', 'c-open', 'c-route'],
    ['no route id falls back to the open chat', undefined, 'c-open', 'c-open'],
    ['nothing gives nothing', '_', null, null],
  ])('%s', (_name, route, active, expected) => {
    expect(conversationId(route, active)).toBe(expected);
  });

  it('stands in for an unknown id with a work channel named by the id', () => {
    expect(placeholderChat('c-x')).toMatchObject({ id: 'c-x', name: 'c-x', unreadCount: 0, persona: 'work', isGroup: true, isChannel: true });
  });

  const chat = (fields: Partial<ChatSummary>): ChatSummary => ({ ...placeholderChat('c'), isGroup: false, isChannel: false, ...fields });

  it('shows members of groups and channels and presence of direct chats', () => {
    expect(memberText(chat({ isGroup: true, memberCount: 3 }), 'en')).toBe('3 members');
    expect(memberText(chat({ isChannel: true, memberCount: 1 }), 'en')).toBe('1 member');
    expect(memberText(chat({ isChannel: true, memberCount: 2 }), 'ar')).toBe('عضوان');
    expect(memberText(chat({ isChannel: true, memberCount: 3 }), 'ar')).toBe('3 أعضاء');
    expect(memberText(chat({ isChannel: true }), 'en')).toBeNull();
    expect(memberText(chat({ memberCount: 2 }), 'en')).toBeNull();
    expect(presenceText(true, 'en')).toBe('Online');
    expect(presenceText(false, 'ar')).toBe('غير متصل');
    expect(presenceText(true, 'ar')).toBe('متصل الآن');
    expect(presenceText(undefined, 'en')).toBeNull();
  });

  it.each([
    ['a direct chat whose person was said online', { peerId: 'u-b' }, { 'u-b': true }, true],
    ['a direct chat whose person was said offline', { peerId: 'u-b' }, { 'u-b': false }, false],
    ['a direct chat nobody told of', { peerId: 'u-b' }, { 'u-c': true }, undefined],
    ['a direct chat without its person', {}, { 'u-b': true }, undefined],
    ['a group', { isGroup: true, peerId: 'u-b' }, { 'u-b': true }, undefined],
    ['a chat whose id is a user id is no person', { id: 'u-b' }, { 'u-b': true }, undefined],
  ])('presence of %s', (_name, fields, presence, online) => {
    expect(chatPresence(chat(fields), presence)).toBe(online);
  });
});

describe('day groups and sender runs', () => {
  it('splits one sender across midnight into two day groups', () => {
    const list = [
      msg('a', { timestamp: at(2026, 3, 4, 23, 58) }),
      msg('b', { timestamp: at(2026, 3, 4, 23, 59) }),
      msg('c', { timestamp: at(2026, 3, 5, 0, 1) }),
    ];
    const groups = groupMessages(list, 'u1');
    expect(groups.map((g) => g.runs.map((r) => r.messages.map((m) => m.id)))).toEqual([[['a', 'b']], [['c']]]);
    expect(groups[0].runs[0].own).toBe(true);
  });

  it('starts a new run at every change of sender and keeps list order, not time order', () => {
    const day = at(2026, 3, 4);
    const list = [
      msg('1', { senderId: 'me', timestamp: day + 3 }),
      msg('2', { senderId: 'them', timestamp: day + 1 }),
      msg('3', { senderId: 'them', timestamp: day + 2 }),
      msg('4', { senderId: 'me', timestamp: day }),
      // An earlier day after a later one opens a group of its own, as the list has it.
      msg('5', { senderId: 'me', timestamp: at(2026, 3, 3) }),
    ];
    const groups = groupMessages(list, 'me');
    expect(groups).toHaveLength(2);
    expect(groups[0].runs.map((r) => [r.senderId, r.own, r.messages.map((m) => m.id)])).toEqual([
      ['me', true, ['1']],
      ['them', false, ['2', '3']],
      ['me', true, ['4']],
    ]);
  });

  it('counts no message as own while no user is known', () => {
    expect(groupMessages([msg('a', { senderId: '' })], null)[0].runs[0].own).toBe(false);
  });

  it('labels today, yesterday and other days', () => {
    const now = at(2026, 3, 5, 10);
    expect(dayLabel(at(2026, 3, 5, 0, 0), 'en', now)).toBe('Today');
    expect(dayLabel(at(2026, 3, 4, 23, 59), 'ar', now)).toBe('أمس');
    expect(dayLabel(at(2026, 3, 2), 'en', now)).toBe('Monday, March 2');
    expect(dayLabel(at(2026, 3, 2), 'ar', now)).toBe(
      new Date(at(2026, 3, 2)).toLocaleDateString('ar-SA-u-nu-latn', { weekday: 'long', month: 'long', day: 'numeric' }),
    );
  });
});

describe('reply quotes and bots', () => {
  it('finds the answered message in any conversation', () => {
    const other = msg('q', { channelId: 'c2', content: 'in another chat' });
    expect(findQuoted({ c1: [msg('a')], c2: [other] }, 'q')).toBe(other);
    expect(findQuoted({ c1: [msg('a')] }, 'missing')).toBeUndefined();
    expect(findQuoted({ c1: [msg('a')] }, undefined)).toBeUndefined();
  });

  it('finds an own message answered while it was on its way by its local id', () => {
    const stored = msg('m-40', { localId: 'msg-1-aaaaaaa' });
    expect(findQuoted({ c1: [msg('a'), stored] }, 'msg-1-aaaaaaa')).toBe(stored);
  });

  it('quotes a file message by its file name', () => {
    const file = msg('f', { type: 'file', content: fileContent({ url: 'https://x/y', name: 'plan.pdf', size: 1, type: '' }) });
    expect(quoteText(file, 'en')).toBe('plan.pdf');
  });

  it('quotes 80 characters of text and 60 of a transcript', () => {
    expect(quoteText(msg('a', { content: 'x'.repeat(100) }), 'en')).toBe('x'.repeat(80));
    expect(quoteText(msg('a', { content: 'SGVsbG8=' }), 'en')).toBe('Hello');
    const voice = (transcript?: string) =>
      msg('v', { type: 'voice', content: '', voice: { duration: 3, waveform: [], ...(transcript ? { transcript } : {}) } as ChatMessage['voice'] });
    expect(quoteText(voice('y'.repeat(70)), 'en')).toBe('y'.repeat(60));
    expect(quoteText(voice(), 'en')).toBe('Voice message');
    expect(quoteText(voice(), 'ar')).toBe('رسالة صوتية');
  });

  it('names bot senders and lists typing bots that belong to the chat', () => {
    const bots = [
      { bot_user_id: 'b1', display_name: 'Summariser', enabled: true },
      { bot_user_id: 'b2', display_name: 'Translator', enabled: true },
    ];
    expect(botName(bots, 'b2')).toBe('Translator');
    expect(botName(bots, 'u1')).toBeUndefined();
    expect(typingBots(bots, ['b2', 'stranger', 'b1']).map((b) => b.display_name)).toEqual(['Translator', 'Summariser']);
    expect(typingBots(undefined, ['b1'])).toEqual([]);
  });

  it('replaces an edited message in place and leaves the lists alone for a missing one', () => {
    const lists = { c1: [msg('a'), msg('b'), msg('c')], c2: [msg('x')] };
    const next = withEditedMessage(lists, 'c1', 'b', 'new text', 1234);
    expect(next.c1.map((m) => m.id)).toEqual(['a', 'b', 'c']);
    expect(next.c1[1]).toMatchObject({ content: 'new text', editedAt: 1234 });
    expect(next.c2).toBe(lists.c2);
    expect(withEditedMessage(lists, 'c1', 'gone', 'x', 1)).toBe(lists);
    expect(withEditedMessage(lists, 'c9', 'a', 'x', 1)).toBe(lists);
  });
});

describe('reaction toggling', () => {
  const summary = (emoji: string, count: number, users: string[]): ReactionSummary => ({ emoji, count, user_ids: users });

  it.each([
    ['adds the user to an emoji others chose', [summary('👍', 2, ['a', 'b'])], { count: 3, users: ['a', 'b', 'me'] }],
    ['takes the user back', [summary('👍', 2, ['a', 'me'])], { count: 1, users: ['a'] }],
    ['starts a new emoji at 1', [], { count: 1, users: ['me'] }],
    ['counts from 1 when taking back without a count', [{ emoji: '👍', user_ids: ['me'] } as unknown as ReactionSummary], { count: 0, users: [] }],
  ])('%s', (_name, list, expected) => {
    expect(toggledReaction(list, '👍', 'me')).toEqual(expected);
  });

  function fakeDeps(initial: ReactionSummary[], toggle: ReactionDeps['toggle'], list: ReactionDeps['list']) {
    const state: Record<string, ReactionSummary[]> = { m: initial };
    const applied: Array<[string, number, string[]]> = [];
    const deps: ReactionDeps = {
      current: (id) => state[id],
      apply: (id, emoji, count, users) => {
        applied.push([emoji, count, users]);
        const rest = (state[id] ?? []).filter((r) => r.emoji !== emoji);
        state[id] = count === 0 ? rest : [...rest, { emoji, count, user_ids: users }];
      },
      replace: (id, next) => {
        state[id] = next;
      },
      toggle,
      list,
    };
    return { state, applied, deps };
  }

  it('applies the change at once, then the answer', async () => {
    const { applied, deps } = fakeDeps([], async () => ({ emoji: '🔥', count: 4, user_ids: ['a', 'b', 'c', 'me'] }), vi.fn());
    await toggleReaction(deps, 'm', '🔥', 'me');
    expect(applied).toEqual([
      ['🔥', 1, ['me']],
      ['🔥', 4, ['a', 'b', 'c', 'me']],
    ]);
  });

  it('fetches the list again when the toggle fails, and ignores a failing fetch', async () => {
    const fresh = [summary('❤️', 1, ['z'])];
    const ok = fakeDeps([], async () => Promise.reject(new Error('down')), async () => ({ reactions: fresh }));
    await toggleReaction(ok.deps, 'm', '👍', 'me');
    expect(ok.state.m).toEqual(fresh);

    const bad = fakeDeps([], async () => Promise.reject(new Error('down')), async () => Promise.reject(new Error('still down')));
    await expect(toggleReaction(bad.deps, 'm', '👍', 'me')).resolves.toBeUndefined();
    expect(bad.state.m).toEqual([summary('👍', 1, ['me'])]);
  });

  it('does nothing without a user', async () => {
    const toggle = vi.fn();
    const { applied, deps } = fakeDeps([], toggle, vi.fn());
    await toggleReaction(deps, 'm', '👍', null);
    expect(applied).toEqual([]);
    expect(toggle).not.toHaveBeenCalled();
  });
});

describe('editing and deleting own messages', () => {
  function deps(respond: (url: string, init: RequestInit) => Promise<Response>, token: string | null = 'tok') {
    const calls: Array<{ url: string; init: RequestInit }> = [];
    const d: RequestDeps = {
      base: 'https://svc.test',
      token: () => token,
      fetch: (url, init) => {
        calls.push({ url, init });
        return respond(url, init);
      },
      encode: encodeBase64Text,
    };
    return { calls, d };
  }
  const ok = async () => new Response(JSON.stringify({ id: 'm1' }), { status: 200 });

  it('puts the trimmed text as Base64 of its UTF-8 bytes with the bearer token', async () => {
    const { calls, d } = deps(ok);
    expect(await editMessage(d, 'en', 'm-1/x', '  مرحبا hi \n')).toEqual({ ok: true });
    expect(calls).toHaveLength(1);
    // The id is one path segment, whatever it holds.
    expect(calls[0].url).toBe('https://svc.test/api/v1/messages/m-1%2Fx');
    expect(calls[0].init.method).toBe('PUT');
    expect(calls[0].init.headers).toEqual({ Authorization: 'Bearer tok', 'Content-Type': 'application/json' });
    expect(JSON.parse(String(calls[0].init.body))).toEqual({ encrypted_content: Buffer.from('مرحبا hi').toString('base64') });
  });

  it('sends nothing for a blank edit, and asks for sign-in without a token', async () => {
    const blank = deps(ok);
    expect(await editMessage(blank.d, 'en', 'm1', ' \n ')).toBeNull();
    expect(blank.calls).toHaveLength(0);
    const signedOut = deps(ok, null);
    expect(await editMessage(signedOut.d, 'en', 'm1', 'x')).toEqual({ ok: false, notice: 'Not authenticated' });
    expect(await deleteMessageRequest(signedOut.d, 'ar', 'm1')).toEqual({ ok: false, notice: 'يجب تسجيل الدخول' });
    expect(signedOut.calls).toHaveLength(0);
  });

  it.each([
    ['the body error', () => new Response(JSON.stringify({ error: 'Only the sender may edit a message' }), { status: 403 }), 'Only the sender may edit a message'],
    ['HTTP and the status without an error field', () => new Response(JSON.stringify({ message: 'x' }), { status: 404 }), 'HTTP 404'],
    ['HTTP and the status for a body that is no JSON', () => new Response('<html>', { status: 502 }), 'HTTP 502'],
  ])('a failed answer names %s', async (_name, make, reason) => {
    const edit = deps(async () => make());
    expect(await editMessage(edit.d, 'en', 'm1', 'x')).toEqual({ ok: false, notice: `Failed to edit message: ${reason}` });
    const del = deps(async () => make());
    expect(await deleteMessageRequest(del.d, 'ar', 'm1')).toEqual({ ok: false, notice: `فشل حذف الرسالة: ${reason}` });
    expect(del.calls[0].init.method).toBe('DELETE');
    expect(del.calls[0].url).toBe('https://svc.test/api/v1/messages/m1');
    expect(del.calls[0].init.body).toBeUndefined();
  });

  it('reports a thrown error as a network error, and a 204 as success', async () => {
    const down = deps(async () => Promise.reject(new TypeError('Failed to fetch')));
    expect(await deleteMessageRequest(down.d, 'en', 'm1')).toEqual({ ok: false, notice: 'Network error: Failed to fetch' });
    expect(await editMessage(down.d, 'ar', 'm1', 'x')).toEqual({ ok: false, notice: 'خطأ في الشبكة: Failed to fetch' });
    const gone = deps(async () => new Response(null, { status: 204 }));
    expect(await deleteMessageRequest(gone.d, 'en', 'm 1?x#y')).toEqual({ ok: true });
    expect(gone.calls[0].url).toBe('https://svc.test/api/v1/messages/m%201%3Fx%23y');
  });
});

describe('emoji picker search', () => {
  it('matches category names only, in English ignoring case or in Arabic', () => {
    expect(pickerEmoji('HEART', 0)).toEqual(EMOJI_CATEGORIES[2].emoji);
    expect(pickerEmoji('قلوب', 0)).toEqual(EMOJI_CATEGORIES[2].emoji);
    // "es" is in Gestures and Faces: their emoji in category order.
    expect(pickerEmoji('es', 0)).toEqual([1, 3].flatMap((i) => EMOJI_CATEGORIES[i].emoji));
    expect(pickerEmoji('fire', 0)).toEqual([]);
    expect(pickerEmoji('  ', 4)).toEqual(EMOJI_CATEGORIES[4].emoji);
  });

  it('holds the six categories of the picker', () => {
    expect(EMOJI_CATEGORIES.map((c) => [c.en, c.emoji.length])).toEqual([
      ['Smileys', 20],
      ['Gestures', 10],
      ['Hearts', 10],
      ['Faces', 20],
      ['Objects', 10],
      ['Nature', 10],
    ]);
  });
});

describe('voice notes', () => {
  it('shows times as minutes and two-digit seconds', () => {
    expect([clockText(65), clockText(0), clockText(59.9), clockText(600)]).toEqual(['1:05', '0:00', '0:59', '10:00']);
  });

  it('reduces the levels to at most 48 bars', () => {
    const hundred = Array.from({ length: 100 }, (_, i) => i / 100);
    const bars = waveformBars(hundred);
    expect(bars).toHaveLength(48);
    expect(bars).toEqual(Array.from({ length: 48 }, (_, a) => hundred[Math.floor((a * 100) / 48)]));
    const ten = Array.from({ length: 10 }, (_, i) => i / 10);
    expect(waveformBars(ten)).toEqual(ten);
    const placeholder = waveformBars([], () => 0);
    expect(placeholder).toHaveLength(48);
    expect(placeholder[0]).toBeCloseTo(0.2);
    expect(placeholder[5]).toBeCloseTo(0.2 + 0.6 * Math.abs(Math.sin(1.5)) * 0.5);
  });

  it('lays the bars out across the box and marks the played ones', () => {
    const shapes = barShapes([0.5, 0.01, 1], 100, 40, 0.5);
    expect(shapes.map((s) => s.width)).toEqual([20, 20, 20]);
    expect(shapes.map((s) => s.x)).toEqual([0, 40, 80]);
    expect(shapes[1].height).toBeCloseTo(0.85 * 40 * 0.08);
    expect(shapes[0].y).toBeCloseTo((40 - 17) / 2);
    expect(shapes.map((s) => s.played)).toEqual([true, true, false]);
    expect(shapes[0].radius).toBe(2);
    const one = barShapes([1], 1, 10, 0);
    expect(one[0]).toMatchObject({ width: 2, x: 0, radius: 1, played: true });
  });

  it('plays a 65 s note at speed 2 to its end in 650 ticks (32.5 s)', () => {
    let state: PlayerState = startPlayback({ playing: false, positionMs: 0, progress: 0 });
    let ticks = 0;
    while (state.playing) {
      state = playbackTick(state, 65, 2);
      ticks += 1;
    }
    expect(ticks * 50).toBe(32_500);
    expect(state).toEqual({ playing: false, positionMs: 65_000, progress: 1 });
    // Play at the end starts over; a note without duration does not move.
    expect(startPlayback(state)).toEqual({ playing: true, positionMs: 0, progress: 0 });
    const still = { playing: true, positionMs: 0, progress: 0 };
    expect(playbackTick(still, 0, 1)).toBe(still);
  });

  it('seeks to a clamped fraction', () => {
    expect(seekTo(0.5, 10, false)).toEqual({ playing: false, positionMs: 5000, progress: 0.5 });
    expect(seekTo(1.7, 10, true)).toEqual({ playing: true, positionMs: 10_000, progress: 1 });
    expect(seekTo(-0.2, 10, true).progress).toBe(0);
  });

  it('cuts transcripts into sentences and summarises the first two', () => {
    expect(sentences('One. Two!  Three?\nFour؟ خمسة، ستة...')).toEqual(['One', 'Two', 'Three', 'Four', 'خمسة', 'ستة']);
    expect(sentences(' ... \n ')).toEqual([]);
    expect(summaryOf('First one. Second one! Third one?')).toBe('First one. Second one.');
    expect(summaryOf('  Only one sentence.  ')).toBe('Only one sentence.');
    expect(summaryOf('One. Two.')).toBe('One. Two.');
    expect([highlightedSentence(0, 3), highlightedSentence(0.5, 3), highlightedSentence(1, 3)]).toEqual([0, 1, 2]);
  });

  it('names dialects and shows them only when confident', () => {
    expect(dialectLabel('gulf', 'en')).toBe('Gulf Arabic');
    expect(dialectLabel('msa', 'ar')).toBe('عربي (فصحى)');
    expect(dialectLabel('sudanese', 'en')).toBe('sudanese');
    expect(dialectLabel(undefined, 'en')).toBe('');
    expect(dialectLabel('toString', 'en')).toBe('toString');
    expect([80, 81, 94, 95].map((c) => [dialectShown(c), dialectPercentShown(c)])).toEqual([
      [false, false],
      [true, true],
      [true, true],
      [true, false],
    ]);
  });

  it('names a saved note by its media type', () => {
    expect(voiceFileName('m1', 'audio/mp4')).toBe('voice-message-m1.m4a');
    expect(voiceFileName('m1', 'audio/webm;codecs=opus')).toBe('voice-message-m1.webm');
    expect(voiceFileName('m1', '')).toBe('voice-message-m1.webm');
  });
});
