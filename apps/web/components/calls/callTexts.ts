// Texts of the call screen and of the call failures a user must hear about, chosen in place
// between English and Arabic.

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
  qualityFull: { en: 'Full Quality', ar: 'جودة كاملة' },
  qualityStandard: { en: 'Standard', ar: 'قياسية' },
  qualityLow: { en: 'Low Bandwidth', ar: 'نطاق ترددي منخفض' },
  qualityReconnecting: { en: 'Reconnecting', ar: 'جاري إعادة الاتصال' },
} satisfies Record<string, InPlaceText>;

export type CallErrorKind = 'unavailable' | 'microphone';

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

  static microphone(answering: boolean): CallError {
    return new CallError('microphone', answering ? CALL_TEXTS.micToAnswer : CALL_TEXTS.micToPlace);
  }
}
