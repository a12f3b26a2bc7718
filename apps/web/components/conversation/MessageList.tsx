'use client';

import { memo, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { flushSync } from 'react-dom';
import { Avatar } from '@/components/Avatar';
import { DialogFrame } from '@/components/DialogFrame';
import { CloseIcon, DownSymbol, InfoIcon } from '@/components/icons';
import { Spinner } from '@/components/Spinner';
import { ApiError, api } from '@/lib/api';
import { shownName, t } from '@/lib/i18n';
import { cn } from '@/lib/classNames';
import { chatPresence, isUnstored, useAppStore, type ChatMessage, type ChatSummary } from '@/store/appStore';
import { botName, dayLabel, findQuoted, typingBots } from './conversationModel';
import { HistoryPager, type HistoryState } from './history';
import { MessageBubble } from './MessageBubble';
import { loadReactions } from './bubbleActions';
import { BotTypingBubble, TypingBubble } from './bubbleParts';
import { useRowHeights } from './useRowHeights';
import { estimateHeight, glideStep, listRows, RowLayout, type ListRow, type MessageRow } from './virtualRows';

const NO_MESSAGES: ChatMessage[] = [];
const BOTTOM_SLACK_PX = 100;
const FLASH_MS = 1200;
/** Rows are drawn this far above and below the view. */
const OVERSCAN_PX = 800;
/** The page before is asked for while the view is this close to the top. */
const NEAR_TOP_PX = 1200;
/** A glide longer than this many views first leaps to one view short of its goal. */
const LEAP_VIEWS = 3;
/** Reactions are asked for the rows drawn once the view has rested this long. */
const REACTIONS_SETTLE_MS = 150;

function Welcome({ locale }: { locale: string }) {
  return (
    <div className="flex h-full flex-col items-center justify-center gap-2 p-8 text-center" data-testid="welcome">
      <h2 className="font-heading text-[22px] font-semibold text-text-primary">{t('empty.welcome', locale)}</h2>
      <p className="text-[14px] text-text-secondary">{t('empty.selectChat', locale)}</p>
    </div>
  );
}

function ProfilePanel({ chat, locale, ghostMode, onClose }: { chat: ChatSummary; locale: string; ghostMode: boolean; onClose: () => void }) {
  const online = useAppStore((s) => chatPresence(chat, s.presence));
  return (
    <DialogFrame
      label={shownName(chat.name)}
      testId="profile"
      onClose={onClose}
      className="w-80 max-w-none items-center gap-3 rounded-[var(--radius-xl)] p-6"
    >
      <button type="button" aria-label="Close" onClick={onClose} className="absolute end-3 top-3 rounded-full p-1.5 text-text-secondary hover:bg-surface-2">
        <CloseIcon size={18} />
      </button>
      <Avatar size="xl" src={chat.avatar} name={chat.name} online={online} ghostMode={ghostMode} />
      <h3 className="text-[18px] font-semibold text-text-primary" dir="auto">
        {shownName(chat.name)}
      </h3>
      {online !== undefined && <p className="text-[13px] text-text-secondary">{t(online ? 'chat.online' : 'chat.offline', locale)}</p>}
      <span className="flex items-center gap-1.5 rounded-[var(--radius-pill)] bg-surface-2 px-3 py-1 text-[12px] text-text-secondary">
        <InfoIcon size={12} />
        {t('encryption.e2e', locale)}
      </span>
    </DialogFrame>
  );
}

const NOT_STARTED: HistoryState = { phase: 'latest', failed: null, latestLoaded: false, hasOlder: false };

/** The open conversation's history pager, for as long as this list shows the conversation. */
function useHistory(chatId: string | null) {
  const [state, setState] = useState<HistoryState>(NOT_STARTED);
  const pager = useRef<HistoryPager | null>(null);
  useEffect(() => {
    if (!chatId) return undefined;
    const store = useAppStore.getState;
    const own = new HistoryPager(chatId, {
      list: async (id, cursor) => {
        try {
          return await api.messages.list(id, cursor);
        } catch (err) {
          // A chat the service does not know (one started only here) has no history to load.
          if (err instanceof ApiError && err.status === 404) return { items: [], has_more: false };
          throw err;
        }
      },
      held: (id) => new Set((store().messages[id] ?? []).map((m) => m.id)),
      replace: (id, loaded, span) => store().replaceHistory(id, loaded, span),
      holds: (id, messageId) => store().messages[id]?.some((m) => m.id === messageId) ?? false,
      changed: setState,
    });
    pager.current = own;
    void own.openLatest();
    // What changed at the service while the user looked elsewhere (edits and deletions are
    // not pushed) shows when they come back.
    const again = () => {
      if (document.visibilityState !== 'hidden') void own.refresh();
    };
    window.addEventListener('focus', again);
    document.addEventListener('visibilitychange', again);
    return () => {
      window.removeEventListener('focus', again);
      document.removeEventListener('visibilitychange', again);
      own.close();
      if (pager.current === own) pager.current = null;
    };
  }, [chatId]);
  return { state, pager };
}

interface RowProps {
  row: ListRow;
  top: number;
  chat: ChatSummary;
  chatId: string;
  locale: string;
  ghostMode: boolean;
  showSenderName: boolean;
  botName?: string;
  quoted?: ChatMessage;
  quoteMissing: boolean;
  flash: boolean;
  observe: (el: HTMLElement | null) => (() => void) | undefined;
  onReply: (message: ChatMessage) => void;
  onJump: (messageId: string) => void;
  onProfile: () => void;
}

const Row = memo(function Row({
  row,
  top,
  chat,
  chatId,
  locale,
  ghostMode,
  showSenderName,
  botName: bot,
  quoted,
  quoteMissing,
  flash,
  observe,
  onReply,
  onJump,
  onProfile,
}: RowProps) {
  // Placed by `top`, not a transform: a transform would become the containing block of the
  // bubble's fixed menus and picker and hold them inside the row.
  const place = { top };
  const online = useAppStore((s) => chatPresence(chat, s.presence));
  if (row.kind === 'day') {
    return (
      <div ref={observe} data-row-key={row.key} style={place} className="absolute inset-x-0 flex justify-center py-2" data-testid="day-group">
        <span className="rounded-[var(--radius-pill)] bg-surface-1/90 px-3 py-0.5 text-[11px] text-text-secondary" data-testid="day-label">
          {dayLabel(row.day, locale)}
        </span>
      </div>
    );
  }
  const m = row.message;
  const ar = locale === 'ar';
  return (
    <div
      ref={observe}
      data-row-key={row.key}
      style={place}
      className={cn('absolute inset-x-0 flex gap-2', row.own ? 'justify-end' : 'justify-start', row.runStart ? 'pt-3' : 'pt-1')}
      data-testid={row.runStart ? 'sender-run' : undefined}
      data-own={row.own}
    >
      {!row.own &&
        (row.runEnd ? (
          <button type="button" aria-label={`${ar ? 'عرض ملف' : 'View profile'} ${shownName(chat.name)}`} onClick={onProfile} className="self-end">
            <Avatar size="sm" src={chat.avatar} name={chat.name} online={online} ghostMode={ghostMode} />
          </button>
        ) : (
          <span className="w-8 shrink-0" aria-hidden="true" />
        ))}
      <div className={cn('flex min-w-0 flex-col gap-1.5', row.own ? 'items-end' : 'items-start')}>
        {!row.own && showSenderName && row.runStart && (
          <span className="px-1 text-[12px] font-medium text-copper" dir="auto">
            {shownName(chat.name)}
          </span>
        )}
        <div data-message-id={m.id} className={cn('px-1 py-0.5', flash && 'highlight-flash')}>
          <MessageBubble
            message={m}
            chatId={chatId}
            own={row.own}
            locale={locale}
            botName={bot}
            quoted={quoted}
            quoteMissing={quoteMissing}
            onReply={onReply}
            onJump={onJump}
          />
        </div>
      </div>
    </div>
  );
});

function HistoryNotice({ state, locale, onRetry }: { state: HistoryState; locale: string; onRetry: () => void }) {
  const ar = locale === 'ar';
  if (state.failed) {
    const text =
      state.failed === 'latest'
        ? ar
          ? 'تعذر تحميل الرسائل.'
          : "Couldn't load messages."
        : ar
          ? 'تعذر تحميل الرسائل السابقة.'
          : "Couldn't load earlier messages.";
    return (
      <div
        className="absolute inset-x-0 top-0 z-20 flex items-center justify-center gap-3 border-b border-surface-2 bg-surface-1/95 px-4 py-2 text-[13px] text-text-secondary"
        role="alert"
        data-testid="history-failed"
      >
        <span>{text}</span>
        <button type="button" onClick={onRetry} className="rounded-[var(--radius-md)] px-2 py-0.5 font-medium text-copper hover:bg-surface-2">
          {ar ? 'إعادة المحاولة' : 'Retry'}
        </button>
      </div>
    );
  }
  if (state.phase !== 'older') return null;
  return (
    <div className="pointer-events-none absolute inset-x-0 top-2 z-20 flex justify-center" role="status" aria-label={ar ? 'جارٍ تحميل الرسائل السابقة' : 'Loading earlier messages'}>
      <span className="rounded-full bg-surface-1 p-1.5 text-copper shadow-[var(--elevation-md)]">
        <Spinner size={16} />
      </span>
    </div>
  );
}

interface Glide {
  frame: number;
  goal: () => number;
  done?: () => void;
}

/**
 * The open conversation's messages. Only the rows near the view are drawn; the others are
 * placed from measured (or estimated) heights. The list follows its end while it is there,
 * keeps the row the user reads still while rows above it come in or change height, and loads
 * the page before when it is scrolled near its top.
 */
export function MessageList({
  chatId,
  chat,
  onReply,
}: {
  chatId: string | null;
  chat: ChatSummary | undefined;
  onReply: (message: ChatMessage) => void;
}) {
  const locale = useAppStore((s) => s.locale);
  const ghostMode = useAppStore((s) => s.ghostMode);
  const currentUserId = useAppStore((s) => s.currentUser?.id);
  const messages = useAppStore((s) => (chatId ? s.messages[chatId] : undefined)) ?? NO_MESSAGES;
  const bots = useAppStore((s) => (chatId ? s.channelBots[chatId] : undefined));
  const botTyping = useAppStore((s) => (chatId ? s.botTypingChannels[chatId] : undefined));
  const history = useHistory(chatId);

  const scroller = useRef<HTMLDivElement>(null);
  const body = useRef<HTMLDivElement>(null);
  const end = useRef<HTMLDivElement>(null);
  const layout = useRef(new RowLayout()).current;
  const [, redraw] = useState(0);
  const [pill, setPill] = useState(false);
  const [profileOpen, setProfileOpen] = useState(false);
  const [flashId, setFlashId] = useState<string | null>(null);

  // Scrolling state, outside React: reading it never waits for a render.
  const follow = useRef(true);
  const glide = useRef<Glide | null>(null);
  /** The scroll position this list last set or saw; any other is the user's doing. */
  const knownTop = useRef(0);
  /** The scroll handler of the latest drawing, for a move seen before its scroll event came. */
  const scrolled = useRef<() => void>(() => {});
  /** True when the list was moved (by the user) since this list last looked. */
  const movedByUser = () => {
    const el = scroller.current;
    return !!el && Math.abs(el.scrollTop - knownTop.current) >= 1;
  };
  /**
   * The message the reader is at: its row's key and how far below the view's top its row
   * ends. The end, not the start: where a row starts changes with the run around it (a gap,
   * the sender's name) when messages come in above it, while its bubble ends the row.
   */
  const anchor = useRef<{ key: string; offset: number } | null>(null);
  const viewHeight = useRef(0);
  /**
   * The rows in the page, as of the last drawing React put there. Set when a drawing is
   * committed, never while rendering: React may render and then throw the result away (or
   * keep it waiting), and a band taken from such a render would tell a scroll that rows
   * are in the page that are not, so none would be drawn for it.
   */
  const drawn = useRef<[number, number]>([0, 0]);
  const lastId = useRef<string | undefined>(undefined);
  /** The rows' height as last put into the page. */
  const committedTotal = useRef(0);
  /** Drawings in a row that the layout effect asked for; a bound against ping-pong. */
  const settling = useRef(0);
  const flashTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  const showSenderName = !!chat && (chat.isGroup || chat.isChannel);
  const rows = useMemo(() => listRows(messages, currentUserId), [messages, currentUserId]);
  const estimate = useCallback((row: ListRow) => estimateHeight(row, showSenderName), [showSenderName]);
  layout.sync(rows, estimate);
  // Quotes by id; a reply chosen while its target was on its way names the target's local id.
  const byId = useMemo(() => {
    const map = new Map<string, ChatMessage>();
    for (const m of messages) {
      map.set(m.id, m);
      if (m.localId) map.set(m.localId, m);
    }
    return map;
  }, [messages]);

  /** Where the rows begin inside the scrolled content (below its top padding). */
  const bodyTop = () => body.current?.offsetTop ?? 0;
  const maxTop = () => {
    const el = scroller.current;
    return el ? Math.max(0, el.scrollHeight - el.clientHeight) : 0;
  };

  /** The rows to draw for a scroll position. */
  const bandAt = useCallback(
    (scrollTop: number): [number, number] => {
      const top = scrollTop - bodyTop();
      return layout.range(top - OVERSCAN_PX, top + viewHeight.current + OVERSCAN_PX);
    },
    [layout],
  );

  /** Remembers the first message in view and how far below the view's top its row ends. */
  const keepAnchor = useCallback(() => {
    const el = scroller.current;
    if (!el || layout.count === 0) {
      anchor.current = null;
      return;
    }
    const top = el.scrollTop - bodyTop();
    let i = layout.rowAt(Math.max(0, top));
    // A message, not a day label: earlier messages of the same day come in below the label.
    if (layout.kind(i) === 'day' && i + 1 < layout.count) i += 1;
    anchor.current = { key: layout.key(i), offset: layout.top(i) + layout.height(i) - top };
  }, [layout]);

  /**
   * Moves the list. A move that keeps the reading place (`keep`) leaves the anchor as it is:
   * taken again from a layout whose heights are not all measured yet, it would carry their
   * error into the next correction.
   */
  const setTop = useCallback(
    (value: number, keep = false) => {
      const el = scroller.current;
      if (!el) return;
      el.scrollTop = value;
      knownTop.current = el.scrollTop;
      if (!keep) keepAnchor();
    },
    [keepAnchor],
  );

  const stopGlide = useCallback(() => {
    if (glide.current) cancelAnimationFrame(glide.current.frame);
    glide.current = null;
  }, []);

  /**
   * Moves the list smoothly towards a goal that is asked again every frame, so a glide to the
   * end still arrives there when messages come in (and the end moves) on the way.
   */
  const glideTo = useCallback(
    (goal: () => number, done?: () => void) => {
      stopGlide();
      const el = scroller.current;
      if (!el) return;
      const clamped = () => Math.min(Math.max(0, goal()), maxTop());
      const leap = LEAP_VIEWS * el.clientHeight;
      const distance = clamped() - el.scrollTop;
      if (Math.abs(distance) > leap) setTop(clamped() - Math.sign(distance) * el.clientHeight);
      const step = () => {
        const box = scroller.current;
        const current = glide.current;
        if (!box || !current) return;
        // The user took over before the scroll event told: theirs wins.
        if (movedByUser()) {
          scrolled.current();
          return;
        }
        const target = clamped();
        const next = glideStep(box.scrollTop, target);
        setTop(next);
        if (Math.abs(box.scrollTop - target) < 1 || next === target) {
          glide.current = null;
          done?.();
          return;
        }
        current.frame = requestAnimationFrame(step);
      };
      glide.current = { frame: requestAnimationFrame(step), goal, done };
    },
    [setTop, stopGlide],
  );

  const toEnd = useCallback(() => {
    follow.current = true;
    setPill(false);
    glideTo(() => maxTop());
  }, [glideTo]);

  // Heights of drawn rows, measured as they change; the new places are drawn before the
  // browser paints, so nothing in view moves.
  const observe = useRowHeights({
    row: (key, el) => layout.measure(key, el.offsetHeight),
    // The scroller's own height, and the frame of the rows with the typing bubbles below them.
    frame: (el) => {
      if (el === scroller.current) viewHeight.current = el.clientHeight;
    },
    changed: () => flushSync(() => redraw((n) => n + 1)),
  });
  useEffect(() => {
    const el = scroller.current;
    if (el) {
      viewHeight.current = el.clientHeight;
      observe(el);
      // The typing bubbles below the rows change the list's height too.
      if (end.current?.parentElement) observe(end.current.parentElement);
    }
  }, [observe, chatId, chat]);
  useEffect(
    () => () => {
      stopGlide();
      clearTimeout(flashTimer.current);
    },
    [stopGlide],
  );

  const loadOlderIfNear = useCallback(() => {
    const el = scroller.current;
    const pager = history.pager.current;
    if (!el || !pager || el.scrollTop > NEAR_TOP_PX) return;
    void pager.loadOlder();
  }, [history.pager]);

  // The rows to draw. While the list follows its end, that is where the view will be once
  // the new rows are in (the page's height now, less the rows' height before, plus theirs).
  const el = scroller.current;
  let viewTop = el?.scrollTop ?? 0;
  if (el && follow.current && !glide.current) {
    viewTop = Math.max(0, el.scrollHeight - committedTotal.current + layout.total - el.clientHeight);
  }
  const [bandStart, bandEnd] = bandAt(viewTop);

  // After every drawing: new messages at the end, then the position kept, then the rows drawn.
  useLayoutEffect(() => {
    const el = scroller.current;
    // The places of this drawing's rows (a later render may have synced newer ones and not
    // been committed).
    layout.sync(rows, estimate);
    drawn.current = [bandStart, bandEnd];
    committedTotal.current = layout.total;
    if (!el) return;
    // A move by the user that no scroll event has told yet is taken first, so that keeping
    // the end or the reading place below does not undo it.
    if (movedByUser()) scrolled.current();
    const newest = messages[messages.length - 1]?.id;
    const arrived = lastId.current !== undefined && newest !== undefined && newest !== lastId.current;
    lastId.current = newest;
    if (arrived) {
      if (follow.current) glideTo(() => maxTop());
      else setPill(true);
    }
    if (follow.current) {
      if (!glide.current) setTop(maxTop());
    } else if (anchor.current) {
      const i = layout.indexOf(anchor.current.key);
      if (i !== undefined) {
        const want = bodyTop() + layout.top(i) + layout.height(i) - anchor.current.offset;
        if (Math.abs(want - el.scrollTop) >= 1) setTop(want, true);
      }
    }
    const band = bandAt(el.scrollTop);
    if (band[0] !== drawn.current[0] || band[1] !== drawn.current[1]) {
      if (settling.current < 4) {
        settling.current += 1;
        redraw((n) => n + 1);
      }
    } else settling.current = 0;
    loadOlderIfNear();
  });

  const onScroll = useCallback(() => {
    const el = scroller.current;
    if (!el) return;
    const ours = !movedByUser();
    knownTop.current = el.scrollTop;
    const bottom = el.scrollHeight - el.scrollTop - el.clientHeight < BOTTOM_SLACK_PX;
    if (!ours) {
      // The user moved the list: any glide stops, the list follows its end only from there,
      // and the reading place is where the user went. The list's own moves set it themselves.
      stopGlide();
      follow.current = bottom;
      keepAnchor();
    }
    if (bottom) setPill(false);
    const band = bandAt(el.scrollTop);
    if (band[0] !== drawn.current[0] || band[1] !== drawn.current[1]) redraw((n) => n + 1);
    loadOlderIfNear();
  }, [bandAt, keepAnchor, loadOlderIfNear, stopGlide]);
  scrolled.current = onScroll;

  const flash = useCallback((messageId: string) => {
    clearTimeout(flashTimer.current);
    // Off for a frame, so a second jump to the same message flashes again.
    setFlashId(null);
    requestAnimationFrame(() => {
      setFlashId(messageId);
      flashTimer.current = setTimeout(() => setFlashId(null), FLASH_MS);
    });
  }, []);

  const jumpTo = useCallback(
    (messageId: string) => {
      const glideToRow = () => {
        const i = layout.indexOfMessage(messageId);
        if (i === undefined) return false;
        follow.current = false;
        glideTo(
          () => {
            const at = layout.indexOfMessage(messageId) ?? i;
            return bodyTop() + layout.top(at) + layout.height(at) / 2 - viewHeight.current / 2;
          },
          () => flash(messageId),
        );
        return true;
      };
      if (glideToRow() || !chatId) return;
      // A quoted message of another conversation is not in this list: no jump.
      const lists = useAppStore.getState().messages;
      if (findQuoted(lists, messageId)) return;
      // An earlier message of this one: its pages are loaded first.
      const pager = history.pager.current;
      if (!pager) return;
      void pager.loadUntil(messageId).then((found) => {
        // The new rows are drawn (and the reading position kept) before the glide starts.
        if (found && pager === history.pager.current) requestAnimationFrame(() => glideToRow());
      });
    },
    [chatId, flash, glideTo, history.pager, layout],
  );

  const openProfile = useCallback(() => setProfileOpen(true), []);

  // Reactions of the rows drawn, asked once per message while this list shows the chat, and
  // only once the view rests, so a fast scroll through the history asks for none it passed.
  // An answer is taken while this list shows the chat: rows that change meanwhile (a history
  // page, a status) do not drop it, as it is asked only once.
  const asked = useRef(new Set<string>());
  const shown = useRef(true);
  useEffect(() => {
    shown.current = true;
    return () => {
      shown.current = false;
    };
  }, []);
  useEffect(() => {
    const timer = setTimeout(() => {
      for (let i = bandStart; i < bandEnd; i += 1) {
        const row = rows[i];
        if (row?.kind !== 'message') continue;
        const m = row.message;
        if (!m.id || isUnstored(m) || asked.current.has(m.id)) continue;
        asked.current.add(m.id);
        void loadReactions(m.id, () => shown.current);
      }
    }, REACTIONS_SETTLE_MS);
    return () => clearTimeout(timer);
  }, [bandStart, bandEnd, rows]);

  if (!chatId || !chat) return <Welcome locale={locale} />;

  const ar = locale === 'ar';
  const typingBotList = typingBots(bots, botTyping);
  const state = history.state;
  const retry = () => void history.pager.current?.retry();
  const lists = () => useAppStore.getState().messages;
  const drawnRows: React.ReactNode[] = [];
  for (let i = bandStart; i < bandEnd; i += 1) {
    const row = rows[i];
    let quoted: ChatMessage | undefined;
    let quoteMissing = false;
    if (row.kind === 'message' && row.message.replyTo) {
      quoted = byId.get(row.message.replyTo) ?? findQuoted(lists(), row.message.replyTo);
      quoteMissing = quoted === undefined;
    }
    drawnRows.push(
      <Row
        key={row.key}
        row={row}
        top={layout.top(i)}
        chat={chat}
        chatId={chatId}
        locale={locale}
        ghostMode={ghostMode}
        showSenderName={showSenderName}
        botName={row.kind === 'message' ? botName(bots, row.message.senderId) : undefined}
        quoted={quoted}
        quoteMissing={quoteMissing}
        flash={row.kind === 'message' && flashId !== null && (flashId === row.message.id || flashId === row.message.localId)}
        observe={observe}
        onReply={onReply}
        onJump={jumpTo}
        onProfile={openProfile}
      />,
    );
  }

  const empty = messages.length === 0;
  const historyAttr = state.failed ? 'failed' : state.phase !== 'idle' ? 'loading' : state.hasOlder ? 'more' : 'complete';

  return (
    <div className="relative flex min-h-0 flex-1 flex-col">
      <div className="flex items-center justify-center gap-1.5 border-b border-surface-2 py-1.5 text-[11px] text-text-tertiary">
        <InfoIcon size={11} />
        {t('encryption.e2e', locale)}
      </div>
      <div className="relative flex min-h-0 flex-1 flex-col">
        {!(empty && state.failed === 'latest') && <HistoryNotice state={state} locale={locale} onRetry={retry} />}
        <div
          ref={scroller}
          onScroll={onScroll}
          className="min-h-0 flex-1 overflow-y-auto px-4 py-3 [overflow-anchor:none]"
          data-testid="message-scroller"
          data-history={historyAttr}
        >
          {empty && state.failed === 'latest' && (
            <div className="flex h-full flex-col items-center justify-center gap-2 text-center" role="alert" data-testid="history-failed">
              <p className="text-[14px] text-text-secondary">{ar ? 'تعذر تحميل الرسائل.' : "Couldn't load messages."}</p>
              <button type="button" onClick={retry} className="rounded-[var(--radius-md)] px-3 py-1 text-[13px] font-medium text-copper hover:bg-surface-1">
                {ar ? 'إعادة المحاولة' : 'Retry'}
              </button>
            </div>
          )}
          {empty && !state.failed && state.phase === 'latest' && (
            <div className="flex h-full items-center justify-center text-copper" role="status" aria-label={ar ? 'جارٍ تحميل الرسائل' : 'Loading messages'}>
              <Spinner size={22} />
            </div>
          )}
          {empty && !state.failed && state.phase !== 'latest' && (
            <div className="flex h-full flex-col items-center justify-center gap-1 text-center" data-testid="no-messages">
              <p className="text-[15px] font-medium text-text-secondary">{ar ? 'لا توجد رسائل بعد' : 'No messages yet'}</p>
              <p className="text-[13px] text-text-tertiary">{ar ? 'ابدأ المحادثة' : 'Start the conversation.'}</p>
            </div>
          )}
          <div ref={body} className="relative" style={{ height: layout.total }}>
            {drawnRows}
          </div>
          <div className="mt-3 flex flex-col gap-3">
            {chat.isTyping && <TypingBubble name={chat.name} avatar={chat.avatar} locale={locale} />}
            {typingBotList.map((b) => (
              <BotTypingBubble key={String(b.bot_user_id)} name={typeof b.display_name === 'string' ? b.display_name : ''} />
            ))}
            <div ref={end} data-testid="list-end" />
          </div>
        </div>
      </div>
      {pill && (
        <button
          type="button"
          onClick={toEnd}
          className="absolute bottom-3 start-1/2 z-20 flex -translate-x-1/2 items-center gap-1.5 rounded-[var(--radius-pill)] bg-copper px-3 py-1 text-[12px] font-medium text-midnight shadow-[var(--elevation-md)] rtl:translate-x-1/2"
        >
          <DownSymbol size={13} />
          {t('chat.newMessages', locale)}
        </button>
      )}
      {profileOpen && <ProfilePanel chat={chat} locale={locale} ghostMode={ghostMode} onClose={() => setProfileOpen(false)} />}
    </div>
  );
}
