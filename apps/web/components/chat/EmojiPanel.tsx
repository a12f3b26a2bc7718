import { COMPOSER_EMOJI } from './composer';

/** The composer's grid of emoji; a choice is appended to the text. */
export function EmojiPanel({ onChoose }: { onChoose: (emoji: string) => void }) {
  return (
    <div
      role="dialog"
      aria-label="Emoji"
      className="absolute bottom-full end-0 mb-2 grid w-[280px] grid-cols-8 gap-1 rounded-[var(--radius-md)] border border-surface-2 bg-surface-1 p-2 shadow-[var(--elevation-lg)]"
      style={{ zIndex: 'var(--z-popover)' }}
    >
      {COMPOSER_EMOJI.map((emoji) => (
        <button
          key={emoji}
          type="button"
          onClick={() => onChoose(emoji)}
          className="flex h-8 w-8 items-center justify-center rounded-[var(--radius-sm)] text-[18px] hover:bg-surface-2"
        >
          {emoji}
        </button>
      ))}
    </div>
  );
}
