// Texts of the channels page that are chosen in place by language (the shared table holds the
// `channels.*` keys).

const TEXTS = {
  loading: ['Loading...', 'جاري التحميل...'],
  creating: ['Creating...', 'جارٍ الإنشاء...'],
  createFailed: ['Failed to create channel', 'فشل إنشاء القناة'],
  assistantsTitle: ['AI Assistants', 'المساعدون الذكيون'],
  assistantsLabel: ['AI assistant settings', 'إعدادات المساعد الذكي'],
  membersTitle: ['Members', 'الأعضاء'],
  membersLabel: ['View members', 'عرض الأعضاء'],
  editTitle: ['Edit', 'تعديل'],
  editLabel: ['Edit channel', 'تعديل القناة'],
  deleteTitle: ['Delete', 'حذف'],
  deleteLabel: ['Delete channel', 'حذف القناة'],
  editDialogLabel: ['Edit channel', 'تعديل القناة'],
  editDialogTitle: ['Edit Channel', 'تعديل القناة'],
  editDialogDesc: ['Update the channel name and description.', 'تحديث اسم القناة ووصفها.'],
  nameLabel: ['Name', 'الاسم'],
  namePlaceholder: ['Channel name', 'اسم القناة'],
  descriptionLabel: ['Description', 'الوصف'],
  descriptionPlaceholder: ['Optional description', 'وصف اختياري'],
  save: ['Save', 'حفظ'],
  saving: ['Saving...', 'جارٍ الحفظ...'],
  updated: ['Channel updated', 'تم تحديث القناة'],
  updateFailed: ['Failed to update channel', 'فشل تحديث القناة'],
  deleteDialogLabel: ['Confirm delete channel', 'تأكيد حذف القناة'],
  deleteDialogTitle: ['Delete Channel', 'حذف القناة'],
  delete: ['Delete', 'حذف'],
  deleting: ['Deleting...', 'جارٍ الحذف...'],
  deleted: ['Channel deleted', 'تم حذف القناة'],
  deleteFailed: ['Failed to delete channel', 'فشل حذف القناة'],
  membersLoadFailed: ['Failed to load members', 'فشل تحميل الأعضاء'],
  membersPanelLabel: ['Channel members', 'أعضاء القناة'],
  membersPanelTitle: ['Channel Members', 'أعضاء القناة'],
  add: ['Add', 'إضافة'],
  addMemberTitle: ['Add Member', 'إضافة عضو'],
  addMemberLabel: ['Add member', 'إضافة عضو'],
  close: ['Close', 'إغلاق'],
  noMembers: ['No members found', 'لا يوجد أعضاء'],
  changeRole: ['Change role', 'تغيير الدور'],
  removeMember: ['Remove member', 'إزالة العضو'],
  roleUpdated: ['Role updated', 'تم تحديث الدور'],
  roleFailed: ['Failed to update role', 'فشل تحديث الدور'],
  removeDialogLabel: ['Confirm remove member', 'تأكيد إزالة العضو'],
  removeDialogTitle: ['Remove Member', 'إزالة العضو'],
  remove: ['Remove', 'إزالة'],
  removing: ['Removing...', 'جارٍ الإزالة...'],
  memberRemoved: ['Member removed', 'تم إزالة العضو'],
  removeFailed: ['Failed to remove member', 'فشل إزالة العضو'],
  role: ['Role', 'الدور'],
  searchPlaceholder: ['Search for a user...', 'ابحث عن مستخدم...'],
  tooShort: ['Type at least 2 characters to search', 'اكتب حرفين على الأقل للبحث'],
  searching: ['Searching...', 'جاري البحث...'],
  noUsers: ['No users found', 'لا توجد نتائج'],
  memberAdded: ['Member added', 'تمت إضافة العضو'],
  addFailed: ['Failed to add member', 'فشل إضافة العضو'],
  assistantsLoadFailed: ['Failed to load AI assistants', 'فشل تحميل المساعدين الذكيين'],
  noAssistants: ['No AI assistants available', 'لا يوجد مساعدون ذكيون متاحون'],
  enabled: ['Enabled', 'مفعّل'],
  assistantFailed: ['Failed to update assistant', 'فشل تحديث المساعد الذكي'],
} as const satisfies Record<string, readonly [string, string]>;

export type ChannelTextKey = keyof typeof TEXTS;

export function ct(key: ChannelTextKey, locale: string): string {
  const [en, ar] = TEXTS[key];
  return locale === 'ar' ? ar : en;
}

/** Both forms of a text, for failure notices (the English one carries the reason). */
export function ctPair(key: ChannelTextKey): readonly [string, string] {
  return TEXTS[key];
}

export function deleteQuestion(name: string, locale: string): string {
  return locale === 'ar'
    ? `هل أنت متأكد من حذف "${name}"؟ سيتم حذف جميع الرسائل والأعضاء بشكل نهائي.`
    : `Are you sure you want to delete "${name}"? All messages and members will be permanently removed.`;
}

export function removeQuestion(name: string, locale: string): string {
  return locale === 'ar' ? `هل أنت متأكد من إزالة "${name}" من القناة؟` : `Remove "${name}" from this channel?`;
}
