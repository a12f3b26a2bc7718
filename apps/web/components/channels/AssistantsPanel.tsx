'use client';

import { useEffect, useRef, useState } from 'react';
import { pick, t, type Locale } from '@/lib/i18n';
import type { ToastType } from '@/store/appStore';
import { cn } from '@/lib/classNames';
import { DialogFrame } from '@/components/DialogFrame';
import { isAssistantEnabled, toggledAssistant, type Assistant, type AssistantEntry, type ChannelRecord } from './channelModel';
import { failureNotice, loadAssistants, switchAssistant, type RequestDeps } from './channelRequests';
import { CHANNEL_TEXTS } from './channelTexts';
import { BotSymbol, CloseSymbol } from '@/components/icons';

export interface AssistantsPanelProps {
  channel: ChannelRecord;
  locale: Locale;
  deps: RequestDeps;
  toast: (message: string, type: ToastType) => void;
  onClose: () => void;
}

/** The service's assistants, each switched on or off for the channel. */
export function AssistantsPanel({ channel, locale, deps, toast, onClose }: AssistantsPanelProps) {
  const [all, setAll] = useState<Assistant[]>([]);
  const [entries, setEntries] = useState<AssistantEntry[]>([]);
  const [loading, setLoading] = useState(true);
  const [busy, setBusy] = useState<Record<string, boolean>>({});
  const shown = useRef(true);
  const closeRef = useRef(onClose);
  closeRef.current = onClose;

  useEffect(() => {
    shown.current = true;
    loadAssistants(deps, channel.id)
      .then((lists) => {
        if (!shown.current) return;
        setAll(lists.all);
        setEntries(lists.entries);
        setLoading(false);
      })
      .catch((err: unknown) => {
        if (!shown.current) return;
        const { en, ar } = CHANNEL_TEXTS.assistantsLoadFailed;
        toast(failureNotice(en, ar, err, locale), 'error');
        setLoading(false);
        closeRef.current();
      });
    return () => {
      shown.current = false;
    };
    // Loaded once per opening; the panel is keyed by the channel.
  }, []);

  const flip = async (bot: Assistant) => {
    if (busy[bot.id]) return;
    const enabled = isAssistantEnabled(entries, bot.id);
    setBusy((b) => ({ ...b, [bot.id]: true }));
    try {
      await switchAssistant(deps, channel.id, bot.id, enabled);
      if (!shown.current) return;
      setEntries((list) => toggledAssistant(list, all, bot.id));
      toast(t(enabled ? 'channels.botDisabled' : 'channels.botEnabled', locale), 'success');
    } catch (err) {
      const { en, ar } = CHANNEL_TEXTS.assistantFailed;
      toast(failureNotice(en, ar, err, locale), 'error');
    } finally {
      if (shown.current) setBusy((b) => ({ ...b, [bot.id]: false }));
    }
  };

  return (
    <DialogFrame label={pick(CHANNEL_TEXTS.assistantsTitle, locale)} onClose={onClose} testId="assistants-panel" className="max-w-[480px] p-0">
      <div className="flex items-start justify-between gap-3 border-b border-surface-2 p-4">
        <div className="min-w-0">
          <h2 className="text-[17px] font-semibold text-text-primary">{pick(CHANNEL_TEXTS.assistantsTitle, locale)}</h2>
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
      <div className="max-h-[400px] min-h-[120px] overflow-y-auto p-2">
        {loading ? (
          <p className="p-4 text-center text-[14px] text-text-secondary">{pick(CHANNEL_TEXTS.loading, locale)}</p>
        ) : all.length === 0 ? (
          <p className="p-4 text-center text-[14px] text-text-secondary">{pick(CHANNEL_TEXTS.noAssistants, locale)}</p>
        ) : (
          <ul className="flex flex-col gap-0.5">
            {all.map((bot) => {
              const enabled = isAssistantEnabled(entries, bot.id);
              return (
                <li key={bot.id} data-bot-id={bot.id} className="flex items-center gap-3 rounded-[var(--radius-md)] px-2 py-2">
                  {bot.avatar_url ? (
                    <img src={bot.avatar_url} alt="" className="h-9 w-9 shrink-0 rounded-full object-cover" />
                  ) : (
                    <span className="flex h-9 w-9 shrink-0 items-center justify-center rounded-full bg-copper/15 text-copper" aria-hidden="true">
                      <BotSymbol size={18} />
                    </span>
                  )}
                  <div className="min-w-0 flex-1">
                    <div className="truncate text-[14px] font-medium text-text-primary" dir="auto">
                      {bot.display_name}
                    </div>
                    {bot.bot_description && (
                      <div className="text-[12px] text-text-tertiary" dir="auto">
                        {bot.bot_description}
                      </div>
                    )}
                  </div>
                  <button
                    type="button"
                    aria-pressed={enabled}
                    disabled={busy[bot.id] === true}
                    onClick={() => void flip(bot)}
                    className={cn(
                      'h-8 shrink-0 rounded-full px-3 text-[13px] font-medium transition-colors disabled:opacity-50',
                      enabled ? 'bg-copper text-midnight hover:bg-copper-light' : 'border border-surface-3 text-text-primary hover:bg-surface-2',
                    )}
                  >
                    {enabled ? pick(CHANNEL_TEXTS.enabled, locale) : t('channels.enableBot', locale)}
                  </button>
                </li>
              );
            })}
          </ul>
        )}
      </div>
    </DialogFrame>
  );
}
