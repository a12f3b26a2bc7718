// What the operation groups build their requests from: the versioned path, path segments,
// queries and JSON bodies.

import type { ApiRequestOptions } from './policy';

export const V1 = '/api/v1';
export const seg = encodeURIComponent;

export type Json = Record<string, unknown>;

export function json(method: string, body?: unknown): ApiRequestOptions {
  return body === undefined ? { method } : { method, body: JSON.stringify(body) };
}

export function withQuery(path: string, params: Record<string, string | number | undefined>): string {
  const query = new URLSearchParams();
  for (const [name, value] of Object.entries(params)) {
    if (value !== undefined) query.append(name, String(value));
  }
  const text = query.toString();
  return text ? `${path}?${text}` : path;
}

export async function nothing(pending: Promise<unknown>): Promise<void> {
  await pending;
}
