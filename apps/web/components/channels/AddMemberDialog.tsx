'use client';

import { useEffect, useRef, useState } from 'react';
import { pick, shownName, t, type Locale } from '@/lib/i18n';
import type { ToastType } from '@/store/appStore';
import { Button } from '@/components/Button';
import { DialogFrame } from '@/components/DialogFrame';
import { ADD_ROLE_CHOICES, initialOf, roleLabel, type ChannelMember, type ChannelRecord, type FoundUser } from './channelModel';
import { addMember, failureNotice, searchUsers, type RequestDeps } from './channelRequests';
import { CHANNEL_TEXTS } from './channelTexts';
import { MemberSearch, memberSearchHint, EMPTY_MEMBER_SEARCH, type MemberSearchState } from './memberSearch';
import { CloseSymbol, PlusIcon } from '@/components/icons';

export interface AddMemberDialogProps {
  channel: ChannelRecord;
  locale: Locale;
  deps: RequestDeps;
  members: readonly ChannelMember[];
  toast: (message: string, type: ToastType) => void;
  onAdded: () => void;
  onClose: () => void;
}

const HINTS = { tooShort: 'tooShort', searching: 'searching', none: 'noUsers' } as const;

/** Finds a person by name and adds them with the chosen role. */
export function AddMemberDialog({ channel, locale, deps, members, toast, onAdded, onClose }: AddMemberDialogProps) {
  const [search, setSearch] = useState<MemberSearchState>(EMPTY_MEMBER_SEARCH);
  const [role, setRole] = useState<string>('member');
  const [busy, setBusy] = useState(false);
  const membersRef = useRef(members);
  membersRef.current = members;
  const input = useRef<HTMLInputElement>(null);
  const controller = useRef<MemberSearch | null>(null);
  if (controller.current === null) {
    controller.current = new MemberSearch(
      {
        search: (term) => searchUsers(deps, term),
        members: () => membersRef.current,
        setTimeout: (run, ms) => window.setTimeout(run, ms),
        clearTimeout: (handle) => window.clearTimeout(handle as number),
      },
      setSearch,
    );
  }
  const shown = useRef(true);

  useEffect(() => {
    shown.current = true;
    const frame = requestAnimationFrame(() => input.current?.focus());
    const search = controller.current;
    return () => {
      shown.current = false;
      cancelAnimationFrame(frame);
      search?.reset();
    };
  }, []);

  const add = async (user: FoundUser) => {
    if (busy) return;
    setBusy(true);
    try {
      await addMember(deps, channel.id, user.id, role);
      if (!shown.current) return;
      toast(pick(CHANNEL_TEXTS.memberAdded, locale), 'success');
      onAdded();
    } catch (err) {
      const { en, ar } = CHANNEL_TEXTS.addFailed;
      toast(failureNotice(en, ar, err, locale), 'error');
    } finally {
      if (shown.current) setBusy(false);
    }
  };

  const hint = memberSearchHint(search);
  return (
    <DialogFrame label={pick(CHANNEL_TEXTS.addMemberLabel, locale)} onClose={onClose} testId="add-member-dialog">
      <div className="flex items-start justify-between gap-3">
        <div className="min-w-0">
          <h2 className="text-[17px] font-semibold text-text-primary">{pick(CHANNEL_TEXTS.addMemberTitle, locale)}</h2>
          <p className="truncate text-[13px] text-text-secondary" dir="auto">
            {channel.name}
          </p>
        </div>
        <button
          type="button"
          aria-label={pick(CHANNEL_TEXTS.close, locale)}
          onClick={onClose}
          className="flex h-8 w-8 shrink-0 items-center justify-center rounded-[var(--radius-md)] text-text-secondary hover:bg-surface-2"
        >
          <CloseSymbol />
        </button>
      </div>
      <label className="mt-4 flex flex-col gap-1.5 text-[13px] font-medium text-text-secondary">
        {pick(CHANNEL_TEXTS.role, locale)}
        <select
          value={role}
          onChange={(event) => setRole(event.target.value)}
          className="choice-list h-9 rounded-[var(--radius-md)] border border-surface-2 bg-surface-base ps-2 text-[14px] font-normal text-text-primary"
        >
          {ADD_ROLE_CHOICES.map((choice) => (
            <option key={choice} value={choice}>
              {roleLabel(choice, locale)}
            </option>
          ))}
        </select>
      </label>
      <input
        ref={input}
        type="search"
        value={search.query}
        onChange={(event) => controller.current?.setQuery(event.target.value)}
        placeholder={pick(CHANNEL_TEXTS.searchPlaceholder, locale)}
        dir="auto"
        className="mt-3 h-10 w-full rounded-[var(--radius-md)] border border-surface-2 bg-surface-base px-3.5 text-[14px] text-text-primary placeholder:text-text-tertiary focus:border-copper focus:outline-none focus:ring-2 focus:ring-copper/40"
      />
      <div className="mt-3 max-h-[280px] min-h-[64px] overflow-y-auto">
        {hint !== null ? (
          <p className="p-3 text-center text-[13px] text-text-secondary" data-testid="member-search-hint">
            {pick(CHANNEL_TEXTS[HINTS[hint]], locale)}
          </p>
        ) : (
          <ul className="flex flex-col gap-0.5">
            {search.results.map((user) => {
              const name = shownName(user.display_name || user.username || String(user.id));
              return (
                <li key={String(user.id)}>
                  <button
                    type="button"
                    disabled={busy}
                    onClick={() => void add(user)}
                    data-user-id={String(user.id)}
                    className="flex w-full items-center gap-3 rounded-[var(--radius-md)] px-2 py-2 text-start hover:bg-surface-2 disabled:cursor-not-allowed disabled:opacity-50"
                  >
                    <span className="flex h-8 w-8 shrink-0 items-center justify-center rounded-full bg-surface-3 text-[13px] font-semibold text-text-primary" aria-hidden="true">
                      {initialOf(name)}
                    </span>
                    <span className="min-w-0 flex-1">
                      <span className="block truncate text-[14px] text-text-primary" dir="auto">
                        {name}
                      </span>
                      {user.username && (
                        <span className="block truncate text-[12px] text-text-tertiary" dir="ltr">
                          @{user.username}
                        </span>
                      )}
                    </span>
                    <PlusIcon size={16} className="shrink-0 text-copper" />
                  </button>
                </li>
              );
            })}
          </ul>
        )}
      </div>
      <div className="mt-4 flex justify-end">
        <Button variant="ghost" size="sm" onClick={onClose}>
          {t('confirm.cancel', locale)}
        </Button>
      </div>
    </DialogFrame>
  );
}
