// The six one-digit boxes of the sign-in code, as plain state changes so the page only
// applies them: the new digits, which box takes the focus, and whether to submit.

export const CODE_LENGTH = 6;

export type Digits = readonly string[];

export interface CodeChange {
  digits: string[];
  /** Box index to focus, or null to leave the focus where it is. */
  focus: number | null;
  /** The complete code to verify, or null. */
  submit: string | null;
  /** Whether the error text is to be cleared. */
  clearError: boolean;
}

export function emptyDigits(): string[] {
  return Array.from({ length: CODE_LENGTH }, () => '');
}

/** A value typed into box `index`; null when the box does not take it. */
export function typeDigit(digits: Digits, index: number, value: string): CodeChange | null {
  if (value !== '' && !/^[0-9]$/.test(value)) return null;
  const next = [...digits];
  next[index] = value;
  if (value === '') return { digits: next, focus: null, submit: null, clearError: false };
  const focus = index < CODE_LENGTH - 1 ? index + 1 : null;
  const complete = index === CODE_LENGTH - 1 && next.every((d) => d !== '');
  return { digits: next, focus, submit: complete ? next.join('') : null, clearError: true };
}

/** Digits pasted into the first box: only the digits, six at most, filled from the first box. */
export function pasteDigits(text: string): CodeChange | null {
  const pasted = text.replace(/[^0-9]/g, '').slice(0, CODE_LENGTH);
  if (pasted === '') return null;
  const next = emptyDigits();
  for (let i = 0; i < pasted.length; i += 1) next[i] = pasted[i];
  const focus = Math.min(pasted.length, CODE_LENGTH - 1);
  return {
    digits: next,
    focus,
    submit: pasted.length === CODE_LENGTH ? pasted : null,
    clearError: true,
  };
}

/** Backspace, Arrow Left and Arrow Right in box `index`; null for any other key. */
export function keyInBox(digits: Digits, index: number, key: string): CodeChange | null {
  if (key === 'Backspace') {
    if (digits[index] !== '' || index === 0) return null;
    const next = [...digits];
    next[index - 1] = '';
    return { digits: next, focus: index - 1, submit: null, clearError: false };
  }
  if (key === 'ArrowLeft' && index > 0) return { digits: [...digits], focus: index - 1, submit: null, clearError: false };
  if (key === 'ArrowRight' && index < CODE_LENGTH - 1) {
    return { digits: [...digits], focus: index + 1, submit: null, clearError: false };
  }
  return null;
}
