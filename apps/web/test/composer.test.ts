import { createElement } from 'react';
import { renderToStaticMarkup } from 'react-dom/server';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ApiError, type OutgoingMessage } from '@/lib/api';
import { fileContent } from '@/lib/fileMessage';
import { formatDuration } from '@/lib/timeFormat';
import { useAppStore, type ChatMessage } from '@/store/appStore';
import {
  applyMention,
  canSendText,
  cancelArmed,
  COMPOSER_EMOJI,
  fillerWaveform,
  formatFileSize,
  isFileTooLarge,
  makeLocalId,
  mentionQuery,
  mentionSuggestions,
  replyPreview,
  fileLocalMessage,
  storedSend,
  Outbox,
  RESEND_CLOCK_SLACK_MS,
  slideDistance,
  slideHintOpacity,
  textMessage,
  voiceFileName,
  type SendContext,
  type SendDeps,
} from '@/components/chat/composer';
import { MessageComposer } from '@/components/chat/MessageComposer';
import { AttachmentStrip } from '@/components/chat/ComposerAttachment';
import { MentionSuggestions } from '@/components/chat/ComposerMentions';
import { EmojiPanel } from '@/components/chat/EmojiPanel';
import { RecordingRow } from '@/components/chat/RecordingRow';
import { ReplyStrip } from '@/components/chat/ReplyStrip';

const bytes = (n: number, type = 'application/pdf') => new Blob([new Uint8Array(n)], { type });

function msg(fields: Partial<ChatMessage>): ChatMessage {
  return { id: 'm1', channelId: 'c1', senderId: 'u2', content: '', type: 'text', timestamp: 1, status: 'sent', ...fields };
}

describe('local ids and sizes', () => {
  it('makes "msg-", the time, "-" and seven base-36 characters', () => {
    let i = 0;
    const digits = [0, 0.5, 0.999, 0.1, 0.2, 0.3, 0.4];
    expect(makeLocalId(1700000000123, () => digits[i++])).toBe('msg-1700000000123-0iz37ae');
    expect(makeLocalId()).toMatch(/^msg-\d{13}-[0-9a-z]{7}$/);
  });

  const sizes: Array<[number, string]> = [
    [0, '0 B'],
    [1023, '1023 B'],
    [1024, '1.0 KB'],
    [1536, '1.5 KB'],
    [1_048_575, '1024.0 KB'],
    [1_048_576, '1.0 MB'],
    [26_214_400, '25.0 MB'],
  ];
  it.each(sizes)('%d bytes read %s', (bytes, text) => {
    expect(formatFileSize(bytes)).toBe(text);
  });

  it('accepts a file of exactly 25 MiB and refuses one byte more', () => {
    expect(isFileTooLarge(26_214_400)).toBe(false);
    expect(isFileTooLarge(26_214_401)).toBe(true);
  });

  it.each([
    [0, '0:00'],
    [5, '0:05'],
    [65, '1:05'],
    [300, '5:00'],
  ])('%d s reads %s', (seconds, text) => {
    expect(formatDuration(seconds)).toBe(text);
  });
});

describe('mention query', () => {
  const nineteen = 'abcdefghijklmnopqrs';
  const cases: Array<[string, string, number | undefined, string | null]> = [
    ['a lone "@"', '@', undefined, ''],
    ['after text', 'hi @ali', undefined, 'ali'],
    ['19 characters after the "@"', `@${nineteen}`, undefined, nineteen],
    ['20 characters after the "@"', `@${nineteen}t`, undefined, null],
    ['a blank after the "@"', 'hi @ali b', undefined, null],
    ['a line break after the "@"', 'hi @ali\n', undefined, null],
    ['no "@"', 'hello', undefined, null],
    ['the last "@" counts', '@bob and @al', undefined, 'al'],
    ['only the text before the caret', '@alice bob', 3, 'al'],
    ['caret before the "@"', 'hi @ali', 2, null],
  ];
  it.each(cases)('%s', (_name, text, caret, expected) => {
    expect(mentionQuery(text, caret ?? text.length)).toBe(expected);
  });

  it('completes the mention before the caret and keeps the text after it', () => {
    expect(applyMention('hi @al', 6, 'Alice')).toEqual({ text: 'hi @Alice ', caret: 10 });
    expect(applyMention('hi @al rest', 6, 'Alice')).toEqual({ text: 'hi @Alice  rest', caret: 10 });
    expect(applyMention('@a @b', 5, 'Bot')).toEqual({ text: '@a @Bot ', caret: 8 });
  });
});

describe('mention suggestions', () => {
  const bots = [
    { bot_user_id: 'b1', display_name: 'Alma Helper', enabled: true },
    { bot_user_id: 'b2', display_name: 'Alpha Off', enabled: false },
    { bot_user_id: 'b3', display_name: 'Summariser', enabled: true },
  ];
  const contacts = ['Alan', 'bob', 'ALBA', 'Salma', 'Hal', 'Kalani', 'Valerie', 'Mal'].map((name, i) => ({
    contact_id: `c${i}`,
    display_name: name,
  }));

  it('lists enabled bots first, then at most five contacts, ignoring case', () => {
    expect(mentionSuggestions('AL', bots, contacts).map((r) => `${r.kind}:${r.name}`)).toEqual([
      'bot:Alma Helper',
      'contact:Alan',
      'contact:ALBA',
      'contact:Salma',
      'contact:Hal',
      'contact:Kalani',
    ]);
  });
  it('an empty query matches everyone, with the same limits', () => {
    const rows = mentionSuggestions('', bots, contacts);
    expect(rows.filter((r) => r.kind === 'bot').map((r) => r.id)).toEqual(['b1', 'b3']);
    expect(rows.filter((r) => r.kind === 'contact')).toHaveLength(5);
  });
  it('nothing matches: no rows', () => {
    expect(mentionSuggestions('zz', bots, contacts)).toEqual([]);
  });
});

describe('reply strip text', () => {
  const long = 'x'.repeat(100);
  it.each([
    ['a text: its first 80 characters', msg({ content: long }), 'en', 'x'.repeat(80)],
    ['a voice note: the first 60 of its transcript', msg({ type: 'voice', voice: { duration: 3, waveform: [], transcript: long } as never }), 'en', 'x'.repeat(60)],
    ['a voice note without transcript', msg({ type: 'voice', voice: { duration: 3, waveform: [] } }), 'en', 'Voice message'],
    ['the same in Arabic', msg({ type: 'voice' }), 'ar', 'رسالة صوتية'],
  ] as const)('%s', (_name, target, locale, text) => {
    expect(replyPreview(target, locale)).toBe(text);
  });
});

describe('what a send writes', () => {
  const ctx: SendContext = { chatId: 'c1', senderId: 'u1', now: 5000, localId: 'msg-5000-aaaaaaa' };

  it('needs trimmed text or an attachment', () => {
    expect(canSendText('   \n ', false)).toBe(false);
    expect(canSendText('   ', true)).toBe(true);
    expect(canSendText(' hi ', false)).toBe(true);
  });

  it('a text: trimmed content in both copies, reply id carried', () => {
    expect(textMessage('  hello  ', { ...ctx, replyTo: 'm9' })).toEqual({
      local: {
        id: 'msg-5000-aaaaaaa',
        channelId: 'c1',
        senderId: 'u1',
        content: 'hello',
        type: 'text',
        timestamp: 5000,
        status: 'sending',
        replyTo: 'm9',
      },
      outgoing: { content: 'hello', type: 'text', reply_to: 'm9' },
    });
  });

  it.each([
    [
      'a file describes itself at once, its address to follow',
      { name: 'a.pdf', size: 3, type: 'application/pdf', bytes: bytes(3) },
      ' see this ',
      fileContent({ url: '', name: 'a.pdf', size: 3, type: 'application/pdf', text: 'see this' }),
    ],
    ['an empty file has nothing to upload: "[file]"', { name: 'e.txt', size: 0, type: '', bytes: bytes(0) }, '  ', '[file]'],
    ['an empty file with text: the text', { name: 'e.txt', size: 0, type: '', bytes: bytes(0) }, ' hi ', 'hi'],
  ])('%s', (_name, file, typed, content) => {
    const local = fileLocalMessage(file, typed, ctx);
    expect(local).toMatchObject({ type: 'file', status: 'sending', content });
    expect(local).not.toHaveProperty('replyTo');
  });

  it('voice file names follow the recording type', () => {
    expect(voiceFileName('msg-1-abc', 'audio/webm;codecs=opus')).toBe('voice-msg-1-abc.webm');
    expect(voiceFileName('msg-1-abc', 'audio/mp4')).toBe('voice-msg-1-abc.mp4');
    expect(voiceFileName('msg-1-abc', 'audio/wav')).toBe('voice-msg-1-abc.wav');
    expect(voiceFileName('msg-1-abc', '')).toBe('voice-msg-1-abc.webm');
  });

  it('48 filler levels between 0.1 and 0.9', () => {
    const levels = fillerWaveform();
    expect(levels).toHaveLength(48);
    for (const level of levels) {
      expect(level).toBeGreaterThanOrEqual(0.1);
      expect(level).toBeLessThan(0.9);
    }
    expect(fillerWaveform(() => 0)[0]).toBeCloseTo(0.1);
  });
});

describe('slide to cancel', () => {
  it.each([
    [200, 200, 0, false, 0.3],
    [200, 260, 0, false, 0.3],
    [200, 170, 30, false, 0.3],
    [200, 169, 31, false, 1],
    [200, 81, 119, false, 1],
    [200, 80, 120, true, 1],
    [200, 0, 150, true, 1],
  ])('pressed at %d, now at %d: distance %d', (start, x, distance, armed, opacity) => {
    const d = slideDistance(start, x);
    expect(d).toBe(distance);
    expect(cancelArmed(d)).toBe(armed);
    expect(slideHintOpacity(d)).toBe(opacity);
  });
});

describe('sending', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  interface Service {
    send?: (chatId: string, m: OutgoingMessage) => Promise<unknown>;
    recent?: SendDeps['recent'];
    upload?: SendDeps['upload'];
    put?: SendDeps['put'];
  }

  // The real store behind the outbox, and a scripted service; `log` lists what happened.
  function world(service: Service = {}) {
    useAppStore.setState({ messages: {}, chats: [], toasts: [] });
    const store = () => useAppStore.getState();
    const log: string[] = [];
    const sent: Array<[string, OutgoingMessage]> = [];
    const puts: Array<[string, string, number]> = [];
    const deps: SendDeps = {
      addMessage: (chatId, m) => {
        store().addMessage(chatId, m);
      },
      updateMessage: (chatId, id, patch) => store().updateMessage(chatId, id, patch),
      updateMessageStatus: (chatId, id, status) => {
        log.push(`${id} ${status}`);
        store().updateMessageStatus(chatId, id, status);
      },
      confirmMessage: (chatId, localId, stored) => {
        const id = store().confirmMessage(chatId, localId, stored);
        log.push(`${localId} stored as ${id} ${stored.status}`);
        return id;
      },
      statusOf: (chatId, id) => store().messages[chatId]?.find((m) => m.id === id)?.status,
      send: async (chatId, m) => {
        sent.push([chatId, structuredClone(m)]);
        log.push('send');
        return service.send ? service.send(chatId, m) : { id: `m-${sent.length}`, created_at: '2026-01-02T03:04:05.000Z' };
      },
      recent: async (chatId) => {
        log.push('recent');
        return service.recent ? service.recent(chatId) : [];
      },
      now: () => Date.now(),
      upload: async (type, name) => {
        log.push(`upload ${type} ${name}`);
        if (service.upload) return service.upload(type, name);
        return { upload_url: 'https://svc/up?sig=1', download_url: `https://svc/media/${name}` };
      },
      put: async (url, body, type) => {
        puts.push([url, type, body.size]);
        log.push('put');
        return service.put ? service.put(url, body, type) : { ok: true, status: 200 };
      },
      notifyFailed: () => log.push('notice'),
      schedule: (run, ms) => {
        setTimeout(run, ms);
      },
    };
    const messages = () => store().messages.c1 ?? [];
    return { outbox: new Outbox(deps), log, sent, puts, messages, store };
  }
  const ctx = (localId = 'msg-7-bbbbbbb', replyTo?: string): SendContext => ({
    chatId: 'c1',
    senderId: 'u1',
    now: 7,
    localId,
    ...(replyTo === undefined ? {} : { replyTo }),
  });

  it.each([
    [
      'the stored message with its status: its id, time and status, no made-up step',
      { id: 'm-41', created_at: '2026-01-02T03:04:05.000Z', status: 'delivered' },
      { id: 'm-41', timestamp: Date.parse('2026-01-02T03:04:05.000Z'), status: 'delivered' },
      ['send', 'msg-7-bbbbbbb stored as m-41 delivered'],
    ],
    [
      'the stored message without a status: sent, then delivered a second later',
      { id: 'm-41', created_at: '2026-01-02T03:04:05.000Z' },
      { id: 'm-41', timestamp: Date.parse('2026-01-02T03:04:05.000Z'), status: 'delivered' },
      ['send', 'msg-7-bbbbbbb stored as m-41 sent', 'm-41 delivered'],
    ],
    [
      'an answer without an id: the local id and time stay',
      undefined,
      { id: 'msg-7-bbbbbbb', timestamp: 7, status: 'delivered' },
      ['send', 'msg-7-bbbbbbb stored as msg-7-bbbbbbb sent', 'msg-7-bbbbbbb delivered'],
    ],
    [
      'an answer with an unknown status: sent',
      { id: 'm-41', status: 'queued' },
      { id: 'm-41', timestamp: 7, status: 'delivered' },
      ['send', 'msg-7-bbbbbbb stored as m-41 sent', 'm-41 delivered'],
    ],
  ])('a text and %s', async (_name, answer, after, steps) => {
    const w = world({ send: async () => answer });
    const pending = w.outbox.sendText(' hi ', ctx());
    expect(w.messages()).toMatchObject([{ id: 'msg-7-bbbbbbb', status: 'sending', content: 'hi' }]);
    expect(await pending).toBe(after.id);
    await vi.advanceTimersByTimeAsync(1000);
    expect(w.messages()).toMatchObject([after]);
    expect(w.messages()).toHaveLength(1);
    expect(w.log).toEqual(steps);
  });

  it('keeps the message in its place when the service\'s id comes, and drops an echo that came first', async () => {
    const w = world({ send: async () => ({ id: 'm-2' }) });
    w.store().addMessage('c1', { ...msg({ id: 'm-0', channelId: 'c1' }) });
    const pending = w.outbox.sendText('mine', ctx());
    w.store().addMessage('c1', msg({ id: 'm-9', channelId: 'c1', content: 'theirs' }));
    // The echo of the send, pushed before the answer came.
    w.store().addMessage('c1', msg({ id: 'm-2', channelId: 'c1', senderId: 'u1', content: 'mine', status: 'delivered' }));
    await pending;
    expect(w.messages().map((m) => [m.id, m.content])).toEqual([
      ['m-0', ''],
      ['m-2', 'mine'],
      ['m-9', 'theirs'],
    ]);
    expect(w.messages()[1].localId).toBe('msg-7-bbbbbbb');
  });

  it('a delivered step never undoes a read that came first', async () => {
    const w = world({ send: async () => ({ id: 'm-5' }) });
    await w.outbox.sendText('hi', ctx());
    w.store().updateMessageStatus('c1', 'm-5', 'read');
    await vi.advanceTimersByTimeAsync(1000);
    expect(w.messages()[0].status).toBe('read');
  });

  it('what needs the service\'s id waits for it while the send is in flight', async () => {
    let answer: (value: unknown) => void = () => {};
    const w = world({ send: () => new Promise((resolve) => (answer = resolve)) });
    void w.outbox.sendText('draft', ctx());
    const seen: Array<string | null> = [];
    const waiting = w.outbox.serviceId('msg-7-bbbbbbb').then((id) => seen.push(id));
    await vi.advanceTimersByTimeAsync(10);
    expect(seen).toEqual([]);
    answer({ id: 'm-88' });
    await waiting;
    expect(seen).toEqual(['m-88']);
    expect(await w.outbox.serviceId('m-3')).toBe('m-3');
  });

  it('a reply to a message in flight names the stored id; a reply to one not sent fails', async () => {
    const w = world({ send: async (_c, m) => (m.content === 'broken' ? Promise.reject(new Error('503')) : { id: `m-${m.content}` }) });
    void w.outbox.sendText('first', ctx('msg-1-aaaaaaa'));
    await w.outbox.sendText('second', ctx('msg-2-aaaaaaa', 'msg-1-aaaaaaa'));
    expect(w.sent.map(([, m]) => m.reply_to)).toEqual([undefined, 'm-first']);
    await w.outbox.sendText('broken', ctx('msg-3-aaaaaaa'));
    expect(await w.outbox.sendText('third', ctx('msg-4-aaaaaaa', 'msg-3-aaaaaaa'))).toBeNull();
    expect(w.sent).toHaveLength(3);
    expect(w.messages().find((m) => m.id === 'msg-4-aaaaaaa')?.status).toBe('failed');
  });

  it('a failed send shows failed with a notice, is not retried, and sends again only when asked', async () => {
    let fail = true;
    const w = world({ send: async () => (fail ? Promise.reject(new Error('503')) : { id: 'm-1', status: 'sent' }) });
    expect(await w.outbox.sendText('hi', ctx())).toBeNull();
    await vi.advanceTimersByTimeAsync(60_000);
    expect(w.log).toEqual(['send', 'msg-7-bbbbbbb failed', 'notice']);
    expect(w.messages()).toMatchObject([{ id: 'msg-7-bbbbbbb', status: 'failed' }]);
    expect(await w.outbox.serviceId('msg-7-bbbbbbb')).toBeNull();
    expect(w.outbox.canResend('msg-7-bbbbbbb')).toBe(true);

    fail = false;
    const again = w.outbox.resend('msg-7-bbbbbbb');
    expect(again).not.toBe(false);
    expect(w.messages()[0].status).toBe('sending');
    expect(await again).toBe('m-1');
    expect(w.sent.map(([, m]) => m.content)).toEqual(['hi', 'hi']);
    expect(w.messages()).toMatchObject([{ id: 'm-1', status: 'sent' }]);
    expect(w.outbox.canResend('msg-7-bbbbbbb')).toBe(false);
    expect(w.outbox.resend('m-1')).toBe(false);
  });

  describe('sending again after a send whose answer did not come', () => {
    // A service that stores what is posted; `lose` answers of the next sends are lost on the
    // way back as a 502 from a gateway, the message stored all the same.
    function storing(lose: number) {
      const held: ChatMessage[] = [];
      let lost = lose;
      const service: Service = {
        send: async (chatId, m) => {
          const stored = msg({ id: `m-s${held.length + 1}`, channelId: chatId, senderId: 'u1', content: m.content, type: m.type ?? 'text', timestamp: Date.now(), status: 'delivered' });
          held.push(stored);
          if (lost > 0) {
            lost -= 1;
            throw new ApiError(502, 'BAD_GATEWAY', 'Bad gateway');
          }
          return { id: stored.id, created_at: new Date(stored.timestamp).toISOString() };
        },
        recent: async () => [...held],
      };
      return { service, held };
    }

    it('adopts the message the service stored and posts nothing', async () => {
      vi.setSystemTime(1_000_000);
      const { service, held } = storing(1);
      const w = world(service);
      expect(await w.outbox.sendText('hi there', ctx())).toBeNull();
      expect(held.map((m) => m.id), 'stored though the answer was lost').toEqual(['m-s1']);
      expect(await w.outbox.resend('msg-7-bbbbbbb')).toBe('m-s1');
      expect(w.sent).toHaveLength(1);
      expect(w.log).toEqual(['send', 'msg-7-bbbbbbb failed', 'notice', 'msg-7-bbbbbbb sending', 'recent', 'msg-7-bbbbbbb stored as m-s1 delivered']);
      expect(w.messages()).toMatchObject([{ id: 'm-s1', localId: 'msg-7-bbbbbbb', status: 'delivered', content: 'hi there' }]);
    });

    it('posts when the service holds no such message (it failed before storing)', async () => {
      const w = world({ send: async () => (w.sent.length === 1 ? Promise.reject(new ApiError(500, 'INTERNAL', 'boom')) : { id: 'm-9' }) });
      await w.outbox.sendText('hi', ctx());
      expect(await w.outbox.resend('msg-7-bbbbbbb')).toBe('m-9');
      expect(w.log.filter((l) => l === 'send' || l === 'recent')).toEqual(['send', 'recent', 'send']);
    });

    it.each([
      ['a refusal (400)', new ApiError(400, 'VALIDATION', 'bad')],
      ['too many requests (429)', new ApiError(429, 'RATE_LIMITED', 'slow down')],
    ])('after %s nothing was stored: it is posted again without looking', async (_name, refusal) => {
      let first = true;
      const w = world({
        send: async () => {
          if (!first) return { id: 'm-9' };
          first = false;
          throw refusal;
        },
      });
      await w.outbox.sendText('hi', ctx());
      await w.outbox.resend('msg-7-bbbbbbb');
      expect(w.log.filter((l) => l === 'send' || l === 'recent')).toEqual(['send', 'send']);
    });

    it('when the latest messages cannot be read, it stays "failed" with a notice and is not posted', async () => {
      let reachable = false;
      const { service } = storing(1);
      const w = world({ ...service, recent: async (chatId) => (reachable ? service.recent!(chatId) : Promise.reject(new TypeError('Failed to fetch'))) });
      await w.outbox.sendText('hi', ctx());
      expect(await w.outbox.resend('msg-7-bbbbbbb')).toBeNull();
      expect(w.messages()[0].status).toBe('failed');
      expect(w.log.filter((l) => l === 'notice')).toHaveLength(2);
      reachable = true;
      expect(await w.outbox.resend('msg-7-bbbbbbb')).toBe('m-s1');
      expect(w.sent).toHaveLength(1);
    });

    it('two sends of the same text whose answers were lost become the two stored messages', async () => {
      vi.setSystemTime(2_000_000);
      const { service, held } = storing(2);
      const w = world(service);
      await w.outbox.sendText('ok', ctx('msg-1-aaaaaaa'));
      await vi.advanceTimersByTimeAsync(5);
      await w.outbox.sendText('ok', ctx('msg-2-aaaaaaa'));
      expect(held).toHaveLength(2);
      const ids = [await w.outbox.resend('msg-1-aaaaaaa'), await w.outbox.resend('msg-2-aaaaaaa')];
      expect(new Set(ids)).toEqual(new Set(['m-s1', 'm-s2']));
      expect(w.sent).toHaveLength(2);
      expect(w.messages().map((m) => m.id).sort()).toEqual(['m-s1', 'm-s2']);
    });
  });

  it('a file: slot, PUT of its bytes, then the message with its download address', async () => {
    const w = world();
    const file = { name: 'report.pdf', size: 5, type: 'application/pdf', bytes: bytes(5) };
    expect(await w.outbox.sendFile(file, ' the report ', ctx())).toBe('m-1');
    expect(w.log.slice(0, 3)).toEqual(['upload application/pdf report.pdf', 'put', 'send']);
    expect(w.puts).toEqual([['https://svc/up?sig=1', 'application/pdf', 5]]);
    const content = fileContent({ url: 'https://svc/media/report.pdf', name: 'report.pdf', size: 5, type: 'application/pdf', text: 'the report' });
    expect(w.sent).toEqual([['c1', { content, type: 'file' }]]);
    // The sender's copy can be opened too.
    expect(w.messages()[0]).toMatchObject({ id: 'm-1', type: 'file', content });
  });

  it('a file without a media type is uploaded as octet-stream; an empty file uploads nothing', async () => {
    const w = world();
    await w.outbox.sendFile({ name: 'x', size: 2, type: '', bytes: bytes(2, '') }, '', ctx('msg-1-aaaaaaa'));
    await w.outbox.sendFile({ name: 'e', size: 0, type: '', bytes: bytes(0, '') }, '', ctx('msg-2-aaaaaaa'));
    expect(w.log.filter((l) => l.startsWith('upload'))).toEqual(['upload application/octet-stream x']);
    expect(w.sent[1][1]).toEqual({ content: '[file]', type: 'file' });
  });

  it('a voice note: slot, PUT of the bytes, then the note with the download address', async () => {
    const w = world();
    const recording = new Blob([new Uint8Array(10)], { type: 'audio/webm;codecs=opus' });
    await w.outbox.sendVoice(recording, 4, [0.5, 0.25], ctx('msg-7-bbbbbbb', undefined));
    expect(w.log.slice(0, 3)).toEqual(['upload audio/webm;codecs=opus voice-msg-7-bbbbbbb.webm', 'put', 'send']);
    expect(w.puts).toEqual([['https://svc/up?sig=1', 'audio/webm;codecs=opus', 10]]);
    expect(w.sent).toEqual([
      [
        'c1',
        { content: 'https://svc/media/voice-msg-7-bbbbbbb.webm', type: 'voice', voice_metadata: { duration: 4, waveform: [0.5, 0.25] } },
      ],
    ]);
    expect(w.messages()[0]).toMatchObject({ id: 'm-1', type: 'voice', content: '', voice: { duration: 4, waveform: [0.5, 0.25] } });
  });

  it('an empty recording is sent without upload and with empty content', async () => {
    const w = world();
    await w.outbox.sendVoice(new Blob([], { type: 'audio/webm' }), 1, [0.2], ctx());
    expect(w.log.filter((l) => l.startsWith('upload') || l === 'put')).toEqual([]);
    expect(w.sent[0][1]).toEqual({ content: '', type: 'voice', voice_metadata: { duration: 1, waveform: [0.2] } });
  });

  it.each([
    ['the upload slot is refused', { upload: () => Promise.reject(new Error('slot refused')) }],
    ['the slot names no address', { upload: async () => undefined }],
    ['the PUT cannot be sent', { put: () => Promise.reject(new TypeError('Failed to fetch')) }],
    ['the PUT is answered 500', { put: async () => ({ ok: false, status: 500 }) }],
    ['the send fails', { send: () => Promise.reject(new Error('503')) }],
  ] satisfies Array<[string, Service]>)('when %s, a voice note and a file fail with a notice', async (_name, service) => {
    for (const send of [
      (w: ReturnType<typeof world>) => w.outbox.sendVoice(new Blob([new Uint8Array(3)], { type: 'audio/mp4' }), 2, [0.3], ctx()),
      (w: ReturnType<typeof world>) => w.outbox.sendFile({ name: 'f.bin', size: 3, type: '', bytes: bytes(3, '') }, '', ctx()),
    ]) {
      const w = world(service);
      expect(await send(w)).toBeNull();
      await vi.advanceTimersByTimeAsync(2000);
      expect(w.messages()).toMatchObject([{ id: 'msg-7-bbbbbbb', status: 'failed' }]);
      expect(w.log.slice(-2)).toEqual(['msg-7-bbbbbbb failed', 'notice']);
      if (!('send' in service)) expect(w.sent).toEqual([]);
    }
  });

  it('sending a voice note again after a failed send does not upload it twice', async () => {
    let fail = true;
    const w = world({ send: async () => (fail ? Promise.reject(new Error('502')) : { id: 'm-1' }) });
    await w.outbox.sendVoice(new Blob([new Uint8Array(3)], { type: 'audio/webm' }), 2, [0.3], ctx());
    fail = false;
    await w.outbox.resend('msg-7-bbbbbbb');
    expect(w.log.filter((l) => l.startsWith('upload') || l === 'put')).toHaveLength(2);
    expect(w.sent.map(([, m]) => m.content)).toEqual([
      'https://svc/media/voice-msg-7-bbbbbbb.webm',
      'https://svc/media/voice-msg-7-bbbbbbb.webm',
    ]);
  });

  it('status steps for a message that was deleted meanwhile change nothing', async () => {
    const w = world();
    const pending = w.outbox.sendText('hi', ctx());
    w.store().deleteMessage('c1', 'msg-7-bbbbbbb');
    await pending;
    await vi.advanceTimersByTimeAsync(1000);
    expect(w.messages()).toEqual([]);
  });
});

describe('finding a send the service stored', () => {
  const since = 10 * 60_000;
  const outgoing: OutgoingMessage = { content: 'see you', type: 'text' };
  const mine = (id: string, at: number, extra: Partial<ChatMessage> = {}) => msg({ id, senderId: 'u1', content: 'see you', timestamp: at, ...extra });

  it.each<[string, ChatMessage[], Set<string>, string | null]>([
    ['the same sender, content and type after the attempt', [mine('m-1', since + 40)], new Set(), 'm-1'],
    ['another sender', [mine('m-1', since + 40, { senderId: 'u2' })], new Set(), null],
    ['another text', [mine('m-1', since + 40, { content: 'see you!' })], new Set(), null],
    ['another type', [mine('m-1', since + 40, { type: 'file' })], new Set(), null],
    ['stored before the attempt, by more than the clocks may differ', [mine('m-1', since - RESEND_CLOCK_SLACK_MS - 1)], new Set(), null],
    ['stored a little before the attempt by our clock (the service\'s runs behind)', [mine('m-1', since - 30_000)], new Set(), 'm-1'],
    ['one another send of this page became', [mine('m-1', since + 40)], new Set(['m-1']), null],
    ['the newest of several', [mine('m-1', since + 10), mine('m-2', since + 90), mine('m-3', since + 50)], new Set(), 'm-2'],
  ])('%s', (_name, recent, taken, expected) => {
    expect(storedSend(recent, outgoing, 'u1', since, taken)?.id ?? null).toBe(expected);
  });

  it('a voice note matches by its audio address and the type "voice"', () => {
    const note = msg({ id: 'm-v', senderId: 'u1', type: 'voice', content: 'https://svc/media/a.webm', timestamp: since });
    expect(storedSend([note], { content: 'https://svc/media/a.webm', type: 'voice' }, 'u1', since, new Set())?.id).toBe('m-v');
    expect(storedSend([note], { content: 'https://svc/media/a.webm', type: 'text' }, 'u1', since, new Set())).toBeNull();
  });
});

describe('composer markup', () => {
  it('is not shown without an open conversation', () => {
    useAppStore.setState({ activeChatId: null });
    expect(renderToStaticMarkup(createElement(MessageComposer, { replyTo: null, onCancelReply: () => {} }))).toBe('');
  });

  function renderOpen(locale: 'en' | 'ar', replyTo: ChatMessage | null) {
    // Server rendering reads the store's initial state: open a conversation there, briefly.
    const initial = useAppStore.getInitialState();
    const saved = { activeChatId: initial.activeChatId, locale: initial.locale };
    Object.assign(initial, { activeChatId: 'c1', locale });
    try {
      return renderToStaticMarkup(createElement(MessageComposer, { replyTo, onCancelReply: () => {} }));
    } finally {
      Object.assign(initial, saved);
    }
  }

  it('offers the input row with the hold-to-record button while nothing is typed', () => {
    const html = renderOpen('en', null);
    expect(html).toContain('placeholder="Type a message..."');
    expect(html).toContain('spellCheck="true"');
    expect(html).toContain('rows="1"');
    expect(html).toContain('dir="auto"');
    expect(html).toContain('aria-label="Attach file"');
    // Messages go out as Base64 of their text: nothing may say they are encrypted end to end.
    expect(html).not.toMatch(/end-to-end|encrypted/i);
    expect(html).toContain('aria-label="Emoji"');
    expect(html).toContain('aria-label="Voice message"');
    expect(html).not.toContain('aria-label="Send"');
    expect(html).toContain('type="file"');
    expect(html).not.toContain('Replying to');
  });

  it('shows the reply strip in Arabic', () => {
    const html = renderOpen('ar', msg({ content: 'مرحبا بكم' }));
    expect(html).toContain('الرد على');
    expect(html).toContain('مرحبا بكم');
    expect(html).toContain('aria-label="إلغاء الرد"');
    expect(html).toContain('placeholder="اكتب رسالة..."');
    expect(html).not.toContain('مشفرة');
    expect(html).toContain('aria-label="رموز تعبيرية"');
    expect(html).toContain('aria-label="رسالة صوتية"');
    expect(html).toContain('aria-label="إرفاق ملف"');
  });

  it('reply strip: label, quoted text and a cancel button', () => {
    const html = renderToStaticMarkup(
      createElement(ReplyStrip, { locale: 'en', target: msg({ type: 'voice' }), onCancel: () => {} }),
    );
    expect(html).toContain('Replying to');
    expect(html).toContain('Voice message');
    expect(html).toContain('aria-label="Cancel reply"');
  });

  it('attachment strip: an image preview or a document symbol, name, size and remove', () => {
    const image = renderToStaticMarkup(
      createElement(AttachmentStrip, {
        locale: 'en',
        attachment: { name: 'cat.png', size: 1024, previewUrl: 'blob:x/1' },
        onRemove: () => {},
      }),
    );
    expect(image).toContain('<img src="blob:x/1" alt="cat.png" class="h-10 w-10');
    expect(image).toContain('1.0 KB');
    expect(image).toContain('aria-label="Remove attachment"');
    const doc = renderToStaticMarkup(
      createElement(AttachmentStrip, { locale: 'en', attachment: { name: 'notes.txt', size: 1023 }, onRemove: () => {} }),
    );
    expect(doc).not.toContain('<img');
    expect(doc).toContain('notes.txt');
    expect(doc).toContain('1023 B');
  });

  it('emoji panel: the 32 emoji in order, 280 px wide', () => {
    expect(COMPOSER_EMOJI).toHaveLength(32);
    const html = renderToStaticMarkup(createElement(EmojiPanel, { onChoose: () => {} }));
    expect(html).toContain('w-[280px]');
    const shown = [...html.matchAll(/<button[^>]*>([^<]+)<\/button>/g)].map((m) => m[1]);
    expect(shown).toEqual([...COMPOSER_EMOJI]);
    expect(shown.slice(0, 3)).toEqual(['👍', '❤️', '😂']);
    expect(shown.at(-1)).toBe('🤫');
  });

  it('mention rows: a bot with a star and "AI", a contact with its upper-cased initial', () => {
    const html = renderToStaticMarkup(
      createElement(MentionSuggestions, {
        rows: [
          { kind: 'bot', id: 'b1', name: 'Helper' },
          { kind: 'contact', id: 'c1', name: 'alan' },
        ],
        onChoose: () => {},
      }),
    );
    const [bot, contact] = html.split('</li>');
    expect(bot).toContain('<path d="m12 2');
    expect(bot).toContain('Helper');
    expect(bot).toMatch(/<\/svg>AI<\/span>/);
    expect(contact).toContain('>A</span>');
    expect(contact).toContain('alan');
    expect(contact).not.toContain('AI</span>');
    expect(renderToStaticMarkup(createElement(MentionSuggestions, { rows: [], onChoose: () => {} }))).toBe('');
  });

  it('recording row: cancel, time, hint opacity and colour by slide, send', () => {
    const row = (slide: number, locale: 'en' | 'ar' = 'en') =>
      renderToStaticMarkup(createElement(RecordingRow, { locale, duration: 65, slide, onCancel: () => {}, onSend: () => {} }));
    const still = row(0);
    expect(still).toContain('aria-label="Cancel"');
    expect(still).toContain('aria-label="Send"');
    expect(still).toContain('>1:05</span>');
    expect(still).toContain('Slide to cancel');
    expect(still).toContain('opacity:0.3');
    expect(still).toContain('text-text-secondary');
    expect(row(31)).toContain('opacity:1');
    expect(row(119)).not.toContain('text-error" style');
    expect(row(120)).toContain('text-error" style');
    const ar = row(0, 'ar');
    expect(ar).toContain('aria-label="إلغاء"');
    expect(ar).toContain('aria-label="إرسال"');
    expect(ar).toContain('اسحب للإلغاء');
  });
});
