// Lets the conversation's other controls hand the keyboard back to the composer: after a
// reaction is chosen the user goes on typing, and Enter sends, instead of typing into nothing.
// One composer is mounted at a time; it registers its text box's focus here.

let focusTextBox: (() => void) | null = null;

/** Registers the mounted composer; the returned function unregisters it. */
export function registerComposerFocus(focus: () => void): () => void {
  focusTextBox = focus;
  return () => {
    if (focusTextBox === focus) focusTextBox = null;
  };
}

/** Moves the focus to the composer's text box, when a composer is mounted. */
export function focusComposer(): void {
  focusTextBox?.();
}
