// Texts of the call screen and of the call failures a user must hear about, chosen in place
// between English and Arabic, and the reason a call could not start as the user is told it.

import { ApiError } from '@/lib/api/policy';
import type { InPlaceText } from '@/lib/i18n';

export const CALL_TEXTS = {
  unknownPeer: { en: 'Unknown', ar: 'غير معروف' },
  unavailable: {
    en: 'Voice calls are not available in this window: it cannot make peer connections.',
    ar: 'المكالمات الصوتية غير متاحة في هذه النافذة: لا يمكنها إنشاء اتصال مباشر.',
  },
  micToPlace: {
    en: 'Microphone access is required to place a call. Please allow microphone access and try again.',
    ar: 'يلزم الوصول إلى الميكروفون لإجراء مكالمة. يرجى السماح بالوصول إلى الميكروفون والمحاولة مرة أخرى.',
  },
  micToAnswer: {
    en: 'Microphone access is required to answer a call. Please allow microphone access and try again.',
    ar: 'يلزم الوصول إلى الميكروفون للرد على مكالمة. يرجى السماح بالوصول إلى الميكروفون والمحاولة مرة أخرى.',
  },
  noMicToPlace: {
    en: 'No microphone found: connect one to place a call.',
    ar: 'لم يُعثر على ميكروفون: صِل ميكروفونًا لإجراء مكالمة.',
  },
  noMicToAnswer: {
    en: 'No microphone found: connect one to answer a call.',
    ar: 'لم يُعثر على ميكروفون: صِل ميكروفونًا للرد على مكالمة.',
  },
  connectionLost: { en: 'Call ended: connection lost', ar: 'انتهت المكالمة: انقطع الاتصال' },
  notConnected: { en: 'Call ended: the connection could not be made', ar: 'انتهت المكالمة: تعذّر إنشاء الاتصال' },
  noAudio: {
    en: 'This call cannot be answered: it carries no audio.',
    ar: 'لا يمكن الرد على هذه المكالمة: لا تحمل صوتًا.',
  },
  notAnswered: { en: 'The call could not be answered', ar: 'تعذّر الرد على المكالمة' },
  declined: { en: 'Call declined', ar: 'تم رفض المكالمة' },
  noAnswer: { en: 'No answer', ar: 'لا يوجد رد' },
  missed: { en: 'Missed call', ar: 'مكالمة فائتة' },
  busy: { en: 'The person is in another call', ar: 'الشخص في مكالمة أخرى' },
  selfBusy: { en: 'You are already in a call', ar: 'أنت في مكالمة بالفعل' },
  startFailed: { en: 'Failed to start call', ar: 'فشل بدء المكالمة' },
  qualityFull: { en: 'Full Quality', ar: 'جودة كاملة' },
  qualityStandard: { en: 'Standard', ar: 'قياسية' },
  qualityLow: { en: 'Low Bandwidth', ar: 'نطاق ترددي منخفض' },
  qualityReconnecting: { en: 'Reconnecting', ar: 'جاري إعادة الاتصال' },
} satisfies Record<string, InPlaceText>;

export type CallErrorKind = 'unavailable' | 'microphone' | 'refused' | 'ended';

/**
 * A call failure with a reason the user is shown (the call hook shows it once); its message is
 * the English text.
 */
export class CallError extends Error {
  constructor(
    readonly kind: CallErrorKind,
    readonly notice: InPlaceText,
  ) {
    super(notice.en);
    this.name = 'CallError';
  }

  static unavailable(): CallError {
    return new CallError('unavailable', CALL_TEXTS.unavailable);
  }

  /** The microphone did not open: refused by the user or the system, or there is none. */
  static microphone(answering: boolean, missing: boolean): CallError {
    const notice = missing
      ? answering
        ? CALL_TEXTS.noMicToAnswer
        : CALL_TEXTS.noMicToPlace
      : answering
        ? CALL_TEXTS.micToAnswer
        : CALL_TEXTS.micToPlace;
    return new CallError('microphone', notice);
  }

  /** The service would not place the call: busy on either side, or its own reason. */
  static refused(err: unknown): CallError {
    return new CallError('refused', refusalNotice(err));
  }

  /** The call ended before or while it ran, for a reason this side knows. */
  static ended(notice: InPlaceText): CallError {
    return new CallError('ended', notice);
  }
}

/**
 * What the user is told when the service refuses to place a call: the two busy answers in the
 * user's language, any other reason the service gives as it gives it, else a plain failure.
 */
export function refusalNotice(err: unknown): InPlaceText {
  if (err instanceof CallError) return err.notice;
  if (err instanceof ApiError) {
    if (err.status === 409 && err.message === CALL_TEXTS.busy.en) return CALL_TEXTS.busy;
    if (err.status === 409 && err.message === CALL_TEXTS.selfBusy.en) return CALL_TEXTS.selfBusy;
    const reason = err.message.trim();
    // The service's own words, when it gave a reason (it speaks one language).
    if (err.code !== 'UNKNOWN' && reason !== '') return { en: reason, ar: reason };
  }
  return CALL_TEXTS.startFailed;
}
