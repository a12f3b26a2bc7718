// Field checks for request bodies and queries; each failure is a 400 naming the field.
import { badRequest } from './http.mjs';

const fieldError = (field, problem) => badRequest(`${field} ${problem}`, { field });

export function text(body, field, { required = true, min = 1, max = 200, trim = true } = {}) {
  const value = body[field];
  if (value === undefined || value === null) {
    if (required) throw fieldError(field, 'is required');
    return undefined;
  }
  if (typeof value !== 'string') throw fieldError(field, 'must be a string');
  const v = trim ? value.trim() : value;
  if (v.length < min) throw fieldError(field, required ? 'must not be empty' : 'is too short');
  if (v.length > max) throw fieldError(field, `must be at most ${max} characters`);
  return v;
}

export function oneOf(body, field, allowed, { required = true, fallback } = {}) {
  const value = body[field];
  if (value === undefined || value === null) {
    if (required && fallback === undefined) throw fieldError(field, 'is required');
    return fallback;
  }
  if (!allowed.includes(value)) throw fieldError(field, `must be one of ${allowed.join(', ')}`);
  return value;
}

export function bool(body, field, { required = true } = {}) {
  const value = body[field];
  if (value === undefined && !required) return undefined;
  if (typeof value !== 'boolean') throw fieldError(field, 'must be a boolean');
  return value;
}

export function intQuery(query, name, { fallback, min, max }) {
  const raw = query.get(name);
  if (raw === null || raw === '') return fallback;
  if (!/^\d+$/.test(raw)) throw fieldError(name, 'must be a whole number');
  const n = Number(raw);
  if (n < min || n > max) throw fieldError(name, `must be between ${min} and ${max}`);
  return n;
}

// Standard Base64 with padding, the form the client sends message contents in.
export function base64(body, field, { max = 1024 * 1024, allowEmpty = true } = {}) {
  const value = body[field];
  if (typeof value !== 'string') throw fieldError(field, 'must be a Base64 string');
  if (!allowEmpty && value === '') throw fieldError(field, 'must not be empty');
  if (value.length > max) throw fieldError(field, `must be at most ${max} characters`);
  if (value.length % 4 !== 0 || !/^[A-Za-z0-9+/]*={0,2}$/.test(value)) {
    throw fieldError(field, 'must be standard Base64 with padding');
  }
  return value;
}

export const EMAIL_PATTERN = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;

// Cursors are opaque to clients: a Base64 text of the offset into a list.
export function encodeCursor(offset) {
  return Buffer.from(`o:${offset}`).toString('base64url');
}

export function decodeCursor(query) {
  const raw = query.get('cursor');
  if (raw === null || raw === '') return 0;
  const m = /^o:(\d+)$/.exec(Buffer.from(raw, 'base64url').toString('utf8'));
  if (!m) throw fieldError('cursor', 'is not a cursor this service issued');
  return Number(m[1]);
}

// Keyset cursors name the last record a page gave, so a page is the records that follow it in
// the list's order however the list changed since: new records at the head, or records gone,
// neither repeat nor skip anything on later pages (an offset would shift with them).
export function encodeKeyCursor(key) {
  return Buffer.from(`k:${JSON.stringify(key)}`).toString('base64url');
}

function decodeKeyCursor(query, valid) {
  const raw = query.get('cursor');
  if (raw === null || raw === '') return null;
  const text = Buffer.from(raw, 'base64url').toString('utf8');
  let key;
  try {
    key = text.startsWith('k:') ? JSON.parse(text.slice(2)) : undefined;
  } catch {
    key = undefined;
  }
  if (!Array.isArray(key) || !valid(key)) throw fieldError('cursor', 'is not a cursor this service issued');
  return key;
}

/**
 * One page of `list` (already in its order), starting after the record whose key is the
 * cursor's. `keyOf` gives a record's key (a JSON array), `valid` checks the shape of a key read
 * from a cursor, and `after(key, cursorKey)` says whether a record comes after the cursor's in
 * that order.
 */
export function keysetPage(list, query, { keyOf, valid, after, limit = 50, maxLimit = 100 }) {
  const cursorKey = decodeKeyCursor(query, valid);
  const n = intQuery(query, 'limit', { fallback: limit, min: 1, max: maxLimit });
  let start = 0;
  if (cursorKey !== null) {
    start = list.findIndex((item) => after(keyOf(item), cursorKey));
    if (start < 0) start = list.length;
  }
  const items = list.slice(start, start + n);
  const hasMore = start + n < list.length;
  return { items, cursor: hasMore ? encodeKeyCursor(keyOf(items.at(-1))) : null, has_more: hasMore };
}

export function page(list, query, { limit = 50, maxLimit = 100 } = {}) {
  const offset = decodeCursor(query);
  const n = intQuery(query, 'limit', { fallback: limit, min: 1, max: maxLimit });
  const items = list.slice(offset, offset + n);
  const hasMore = offset + n < list.length;
  return { items, cursor: hasMore ? encodeCursor(offset + n) : null, has_more: hasMore };
}
