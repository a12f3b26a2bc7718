// Texts of the channels page that are chosen in place by language (the shared table holds the
// `channels.*` keys).

import { LOADING_TEXT, type InPlaceText } from '@/lib/i18n';

export const CHANNEL_TEXTS = {
  loading: LOADING_TEXT,
  creating: { en: 'Creating...', ar: 'جارٍ الإنشاء...' },
  createFailed: { en: 'Failed to create channel', ar: 'فشل إنشاء القناة' },
  assistantsTitle: { en: 'AI Assistants', ar: 'المساعدون الذكيون' },
  assistantsLabel: { en: 'AI assistant settings', ar: 'إعدادات المساعد الذكي' },
  membersTitle: { en: 'Members', ar: 'الأعضاء' },
  membersLabel: { en: 'View members', ar: 'عرض الأعضاء' },
  editTitle: { en: 'Edit', ar: 'تعديل' },
  editLabel: { en: 'Edit channel', ar: 'تعديل القناة' },
  deleteTitle: { en: 'Delete', ar: 'حذف' },
  deleteLabel: { en: 'Delete channel', ar: 'حذف القناة' },
  editDialogLabel: { en: 'Edit channel', ar: 'تعديل القناة' },
  editDialogTitle: { en: 'Edit Channel', ar: 'تعديل القناة' },
  editDialogDesc: { en: 'Update the channel name and description.', ar: 'تحديث اسم القناة ووصفها.' },
  nameLabel: { en: 'Name', ar: 'الاسم' },
  namePlaceholder: { en: 'Channel name', ar: 'اسم القناة' },
  descriptionLabel: { en: 'Description', ar: 'الوصف' },
  descriptionPlaceholder: { en: 'Optional description', ar: 'وصف اختياري' },
  save: { en: 'Save', ar: 'حفظ' },
  saving: { en: 'Saving...', ar: 'جارٍ الحفظ...' },
  updated: { en: 'Channel updated', ar: 'تم تحديث القناة' },
  updateFailed: { en: 'Failed to update channel', ar: 'فشل تحديث القناة' },
  deleteDialogLabel: { en: 'Confirm delete channel', ar: 'تأكيد حذف القناة' },
  deleteDialogTitle: { en: 'Delete Channel', ar: 'حذف القناة' },
  delete: { en: 'Delete', ar: 'حذف' },
  deleting: { en: 'Deleting...', ar: 'جارٍ الحذف...' },
  deleted: { en: 'Channel deleted', ar: 'تم حذف القناة' },
  deleteFailed: { en: 'Failed to delete channel', ar: 'فشل حذف القناة' },
  membersLoadFailed: { en: 'Failed to load members', ar: 'فشل تحميل الأعضاء' },
  membersPanelLabel: { en: 'Channel members', ar: 'أعضاء القناة' },
  membersPanelTitle: { en: 'Channel Members', ar: 'أعضاء القناة' },
  add: { en: 'Add', ar: 'إضافة' },
  addMemberTitle: { en: 'Add Member', ar: 'إضافة عضو' },
  addMemberLabel: { en: 'Add member', ar: 'إضافة عضو' },
  close: { en: 'Close', ar: 'إغلاق' },
  noMembers: { en: 'No members found', ar: 'لا يوجد أعضاء' },
  changeRole: { en: 'Change role', ar: 'تغيير الدور' },
  removeMember: { en: 'Remove member', ar: 'إزالة العضو' },
  roleUpdated: { en: 'Role updated', ar: 'تم تحديث الدور' },
  roleFailed: { en: 'Failed to update role', ar: 'فشل تحديث الدور' },
  removeDialogLabel: { en: 'Confirm remove member', ar: 'تأكيد إزالة العضو' },
  removeDialogTitle: { en: 'Remove Member', ar: 'إزالة العضو' },
  remove: { en: 'Remove', ar: 'إزالة' },
  removing: { en: 'Removing...', ar: 'جارٍ الإزالة...' },
  memberRemoved: { en: 'Member removed', ar: 'تم إزالة العضو' },
  removeFailed: { en: 'Failed to remove member', ar: 'فشل إزالة العضو' },
  role: { en: 'Role', ar: 'الدور' },
  searchPlaceholder: { en: 'Search for a user...', ar: 'ابحث عن مستخدم...' },
  tooShort: { en: 'Type at least 2 characters to search', ar: 'اكتب حرفين على الأقل للبحث' },
  searching: { en: 'Searching...', ar: 'جاري البحث...' },
  noUsers: { en: 'No users found', ar: 'لا توجد نتائج' },
  memberAdded: { en: 'Member added', ar: 'تمت إضافة العضو' },
  addFailed: { en: 'Failed to add member', ar: 'فشل إضافة العضو' },
  assistantsLoadFailed: { en: 'Failed to load AI assistants', ar: 'فشل تحميل المساعدين الذكيين' },
  noAssistants: { en: 'No AI assistants available', ar: 'لا يوجد مساعدون ذكيون متاحون' },
  enabled: { en: 'Enabled', ar: 'مفعّل' },
  assistantFailed: { en: 'Failed to update assistant', ar: 'فشل تحديث المساعد الذكي' },
} as const satisfies Record<string, InPlaceText>;

export type ChannelTextKey = keyof typeof CHANNEL_TEXTS;

export function deleteQuestion(name: string, locale: string): string {
  return locale === 'ar'
    ? `هل أنت متأكد من حذف "${name}"؟ سيتم حذف جميع الرسائل والأعضاء بشكل نهائي.`
    : `Are you sure you want to delete "${name}"? All messages and members will be permanently removed.`;
}

export function removeQuestion(name: string, locale: string): string {
  return locale === 'ar' ? `هل أنت متأكد من إزالة "${name}" من القناة؟` : `Remove "${name}" from this channel?`;
}
