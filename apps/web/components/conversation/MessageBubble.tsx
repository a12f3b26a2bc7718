'use client';

import { memo, useEffect, useLayoutEffect, useMemo, useRef, useState, type MouseEvent as ReactMouseEvent } from 'react';
import { shownName, t, textDirection } from '@/lib/i18n';
import { cn } from '@/lib/classNames';
import { useAppStore, type ChatMessage } from '@/store/appStore';
import { focusComposer } from '@/components/chat/composerFocus';
import { EmojiPicker, QuickReactionBar } from './EmojiPicker';
import {
  displayContent,
  editorRows,
  firstLink,
  isEmojiOnly,
  splitLinks,
  TEXT_FIRST_PART,
  TEXT_MORE_STEP,
  textPart,
  timeLabel,
} from './messageText';
import { copyText, reactToMessage, removeMessage, saveEdit } from './bubbleActions';
import { useOutsidePress } from '@/components/useOutsidePress';
import { AiBadge, MessageStatusIcon, ReactionChips, ReplyQuote, RovuPreviewCard } from './bubbleParts';
import { CloseIcon, DocumentIcon, PictureSymbol } from '@/components/icons';
import { DialogFrame } from '@/components/DialogFrame';
import { VoiceMessageBubble } from './VoiceMessageBubble';
import { formatFileSize } from '@/components/chat/composer';
import { outbox } from '@/components/chat/sending';
import { openableUrl, parseFileContent, type FileContent } from '@/lib/fileMessage';

const NO_REACTIONS: never[] = [];
const PICKER_WIDTH = 288;
const PICKER_HEIGHT = 320;

interface MenuAt {
  x: number;
  y: number;
  /** In right-to-left layouts the menu hangs from its right edge. */
  fromEnd: boolean;
}

type PickerPlace = { left: number; top?: number; bottom?: number };

/**
 * Right on top of the quick bar, at the message's end side for own messages and its start
 * side otherwise, so the pointer can move from the message to the picker without leaving
 * it. Fixed to the window, since the scrolling list would cut it off; when there is no room
 * above, it sits at the top of the window.
 */
function pickerPlace(holder: HTMLElement | null, own: boolean): PickerPlace {
  if (!holder) return { left: 8, top: 8 };
  const rect = holder.getBoundingClientRect();
  const bar = holder.querySelector('[data-testid="quick-reactions"]')?.getBoundingClientRect();
  const above = bar ? bar.top : rect.top;
  const rtl = document.documentElement.dir === 'rtl';
  const atEnd = own !== rtl;
  const left = Math.max(8, Math.min(atEnd ? rect.right - PICKER_WIDTH : rect.left, window.innerWidth - PICKER_WIDTH - 8));
  if (above - PICKER_HEIGHT < 8) return { left, top: 8 };
  return { left, bottom: window.innerHeight - above };
}

export interface MessageBubbleProps {
  message: ChatMessage;
  chatId: string;
  own: boolean;
  locale: string;
  botName?: string;
  quoted?: ChatMessage;
  /** The message answers one that is not loaded (yet): its quote stands in, and a click finds it. */
  quoteMissing?: boolean;
  onReply: (message: ChatMessage) => void;
  onJump: (messageId: string) => void;
}

function Meta({ message, own, locale }: { message: ChatMessage; own: boolean; locale: string }) {
  const failed = own && message.status === 'failed';
  return (
    <span className="flex flex-wrap items-center justify-end gap-1 text-[10px] text-text-secondary">
      {message.editedAt !== undefined && message.editedAt !== null && (
        <span data-testid="edited-mark">{locale === 'ar' ? '(معدّل)' : '(edited)'}</span>
      )}
      <time className="ltr-always" dir="ltr" data-testid="message-time">
        {timeLabel(message.timestamp)}
      </time>
      {own && <MessageStatusIcon status={message.status} />}
      {failed && <FailedNote messageId={message.id} locale={locale} />}
    </span>
  );
}

/** A message the service did not take: said so, with a way to send it again. */
function FailedNote({ messageId, locale }: { messageId: string; locale: string }) {
  const ar = locale === 'ar';
  return (
    <>
      <span className="rounded-[var(--radius-pill)] bg-destructive px-1.5 font-medium text-white" data-testid="failed-note">
        {ar ? 'لم تُرسل' : 'Not sent'}
      </span>
      {outbox.canResend(messageId) && (
        <button
          type="button"
          onClick={(e) => {
            e.stopPropagation();
            void outbox.resend(messageId);
          }}
          className="rounded-[var(--radius-sm)] px-1 font-semibold text-text-primary underline underline-offset-2 hover:bg-black/15"
        >
          {ar ? 'إعادة الإرسال' : 'Send again'}
        </button>
      )}
    </>
  );
}

/** An uploaded file: its name and size, and an opening link for web addresses only. */
function FileCard({ file, locale }: { file: FileContent; locale: string }) {
  const ar = locale === 'ar';
  const href = openableUrl(file.url);
  return (
    <div className="flex items-center gap-3 rounded-[var(--radius-md)] bg-black/15 px-2.5 py-2" data-testid="file-card">
      <span className="flex h-9 w-9 shrink-0 items-center justify-center rounded-[var(--radius-sm)] bg-black/20 text-copper">
        <DocumentIcon size={18} />
      </span>
      <span className="flex min-w-0 flex-1 flex-col">
        <span className="truncate text-[13px] font-medium text-text-primary" dir="auto" data-testid="file-name">
          {shownName(file.name)}
        </span>
        <span className="text-[11px] text-text-secondary ltr-always" data-testid="file-size">
          {formatFileSize(file.size)}
        </span>
      </span>
      {href && (
        <a
          href={href}
          target="_blank"
          rel="noopener noreferrer"
          onClick={(e) => e.stopPropagation()}
          className="shrink-0 rounded-[var(--radius-md)] border border-current/30 px-2.5 py-1 text-[12px] font-medium text-text-primary hover:bg-black/20"
        >
          {ar ? 'فتح' : 'Open'}
        </a>
      )}
    </div>
  );
}

function Linked({ text, cut = false }: { text: string; cut?: boolean }) {
  return (
    <>
      {splitLinks(text, cut).map((piece, i) =>
        piece.kind === 'link' ? (
          <a
            key={i}
            href={piece.text}
            target="_blank"
            rel="noopener noreferrer"
            onClick={(e) => e.stopPropagation()}
            className="text-copper-light underline underline-offset-2"
          >
            {piece.text}
          </a>
        ) : (
          <span key={i}>{piece.text}</span>
        ),
      )}
    </>
  );
}

// How much of each long text the user has asked to see. Kept beside the bubbles, not in
// them: the list draws only the rows near the view, so a bubble is made anew whenever its
// row comes back into view, and the list may redraw its rows as a whole.
const shownLimits = new Map<string, number>();

/** A message's text: a long one shows its first part, and more of it at each "Show more". */
function MessageText({
  id,
  text,
  locale,
  className,
  links = true,
}: {
  id: string;
  text: string;
  locale: string;
  className: string;
  links?: boolean;
}) {
  const [limit, setLimit] = useState(() => shownLimits.get(id) ?? TEXT_FIRST_PART);
  const part = useMemo(() => textPart(text, limit), [text, limit]);
  return (
    <>
      <p className={className} dir={textDirection(part.shown)} data-testid="message-text">
        {links ? <Linked text={part.shown} cut={part.more} /> : part.shown}
        {part.more && '…'}
      </p>
      {part.more && (
        <button
          type="button"
          data-testid="show-more"
          onClick={(e) => {
            e.stopPropagation();
            const next = limit + TEXT_MORE_STEP;
            shownLimits.set(id, next);
            setLimit(next);
          }}
          className="mt-1 rounded-[var(--radius-sm)] px-1 text-[13px] font-semibold text-copper-light underline underline-offset-2 hover:bg-black/15"
        >
          {locale === 'ar' ? 'عرض المزيد' : 'Show more'}
        </button>
      )}
    </>
  );
}

/** One message; the list asks for its reactions (for the rows it draws), not the bubble. */
export const MessageBubble = memo(function MessageBubble({
  message,
  chatId,
  own,
  locale,
  botName,
  quoted,
  quoteMissing,
  onReply,
  onJump,
}: MessageBubbleProps) {
  const ar = locale === 'ar';
  const currentUserId = useAppStore((s) => s.currentUser?.id);
  const reactions = useAppStore((s) => s.messageReactions[message.id] ?? NO_REACTIONS);
  const addToast = useAppStore((s) => s.addToast);

  const [pickerOpen, setPickerOpen] = useState(false);
  const [pickerAt, setPickerAt] = useState<PickerPlace>({ left: 8, top: 8 });
  const [menu, setMenu] = useState<MenuAt | null>(null);
  const [editing, setEditing] = useState(false);
  const [draft, setDraft] = useState('');
  const [viewerOpen, setViewerOpen] = useState(false);
  const bubbleRef = useRef<HTMLDivElement>(null);
  const holderRef = useRef<HTMLDivElement>(null);
  const menuRef = useRef<HTMLDivElement>(null);
  const editorRef = useRef<HTMLTextAreaElement>(null);
  useOutsidePress(menuRef, menu !== null, () => setMenu(null));

  const content = useMemo(() => displayContent(message.content), [message.content]);
  const file = useMemo(() => (message.type === 'file' ? parseFileContent(content) : null), [message.type, content]);
  const kind = message.type === 'voice' ? 'voice' : message.type === 'image' ? 'image' : file ? 'file' : 'text';
  const large = kind === 'text' && isEmojiOnly(message.type, content);
  // Looked for in the part a bubble shows at first: a link beyond it has no card.
  const preview = kind === 'text' && message.type === 'text' && !large ? firstLink(textPart(content, TEXT_FIRST_PART).shown) : null;
  const bot = !own && botName !== undefined;

  useEffect(() => {
    if (!editing) return;
    const el = editorRef.current;
    if (!el) return;
    el.focus();
    el.setSelectionRange(el.value.length, el.value.length);
  }, [editing]);

  // A menu opened near an edge of the window is moved back inside it.
  useLayoutEffect(() => {
    const el = menuRef.current;
    if (!menu || !el) return;
    const box = el.getBoundingClientRect();
    const dx = Math.min(0, window.innerWidth - 8 - box.right) + Math.max(0, 8 - box.left);
    const dy = Math.min(0, window.innerHeight - 8 - box.bottom) + Math.max(0, 8 - box.top);
    if (dx !== 0 || dy !== 0) {
      el.style.left = `${parseFloat(el.style.left) + dx}px`;
      el.style.top = `${parseFloat(el.style.top) + dy}px`;
    }
  }, [menu]);

  const react = (emoji: string) => {
    void reactToMessage(message.id, emoji);
    focusComposer();
  };

  function openMenuAtBubble() {
    if (kind === 'image') return;
    const rect = bubbleRef.current?.getBoundingClientRect();
    if (!rect) return;
    // The lower start corner: left in English, right in Arabic.
    setMenu({ x: ar ? rect.right : rect.left, y: kind === 'text' ? rect.bottom + 4 : rect.bottom, fromEnd: ar });
  }

  function onContextMenu(e: ReactMouseEvent) {
    e.preventDefault();
    setMenu({ x: e.clientX, y: e.clientY, fromEnd: false });
  }

  async function save() {
    if (draft.trim() === '') return;
    if (!(await saveEdit(chatId, message.id, draft))) return;
    setEditing(false);
    // The editor goes; the keys go back to the composer, as after Reply.
    focusComposer();
  }

  const barShown = !(kind === 'text' && editing);
  const bubbleColours = own ? 'bubble-sent bg-bubble-sent text-text-primary' : 'bubble-received bg-bubble-received text-text-primary';
  const replyTo = message.replyTo;
  const quote = quoted ? (
    <ReplyQuote message={quoted} locale={locale} onJump={() => onJump(quoted.id)} />
  ) : quoteMissing && replyTo ? (
    <ReplyQuote locale={locale} onJump={() => onJump(replyTo)} />
  ) : null;
  const chips = <ReactionChips reactions={reactions} currentUserId={currentUserId} onToggle={react} />;

  let body;
  if (kind === 'voice') {
    body = (
      <div ref={bubbleRef} className={cn('max-w-[420px] rounded-[var(--radius-lg)] px-3 py-2', bubbleColours)}>
        {quote}
        <VoiceMessageBubble message={message} locale={locale} onReply={() => onReply(message)} />
        {chips}
        <Meta message={message} own={own} locale={locale} />
      </div>
    );
  } else if (kind === 'image') {
    body = (
      <div ref={bubbleRef} className={cn('max-w-[320px] rounded-[var(--radius-lg)] p-1.5', bubbleColours)}>
        {quote}
        <button
          type="button"
          aria-label={ar ? 'صورة' : 'Image'}
          onClick={() => setViewerOpen(true)}
          className="flex h-44 w-64 items-center justify-center rounded-[var(--radius-md)] bg-black/20 text-text-tertiary"
        >
          <PictureSymbol size={32} />
        </button>
        {content !== '' && <MessageText id={message.id} text={content} locale={locale} links={false} className="px-1.5 pt-1 text-[14px] whitespace-pre-wrap break-words" />}
        {chips}
        <Meta message={message} own={own} locale={locale} />
      </div>
    );
  } else if (kind === 'file' && file) {
    body = (
      <div ref={bubbleRef} className={cn('w-[min(340px,75vw)] rounded-[var(--radius-lg)] px-2 py-2', bubbleColours)}>
        {quote}
        <FileCard file={file} locale={locale} />
        {file.text && <MessageText id={message.id} text={file.text} locale={locale} className="px-1 pt-1.5 text-[14px] whitespace-pre-wrap break-words" />}
        <Meta message={message} own={own} locale={locale} />
        {chips}
      </div>
    );
  } else if (editing) {
    body = (
      <div ref={bubbleRef} className="flex w-[min(420px,80vw)] flex-col gap-2 rounded-[var(--radius-lg)] border border-copper/50 bg-surface-1 p-2">
        <textarea
          ref={editorRef}
          value={draft}
          rows={editorRows(draft)}
          dir={textDirection(draft)}
          aria-label={t('message.edit', locale)}
          onChange={(e) => setDraft(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter' && !e.shiftKey) {
              e.preventDefault();
              void save();
            } else if (e.key === 'Escape') {
              e.preventDefault();
              setEditing(false);
              focusComposer();
            }
          }}
          className="w-full resize-none rounded-[var(--radius-md)] bg-surface-base px-2 py-1.5 text-[14px] text-text-primary outline-none"
        />
        <div className="flex justify-end gap-2">
          <button
            type="button"
            onClick={() => {
              setEditing(false);
              focusComposer();
            }}
            className="rounded-[var(--radius-md)] px-3 py-1 text-[13px] text-text-secondary hover:bg-surface-2"
          >
            {ar ? 'إلغاء' : 'Cancel'}
          </button>
          <button
            type="button"
            disabled={draft.trim() === ''}
            onClick={() => void save()}
            className="rounded-[var(--radius-md)] bg-copper px-3 py-1 text-[13px] font-medium text-midnight disabled:opacity-50"
          >
            {ar ? 'حفظ' : 'Save'}
          </button>
        </div>
      </div>
    );
  } else if (large) {
    body = (
      <div ref={bubbleRef} className="flex flex-col">
        {quote}
        <p className="text-[40px] leading-tight" data-testid="emoji-only">
          {content}
        </p>
        {chips}
        <Meta message={message} own={own} locale={locale} />
      </div>
    );
  } else {
    body = (
      <div ref={bubbleRef} className={cn('max-w-[min(560px,75vw)] rounded-[var(--radius-lg)] px-3 py-2', bubbleColours)}>
        {quote}
        {bot && (
          <div className="mb-0.5 flex items-center gap-1.5">
            <AiBadge />
            <span className="text-[12px] font-semibold text-copper" dir="auto">
              {botName}
            </span>
          </div>
        )}
        <MessageText id={message.id} text={content} locale={locale} className="text-[14px] whitespace-pre-wrap break-words" />
        <Meta message={message} own={own} locale={locale} />
        {preview && <RovuPreviewCard link={preview} />}
        {chips}
      </div>
    );
  }

  const entry = 'block w-full px-3 py-1.5 text-start text-[13px] hover:bg-surface-2';
  return (
    <div
      ref={holderRef}
      className={cn('relative flex flex-col', own ? 'items-end' : 'items-start')}
      data-testid="message"
      data-own={own}
      onMouseLeave={() => {
        if (kind !== 'text') setPickerOpen(false);
      }}
      onContextMenu={onContextMenu}
    >
      {barShown && (
        <QuickReactionBar
          own={own}
          pinned={pickerOpen}
          onReact={react}
          onMore={() => {
            if (!pickerOpen) setPickerAt(pickerPlace(holderRef.current, own));
            setPickerOpen((o) => !o);
          }}
          onReply={() => onReply(message)}
          onMenu={openMenuAtBubble}
        />
      )}
      {pickerOpen && (
        <EmojiPicker
          locale={locale}
          className="fixed"
          style={pickerAt}
          onClose={() => setPickerOpen(false)}
          onPick={(emoji) => {
            setPickerOpen(false);
            react(emoji);
          }}
        />
      )}
      {body}
      {menu && (
        <div
          ref={menuRef}
          role="menu"
          className="fixed z-[var(--z-popover)] min-w-36 overflow-hidden rounded-[var(--radius-md)] border border-surface-2 bg-surface-1 py-1 shadow-[var(--elevation-lg)]"
          style={{ left: menu.x, top: menu.y, transform: menu.fromEnd ? 'translateX(-100%)' : undefined }}
        >
          {kind !== 'voice' && kind !== 'file' && content !== '' && (
            <button
              type="button"
              role="menuitem"
              className={entry}
              onClick={() => {
                setMenu(null);
                void copyText(content).then((ok) => {
                  if (ok) addToast(ar ? 'تم النسخ' : 'Copied to clipboard', 'success');
                });
              }}
            >
              {t('message.copy', locale)}
            </button>
          )}
          {message.status !== 'failed' && (
            <button
              type="button"
              role="menuitem"
              className={entry}
              onClick={() => {
                setMenu(null);
                onReply(message);
              }}
            >
              {t('message.reply', locale)}
            </button>
          )}
          {own && message.type === 'text' && message.status !== 'failed' && (
            <button
              type="button"
              role="menuitem"
              className={entry}
              onClick={() => {
                setMenu(null);
                setDraft(content);
                setEditing(true);
              }}
            >
              {t('message.edit', locale)}
            </button>
          )}
          {own && (
            <button
              type="button"
              role="menuitem"
              className={cn(entry, 'text-destructive')}
              onClick={() => {
                setMenu(null);
                void removeMessage(chatId, message.id);
              }}
            >
              {t('message.delete', locale)}
            </button>
          )}
        </div>
      )}
      {viewerOpen && (
        <DialogFrame
          label="Image viewer"
          backdropClassName="bg-black/90 backdrop-blur-none"
          className="w-auto max-w-none items-center rounded-none border-0 bg-transparent p-0 shadow-none"
          onClose={() => setViewerOpen(false)}
        >
          <button
            type="button"
            aria-label="Close"
            onClick={() => setViewerOpen(false)}
            className="fixed end-4 top-4 rounded-full p-2 text-white hover:bg-white/10"
          >
            <CloseIcon size={22} />
          </button>
          <div
            className="flex h-[70vh] w-[80vw] items-center justify-center rounded-[var(--radius-lg)] bg-white/5 text-white/40"
            onClick={() => setViewerOpen(false)}
          >
            <PictureSymbol size={64} />
          </div>
        </DialogFrame>
      )}
    </div>
  );
});
