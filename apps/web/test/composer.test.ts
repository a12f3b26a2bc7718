import { createElement } from 'react';
import { renderToStaticMarkup } from 'react-dom/server';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { OutgoingMessage } from '@/lib/api';
import { useAppStore, type ChatMessage } from '@/store/appStore';
import {
  applyMention,
  canSendText,
  cancelArmed,
  COMPOSER_EMOJI,
  fillerWaveform,
  formatDuration,
  formatFileSize,
  isFileTooLarge,
  makeLocalId,
  mentionQuery,
  mentionSuggestions,
  replyPreview,
  sendTextMessage,
  sendVoiceMessage,
  slideDistance,
  slideHintOpacity,
  textMessage,
  voiceFileName,
  type SendContext,
  type SendDeps,
} from '@/components/chat/composer';
import {
  AttachmentStrip,
  EmojiPanel,
  MentionSuggestions,
  MessageComposer,
  RecordingRow,
  ReplyStrip,
} from '@/components/chat/MessageComposer';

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
    expect(textMessage('  hello  ', false, { ...ctx, replyTo: 'm9' })).toEqual({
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

  it('a file without text: "[file]" is sent, the local copy stays empty', () => {
    const { local, outgoing } = textMessage('  ', true, ctx);
    expect(local).toMatchObject({ content: '', type: 'file' });
    expect(local).not.toHaveProperty('replyTo');
    expect(outgoing).toEqual({ content: '[file]', type: 'file' });
  });

  it('voice file names follow the recording type', () => {
    expect(voiceFileName('msg-1-abc', 'audio/webm;codecs=opus')).toBe('voice-msg-1-abc.webm');
    expect(voiceFileName('msg-1-abc', 'audio/mp4')).toBe('voice-msg-1-abc.mp4');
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

describe('sending and status steps', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  function fakeDeps(overrides: Partial<SendDeps> = {}) {
    const log: string[] = [];
    const sent: Array<[string, OutgoingMessage]> = [];
    const added: ChatMessage[] = [];
    const puts: Array<[string, string, number]> = [];
    const deps: SendDeps = {
      addMessage: (chatId, m) => {
        added.push(m);
        log.push(`add ${chatId} ${m.id} ${m.status}`);
      },
      updateMessageStatus: (chatId, id, status) => log.push(`status ${chatId} ${id} ${status}`),
      send: async (chatId, m) => {
        sent.push([chatId, m]);
        log.push('send');
      },
      upload: async (type, name) => {
        log.push(`upload ${type} ${name}`);
        return { upload_url: 'https://svc/up?sig=1', download_url: 'https://svc/media/voice.webm' };
      },
      put: async (url, body, type) => {
        puts.push([url, type, body.size]);
        log.push('put');
        return new Response(null, { status: 500 });
      },
      schedule: (run, ms) => {
        setTimeout(run, ms);
      },
      ...overrides,
    };
    return { deps, log, sent, added, puts };
  }
  const ctx: SendContext = { chatId: 'c1', senderId: 'u1', now: 7, localId: 'msg-7-bbbbbbb', replyTo: 'm3' };

  it('a text goes sending, sent on the answer, delivered 1000 ms later', async () => {
    const { deps, log, sent } = fakeDeps();
    const ok = await sendTextMessage(deps, ' hi ', false, ctx);
    expect(ok).toBe(true);
    expect(sent).toEqual([['c1', { content: 'hi', type: 'text', reply_to: 'm3' }]]);
    expect(log).toEqual(['add c1 msg-7-bbbbbbb sending', 'send', 'status c1 msg-7-bbbbbbb sent']);
    await vi.advanceTimersByTimeAsync(999);
    expect(log).toHaveLength(3);
    await vi.advanceTimersByTimeAsync(1);
    expect(log[3]).toBe('status c1 msg-7-bbbbbbb delivered');
  });

  it('a failed send leaves the message sent, never delivered', async () => {
    const { deps, log } = fakeDeps({ send: () => Promise.reject(new Error('503')) });
    expect(await sendTextMessage(deps, 'hi', false, ctx)).toBe(false);
    await vi.advanceTimersByTimeAsync(5000);
    expect(log).toEqual(['add c1 msg-7-bbbbbbb sending', 'status c1 msg-7-bbbbbbb sent']);
  });

  it('a voice note: slot, PUT of the bytes, then the note with the download address', async () => {
    const { deps, log, sent, added, puts } = fakeDeps();
    const recording = new Blob([new Uint8Array(10)], { type: 'audio/webm;codecs=opus' });
    expect(await sendVoiceMessage(deps, recording, 4, [0.5, 0.25], ctx)).toBe(true);
    expect(added[0]).toEqual({
      id: 'msg-7-bbbbbbb',
      channelId: 'c1',
      senderId: 'u1',
      content: '',
      type: 'voice',
      timestamp: 7,
      status: 'sending',
      replyTo: 'm3',
      voice: { duration: 4, waveform: [0.5, 0.25] },
    });
    expect(log.slice(0, 4)).toEqual([
      'add c1 msg-7-bbbbbbb sending',
      'upload audio/webm;codecs=opus voice-msg-7-bbbbbbb.webm',
      'put',
      'send',
    ]);
    // The PUT was answered 500: not examined, the note goes out all the same.
    expect(puts).toEqual([['https://svc/up?sig=1', 'audio/webm;codecs=opus', 10]]);
    expect(sent).toEqual([
      [
        'c1',
        {
          content: 'https://svc/media/voice.webm',
          type: 'voice',
          reply_to: 'm3',
          voice_metadata: { duration: 4, waveform: [0.5, 0.25] },
        },
      ],
    ]);
    await vi.advanceTimersByTimeAsync(1000);
    expect(log.slice(4)).toEqual(['status c1 msg-7-bbbbbbb sent', 'status c1 msg-7-bbbbbbb delivered']);
  });

  it('an empty recording is sent without upload and with empty content', async () => {
    const { deps, log, sent } = fakeDeps();
    await sendVoiceMessage(deps, new Blob([], { type: 'audio/webm' }), 1, [0.2], { ...ctx, replyTo: undefined });
    expect(log.filter((l) => l.startsWith('upload') || l === 'put')).toEqual([]);
    expect(sent[0][1]).toEqual({ content: '', type: 'voice', voice_metadata: { duration: 1, waveform: [0.2] } });
  });

  it('a failed upload step sets sent and sends nothing', async () => {
    for (const overrides of [
      { upload: () => Promise.reject(new Error('slot refused')) },
      { put: () => Promise.reject(new TypeError('Failed to fetch')) },
    ] satisfies Array<Partial<SendDeps>>) {
      const { deps, log, sent } = fakeDeps(overrides);
      const recording = new Blob([new Uint8Array(3)], { type: 'audio/mp4' });
      expect(await sendVoiceMessage(deps, recording, 2, [0.3], ctx)).toBe(false);
      await vi.advanceTimersByTimeAsync(2000);
      expect(sent).toEqual([]);
      expect(log.at(-1)).toBe('status c1 msg-7-bbbbbbb sent');
    }
  });

  it('status steps for a message that was deleted meanwhile change nothing', async () => {
    useAppStore.setState({ messages: {} });
    const store = useAppStore.getState();
    const { deps } = fakeDeps({
      addMessage: store.addMessage,
      updateMessageStatus: store.updateMessageStatus,
    });
    const pending = sendTextMessage(deps, 'hi', false, ctx);
    useAppStore.getState().deleteMessage('c1', ctx.localId);
    await pending;
    await vi.advanceTimersByTimeAsync(1000);
    expect(useAppStore.getState().messages.c1).toEqual([]);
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
