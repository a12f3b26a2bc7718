'use client';

import {
  useCallback,
  useEffect,
  useLayoutEffect,
  useRef,
  useState,
  type ChangeEvent,
  type KeyboardEvent,
  type ReactNode,
} from 'react';
import { hasArabic, pick, t } from '@/lib/i18n';
import { cn } from '@/lib/classNames';
import { useOutsidePress } from '@/components/useOutsidePress';
import { useAppStore, type ChatMessage } from '@/store/appStore';
import { applyMention, canSendText, TEXT_BOX_MAX_HEIGHT, type MentionRow } from './composer';
import { AttachmentStrip, useComposerAttachment } from './ComposerAttachment';
import { registerComposerFocus } from './composerFocus';
import { MicrophoneIcon, PaperclipIcon, SendIcon, SmileIcon } from '@/components/icons';
import { MentionSuggestions, useMentions } from './ComposerMentions';
import { loadDraftText, saveDraftText } from './draft';
import { EmojiPanel } from './EmojiPanel';
import { RecordingRow } from './RecordingRow';
import { ReplyStrip } from './ReplyStrip';
import { outbox, sendContext } from './sending';
import { useHoldToRecord } from './useHoldToRecord';
import { useVoiceRecorder } from './useVoiceRecorder';

export interface MessageComposerProps {
  /** The message being answered, or none. */
  replyTo?: ChatMessage | null;
  /** Clears the reply target. */
  onCancelReply: () => void;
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
  const userId = useAppStore((s) => s.currentUser?.id ?? '');
  const [text, setText] = useState('');
  const [emojiOpen, setEmojiOpen] = useState(false);
  const { attachment, dropAttachment, onFile } = useComposerAttachment(userId, chatId, locale);
  const mentions = useMentions(chatId);
  const { clear: clearMention } = mentions;

  const textRef = useRef<HTMLTextAreaElement>(null);
  const fileRef = useRef<HTMLInputElement>(null);
  const emojiRef = useRef<HTMLDivElement>(null);
  const caretAfter = useRef<number | null>(null);

  const voice = useVoiceRecorder();
  const { slide, onRecordPress, onRecordNear, onRecordAway, microphoneReady, cancelVoice, stopAndSendVoice } = useHoldToRecord({
    voice,
    locale,
    replyTo,
    onCancelReply,
  });

  // The text box takes the focus a frame later, unless something else took it meanwhile: a
  // palette or dialog opened in between keeps the keys the user is typing into it.
  const focusText = useCallback(() => {
    const before = document.activeElement;
    requestAnimationFrame(() => {
      const now = document.activeElement;
      if (now === before || now === null || now === document.body) textRef.current?.focus();
    });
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
  useOutsidePress(emojiRef, emojiOpen, () => setEmojiOpen(false));

  // The conversation's draft text comes back when it is opened; what is typed is kept as it
  // changes (for this user and conversation), so a sign-out loses none of it.
  useEffect(() => {
    setText(loadDraftText(userId, chatId));
    clearMention();
  }, [userId, chatId, clearMention]);

  function writeText(value: string) {
    setText(value);
    saveDraftText(userId, chatId, value);
  }

  function onText(event: ChangeEvent<HTMLTextAreaElement>) {
    const value = event.target.value;
    writeText(value);
    mentions.follow(value, event.target.selectionStart ?? value.length);
  }

  function send() {
    const open = useAppStore.getState().activeChatId;
    if (!open || !canSendText(text, attachment !== null)) return;
    const ctx = sendContext(open, replyTo);
    const typed = text;
    const picked = attachment;
    writeText('');
    mentions.clear();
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
    mentions.clear();
    focusText();
  }

  // --- rendering -------------------------------------------------------------------

  const recording = voice.isRecording;
  const { suggestions } = mentions;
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
              label={pick({ en: 'Emoji', ar: 'رموز تعبيرية' }, locale)}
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
              aria-label={pick({ en: 'Send', ar: 'إرسال' }, locale)}
              onClick={send}
              className="flex h-10 w-10 shrink-0 items-center justify-center rounded-full bg-copper text-midnight transition-colors hover:bg-copper-light active:bg-copper-dark"
            >
              <SendIcon size={18} className="rtl:-scale-x-100" />
            </button>
          ) : (
            <button
              type="button"
              aria-label={pick({ en: 'Voice message', ar: 'رسالة صوتية' }, locale)}
              onPointerDown={onRecordPress}
              onPointerEnter={onRecordNear}
              onPointerLeave={onRecordAway}
              onFocus={onRecordNear}
              onBlur={onRecordAway}
              data-microphone={microphoneReady ? 'ready' : undefined}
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
