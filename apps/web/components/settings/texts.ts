// Texts of the Settings page that are chosen in place between English and Arabic.
import type { InPlaceText } from '@/lib/i18n';

export const SETTINGS_TEXTS = {
  mainPhoto: { en: 'Main Photo', ar: 'الصورة الرئيسية' },
  change: { en: 'Change', ar: 'تغيير' },
  workPhoto: { en: 'Work', ar: 'صورة العمل' },
  personalPhoto: { en: 'Personal', ar: 'صورة شخصية' },
  displayNamePlaceholder: { en: 'Enter your name', ar: 'أدخل اسمك' },
  workNamePlaceholder: { en: 'Work display name', ar: 'اسم العمل' },
  personalNamePlaceholder: { en: 'Personal display name', ar: 'الاسم الشخصي' },
  email: { en: 'Email', ar: 'البريد الإلكتروني' },
  emailHint: { en: 'Email cannot be changed', ar: 'لا يمكن تغيير البريد الإلكتروني' },
  pictureTooLarge: { en: 'Image must be under 5 MB', ar: 'الصورة يجب أن تكون أقل من 5 ميغابايت' },
  notificationContent: { en: 'Notification Content', ar: 'محتوى الإشعار' },
  notificationContentDesc: {
    en: 'Controls what data passes through Apple/Google push servers. Disabling all shows only "New message".',
    ar: 'يتحكم في البيانات التي تمر عبر خوادم Apple/Google للإشعارات. تعطيل الكل يُظهر فقط "رسالة جديدة".',
  },
  senderName: { en: 'Sender Name', ar: 'اسم المرسل' },
  senderNameDesc: { en: 'Show who sent the message', ar: 'إظهار من أرسل الرسالة' },
  profilePicture: { en: 'Profile Picture', ar: 'صورة الملف الشخصي' },
  profilePictureDesc: { en: "Show sender's avatar", ar: 'إظهار صورة المرسل الرمزية' },
  messageContent: { en: 'Message Content', ar: 'محتوى الرسالة' },
  messageContentDesc: { en: 'Show message text preview', ar: 'إظهار معاينة نص الرسالة' },
  logOut: { en: 'Log Out', ar: 'تسجيل الخروج' },
  deleteFailed: {
    en: 'Your account could not be deleted. You are still signed in.',
    ar: 'تعذّر حذف حسابك. ما زلت مسجّلاً الدخول.',
  },
} satisfies Record<string, InPlaceText>;
