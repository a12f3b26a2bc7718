import { pick, t, type Locale } from '@/lib/i18n';
import { cn } from '@/lib/classNames';
import { formatDuration } from '@/lib/timeFormat';
import { cancelArmed, slideHintOpacity } from './composer';
import { CloseIcon, SendIcon, SlideArrowIcon } from '@/components/icons';

/** Shown in place of the input row while a voice note records. */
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
        aria-label={pick({ en: 'Cancel', ar: 'إلغاء' }, locale)}
        onClick={onCancel}
        className="flex h-10 w-10 shrink-0 items-center justify-center rounded-full text-text-secondary hover:bg-surface-1 hover:text-error"
      >
        <CloseIcon size={18} />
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
        aria-label={pick({ en: 'Send', ar: 'إرسال' }, locale)}
        onClick={onSend}
        className="flex h-10 w-10 shrink-0 items-center justify-center rounded-full bg-copper text-midnight hover:bg-copper-light"
      >
        <SendIcon size={18} className="rtl:-scale-x-100" />
      </button>
    </div>
  );
}
