import { describe, expect, it } from 'vitest';
import { emptyDigits, keyInBox, pasteDigits, typeDigit } from '@/components/onboarding/codeBoxes';
import { acceptablePicture, isValidEmail, skipName } from '@/components/onboarding/validation';

describe('code boxes', () => {
  it.each([
    ['spaces', '123 456', '123456'],
    ['dashes', '12-34-56', '123456'],
    ['more than six digits', '12345678', '123456'],
    ['text around', 'code: 987654.', '987654'],
  ])('pasting a code with %s fills all six and submits', (_name, text, code) => {
    const change = pasteDigits(text);
    expect(change?.digits.join('')).toBe(code);
    expect(change?.submit).toBe(code);
    expect(change?.focus).toBe(5);
  });

  it('pasting four digits fills boxes 1 to 4, focuses box 5 and does not submit', () => {
    expect(pasteDigits('1234')).toEqual({ digits: ['1', '2', '3', '4', '', ''], focus: 4, submit: null, clearError: true });
  });

  it('pasting text without digits changes nothing', () => {
    expect(pasteDigits('abc')).toBeNull();
  });

  it('takes only one digit or an empty value', () => {
    const digits = emptyDigits();
    expect(typeDigit(digits, 0, 'a')).toBeNull();
    expect(typeDigit(digits, 0, '12')).toBeNull();
    expect(typeDigit(digits, 0, '7')).toEqual({ digits: ['7', '', '', '', '', ''], focus: 1, submit: null, clearError: true });
    expect(typeDigit(['7', '', '', '', '', ''], 0, '')?.digits).toEqual(emptyDigits());
  });

  it('submits when the sixth digit completes the code, not when a box is still empty', () => {
    expect(typeDigit(['1', '2', '3', '4', '5', ''], 5, '6')?.submit).toBe('123456');
    expect(typeDigit(['1', '', '3', '4', '5', ''], 5, '6')?.submit).toBeNull();
    // A full row edited in the middle does not submit by itself.
    expect(typeDigit(['1', '2', '3', '4', '5', '6'], 2, '9')?.submit).toBeNull();
  });

  it('backspace in an empty box empties the previous one; arrows stay within the row', () => {
    expect(keyInBox(['1', '2', '', '', '', ''], 2, 'Backspace')).toMatchObject({ digits: ['1', '', '', '', '', ''], focus: 1 });
    expect(keyInBox(['1', '2', '', '', '', ''], 1, 'Backspace')).toBeNull();
    expect(keyInBox(emptyDigits(), 0, 'Backspace')).toBeNull();
    expect(keyInBox(emptyDigits(), 0, 'ArrowLeft')).toBeNull();
    expect(keyInBox(emptyDigits(), 5, 'ArrowRight')).toBeNull();
    expect(keyInBox(emptyDigits(), 3, 'ArrowLeft')?.focus).toBe(2);
    expect(keyInBox(emptyDigits(), 3, 'ArrowRight')?.focus).toBe(4);
  });
});

describe('sign-in checks', () => {
  it.each([
    ['a@b.c', true],
    ['first.last@mail.example.org', true],
    ['a b@c.d', false],
    ['a@bc', false],
    ['a@b@c.d', false],
    ['@b.c', false],
    ['a@.c', false],
    ['a@b.', false],
    ['', false],
  ])('%j is valid: %s', (address, valid) => {
    expect(isValidEmail(address)).toBe(valid);
  });

  it('takes pictures up to 5 MiB only', () => {
    expect(acceptablePicture({ type: 'image/png', size: 1_000_000 })).toBe(true);
    expect(acceptablePicture({ type: 'image/png', size: 5_242_880 })).toBe(true);
    expect(acceptablePicture({ type: 'image/png', size: 5_242_881 })).toBe(false);
    expect(acceptablePicture({ type: 'image/jpeg', size: 6_000_000 })).toBe(false);
    expect(acceptablePicture({ type: 'text/plain', size: 10 })).toBe(false);
  });

  it('skipping names the user after the address without a leading plus', () => {
    expect(skipName('+alice@example.com')).toBe('alice@example.com');
    expect(skipName('bob@example.com')).toBe('bob@example.com');
  });
});
