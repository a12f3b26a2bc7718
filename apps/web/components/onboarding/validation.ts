// Checks of the sign-in page that do not need the page.

// A non-empty local part, "@", then a domain with at least one dot; no part holds white
// space or a further at sign.
const EMAIL = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;

export function isValidEmail(address: string): boolean {
  return EMAIL.test(address);
}

export const MAX_PICTURE_BYTES = 5_242_880;
export const MAX_DISPLAY_NAME = 40;

/** Whether a chosen file may become the profile picture; others are ignored silently. */
export function acceptablePicture(file: { type: string; size: number }): boolean {
  return file.type.startsWith('image/') && file.size <= MAX_PICTURE_BYTES;
}

/** The name kept when the profile step is skipped: the address without a leading "+". */
export function skipName(email: string): string {
  return email.replace(/^\+/, '');
}
