// Interface texts in English and Arabic, and the helpers that turn a language or a
// piece of user text into a writing direction.

export type Locale = 'en' | 'ar';
export type Direction = 'ltr' | 'rtl';

/** A text written in place in both languages. */
export interface InPlaceText {
  en: string;
  ar: string;
}

export const translations = {
  // nav
  'nav.chats': { en: 'Chats', ar: 'المحادثات' },
  'nav.calls': { en: 'Calls', ar: 'المكالمات' },
  'nav.people': { en: 'People', ar: 'الأشخاص' },
  'nav.channels': { en: 'Channels', ar: 'القنوات' },
  'nav.settings': { en: 'Settings', ar: 'الإعدادات' },
  'nav.search': { en: 'Search', ar: 'بحث' },
  'nav.searchPlaceholder': { en: 'Search messages, contacts...', ar: 'ابحث في الرسائل وجهات الاتصال...' },

  // ghost
  'ghost.on': { en: 'Ghost mode on', ar: 'وضع التخفي مفعل' },
  'ghost.off': { en: 'Ghost mode off', ar: 'وضع التخفي معطل' },

  // persona
  'persona.work': { en: 'Work', ar: 'عمل' },
  'persona.personal': { en: 'Personal', ar: 'شخصي' },
  'persona.all': { en: 'All', ar: 'الكل' },

  // chat
  'chat.typeMessage': { en: 'Type a message...', ar: 'اكتب رسالة...' },
  'chat.voiceMessage': { en: 'Voice message', ar: 'رسالة صوتية' },
  'chat.noChats': { en: 'No conversations yet', ar: 'لا توجد محادثات بعد' },
  'chat.startConversation': { en: 'Start a conversation', ar: 'ابدأ محادثة' },
  'chat.online': { en: 'Online', ar: 'متصل' },
  'chat.typing': { en: 'typing...', ar: 'يكتب...' },
  'chat.delivered': { en: 'Delivered', ar: 'تم التسليم' },
  'chat.read': { en: 'Read', ar: 'مقروءة' },
  'chat.newMessages': { en: 'New messages', ar: 'رسائل جديدة' },
  'chat.noResults': { en: 'No results found', ar: 'لا توجد نتائج' },
  'chat.pinned': { en: 'Pinned', ar: 'مثبتة' },
  'chat.allChats': { en: 'All chats', ar: 'كل المحادثات' },
  'chat.pin': { en: 'Pin', ar: 'تثبيت' },
  'chat.unpin': { en: 'Unpin', ar: 'إلغاء التثبيت' },
  'chat.mute': { en: 'Mute', ar: 'كتم' },
  'chat.unmute': { en: 'Unmute', ar: 'إلغاء الكتم' },
  'chat.archive': { en: 'Archive', ar: 'أرشفة' },
  'chat.delete': { en: 'Delete', ar: 'حذف' },
  'chat.muted': { en: 'Muted', ar: 'مكتومة' },
  'chat.newChat': { en: 'New Chat', ar: 'محادثة جديدة' },
  'chat.newChatDesc': { en: 'Enter a username or an e-mail address to start a conversation', ar: 'أدخل اسم مستخدم أو عنوان بريد إلكتروني لبدء محادثة' },
  'chat.phoneOrUsername': { en: 'Username or e-mail address', ar: 'اسم المستخدم أو البريد الإلكتروني' },
  'chat.start': { en: 'Start Chat', ar: 'ابدأ المحادثة' },
  'chat.cancel': { en: 'Cancel', ar: 'إلغاء' },
  'chat.lastSeen': { en: 'Last seen', ar: 'آخر ظهور' },
  'chat.lastSeenAt': { en: 'Last seen at', ar: 'آخر ظهور الساعة' },
  'chat.lastSeenYesterday': { en: 'Last seen yesterday', ar: 'آخر ظهور أمس' },
  'chat.offline': { en: 'Offline', ar: 'غير متصل' },
  'chat.slideToCancel': { en: 'Slide to cancel', ar: 'اسحب للإلغاء' },
  'chat.attachFile': { en: 'Attach file', ar: 'إرفاق ملف' },
  'chat.attachmentPreview': { en: 'Attachment preview', ar: 'معاينة المرفق' },
  'chat.removeAttachment': { en: 'Remove attachment', ar: 'إزالة المرفق' },
  'chat.botTyping': { en: 'Assistant is typing...', ar: 'المساعد يكتب...' },
  'chat.botBadge': { en: 'AI', ar: 'ذكاء' },

  // voice
  'voice.transcribing': { en: 'Transcribing...', ar: 'جاري النسخ...' },
  'voice.transcriptUnavailable': { en: 'Transcript unavailable', ar: 'النص غير متاح' },
  'voice.retry': { en: 'Retry', ar: 'إعادة المحاولة' },
  'voice.summarise': { en: 'Summarise', ar: 'تلخيص' },
  'voice.translate': { en: 'Translate', ar: 'ترجمة' },
  'voice.reply': { en: 'Reply', ar: 'رد' },
  'voice.copy': { en: 'Copy', ar: 'نسخ' },
  'voice.save': { en: 'Save', ar: 'حفظ' },
  'voice.seeMore': { en: 'See more', ar: 'عرض المزيد' },
  'voice.preserved': { en: 'Voice preserved', ar: 'الصوت محفوظ' },
  'voice.gulfArabic': { en: 'Gulf Arabic', ar: 'عربية خليجية' },
  'voice.msa': { en: 'Modern Standard Arabic', ar: 'العربية الفصحى' },
  'voice.egyptian': { en: 'Egyptian Arabic', ar: 'عربية مصرية' },

  // onboarding
  'onboarding.tagline': { en: 'Communicate with your voice.\nWith absolute privacy.', ar: 'تواصل بصوتك.\nبخصوصية مطلقة.' },
  'onboarding.continue': { en: 'Continue', ar: 'متابعة' },
  'onboarding.skip': { en: 'Skip', ar: 'تخطي' },
  'onboarding.terms': { en: 'By continuing, you agree to our Terms of Service and Privacy Policy', ar: 'بالمتابعة، أنت توافق على شروط الاستخدام وسياسة الخصوصية' },
  'onboarding.enterCode': { en: 'Enter the code', ar: 'أدخل الرمز' },
  'onboarding.codeSent': { en: 'We sent a six-digit code to your email', ar: 'أرسلنا رمزاً من ستة أرقام إلى بريدك الإلكتروني' },
  'onboarding.resend': { en: 'Resend code', ar: 'إعادة إرسال الرمز' },
  'onboarding.displayName': { en: 'Display name', ar: 'الاسم المعروض' },
  'onboarding.addPhoto': { en: 'Tap to add photo', ar: 'اضغط لإضافة صورة' },
  'onboarding.seeInAction': { en: 'See Vur Rovu in action', ar: 'شاهد ڤور لينك أثناء العمل' },
  'onboarding.shareVoice': { en: 'Share a voice message from WhatsApp to see instant transcription and translation', ar: 'شارك رسالة صوتية من واتساب لترى النسخ والترجمة الفورية' },
  'onboarding.openWhatsApp': { en: 'Open WhatsApp', ar: 'افتح واتساب' },
  'onboarding.orStart': { en: 'Or start using Vur Rovu', ar: 'أو ابدأ استخدام ڤور لينك' },

  // settings
  'settings.profile': { en: 'Profile', ar: 'الملف الشخصي' },
  'settings.privacy': { en: 'Privacy', ar: 'الخصوصية' },
  'settings.notifications': { en: 'Notifications', ar: 'الإشعارات' },
  'settings.appearance': { en: 'Appearance', ar: 'المظهر' },
  'settings.language': { en: 'Language', ar: 'اللغة' },
  'settings.security': { en: 'Security', ar: 'الأمان' },
  'settings.about': { en: 'About', ar: 'حول' },
  'settings.quietHours': { en: 'Quiet Hours', ar: 'ساعات الهدوء' },
  'settings.personas': { en: 'Personas', ar: 'الملفات' },
  'settings.displayName': { en: 'Display Name', ar: 'الاسم المعروض' },
  'settings.workName': { en: 'Work Name', ar: 'اسم العمل' },
  'settings.personalName': { en: 'Personal Name', ar: 'الاسم الشخصي' },
  'settings.phoneNumber': { en: 'Phone Number', ar: 'رقم الهاتف' },
  'settings.avatar': { en: 'Profile Photo', ar: 'صورة الملف الشخصي' },
  'settings.workPersona': { en: 'Work Persona', ar: 'ملف العمل' },
  'settings.personalPersona': { en: 'Personal Persona', ar: 'الملف الشخصي' },
  'settings.schedule': { en: 'Schedule', ar: 'الجدول' },
  'settings.autoSwitch': { en: 'Auto-switch persona', ar: 'التبديل التلقائي للملف' },
  'settings.autoSwitchDesc': { en: 'Automatically switch between work and personal based on schedule', ar: 'التبديل تلقائياً بين العمل والحياة الشخصية حسب الجدول' },
  'settings.lastSeen': { en: 'Last Seen', ar: 'آخر ظهور' },
  'settings.lastSeen.everyone': { en: 'Everyone', ar: 'الجميع' },
  'settings.lastSeen.contacts': { en: 'Contacts Only', ar: 'جهات الاتصال فقط' },
  'settings.lastSeen.nobody': { en: 'Nobody', ar: 'لا أحد' },
  'settings.readReceipts': { en: 'Read Receipts', ar: 'إيصالات القراءة' },
  'settings.readReceiptsDesc': { en: 'Let others see when you have read their messages', ar: 'السماح للآخرين بمعرفة وقت قراءتك لرسائلهم' },
  'settings.typingIndicators': { en: 'Typing Indicators', ar: 'مؤشرات الكتابة' },
  'settings.typingIndicatorsDesc': { en: 'Show others when you are typing a message', ar: 'إظهار للآخرين أنك تكتب رسالة' },
  'settings.ghostSchedule': { en: 'Ghost Mode Schedule', ar: 'جدول وضع التخفي' },
  'settings.ghostScheduleDesc': { en: 'Automatically enable ghost mode during quiet hours', ar: 'تفعيل وضع التخفي تلقائياً خلال ساعات الهدوء' },
  'settings.prayerDnd': { en: 'Prayer Time DND', ar: 'عدم الإزعاج وقت الصلاة' },
  'settings.prayerDndDesc': { en: 'Silence notifications during prayer times', ar: 'إسكات الإشعارات خلال أوقات الصلاة' },
  'settings.sound': { en: 'Sound', ar: 'الصوت' },
  'settings.vibrate': { en: 'Vibrate', ar: 'الاهتزاز' },
  'settings.badge': { en: 'Badge Count', ar: 'عدد الشارة' },
  'settings.offHours': { en: 'Off-Hours Behaviour', ar: 'السلوك خارج ساعات العمل' },
  'settings.offHours.silent': { en: 'Silent', ar: 'صامت' },
  'settings.offHours.muted': { en: 'Muted', ar: 'مكتوم' },
  'settings.offHours.batched': { en: 'Batched', ar: 'مجمّع' },
  'settings.theme': { en: 'Theme', ar: 'السمة' },
  'settings.theme.dark': { en: 'Dark', ar: 'داكن' },
  'settings.theme.light': { en: 'Light', ar: 'فاتح' },
  'settings.lang.en': { en: 'English', ar: 'الإنجليزية' },
  'settings.lang.ar': { en: 'Arabic', ar: 'العربية' },
  'settings.twoFactor': { en: 'Two-Factor Authentication', ar: 'المصادقة الثنائية' },
  'settings.twoFactorDesc': { en: 'Add an extra layer of security with TOTP verification', ar: 'أضف طبقة أمان إضافية بالتحقق عبر TOTP' },
  'settings.activeSessions': { en: 'Active Sessions', ar: 'الجلسات النشطة' },
  'settings.safetyNumber': { en: 'Safety Number', ar: 'رقم الأمان' },
  'settings.safetyNumberDesc': { en: 'Verify the security of your conversations', ar: 'تحقق من أمان محادثاتك' },
  'settings.version': { en: 'Version', ar: 'الإصدار' },
  'settings.protocol': { en: 'Protocol', ar: 'البروتوكول' },
  'settings.encryptionInfo': { en: 'Message content is not end-to-end encrypted: the service can read your messages.', ar: 'محتوى الرسائل غير مشفر من الطرف إلى الطرف: يمكن للخدمة قراءة رسائلك.' },
  'settings.postQuantum': { en: 'Engine key agreement', ar: 'اتفاق المفاتيح في المحرك' },
  'settings.thisDevice': { en: 'This device', ar: 'هذا الجهاز' },
  'settings.workSchedule': { en: 'Work hours', ar: 'ساعات العمل' },
  'settings.personalSchedule': { en: 'Personal hours', ar: 'الساعات الشخصية' },
  'settings.deleteAccount': { en: 'Delete Account', ar: 'حذف الحساب' },
  'settings.deleteAccountDesc': { en: 'This will permanently delete your account and all associated data. This action cannot be undone.', ar: 'سيؤدي هذا إلى حذف حسابك وجميع البيانات المرتبطة به نهائياً. لا يمكن التراجع عن هذا الإجراء.' },
  'settings.deleteAccountConfirm': { en: 'I understand, delete my account', ar: 'أفهم ذلك، احذف حسابي' },
  'settings.privacyPolicy': { en: 'Privacy Policy', ar: 'سياسة الخصوصية' },
  'settings.termsOfService': { en: 'Terms of Service', ar: 'شروط الاستخدام' },

  // calls
  'calls.incoming': { en: 'Incoming call', ar: 'مكالمة واردة' },
  'calls.outgoing': { en: 'Calling...', ar: 'جاري الاتصال...' },
  'calls.voicePreserved': { en: 'Voice Preserved', ar: 'الصوت محفوظ' },
  'calls.encrypted': { en: 'End-to-end encrypted', ar: 'مشفرة من الطرف إلى الطرف' },
  'calls.noCalls': { en: 'No calls yet', ar: 'لا توجد مكالمات بعد' },
  'calls.startCall': { en: 'Start a call', ar: 'ابدأ مكالمة' },
  'calls.missed': { en: 'Missed', ar: 'فائتة' },
  'calls.connected': { en: 'Connected', ar: 'متصل' },
  'calls.mute': { en: 'Mute', ar: 'كتم' },
  'calls.unmute': { en: 'Unmute', ar: 'إلغاء الكتم' },
  'calls.speaker': { en: 'Speaker', ar: 'مكبر الصوت' },
  'calls.endCall': { en: 'End Call', ar: 'إنهاء المكالمة' },
  'calls.history': { en: 'Call History', ar: 'سجل المكالمات' },
  'calls.accept': { en: 'Accept', ar: 'قبول' },

  // channels
  'channels.title': { en: 'Channels', ar: 'القنوات' },
  'channels.myChannels': { en: 'My Channels', ar: 'قنواتي' },
  'channels.discover': { en: 'Discover', ar: 'استكشاف' },
  'channels.create': { en: 'Create Channel', ar: 'إنشاء قناة' },
  'channels.noChannels': { en: 'No channels yet', ar: 'لا توجد قنوات بعد' },
  'channels.noChannelsDesc': { en: 'Create or join a channel to start collaborating', ar: 'أنشئ قناة أو انضم إليها لبدء التعاون' },
  'channels.members': { en: 'members', ar: 'أعضاء' },
  'channels.lastActive': { en: 'Last active', ar: 'آخر نشاط' },
  'channels.noDiscover': { en: 'No channels to discover', ar: 'لا توجد قنوات للاستكشاف' },
  'channels.noDiscoverDesc': { en: 'Check back later for new channels', ar: 'عد لاحقاً لاكتشاف قنوات جديدة' },
  'channels.join': { en: 'Join', ar: 'انضمام' },
  'channels.createChannel': { en: 'Create Channel', ar: 'إنشاء قناة' },
  'channels.createDesc': { en: 'Give your channel a name to get started', ar: 'امنح قناتك اسماً للبدء' },
  'channels.channelName': { en: 'Channel name', ar: 'اسم القناة' },
  'channels.bots': { en: 'Assistants', ar: 'المساعدون' },
  'channels.enableBot': { en: 'Enable', ar: 'تفعيل' },
  'channels.disableBot': { en: 'Disable', ar: 'تعطيل' },
  'channels.configBot': { en: 'Configure', ar: 'إعداد' },
  'channels.botEnabled': { en: 'Assistant enabled', ar: 'تم تفعيل المساعد' },
  'channels.botDisabled': { en: 'Assistant disabled', ar: 'تم تعطيل المساعد' },

  // cmd
  'cmd.placeholder': { en: 'Type a command...', ar: 'اكتب أمراً...' },
  'cmd.newChat': { en: 'New chat', ar: 'محادثة جديدة' },
  'cmd.newGroup': { en: 'New group', ar: 'مجموعة جديدة' },
  'cmd.newChannel': { en: 'New channel', ar: 'قناة جديدة' },
  'cmd.toggleGhost': { en: 'Toggle ghost mode', ar: 'تبديل وضع التخفي' },
  'cmd.switchPersona': { en: 'Switch persona', ar: 'تبديل الملف الشخصي' },
  'cmd.toggleTheme': { en: 'Toggle theme', ar: 'تبديل السمة' },

  // empty
  'empty.welcome': { en: 'Welcome to Vur Rovu', ar: 'مرحباً بك في ڤور لينك' },
  'empty.selectChat': { en: 'Select a conversation or start a new one', ar: 'اختر محادثة أو ابدأ محادثة جديدة' },
  'empty.inviteContacts': { en: 'Invite contacts to Vur Rovu', ar: 'ادعُ جهات الاتصال إلى ڤور لينك' },
  'empty.noChats': { en: 'No conversations yet', ar: 'لا توجد محادثات بعد' },
  'empty.startChat': { en: 'Start a new chat', ar: 'ابدأ محادثة جديدة' },
  'empty.noCalls': { en: 'No calls yet', ar: 'لا توجد مكالمات بعد' },
  'empty.noChannels': { en: 'No channels yet', ar: 'لا توجد قنوات بعد' },
  'empty.noMessages': { en: 'No messages yet', ar: 'لا توجد رسائل بعد' },

  // time
  'time.now': { en: 'now', ar: 'الآن' },
  'time.yesterday': { en: 'Yesterday', ar: 'أمس' },
  'time.today': { en: 'Today', ar: 'اليوم' },

  // toast
  'toast.sendFailed': { en: 'Failed to send message', ar: 'تعذر إرسال الرسالة' },
  'toast.connectionLost': { en: 'Connection lost', ar: 'انقطع الاتصال' },
  'toast.connectionRestored': { en: 'Connection restored', ar: 'عاد الاتصال' },
  'toast.sessionExpired': { en: 'Session expired. Please log in again.', ar: 'انتهت الجلسة. يرجى تسجيل الدخول مرة أخرى.' },

  // confirm
  'confirm.logOut': { en: 'Log Out?', ar: 'تسجيل الخروج؟' },
  'confirm.logOutDesc': { en: 'You will need to verify your email again to log back in.', ar: 'ستحتاج إلى التحقق من بريدك الإلكتروني مرة أخرى لتسجيل الدخول.' },
  'confirm.logOutButton': { en: 'Log Out', ar: 'تسجيل الخروج' },
  'confirm.cancel': { en: 'Cancel', ar: 'إلغاء' },
  'confirm.deleteChat': { en: 'Delete this chat?', ar: 'حذف هذه المحادثة؟' },
  'confirm.deleteChatDesc': { en: 'The conversation is archived at the service for everyone in it and leaves the chat list.', ar: 'تُؤرشف المحادثة لدى الخدمة لكل من فيها وتختفي من قائمة المحادثات.' },
  'confirm.delete': { en: 'Delete', ar: 'حذف' },

  // message
  'message.copy': { en: 'Copy', ar: 'نسخ' },
  'message.reply': { en: 'Reply', ar: 'رد' },
  'message.edit': { en: 'Edit', ar: 'تعديل' },
  'message.delete': { en: 'Delete', ar: 'حذف' },

  // connection
  'connection.online': { en: 'Connected', ar: 'متصل' },
  'connection.offline': { en: 'No connection', ar: 'لا يوجد اتصال' },
  'connection.reconnecting': { en: 'Reconnecting...', ar: 'جاري إعادة الاتصال...' },

  // people
  'people.title': { en: 'People', ar: 'الأشخاص' },
  'people.addContact': { en: 'Add Contact', ar: 'إضافة جهة اتصال' },
  'people.search': { en: 'Search contacts...', ar: 'ابحث في جهات الاتصال...' },
  'people.noContacts': { en: 'No contacts yet. Search for people to add.', ar: 'لا توجد جهات اتصال بعد. ابحث عن أشخاص لإضافتهم.' },
  'people.tabs.all': { en: 'All', ar: 'الكل' },
  'people.tabs.work': { en: 'Work', ar: 'عمل' },
  'people.tabs.personal': { en: 'Personal', ar: 'شخصي' },
  'people.removing': { en: 'Removing...', ar: 'جاري الإزالة...' },
  'people.removeContact': { en: 'Remove', ar: 'إزالة' },

  // picker
  'picker.title': { en: 'Select a person', ar: 'اختر شخصاً' },
  'picker.search': { en: 'Search by name or username...', ar: 'ابحث بالاسم أو اسم المستخدم...' },
  'picker.contacts': { en: 'Contacts', ar: 'جهات الاتصال' },
  'picker.otherUsers': { en: 'Other users', ar: 'مستخدمون آخرون' },
  'picker.noResults': { en: 'No results found', ar: 'لا توجد نتائج' },
  'picker.searching': { en: 'Searching...', ar: 'جاري البحث...' },

  // profile
  'profile.message': { en: 'Message', ar: 'رسالة' },
  'profile.call': { en: 'Call', ar: 'اتصال' },
  'profile.addToContacts': { en: 'Add to contacts', ar: 'إضافة إلى جهات الاتصال' },
  'profile.added': { en: 'Added', ar: 'تمت الإضافة' },

  // encryption
  'encryption.verified': { en: 'Verified', ar: 'موثّق' },
  'encryption.safetyNumber': { en: 'Safety number', ar: 'رقم الأمان' },
  'encryption.e2e': { en: 'Messages are not end-to-end encrypted', ar: 'الرسائل غير مشفرة من الطرف إلى الطرف' },
  'encryption.vurProtocol': { en: 'Vur Protocol V2', ar: 'بروتوكول ڤور V2' },
} as const satisfies Record<string, InPlaceText>;

export type TranslationKey = keyof typeof translations;

const table: Readonly<Record<string, Readonly<Partial<Record<string, string>>>>> = translations;

/** The text of `key` in `locale`; the key itself when either is unknown. */
export function t(key: TranslationKey | (string & {}), locale: string): string {
  const entry = Object.prototype.hasOwnProperty.call(table, key) ? table[key] : undefined;
  if (!entry || !Object.prototype.hasOwnProperty.call(entry, locale)) return key;
  return entry[locale] ?? key;
}

/** What a list shows while its first page is on its way (People, Calls, Channels and its panels). */
export const LOADING_TEXT: InPlaceText = { en: 'Loading...', ar: 'جاري التحميل...' };

/** The form of an in-place text for `locale`: Arabic for "ar", English for any other. */
export function pick(text: InPlaceText, locale: string): string {
  return locale === 'ar' ? text.ar : text.en;
}

/** "ar" for a browser whose language is Arabic; "en" otherwise and while prerendering. */
export function detectLocale(): Locale {
  if (typeof navigator === 'undefined' || typeof navigator.language !== 'string') return 'en';
  return navigator.language.startsWith('ar') ? 'ar' : 'en';
}

export function localeDirection(locale: string): Direction {
  return locale === 'ar' ? 'rtl' : 'ltr';
}

// Arabic block, Presentation Forms-A and Presentation Forms-B.
const ARABIC_CHAR = /[\u0600-\u06FF\uFB50-\uFDFF\uFE70-\uFEFF]/;

export function hasArabic(text: string): boolean {
  return ARABIC_CHAR.test(text);
}

// The first Latin or Arabic letter decides; digits, punctuation and emoji do not.
const FIRST_LETTER = /[A-Za-z\u0600-\u06FF]/;

export function textDirection(text: string): Direction {
  const match = FIRST_LETTER.exec(text);
  if (!match) return 'ltr';
  const code = match[0].charCodeAt(0);
  return code >= 0x0600 && code <= 0x06ff ? 'rtl' : 'ltr';
}

// Marks, embeddings, overrides and isolates: U+061C, U+200E, U+200F, U+202A-U+202E and
// U+2066-U+2069. In a name someone else chose they reorder what is shown ("evil", a
// right-to-left override and "fdp.exe" reads as "evilexe.pdf"); the name's own letters give
// it its direction without them.
const BIDI_CONTROLS = /[\u061C\u200E\u200F\u202A-\u202E\u2066-\u2069]/g;

/** A name from someone else (a person's, a chat's or a file's) as it is shown: without bidirectional controls. */
export function shownName(name: string): string {
  return name.replace(BIDI_CONTROLS, '');
}
