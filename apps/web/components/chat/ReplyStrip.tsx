import { pick, type Locale } from '@/lib/i18n';
import type { ChatMessage } from '@/store/appStore';
import { replyPreview } from './composer';
import { CloseIcon, ReplyIcon } from '@/components/icons';

/** The message being answered, above the input row, with a button that drops it. */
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
        <p className="text-[12px] font-medium text-copper">{pick({ en: 'Replying to', ar: 'الرد على' }, locale)}</p>
        <p className="truncate text-[13px] text-text-secondary" dir="auto">
          {replyPreview(target, locale)}
        </p>
      </div>
      <button
        type="button"
        aria-label={pick({ en: 'Cancel reply', ar: 'إلغاء الرد' }, locale)}
        onClick={onCancel}
        className="flex h-7 w-7 shrink-0 items-center justify-center rounded-full text-text-tertiary hover:bg-surface-2 hover:text-text-primary"
      >
        <CloseIcon size={16} />
      </button>
    </div>
  );
}
