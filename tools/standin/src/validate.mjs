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

export function page(list, query, { limit = 50, maxLimit = 100 } = {}) {
  const offset = decodeCursor(query);
  const n = intQuery(query, 'limit', { fallback: limit, min: 1, max: maxLimit });
  const items = list.slice(offset, offset + n);
  const hasMore = offset + n < list.length;
  return { items, cursor: hasMore ? encodeCursor(offset + n) : null, has_more: hasMore };
}
