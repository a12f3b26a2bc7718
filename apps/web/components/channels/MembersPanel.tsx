'use client';

import { useCallback, useEffect, useRef, useState } from 'react';
import { pick, type Locale } from '@/lib/i18n';
import type { ToastType } from '@/store/appStore';
import { cn } from '@/lib/classNames';
import { DialogFrame } from '@/components/DialogFrame';
import { ConfirmAlert } from './ChannelDialogs';
import { AddMemberDialog } from './AddMemberDialog';
import {
  initialOf,
  isAdminRole,
  isManageable,
  memberCountText,
  memberName,
  ownRoleIn,
  roleLabel,
  ROLE_CHOICES,
  type ChannelMember,
  type ChannelRecord,
} from './channelModel';
import { changeMemberRole, failureNotice, listMembers, removeMember, type RequestDeps } from './channelRequests';
import { CHANNEL_TEXTS, removeQuestion } from './channelTexts';
import { CloseSymbol, PlusIcon } from '@/components/icons';

export interface MembersPanelProps {
  channel: ChannelRecord;
  locale: Locale;
  deps: RequestDeps;
  toast: (message: string, type: ToastType) => void;
  onMemberCountChange: (channelId: string, delta: number) => void;
  onClose: () => void;
}

function MemberPicture({ member }: { member: ChannelMember }) {
  if (member.avatar_url) {
    return <img src={member.avatar_url} alt="" className="h-9 w-9 shrink-0 rounded-full object-cover" />;
  }
  return (
    <div className="flex h-9 w-9 shrink-0 items-center justify-center rounded-full bg-surface-3 text-[14px] font-semibold text-text-primary" aria-hidden="true">
      {initialOf(memberName(member))}
    </div>
  );
}

/** The channel's members: list, roles, removal, and the add-member dialog. */
export function MembersPanel({ channel, locale, deps, toast, onMemberCountChange, onClose }: MembersPanelProps) {
  const [members, setMembers] = useState<ChannelMember[]>([]);
  const [loading, setLoading] = useState(true);
  const [ownRole, setOwnRole] = useState('member');
  const [pendingRemoval, setPendingRemoval] = useState<ChannelMember | null>(null);
  const [removing, setRemoving] = useState(false);
  const [roleBusy, setRoleBusy] = useState<Record<string, boolean>>({});
  const [adding, setAdding] = useState(false);
  const shown = useRef(true);
  const closeRef = useRef(onClose);
  closeRef.current = onClose;

  useEffect(() => {
    shown.current = true;
    return () => {
      shown.current = false;
    };
  }, []);

  const load = useCallback(async () => {
    setMembers([]);
    setOwnRole('member');
    setPendingRemoval(null);
    setRoleBusy({});
    setLoading(true);
    try {
      const list = await listMembers(deps, channel.id);
      if (!shown.current) return;
      setMembers(list);
      setOwnRole(ownRoleIn(list, deps.token()));
      setLoading(false);
    } catch (err) {
      if (!shown.current) return;
      const { en, ar } = CHANNEL_TEXTS.membersLoadFailed;
      toast(failureNotice(en, ar, err, locale), 'error');
      closeRef.current();
    }
  }, [channel.id, deps, locale, toast]);

  useEffect(() => {
    void load();
    // Loaded once per opening; the panel is keyed by the channel.
  }, []);

  const changeRole = async (member: ChannelMember, role: string) => {
    if (roleBusy[member.user_id]) return;
    setRoleBusy((b) => ({ ...b, [member.user_id]: true }));
    try {
      await changeMemberRole(deps, channel.id, member.user_id, role);
      if (!shown.current) return;
      setMembers((list) => list.map((m) => (m.user_id === member.user_id ? { ...m, role } : m)));
      toast(pick(CHANNEL_TEXTS.roleUpdated, locale), 'success');
    } catch (err) {
      const { en, ar } = CHANNEL_TEXTS.roleFailed;
      toast(failureNotice(en, ar, err, locale), 'error');
    } finally {
      if (shown.current) setRoleBusy((b) => ({ ...b, [member.user_id]: false }));
    }
  };

  const confirmRemoval = async () => {
    const member = pendingRemoval;
    if (!member || removing) return;
    setRemoving(true);
    try {
      await removeMember(deps, channel.id, member.user_id);
      if (!shown.current) return;
      setMembers((list) => list.filter((m) => m.user_id !== member.user_id));
      onMemberCountChange(channel.id, -1);
      setPendingRemoval(null);
      toast(pick(CHANNEL_TEXTS.memberRemoved, locale), 'success');
    } catch (err) {
      const { en, ar } = CHANNEL_TEXTS.removeFailed;
      toast(failureNotice(en, ar, err, locale), 'error');
    } finally {
      if (shown.current) setRemoving(false);
    }
  };

  const canAdd = isAdminRole(ownRole) && !loading;

  return (
    <>
      <DialogFrame
        label={pick(CHANNEL_TEXTS.membersPanelLabel, locale)}
        hidden={adding}
        onClose={onClose}
        testId="members-panel"
        className="max-w-[480px] p-0"
      >
        <div className="flex items-start justify-between gap-3 border-b border-surface-2 p-4">
          <div className="min-w-0">
            <h2 className="text-[17px] font-semibold text-text-primary">{pick(CHANNEL_TEXTS.membersPanelTitle, locale)}</h2>
            <p className="truncate text-[13px] text-text-secondary" dir="auto">
              {channel.name}
            </p>
          </div>
          <div className="flex shrink-0 items-center gap-1">
            {canAdd && (
              <button
                type="button"
                title={pick(CHANNEL_TEXTS.addMemberTitle, locale)}
                aria-label={pick(CHANNEL_TEXTS.addMemberLabel, locale)}
                onClick={() => setAdding(true)}
                className="flex h-8 items-center gap-1 rounded-[var(--radius-md)] bg-copper px-2.5 text-[13px] font-medium text-midnight hover:bg-copper-light"
              >
                <PlusIcon size={14} />
                {pick(CHANNEL_TEXTS.add, locale)}
              </button>
            )}
            <button
              type="button"
              aria-label={pick(CHANNEL_TEXTS.close, locale)}
              onClick={onClose}
              className="flex h-8 w-8 items-center justify-center rounded-[var(--radius-md)] text-text-secondary hover:bg-surface-2"
            >
              <CloseSymbol />
            </button>
          </div>
        </div>
        <div className="min-h-[120px] flex-1 overflow-y-auto p-2">
          {loading ? (
            <p className="p-4 text-center text-[14px] text-text-secondary">{pick(CHANNEL_TEXTS.loading, locale)}</p>
          ) : members.length === 0 ? (
            <p className="p-4 text-center text-[14px] text-text-secondary">{pick(CHANNEL_TEXTS.noMembers, locale)}</p>
          ) : (
            <ul className="flex flex-col gap-0.5">
              {members.map((member) => {
                const manageable = isManageable(ownRole, member.role);
                return (
                  <li key={member.user_id} data-member-id={member.user_id} className="flex items-center gap-3 rounded-[var(--radius-md)] px-2 py-2 hover:bg-surface-2/60">
                    <MemberPicture member={member} />
                    <div className="min-w-0 flex-1">
                      <div className="truncate text-[14px] font-medium text-text-primary" dir="auto">
                        {memberName(member)}
                      </div>
                      <div className="truncate text-[12px] text-text-tertiary" dir="ltr">
                        @{member.username}
                      </div>
                    </div>
                    {manageable ? (
                      <div className="flex shrink-0 items-center gap-1">
                        <select
                          aria-label={pick(CHANNEL_TEXTS.changeRole, locale)}
                          value={member.role.toLowerCase()}
                          disabled={roleBusy[member.user_id] === true}
                          onChange={(event) => void changeRole(member, event.target.value)}
                          className="choice-list h-8 rounded-[var(--radius-md)] border border-surface-2 bg-surface-base ps-2 text-[13px] text-text-primary disabled:opacity-50"
                        >
                          {ROLE_CHOICES.map((role) => (
                            <option key={role} value={role}>
                              {roleLabel(role, locale)}
                            </option>
                          ))}
                        </select>
                        <button
                          type="button"
                          title={pick(CHANNEL_TEXTS.removeMember, locale)}
                          aria-label={pick(CHANNEL_TEXTS.removeMember, locale)}
                          onClick={() => setPendingRemoval(member)}
                          className="flex h-8 w-8 items-center justify-center rounded-[var(--radius-md)] text-text-secondary hover:bg-destructive/15 hover:text-destructive"
                        >
                          <CloseSymbol size={14} />
                        </button>
                      </div>
                    ) : (
                      <span
                        data-testid="role-badge"
                        className={cn(
                          'shrink-0 rounded-full px-2 py-0.5 text-[12px] font-medium',
                          isAdminRole(member.role) ? 'bg-copper/15 text-copper' : 'bg-surface-2 text-text-secondary',
                        )}
                      >
                        {roleLabel(member.role, locale)}
                      </span>
                    )}
                  </li>
                );
              })}
            </ul>
          )}
        </div>
        <div className="border-t border-surface-2 px-4 py-2.5 text-[12px] text-text-tertiary" data-testid="members-footer">
          {memberCountText(members.length, locale)}
        </div>
      </DialogFrame>
      <ConfirmAlert
        open={pendingRemoval !== null}
        locale={locale}
        label="removeDialogLabel"
        title="removeDialogTitle"
        text={pendingRemoval ? removeQuestion(memberName(pendingRemoval), locale) : ''}
        confirm="remove"
        confirmBusy="removing"
        busy={removing}
        raised
        testId="remove-member-dialog"
        onConfirm={() => void confirmRemoval()}
        onClose={() => setPendingRemoval(null)}
      />
      {adding && (
        <AddMemberDialog
          channel={channel}
          locale={locale}
          deps={deps}
          members={members}
          toast={toast}
          onAdded={() => {
            setAdding(false);
            onMemberCountChange(channel.id, 1);
            void load();
          }}
          onClose={() => setAdding(false)}
        />
      )}
    </>
  );
}
