'use client';

import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { api, apiFetchWithSession } from '@/lib/api';
import { API_BASE } from '@/lib/config';
import { pick, t, type Locale } from '@/lib/i18n';
import { cn } from '@/lib/classNames';
import { useAppStore, type ToastType } from '@/store/appStore';
import { Button } from '@/components/Button';
import { useOpenConversation } from '@/components/chats/openConversation';
import { ChannelCard } from './ChannelCard';
import { ConfirmAlert, CreateChannelDialog, EditChannelDialog } from './ChannelDialogs';
import { MembersPanel } from './MembersPanel';
import { AssistantsPanel } from './AssistantsPanel';
import {
  chatSummaryOf,
  discoverChannel,
  groupChannels,
  isAdminRole,
  joinChannel,
  joinedChannel,
  myChannelsFrom,
  ownRoleIn,
  withChatMemberCount,
  withMemberCountChange,
  type ChannelRecord,
} from './channelModel';
import { deleteChannel, failureNotice, listMembers, updateChannel, type RequestDeps } from './channelRequests';
import { CHANNEL_TEXTS, deleteQuestion } from './channelTexts';
import { CompassSymbol, HashSymbol, PlusIcon } from '@/components/icons';

type Tab = 'my' | 'discover';

const requestDeps: RequestDeps = {
  base: API_BASE,
  token: () => api.auth.getToken(),
  fetch: (url, init) => apiFetchWithSession(url, init),
};

/**
 * The user's role in each of the channels: the one the channel record names, else the one the
 * channel's member list gives (as the members panel reads it), asked once per channel. A role
 * not known yet counts as none.
 */
function useOwnRoles(channels: readonly ChannelRecord[]): Record<string, string> {
  const [asked, setAsked] = useState<Record<string, string>>({});
  const pending = useRef(new Set<string>());
  useEffect(() => {
    for (const channel of channels) {
      if (channel.role || pending.current.has(channel.id)) continue;
      pending.current.add(channel.id);
      listMembers(requestDeps, channel.id)
        .then((members) => setAsked((known) => ({ ...known, [channel.id]: ownRoleIn(members, requestDeps.token()) })))
        .catch(() => pending.current.delete(channel.id));
    }
  }, [channels]);
  const roles: Record<string, string> = { ...asked };
  for (const channel of channels) if (channel.role) roles[channel.id] = channel.role;
  return roles;
}

function EmptyTab({ tab, locale, onCreate }: { tab: Tab; locale: Locale; onCreate: () => void }) {
  return (
    <div className="flex flex-col items-center gap-2 py-16 text-center" data-testid="channels-empty">
      <div className="mb-2 flex h-14 w-14 items-center justify-center rounded-full bg-surface-1 text-copper" aria-hidden="true">
        {tab === 'my' ? <HashSymbol size={26} /> : <CompassSymbol size={26} />}
      </div>
      <p className="text-[16px] font-semibold text-text-primary">
        {t(tab === 'my' ? 'channels.noChannels' : 'channels.noDiscover', locale)}
      </p>
      <p className="max-w-[320px] text-[14px] text-text-secondary">
        {t(tab === 'my' ? 'channels.noChannelsDesc' : 'channels.noDiscoverDesc', locale)}
      </p>
      {tab === 'my' && (
        <Button variant="primary" size="md" className="mt-3" icon={<PlusIcon size={16} />} onClick={onCreate}>
          {t('channels.create', locale)}
        </Button>
      )}
    </div>
  );
}

/** The user's channels, public channels to discover, and the dialogs that manage them. */
export function ChannelsPage() {
  const openConversation = useOpenConversation();
  const locale = useAppStore((s) => s.locale);
  const activeChatId = useAppStore((s) => s.activeChatId);
  const addToast = useAppStore((s) => s.addToast);
  const toast = useCallback((message: string, type: ToastType) => addToast(message, type), [addToast]);

  const [tab, setTab] = useState<Tab>('my');
  const [mine, setMine] = useState<ChannelRecord[]>([]);
  const [mineLoading, setMineLoading] = useState(true);
  const [discover, setDiscover] = useState<ChannelRecord[]>([]);
  const [discoverLoading, setDiscoverLoading] = useState(false);
  const [createOpen, setCreateOpen] = useState(false);
  const [creating, setCreating] = useState(false);
  const [editing, setEditing] = useState<ChannelRecord | null>(null);
  const [saving, setSaving] = useState(false);
  const [deleting, setDeleting] = useState<ChannelRecord | null>(null);
  const [deleteBusy, setDeleteBusy] = useState(false);
  const [membersOf, setMembersOf] = useState<ChannelRecord | null>(null);
  const [assistantsOf, setAssistantsOf] = useState<ChannelRecord | null>(null);
  const [now, setNow] = useState(() => Date.now());
  const shown = useRef(true);
  const roles = useOwnRoles(mine);

  useEffect(() => {
    shown.current = true;
    setMineLoading(true);
    api.channels
      .list()
      .then((page) => {
        if (shown.current) setMine(myChannelsFrom(page.items, Date.now()));
      })
      .catch(() => {
        if (shown.current) setMine([]);
      })
      .finally(() => {
        if (!shown.current) return;
        setNow(Date.now());
        setMineLoading(false);
      });
    return () => {
      shown.current = false;
    };
  }, []);

  // The relative times move on while the page stays open.
  useEffect(() => {
    const timer = window.setInterval(() => setNow(Date.now()), 30_000);
    return () => window.clearInterval(timer);
  }, []);

  const loadDiscover = () => {
    setDiscoverLoading(true);
    api.discover
      .channels()
      .then((answer) => {
        const list = answer && Array.isArray(answer.channels) ? answer.channels : [];
        const at = Date.now();
        if (shown.current) setDiscover(list.map((c) => discoverChannel(c as Record<string, unknown>, at)));
      })
      .catch(() => {
        if (shown.current) setDiscover([]);
      })
      .finally(() => {
        if (!shown.current) return;
        setNow(Date.now());
        setDiscoverLoading(false);
      });
  };

  const chooseTab = (next: Tab) => {
    setTab(next);
    if (next === 'discover' && discover.length === 0 && !discoverLoading) loadDiscover();
  };

  const openChannel = (channel: ChannelRecord) => {
    const store = useAppStore.getState();
    if (!store.chats.some((c) => c.id === channel.id)) store.addChat(chatSummaryOf(channel));
    else store.setChats(withChatMemberCount(store.chats, channel.id, channel.memberCount));
    openConversation(channel.id);
  };

  const create = async (name: string) => {
    const trimmed = name.trim();
    if (trimmed === '' || creating) return;
    setCreating(true);
    try {
      const record = await api.channels.create({ name: trimmed, channel_type: 'channel' });
      const created = joinedChannel((record ?? {}) as Record<string, unknown>, Date.now());
      // The sidebar and the palette list the store's channels: the new one belongs there at once.
      if (created.id) useAppStore.getState().addChat(chatSummaryOf(created));
      if (!shown.current) return;
      setMine((list) => [created, ...list]);
      setCreateOpen(false);
    } catch {
      toast(pick(CHANNEL_TEXTS.createFailed, locale), 'error');
    } finally {
      if (shown.current) setCreating(false);
    }
  };

  const save = async (name: string, description: string) => {
    const channel = editing;
    if (!channel || name.trim() === '' || saving) return;
    setSaving(true);
    try {
      await updateChannel(requestDeps, channel.id, name, description);
      if (!shown.current) return;
      setMine((list) =>
        list.map((c) => (c.id === channel.id ? { ...c, name: name.trim(), description: description.trim() } : c)),
      );
      setEditing(null);
      toast(pick(CHANNEL_TEXTS.updated, locale), 'success');
    } catch (err) {
      const { en, ar } = CHANNEL_TEXTS.updateFailed;
      toast(failureNotice(en, ar, err, locale), 'error');
    } finally {
      if (shown.current) setSaving(false);
    }
  };

  const confirmDelete = async () => {
    const channel = deleting;
    if (!channel || deleteBusy) return;
    setDeleteBusy(true);
    try {
      await deleteChannel(requestDeps, channel.id);
      if (!shown.current) return;
      setMine((list) => list.filter((c) => c.id !== channel.id));
      setDeleting(null);
      toast(pick(CHANNEL_TEXTS.deleted, locale), 'success');
    } catch (err) {
      const { en, ar } = CHANNEL_TEXTS.deleteFailed;
      toast(failureNotice(en, ar, err, locale), 'error');
    } finally {
      if (shown.current) setDeleteBusy(false);
    }
  };

  const join = (channel: ChannelRecord) => {
    const next = joinChannel(mine, discover, channel.id);
    setMine(next.mine);
    setDiscover(next.discover);
  };

  const changeMemberCount = useCallback((channelId: string, delta: number) => {
    setMine((list) => {
      const next = withMemberCountChange(list, channelId, delta);
      // The conversation header counts from the store's entry of the channel.
      const changed = next.find((c) => c.id === channelId);
      const store = useAppStore.getState();
      if (changed) store.setChats(withChatMemberCount(store.chats, channelId, changed.memberCount));
      return next;
    });
  }, []);

  const grouping = useMemo(() => groupChannels(mine), [mine]);
  const loading = tab === 'my' ? mineLoading : discoverLoading;
  const list = tab === 'my' ? mine : discover;

  const cardFor = (channel: ChannelRecord, inMine: boolean) => (
    <li key={channel.id}>
      <ChannelCard
        channel={channel}
        locale={locale}
        now={now}
        highlighted={inMine && channel.id === activeChatId}
        onOpen={openChannel}
        onMembers={setMembersOf}
        // Changing the channel or its assistants is for its admins: the service refuses anyone else.
        {...(isAdminRole(roles[channel.id]) ? { onAssistants: setAssistantsOf, onEdit: setEditing, onDelete: setDeleting } : {})}
        onJoin={join}
      />
    </li>
  );

  return (
    <main className="mx-auto flex w-full max-w-[880px] flex-col px-4 py-6 sm:px-6" data-testid="channels-page">
      <div className="flex items-center justify-between gap-3">
        <h1 className="font-heading text-[24px] font-semibold text-text-primary">{t('channels.title', locale)}</h1>
        <Button
          variant="ghost"
          size="sm"
          className="border border-copper text-copper hover:bg-copper/10"
          icon={<PlusIcon size={16} />}
          onClick={() => setCreateOpen(true)}
        >
          {t('channels.create', locale)}
        </Button>
      </div>
      <div role="tablist" className="mt-4 flex gap-4 border-b border-surface-2">
        {(['my', 'discover'] as const).map((id) => (
          <button
            key={id}
            type="button"
            role="tab"
            aria-selected={tab === id}
            onClick={() => chooseTab(id)}
            className={cn(
              '-mb-px border-b-2 px-1 pb-2.5 text-[14px] font-medium transition-colors',
              tab === id ? 'border-copper text-text-primary' : 'border-transparent text-text-secondary hover:text-text-primary',
            )}
          >
            {t(id === 'my' ? 'channels.myChannels' : 'channels.discover', locale)}
          </button>
        ))}
      </div>
      <div className="mt-4" role="tabpanel">
        {loading ? (
          <p className="py-16 text-center text-[14px] text-text-secondary">{pick(CHANNEL_TEXTS.loading, locale)}</p>
        ) : list.length === 0 ? (
          <EmptyTab tab={tab} locale={locale} onCreate={() => setCreateOpen(true)} />
        ) : tab === 'discover' ? (
          <ul className="flex flex-col gap-2">{discover.map((c) => cardFor(c, false))}</ul>
        ) : !grouping.headed ? (
          <ul className="flex flex-col gap-2">{grouping.groups[0].channels.map((c) => cardFor(c, true))}</ul>
        ) : (
          <div className="flex flex-col gap-5">
            {grouping.groups.map((group) => (
              <section key={group.name} aria-label={group.name}>
                <h2 className="mb-2 text-[12px] font-semibold uppercase tracking-wide text-text-tertiary" dir="auto">
                  {group.name}
                </h2>
                <ul className="flex flex-col gap-2">{group.channels.map((c) => cardFor(c, true))}</ul>
              </section>
            ))}
          </div>
        )}
      </div>

      <CreateChannelDialog open={createOpen} locale={locale} busy={creating} onCreate={(name) => void create(name)} onClose={() => setCreateOpen(false)} />
      <EditChannelDialog
        channel={editing}
        locale={locale}
        busy={saving}
        onSave={(name, description) => void save(name, description)}
        onClose={() => setEditing(null)}
      />
      <ConfirmAlert
        open={deleting !== null}
        locale={locale}
        label="deleteDialogLabel"
        title="deleteDialogTitle"
        text={deleting ? deleteQuestion(deleting.name, locale) : ''}
        confirm="delete"
        confirmBusy="deleting"
        busy={deleteBusy}
        testId="delete-channel-dialog"
        onConfirm={() => void confirmDelete()}
        onClose={() => setDeleting(null)}
      />
      {membersOf && (
        <MembersPanel
          key={membersOf.id}
          channel={membersOf}
          locale={locale}
          deps={requestDeps}
          toast={toast}
          onMemberCountChange={changeMemberCount}
          onClose={() => setMembersOf(null)}
        />
      )}
      {assistantsOf && (
        <AssistantsPanel
          key={assistantsOf.id}
          channel={assistantsOf}
          locale={locale}
          deps={requestDeps}
          toast={toast}
          onClose={() => setAssistantsOf(null)}
        />
      )}
    </main>
  );
}
