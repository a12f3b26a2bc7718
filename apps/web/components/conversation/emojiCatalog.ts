// The reaction picker's emoji, by category, and its search over category names.

export interface EmojiCategory {
  en: string;
  ar: string;
  emoji: string[];
}

const list = (text: string) => text.split(' ');

export const EMOJI_CATEGORIES: readonly EmojiCategory[] = [
  { en: 'Smileys', ar: 'وجوه', emoji: list('😀 😃 😄 😁 😆 😅 😂 🤣 😊 😇 🙂 😉 😌 😍 🥰 😘 😎 🤩 🥳 😏') },
  { en: 'Gestures', ar: 'إيماءات', emoji: list('👍 👎 👌 ✌️ 🤞 👏 🙌 🤝 💪 🙏') },
  { en: 'Hearts', ar: 'قلوب', emoji: list('❤️ 🧡 💛 💚 💙 💜 🖤 🤍 💔 💕') },
  { en: 'Faces', ar: 'مشاعر', emoji: list('😢 😭 😤 😡 🤬 😱 😨 😰 😮 😲 🤔 🤭 😶 😐 😑 🙄 😬 🤑 🤧 😷') },
  { en: 'Objects', ar: 'أشياء', emoji: list('🔥 💯 ✅ ❌ ⭐ 🎉 🎊 🚀 💡 🔑') },
  { en: 'Nature', ar: 'طبيعة', emoji: list('🌟 🌙 ☀️ 🌈 🌊 🌸 🌺 🍀 🦋 🐉') },
];

export const QUICK_REACTIONS = ['👍', '❤️', '😂', '😮', '😢', '🔥'] as const;

/**
 * Every emoji of a category whose English name (ignoring case) or Arabic name contains the
 * query; a blank query gives the chosen category.
 */
export function pickerEmoji(query: string, activeCategory: number): string[] {
  if (query.trim() === '') return [...(EMOJI_CATEGORIES[activeCategory]?.emoji ?? [])];
  const q = query.toLowerCase();
  const found = new Set<string>();
  for (const category of EMOJI_CATEGORIES) {
    if (category.en.toLowerCase().includes(q) || category.ar.includes(q)) {
      for (const e of category.emoji) found.add(e);
    }
  }
  return [...found];
}
