'use client';

import { useCallback, useMemo, useRef, useState } from 'react';
import { Button } from '@/components/Button';
import { ConfirmDialog } from '@/components/ConfirmDialog';
import { ContactPicker, type PickerPerson } from '@/components/ContactPicker';
import { ChatsIcon, CloseIcon, PlusIcon, SearchIcon } from '@/components/icons';
import { Input } from '@/components/Input';
import { api } from '@/lib/api';
import { t, type Locale } from '@/lib/i18n';
import { useAppStore, type ChatSummary } from '@/store/appStore';
import { ChatContextMenu } from './ChatContextMenu';
import { MoreChatsRow, useChatPaging } from './ChatListPaging';
import {
  archiveChat,
  chatSections,
  emptyState,
  filterChats,
  startDirectChat,
  startTypedChat,
  withoutChat,
} from './chatListModel';
import { ChatRow } from './ChatRow';
import { useOpenConversation } from './openConversation';
import { StartChatDialog } from './StartChatDialog';
import { useChatWindow } from './useChatWindow';

interface MenuState {
  chatId: string;
  x: number;
  y: number;
}

function SectionHeading({ children }: { children: string }) {
  return (
    <div className="flex items-center gap-2 px-4 pb-1 pt-3">
      <span className="text-[11px] font-semibold uppercase tracking-wide text-text-tertiary">{children}</span>
      <span className="h-px flex-1 bg-surface-2" aria-hidden="true" />
    </div>
  );
}

function EmptyPanel({ locale, kind, onStart }: { locale: Locale; kind: 'start' | 'noResults'; onStart: () => void }) {
  if (kind === 'noResults') {
    return <p className="px-4 py-12 text-center text-[13px] text-text-tertiary">{t('chat.noResults', locale)}</p>;
  }
  return (
    <div className="flex flex-col items-center gap-3 px-6 py-16 text-center">
      <span className="flex h-14 w-14 items-center justify-center rounded-full bg-surface-1 text-copper">
        <ChatsIcon size={26} />
      </span>
      <p className="text-[14px] text-text-secondary">{t('chat.noChats', locale)}</p>
      <Button variant="primary" size="sm" onClick={onStart}>
        {t('chat.startConversation', locale)}
      </Button>
    </div>
  );
}

/** The two sections' lists as one stable pair while neither changes. */
function useWindowSections(sections: { pinned: ChatSummary[]; others: ChatSummary[] }): readonly ChatSummary[][] {
  return useMemo(() => [sections.pinned, sections.others], [sections.pinned, sections.others]);
}

/** The user's conversations, pinned ones first, with search, a context menu and new chats. */
export function ChatListPage() {
  const openConversation = useOpenConversation();
  const locale = useAppStore((s) => s.locale);
  const activeChatId = useAppStore((s) => s.activeChatId);
  const persona = useAppStore((s) => s.activePersona);
  const ghostMode = useAppStore((s) => s.ghostMode);
  const chats = useAppStore((s) => s.chats);
  const currentUserId = useAppStore((s) => s.currentUser?.id);
  const setActiveChat = useAppStore((s) => s.setActiveChat);
  const setChats = useAppStore((s) => s.setChats);
  const setChatPreference = useAppStore((s) => s.setChatPreference);
  const addChat = useAppStore((s) => s.addChat);

  const paging = useChatPaging();
  const [search, setSearch] = useState('');
  const [menu, setMenu] = useState<MenuState | null>(null);
  const [pendingDelete, setPendingDelete] = useState<string | null>(null);
  const [pickerOpen, setPickerOpen] = useState(false);
  const [startOpen, setStartOpen] = useState(false);

  const shown = useMemo(() => filterChats(chats, persona, search), [chats, persona, search]);
  const sections = useMemo(() => chatSections(shown), [shown]);
  const empty = emptyState(shown.length, search);
  // One clock for the rows of a list: rows drawn later by scrolling read the same times.
  const now = useMemo(() => new Date(), [shown]);
  const scroller = useRef<HTMLDivElement | null>(null);
  const lists = useWindowSections(sections);
  const rowWindow = useChatWindow(scroller, lists);

  const open = openConversation;

  // The store's list is read at the moment of each change, not as it was rendered.
  const current = () => useAppStore.getState().chats;
  function remove(id: string) {
    setChats(withoutChat(current(), id));
    if (useAppStore.getState().activeChatId === id) setActiveChat(null);
  }

  const startDeps = {
    create: (record: Parameters<typeof api.channels.create>[0]) => api.channels.create(record),
    addChat,
    open,
    notify: (message: string) => useAppStore.getState().addToast(message, 'error'),
    locale: () => useAppStore.getState().locale,
  };
  const archive = (id: string) =>
    void archiveChat({ archive: (chatId) => api.channels.archive(chatId), remove, notify: startDeps.notify, locale: startDeps.locale }, id);
  const chatById = (id: string) => current().find((c) => c.id === id);

  function onPick(person: PickerPerson) {
    void startDirectChat(startDeps, person);
  }

  function onStartTyped(name: string) {
    setStartOpen(false);
    void startTypedChat({ ...startDeps, search: (q) => api.contacts.search(q) }, name);
  }

  const onMenu = useCallback((chatId: string, x: number, y: number) => setMenu({ chatId, x, y }), []);
  const rowProps = { locale, activeChatId, currentUserId, ghostMode, now, onOpen: open, onMenu, observe: rowWindow.observe };
  const setScroller = useCallback(
    (el: HTMLDivElement | null) => {
      scroller.current = el;
      paging.list.current = el;
    },
    [paging.list],
  );
  const onScroll = () => {
    rowWindow.onScroll();
    paging.onScroll();
  };
  /** The drawn rows of a section, in a list whose padding stands for the others. */
  const sectionRows = (k: number) => {
    const [start, end] = rowWindow.bands[k];
    const chatsOf = lists[k];
    return (
      <ul ref={rowWindow.listRef(k)} style={rowWindow.padding(k)}>
        {chatsOf.slice(start, end).map((chat, i) => (
          <ChatRow key={chat.id} chat={chat} active={chat.id === activeChatId} position={start + i + 1} setSize={chatsOf.length} {...rowProps} />
        ))}
      </ul>
    );
  };

  return (
    <div className="relative flex h-full min-h-0 flex-col">
      <div className="shrink-0 px-4 pb-2 pt-3">
        <Input
          icon={<SearchIcon size={16} />}
          dir="auto"
          value={search}
          onChange={(event) => setSearch(event.target.value)}
          placeholder={t('nav.searchPlaceholder', locale)}
          aria-label={t('nav.searchPlaceholder', locale)}
          trailing={
            search !== '' ? (
              <button
                type="button"
                aria-label="Clear search"
                onClick={() => setSearch('')}
                className="pointer-events-auto flex h-6 w-6 items-center justify-center rounded-full text-text-tertiary hover:bg-surface-2 hover:text-text-primary"
              >
                <CloseIcon size={14} />
              </button>
            ) : undefined
          }
        />
      </div>

      <div ref={setScroller} onScroll={onScroll} className="relative min-h-0 flex-1 overflow-y-auto pb-20" data-testid="chat-list">
        {empty ? (
          <EmptyPanel locale={locale} kind={empty} onStart={() => setStartOpen(true)} />
        ) : (
          <>
            {sections.pinnedHeading && (
              <section data-section="pinned">
                <SectionHeading>{t('chat.pinned', locale)}</SectionHeading>
                {sectionRows(0)}
              </section>
            )}
            {sections.divider && <hr data-testid="pinned-divider" className="mx-4 my-1 border-surface-2" />}
            {sections.others.length > 0 && (
              <section data-section="others">
                {sections.allHeading && <SectionHeading>{t('chat.allChats', locale)}</SectionHeading>}
                {sectionRows(1)}
              </section>
            )}
          </>
        )}
        <MoreChatsRow locale={locale} />
      </div>

      <button
        type="button"
        aria-label={t('chat.newChat', locale)}
        onClick={() => setPickerOpen(true)}
        className="absolute bottom-5 end-5 flex h-12 w-12 items-center justify-center rounded-full bg-copper text-midnight shadow-[var(--elevation-md)] hover:bg-copper-light active:bg-copper-dark"
      >
        <PlusIcon size={22} />
      </button>

      {menu && (
        <ChatContextMenu
          chat={chats.find((c) => c.id === menu.chatId)}
          locale={locale}
          x={menu.x}
          y={menu.y}
          onClose={() => setMenu(null)}
          onPin={(id) => setChatPreference(id, { pinned: !chatById(id)?.isPinned })}
          onMute={(id) => setChatPreference(id, { muted: !chatById(id)?.isMuted })}
          onArchive={archive}
          onDelete={(id) => setPendingDelete(id)}
        />
      )}

      <ConfirmDialog
        open={pendingDelete !== null}
        title={t('confirm.deleteChat', locale)}
        description={t('confirm.deleteChatDesc', locale)}
        confirmLabel={t('confirm.delete', locale)}
        cancelLabel={t('confirm.cancel', locale)}
        destructive
        onConfirm={() => {
          if (pendingDelete !== null) archive(pendingDelete);
          setPendingDelete(null);
        }}
        onCancel={() => setPendingDelete(null)}
      />

      <ContactPicker
        isOpen={pickerOpen}
        title={t('chat.newChat', locale)}
        onClose={() => setPickerOpen(false)}
        onSelect={onPick}
      />

      {startOpen && <StartChatDialog locale={locale} onClose={() => setStartOpen(false)} onStart={onStartTyped} />}
    </div>
  );
}
