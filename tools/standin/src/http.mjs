// Small HTTP toolkit for the stand-in: errors as values the router turns into JSON answers,
// body reading with limits, and a path-pattern router.

export class HttpError extends Error {
  constructor(status, code, message, details) {
    super(message);
    this.status = status;
    this.code = code;
    this.details = details;
  }
}

export const badRequest = (message, details) =>
  new HttpError(400, 'VALIDATION_ERROR', message, details);
export const notFound = (what) => new HttpError(404, 'NOT_FOUND', `${what} not found`);
export const forbidden = (message) => new HttpError(403, 'FORBIDDEN', message);
export const conflict = (code, message) => new HttpError(409, code, message);

// Both `error` and `message` carry the text: the client's request policy reads `message`,
// the pages that call fetch themselves read `error`.
export function errorBody(code, message, details) {
  const body = { code, error: message, message };
  if (details !== undefined) body.details = details;
  return body;
}

export function sendJson(res, status, value, headers = {}) {
  const text = JSON.stringify(value);
  res.writeHead(status, {
    'Content-Type': 'application/json; charset=utf-8',
    'Content-Length': Buffer.byteLength(text),
    'Cache-Control': 'no-store',
    ...headers,
  });
  res.end(text);
}

export function sendEmpty(res, status = 204, headers = {}) {
  res.writeHead(status, { 'Cache-Control': 'no-store', ...headers });
  res.end();
}

export function sendError(res, err) {
  const headers = err.status === 401 ? { 'WWW-Authenticate': 'Bearer' } : {};
  sendJson(res, err.status, errorBody(err.code, err.message, err.details), headers);
}

// Reads the whole request body. A body beyond `limit` bytes is not kept, but it is still read
// to its end before the 413 goes out: a client that is still sending when the answer arrives
// (and the connection closes) sees a broken pipe instead of the answer.
export function readBody(req, limit) {
  return new Promise((resolve, reject) => {
    const tooLarge = () => new HttpError(413, 'PAYLOAD_TOO_LARGE', `Body larger than ${limit} bytes`);
    const declared = Number(req.headers['content-length']);
    const chunks = [];
    let size = 0;
    let refused = Number.isFinite(declared) && declared > limit;
    req.on('data', (chunk) => {
      if (refused) return;
      size += chunk.length;
      if (size > limit) {
        refused = true;
        chunks.length = 0;
        return;
      }
      chunks.push(chunk);
    });
    req.on('end', () => {
      if (refused) reject(tooLarge());
      else resolve(Buffer.concat(chunks));
    });
    req.on('error', (e) => reject(e));
    // A client that gives up mid-body gets no answer; the handler still ends.
    req.on('close', () => {
      if (!req.complete) reject(new HttpError(400, 'INCOMPLETE_BODY', 'The request body was cut off'));
    });
  });
}

const LOOPBACK_HOST = /^(localhost|127\.0\.0\.1|\[::1\])(:\d+)?$/i;

/** Whether a Host header names this machine's loopback interface (with or without a port). */
export function isLoopbackHost(host) {
  return LOOPBACK_HOST.test(host ?? '');
}

export function isJsonType(contentType) {
  return /^application\/([\w.+-]*\+)?json\b/i.test(contentType ?? '');
}

// Router over path patterns such as "/api/v1/channels/:id/members/:userId". Segments are
// matched on the raw path and decoded one by one, so an encoded "/" stays inside its segment.
export class Router {
  constructor() {
    this.routes = [];
  }

  add(method, pattern, handler, options = {}) {
    this.routes.push({ method, parts: pattern.split('/').slice(1), handler, options });
  }

  match(method, rawPath) {
    const segments = rawPath.split('/').slice(1);
    let pathMatched = false;
    for (const route of this.routes) {
      const params = matchParts(route.parts, segments);
      if (!params) continue;
      pathMatched = true;
      if (route.method === method || (method === 'HEAD' && route.method === 'GET')) {
        return { route, params };
      }
    }
    if (pathMatched) {
      const allowed = [...new Set(
        this.routes.filter((r) => matchParts(r.parts, segments)).map((r) => r.method))];
      return { methodNotAllowed: true, allowed };
    }
    return null;
  }
}

function matchParts(parts, segments) {
  if (parts.length !== segments.length) return null;
  const params = {};
  for (let i = 0; i < parts.length; i++) {
    const part = parts[i];
    if (part.startsWith(':')) {
      let value;
      try {
        value = decodeURIComponent(segments[i]);
      } catch {
        throw badRequest('Malformed percent-encoding in path');
      }
      if (value === '') return null;
      params[part.slice(1)] = value;
    } else if (part !== segments[i]) {
      return null;
    }
  }
  return params;
}
