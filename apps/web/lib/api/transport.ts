// How a request reaches the service: the browser's fetch, or inside the shell its `api_proxy`
// command, whose answer is made into a standard Response.

import { getInvoke, isInShell } from '@/lib/bridge';

// Statuses whose responses carry no body by definition; a body here is a construction error.
const NULL_BODY = new Set([101, 103, 204, 205, 304]);

// Decided once: the bridge is injected before any page script runs.
const IN_SHELL = isInShell();

interface ProxyRequest {
  method: string;
  url: string;
  headers: Record<string, string>;
  body: string | null;
}

interface ProxyResponse {
  status: number;
  headers: Record<string, string>;
  body: string;
}

export function headerRecord(headers: HeadersInit | undefined): Record<string, string> {
  const out: Record<string, string> = {};
  if (!headers) return out;
  if (typeof Headers !== 'undefined' && headers instanceof Headers) {
    headers.forEach((value, name) => {
      out[name] = value;
    });
  } else if (Array.isArray(headers)) {
    for (const [name, value] of headers) out[name] = String(value);
  } else {
    for (const [name, value] of Object.entries(headers)) out[name] = String(value);
  }
  return out;
}

/** A body of bytes (a file, a recording) rather than text. */
function isByteBody(body: BodyInit | null | undefined): boolean {
  if (body === null || body === undefined || typeof body === 'string') return false;
  return (
    (typeof Blob !== 'undefined' && body instanceof Blob) ||
    (typeof FormData !== 'undefined' && body instanceof FormData) ||
    body instanceof ArrayBuffer ||
    ArrayBuffer.isView(body) ||
    (typeof ReadableStream !== 'undefined' && body instanceof ReadableStream)
  );
}

function bodyText(body: BodyInit | null | undefined): string | null {
  if (body === null || body === undefined) return null;
  // The proxy record carries text; bytes written as text would arrive as something else.
  if (isByteBody(body)) throw new TypeError('The shell proxy carries text bodies only');
  const text = typeof body === 'string' ? body : String(body);
  return text === '' ? null : text;
}

/** A standard response for any status the service may answer, bodiless ones included. */
export function buildResponse(status: number, headers: Record<string, string>, body: string | null): Response {
  const noBody = NULL_BODY.has(status);
  if (status >= 200 && status <= 599) {
    return new Response(noBody ? null : body, { status, headers });
  }
  // The Response constructor refuses informational statuses; present one as an empty
  // answer that still reports the status it came with.
  const response = new Response(null, { status: 200, headers });
  Object.defineProperties(response, {
    status: { value: status },
    ok: { value: false },
  });
  return response;
}

export async function proxyFetch(url: string, init: RequestInit = {}): Promise<Response> {
  const invoke = getInvoke();
  if (!invoke) throw new Error('The shell bridge invoke function is not available');
  const request: ProxyRequest = {
    method: init.method ?? 'GET',
    url,
    headers: headerRecord(init.headers),
    body: bodyText(init.body),
  };
  // A rejection carries the command's own error text; it is passed on as it is.
  const answer = await invoke<ProxyResponse>('api_proxy', { request });
  return buildResponse(answer.status, answer.headers ?? {}, answer.body ?? null);
}

/**
 * Inside the shell requests go through `api_proxy`, except those whose body is bytes (the PUT
 * of an upload): the proxy's record holds text, so those go out through the web view itself,
 * which the page's content policy lets reach the service's addresses.
 */
export function apiFetch(url: string, init: RequestInit = {}): Promise<Response> {
  if (!IN_SHELL || isByteBody(init.body)) return fetch(url, init);
  return proxyFetch(url, init);
}
