'use client';

import {
  useCallback,
  useEffect,
  useLayoutEffect,
  useRef,
  useState,
  type ChangeEvent,
  type KeyboardEvent,
  type PointerEvent as ReactPointerEvent,
  type ReactNode,
} from 'react';
import { hasArabic, t, type Locale } from '@/lib/i18n';
import { cn } from '@/lib/utils';
import { useAppStore, type ChatMessage } from '@/store/appStore';
import { AiBadge } from '@/components/conversation/small';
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
  slideDistance,
  slideHintOpacity,
  TEXT_BOX_MAX_HEIGHT,
  type MentionBot,
  type MentionRow,
  type SendContext,
} from './composer';
import { registerComposerFocus } from './composerFocus';
import { outbox } from './sending';
import {
  DocumentIcon,
  MicrophoneIcon,
  PaperclipIcon,
  ReplyIcon,
  SendIcon,
  SlideArrowIcon,
  SmileIcon,
  StarIcon,
  XIcon,
} from './composerIcons';
import { useVoiceRecorder } from './useVoiceRecorder';
import { MICROPHONE_TEXTS, microphoneProblem } from './voiceRecorder';
import { loadDraftAttachment, loadDraftText, saveDraftAttachment, saveDraftText } from './draft';

export interface MessageComposerProps {
  /** The message being answered, or none. */
  replyTo?: ChatMessage | null;
  /** Clears the reply target. */
  onCancelReply: () => void;
}

interface Attachment {
  file: File;
  name: string;
  size: number;
  type: string;
  /** Object address of an image's preview. */
  previewUrl?: string;
}

const EMPTY_BOTS: MentionBot[] = [];

function attachmentOf(file: File): Attachment {
  const attachment: Attachment = { file, name: file.name, size: file.size, type: file.type };
  if (file.type.startsWith('image/')) attachment.previewUrl = URL.createObjectURL(file);
  return attachment;
}

function pick(locale: Locale, en: string, ar: string): string {
  return locale === 'ar' ? ar : en;
}

function sendContext(chatId: string, replyTo: ChatMessage | null | undefined): SendContext {
  const now = Date.now();
  const ctx: SendContext = {
    chatId,
    senderId: useAppStore.getState().currentUser?.id ?? '',
    now,
    localId: makeLocalId(now),
  };
  if (replyTo) ctx.replyTo = replyTo.id;
  return ctx;
}

/** The composer at the foot of the open conversation; nothing without one. */
export function MessageComposer({ replyTo, onCancelReply }: MessageComposerProps) {
  const chatId = useAppStore((s) => s.activeChatId);
  if (!chatId) return null;
  return <Composer chatId={chatId} replyTo={replyTo ?? null} onCancelReply={onCancelReply} />;
}

function Composer({
  chatId,
  replyTo,
  onCancelReply,
}: {
  chatId: string;
  replyTo: ChatMessage | null;
  onCancelReply: () => void;
}) {
  const locale = useAppStore((s) => s.locale);
  const bots = useAppStore((s) => s.channelBots[chatId] ?? EMPTY_BOTS) as MentionBot[];
  const contacts = useAppStore((s) => s.contacts);
  const addToast = useAppStore((s) => s.addToast);

  const userId = useAppStore((s) => s.currentUser?.id ?? '');
  const [text, setText] = useState('');
  const [attachment, setAttachment] = useState<Attachment | null>(null);
  const [emojiOpen, setEmojiOpen] = useState(false);
  const [mention, setMention] = useState<string | null>(null);
  const [slide, setSlide] = useState(0);

  const textRef = useRef<HTMLTextAreaElement>(null);
  const fileRef = useRef<HTMLInputElement>(null);
  const emojiRef = useRef<HTMLDivElement>(null);
  const caretAfter = useRef<number | null>(null);
  const attachmentRef = useRef<Attachment | null>(null);
  attachmentRef.current = attachment;
  const attachmentEdits = useRef(0);

  // Hold-to-record gesture: where the press began, whether cancel is armed, whether the
  // pointer is still down, and the listeners that follow it outside the button.
  const startX = useRef(0);
  const armed = useRef(false);
  const holding = useRef(false);
  const releasedEarly = useRef(false);
  const gestureCleanup = useRef<(() => void) | null>(null);

  const voice = useVoiceRecorder();
  const { recorder } = voice;

  const focusText = useCallback(() => {
    requestAnimationFrame(() => textRef.current?.focus());
  }, []);

  // A newly opened conversation gets the focus in its text box.
  useEffect(() => {
    focusText();
  }, [chatId, focusText]);

  // Choosing Reply is the start of typing the answer.
  const replyId = replyTo?.id ?? null;
  useEffect(() => {
    if (replyId !== null) focusText();
  }, [replyId, focusText]);

  useEffect(() => registerComposerFocus(focusText), [focusText]);

  // One row, growing with the text up to its cap.
  useLayoutEffect(() => {
    const box = textRef.current;
    if (!box) return;
    box.style.height = 'auto';
    box.style.height = `${Math.min(box.scrollHeight, TEXT_BOX_MAX_HEIGHT)}px`;
    if (caretAfter.current !== null) {
      box.setSelectionRange(caretAfter.current, caretAfter.current);
      caretAfter.current = null;
    }
  }, [text, voice.isRecording]);

  // A press anywhere outside the emoji panel closes it.
  useEffect(() => {
    if (!emojiOpen) return;
    const onDown = (event: MouseEvent) => {
      if (emojiRef.current && !emojiRef.current.contains(event.target as Node)) setEmojiOpen(false);
    };
    document.addEventListener('mousedown', onDown);
    return () => document.removeEventListener('mousedown', onDown);
  }, [emojiOpen]);

  // Preview addresses and gesture listeners do not outlive the composer.
  useEffect(
    () => () => {
      const pending = attachmentRef.current;
      if (pending?.previewUrl) URL.revokeObjectURL(pending.previewUrl);
      gestureCleanup.current?.();
    },
    [],
  );

  // The conversation's draft comes back when it is opened; what is typed or attached is kept
  // as it changes (for this user and conversation), so a sign-out loses none of it.
  useEffect(() => {
    setText(loadDraftText(userId, chatId));
    setMention(null);
    let current = true;
    const edits = attachmentEdits.current;
    void loadDraftAttachment(userId, chatId).then((file) => {
      // A file picked or removed meanwhile wins over the kept one.
      if (!current || attachmentEdits.current !== edits) return;
      const previous = attachmentRef.current;
      if (previous?.previewUrl) URL.revokeObjectURL(previous.previewUrl);
      setAttachment(file ? attachmentOf(file) : null);
    });
    return () => {
      current = false;
    };
  }, [userId, chatId]);

  function writeText(value: string) {
    setText(value);
    saveDraftText(userId, chatId, value);
  }

  function dropAttachment() {
    const pending = attachmentRef.current;
    if (pending?.previewUrl) URL.revokeObjectURL(pending.previewUrl);
    attachmentEdits.current += 1;
    setAttachment(null);
    void saveDraftAttachment(userId, chatId, null);
  }

  function onText(event: ChangeEvent<HTMLTextAreaElement>) {
    const value = event.target.value;
    writeText(value);
    setMention(mentionQuery(value, event.target.selectionStart ?? value.length));
  }

  function send() {
    const open = useAppStore.getState().activeChatId;
    if (!open || !canSendText(text, attachment !== null)) return;
    const ctx = sendContext(open, replyTo);
    const typed = text;
    const picked = attachment;
    writeText('');
    setMention(null);
    dropAttachment();
    if (replyTo) onCancelReply();
    if (picked) {
      void outbox.sendFile({ name: picked.name, size: picked.size, type: picked.type, bytes: picked.file }, typed, ctx);
    } else {
      void outbox.sendText(typed, ctx);
    }
  }

  function onKeyDown(event: KeyboardEvent<HTMLTextAreaElement>) {
    // Enter that confirms an input-method composition is not a send.
    if (event.key === 'Enter' && !event.shiftKey && !event.nativeEvent.isComposing) {
      event.preventDefault();
      send();
    }
  }

  function onFile(event: ChangeEvent<HTMLInputElement>) {
    const input = event.target;
    const file = input.files?.[0];
    input.value = '';
    if (!file) return;
    if (isFileTooLarge(file.size)) {
      addToast(pick(locale, 'File too large (max 25 MB)', 'الملف كبير جداً (الحد الأقصى 25 ميجابايت)'), 'error');
      return;
    }
    const previous = attachmentRef.current;
    if (previous?.previewUrl) URL.revokeObjectURL(previous.previewUrl);
    attachmentEdits.current += 1;
    setAttachment(attachmentOf(file));
    void saveDraftAttachment(userId, chatId, file);
  }

  function chooseEmoji(emoji: string) {
    writeText(text + emoji);
    caretAfter.current = null;
    setEmojiOpen(false);
    focusText();
  }

  function chooseMention(row: MentionRow) {
    const box = textRef.current;
    const caret = box?.selectionStart ?? text.length;
    const next = applyMention(text, caret, row.name);
    caretAfter.current = next.caret;
    writeText(next.text);
    setMention(null);
    focusText();
  }

  // --- voice notes -----------------------------------------------------------------

  function endGesture() {
    holding.current = false;
    gestureCleanup.current?.();
    gestureCleanup.current = null;
  }

  function resetSlide() {
    setSlide(0);
    armed.current = false;
  }

  function cancelVoice() {
    endGesture();
    recorder.cancelRecording();
    resetSlide();
  }

  async function stopAndSendVoice() {
    endGesture();
    const open = useAppStore.getState().activeChatId;
    if (!open || armed.current) {
      cancelVoice();
      return;
    }
    const state = recorder.getState();
    // Nothing was recorded yet (the microphone is still opening, or the limit ended it).
    if (!state.isRecording) return;
    const duration = state.duration;
    const levels = state.waveform.length > 0 ? [...state.waveform] : fillerWaveform();
    const ctx = sendContext(open, replyTo);
    const recording = await recorder.stopRecording();
    resetSlide();
    if (replyTo) onCancelReply();
    void outbox.sendVoice(recording, duration, levels, ctx);
  }

  function onRecordPress(event: ReactPointerEvent<HTMLButtonElement>) {
    event.preventDefault();
    try {
      event.currentTarget.setPointerCapture(event.pointerId);
    } catch {
      // Capture is a nicety; the document listeners below follow the pointer anyway.
    }
    resetSlide();
    startX.current = event.clientX;
    holding.current = true;
    releasedEarly.current = false;

    const onMove = (move: PointerEvent) => {
      if (!recorder.getState().isRecording) return;
      const distance = slideDistance(startX.current, move.clientX);
      armed.current = cancelArmed(distance);
      setSlide(distance);
    };
    const onUp = () => {
      if (!holding.current) return;
      if (!recorder.getState().isRecording) {
        // Let go before the microphone opened: nothing is recorded or sent.
        releasedEarly.current = true;
        endGesture();
        return;
      }
      if (armed.current) cancelVoice();
      else void stopAndSendVoice();
    };
    document.addEventListener('pointermove', onMove);
    document.addEventListener('pointerup', onUp);
    document.addEventListener('pointercancel', onUp);
    gestureCleanup.current = () => {
      document.removeEventListener('pointermove', onMove);
      document.removeEventListener('pointerup', onUp);
      document.removeEventListener('pointercancel', onUp);
    };

    recorder.startRecording().then(
      () => {
        if (releasedEarly.current) {
          releasedEarly.current = false;
          recorder.cancelRecording();
        }
      },
      (err: unknown) => {
        endGesture();
        const text = MICROPHONE_TEXTS[microphoneProblem(err)];
        addToast(pick(locale, text.en, text.ar), 'error');
      },
    );
  }

  // --- rendering -------------------------------------------------------------------

  const recording = voice.isRecording;
  const suggestions = mention === null ? [] : mentionSuggestions(mention, bots, contacts);
  const sendable = canSendText(text, attachment !== null);
  const rtlText = text.length > 0 && hasArabic(text.charAt(0));

  return (
    <div className="relative border-t border-surface-2 bg-surface-base px-3 pb-[max(12px,env(safe-area-inset-bottom))] pt-2">
      {replyTo && (
        <ReplyStrip locale={locale} target={replyTo} onCancel={onCancelReply} />
      )}

      {attachment && !recording && (
        <AttachmentStrip locale={locale} attachment={attachment} onRemove={dropAttachment} />
      )}

      {suggestions.length > 0 && !recording && (
        <MentionSuggestions rows={suggestions} onChoose={chooseMention} />
      )}

      {recording ? (
        <RecordingRow
          locale={locale}
          duration={voice.duration}
          slide={slide}
          onCancel={cancelVoice}
          onSend={() => void stopAndSendVoice()}
        />
      ) : (
        <div className="flex items-end gap-2">
          <input ref={fileRef} type="file" hidden onChange={onFile} data-testid="composer-file" />
          <IconButton label={t('chat.attachFile', locale)} onClick={() => fileRef.current?.click()}>
            <PaperclipIcon />
          </IconButton>

          <div className="relative flex min-w-0 flex-1 items-end rounded-[var(--radius-lg)] border border-surface-2 bg-surface-1 focus-within:border-copper has-[textarea:focus-visible]:outline-2 has-[textarea:focus-visible]:outline-offset-2 has-[textarea:focus-visible]:outline-copper">
            <textarea
              ref={textRef}
              rows={1}
              value={text}
              dir={rtlText ? 'rtl' : 'auto'}
              spellCheck
              placeholder={t('chat.typeMessage', locale)}
              aria-label={t('chat.typeMessage', locale)}
              onChange={onText}
              onKeyDown={onKeyDown}
              className="block max-h-[160px] min-h-[40px] flex-1 resize-none bg-transparent px-3 py-[9px] text-[14px] leading-[22px] text-text-primary outline-none placeholder:text-text-tertiary focus-visible:outline-none"
            />
          </div>

          <div ref={emojiRef} className="relative">
            <IconButton
              label={pick(locale, 'Emoji', 'رموز تعبيرية')}
              pressed={emojiOpen}
              onClick={() => setEmojiOpen((open) => !open)}
            >
              <SmileIcon />
            </IconButton>
            {emojiOpen && <EmojiPanel onChoose={chooseEmoji} />}
          </div>

          {sendable ? (
            <button
              type="button"
              aria-label={pick(locale, 'Send', 'إرسال')}
              onClick={send}
              className="flex h-10 w-10 shrink-0 items-center justify-center rounded-full bg-copper text-midnight transition-colors hover:bg-copper-light active:bg-copper-dark"
            >
              <SendIcon size={18} className="rtl:-scale-x-100" />
            </button>
          ) : (
            <button
              type="button"
              aria-label={pick(locale, 'Voice message', 'رسالة صوتية')}
              onPointerDown={onRecordPress}
              onContextMenu={(event) => event.preventDefault()}
              className="flex h-10 w-10 shrink-0 touch-none select-none items-center justify-center rounded-full bg-surface-1 text-copper transition-colors hover:bg-surface-2"
            >
              <MicrophoneIcon size={20} />
            </button>
          )}
        </div>
      )}
    </div>
  );
}

function IconButton({
  label,
  onClick,
  pressed,
  children,
}: {
  label: string;
  onClick: () => void;
  pressed?: boolean;
  children: ReactNode;
}) {
  return (
    <button
      type="button"
      aria-label={label}
      title={label}
      aria-pressed={pressed}
      onClick={onClick}
      className={cn(
        'flex h-10 w-10 shrink-0 items-center justify-center rounded-full text-text-secondary transition-colors hover:bg-surface-1 hover:text-text-primary',
        pressed && 'bg-surface-1 text-copper',
      )}
    >
      {children}
    </button>
  );
}

export function ReplyStrip({
  locale,
  target,
  onCancel,
}: {
  locale: Locale;
  target: ChatMessage;
  onCancel: () => void;
}) {
  return (
    <div className="mb-2 flex items-center gap-2 rounded-[var(--radius-md)] border-s-2 border-copper bg-surface-1 px-3 py-2">
      <ReplyIcon size={16} className="shrink-0 text-copper rtl:-scale-x-100" />
      <div className="min-w-0 flex-1">
        <p className="text-[12px] font-medium text-copper">{pick(locale, 'Replying to', 'الرد على')}</p>
        <p className="truncate text-[13px] text-text-secondary" dir="auto">
          {replyPreview(target, locale)}
        </p>
      </div>
      <button
        type="button"
        aria-label={pick(locale, 'Cancel reply', 'إلغاء الرد')}
        onClick={onCancel}
        className="flex h-7 w-7 shrink-0 items-center justify-center rounded-full text-text-tertiary hover:bg-surface-2 hover:text-text-primary"
      >
        <XIcon size={16} />
      </button>
    </div>
  );
}

export function AttachmentStrip({
  locale,
  attachment,
  onRemove,
}: {
  locale: Locale;
  attachment: { name: string; size: number; previewUrl?: string };
  onRemove: () => void;
}) {
  return (
    <div
      className="mb-2 flex items-center gap-3 rounded-[var(--radius-md)] bg-surface-1 px-3 py-2"
      aria-label={t('chat.attachmentPreview', locale)}
      role="group"
    >
      {attachment.previewUrl ? (
        // eslint-disable-next-line @next/next/no-img-element
        <img src={attachment.previewUrl} alt={attachment.name} className="h-10 w-10 shrink-0 rounded-[var(--radius-sm)] object-cover" />
      ) : (
        <span className="flex h-10 w-10 shrink-0 items-center justify-center rounded-[var(--radius-sm)] bg-surface-2 text-copper">
          <DocumentIcon size={20} />
        </span>
      )}
      <div className="min-w-0 flex-1">
        <p className="truncate text-[13px] text-text-primary" dir="auto">
          {attachment.name}
        </p>
        <p className="text-[12px] text-text-tertiary">{formatFileSize(attachment.size)}</p>
      </div>
      <button
        type="button"
        aria-label={t('chat.removeAttachment', locale)}
        onClick={onRemove}
        className="flex h-7 w-7 shrink-0 items-center justify-center rounded-full text-text-tertiary hover:bg-surface-2 hover:text-text-primary"
      >
        <XIcon size={16} />
      </button>
    </div>
  );
}

export function MentionSuggestions({ rows, onChoose }: { rows: MentionRow[]; onChoose: (row: MentionRow) => void }) {
  if (rows.length === 0) return null;
  return (
    <ul
      role="listbox"
      aria-label="Mentions"
      className="absolute bottom-full start-3 end-3 mb-1 max-h-[240px] overflow-y-auto rounded-[var(--radius-md)] border border-surface-2 bg-surface-1 py-1 shadow-[var(--elevation-md)]"
      style={{ zIndex: 'var(--z-popover)' }}
    >
      {rows.map((row) => (
        <li key={`${row.kind}-${row.id}`} role="option" aria-selected={false}>
          <button
            type="button"
            // Keeps the caret in the text box, where the mention is completed.
            onMouseDown={(event) => event.preventDefault()}
            onClick={() => onChoose(row)}
            className="flex w-full items-center gap-2 px-3 py-2 text-start text-[14px] text-text-primary hover:bg-surface-2"
          >
            {row.kind === 'bot' ? (
              <span className="flex h-7 w-7 items-center justify-center rounded-full bg-copper/20 text-copper">
                <StarIcon size={14} />
              </span>
            ) : (
              <span className="flex h-7 w-7 items-center justify-center rounded-full bg-surface-3 text-[12px] font-semibold">
                {row.name.charAt(0).toUpperCase()}
              </span>
            )}
            <span dir="auto" className="truncate">
              {row.name}
            </span>
            {row.kind === 'bot' && <AiBadge />}
          </button>
        </li>
      ))}
    </ul>
  );
}

export function EmojiPanel({ onChoose }: { onChoose: (emoji: string) => void }) {
  return (
    <div
      role="dialog"
      aria-label="Emoji"
      className="absolute bottom-full end-0 mb-2 grid w-[280px] grid-cols-8 gap-1 rounded-[var(--radius-md)] border border-surface-2 bg-surface-1 p-2 shadow-[var(--elevation-lg)]"
      style={{ zIndex: 'var(--z-popover)' }}
    >
      {COMPOSER_EMOJI.map((emoji) => (
        <button
          key={emoji}
          type="button"
          onClick={() => onChoose(emoji)}
          className="flex h-8 w-8 items-center justify-center rounded-[var(--radius-sm)] text-[18px] hover:bg-surface-2"
        >
          {emoji}
        </button>
      ))}
    </div>
  );
}

export function RecordingRow({
  locale,
  duration,
  slide,
  onCancel,
  onSend,
}: {
  locale: Locale;
  duration: number;
  slide: number;
  onCancel: () => void;
  onSend: () => void;
}) {
  const armedNow = cancelArmed(slide);
  return (
    <div className="flex h-10 items-center gap-3" data-testid="recording-row">
      <button
        type="button"
        aria-label={pick(locale, 'Cancel', 'إلغاء')}
        onClick={onCancel}
        className="flex h-10 w-10 shrink-0 items-center justify-center rounded-full text-text-secondary hover:bg-surface-1 hover:text-error"
      >
        <XIcon size={18} />
      </button>
      <span className="h-2.5 w-2.5 shrink-0 animate-pulse rounded-full bg-error" aria-hidden="true" />
      <span className="ltr-always tabular-nums text-[14px] text-text-primary" data-testid="recording-time">
        {formatDuration(duration)}
      </span>
      <span
        className={cn('flex flex-1 items-center justify-center gap-1 text-[13px]', armedNow ? 'text-error' : 'text-text-secondary')}
        style={{ opacity: slideHintOpacity(slide) }}
        data-testid="slide-hint"
      >
        <SlideArrowIcon size={14} className="rtl:-scale-x-100" />
        {t('chat.slideToCancel', locale)}
      </span>
      <button
        type="button"
        aria-label={pick(locale, 'Send', 'إرسال')}
        onClick={onSend}
        className="flex h-10 w-10 shrink-0 items-center justify-center rounded-full bg-copper text-midnight hover:bg-copper-light"
      >
        <SendIcon size={18} className="rtl:-scale-x-100" />
      </button>
    </div>
  );
}
