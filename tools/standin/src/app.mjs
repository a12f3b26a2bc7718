// The stand-in as an http.Server: API under /api/v1, the built web interface on the same
// origin, and (in test mode only) the test controls under /__test/.
import { EventEmitter } from 'node:events';
import http from 'node:http';
import {
  HttpError, Router, badRequest, errorBody, isJsonType, isLoopbackHost, readBody, sendEmpty, sendError,
  sendJson,
} from './http.mjs';
import { TokenSigner } from './tokens.mjs';
import { World } from './world.mjs';
import { serveStatic } from './static.mjs';
import { registerTestControls } from './testControls.mjs';
import { attachRealtime } from './realtime.mjs';
import { authenticate } from './routes/auth.mjs';
import * as routeGroups from './routes/index.mjs';

// Voice notes are small; a picture sent as a data URL in the profile is at most 5 MiB of
// bytes, so 8 MiB of JSON leaves room for its Base64 form.
const JSON_LIMIT = 8 * 1024 * 1024;
const BODY_LIMIT = 25 * 1024 * 1024;

export function createStandin(options = {}) {
  const clock = { offsetMs: 0, now() { return Date.now() + this.offsetMs; } };
  const world = new World(clock);
  const log = options.log ?? ((line) => console.log(line));
  const app = {
    world,
    clock,
    log,
    signer: new TokenSigner(),
    testMode: Boolean(options.testMode),
    staticDir: options.staticDir ?? null,
    accessTtlMs: (options.accessTtlSeconds ?? 900) * 1000,
    refreshTtlMs: 30 * 24 * 3600 * 1000,
    logRequests: options.logRequests ?? true,
    requestLog: [],
    injections: [],
    // user id -> claims that test mode adds to that user's access tokens.
    extraClaims: new Map(),
    // What the REST side made happen ("message", "read", "call", "ghost", "session-ended",
    // "user-deleted", "reset"), for the real-time side to push to the users concerned.
    events: new EventEmitter(),
  };

  const api = new Router();
  for (const group of Object.values(routeGroups)) group.register(api, app);
  const controls = new Router();
  if (app.testMode) registerTestControls(controls, app);

  const server = http.createServer((req, res) => {
    const started = Date.now();
    handle(app, api, controls, req, res)
      .catch((err) => {
        if (!(err instanceof HttpError)) {
          log(`stand-in: internal error on ${req.method} ${req.url}: ${err?.stack ?? err}`);
          err = new HttpError(500, 'INTERNAL', 'Internal error');
        }
        if (!res.headersSent) sendError(res, err);
        else res.destroy();
      })
      .finally(() => {
        if (app.logRequests) log(`${req.method} ${req.url.split('?')[0]} ${res.statusCode} ${Date.now() - started}ms`);
      });
  });

  attachRealtime(server, app);

  app.server = server;
  return app;
}

async function handle(app, api, controls, req, res) {
  // Pages from other hosts must not reach a loopback service by renaming it (DNS rebinding).
  if (!isLoopbackHost(req.headers.host)) {
    sendJson(res, 421, errorBody('MISDIRECTED', 'Unknown host'));
    return;
  }
  const url = new URL(req.url, `http://${req.headers.host}`);
  const path = url.pathname;
  const isControl = path.startsWith('/__test/');

  // The web interface may be served from another origin in development; the test controls
  // stay same-origin only.
  if (!isControl) setCors(req, res);
  if (req.method === 'OPTIONS' && !isControl) {
    sendEmpty(res, 204, { 'Access-Control-Max-Age': '600' });
    return;
  }

  const raw = await readBody(req, BODY_LIMIT);
  if (app.testMode && !isControl) recordRequest(app, req, url, raw);

  if (isControl) {
    if (!app.testMode) {
      sendJson(res, 404, errorBody('NOT_FOUND', 'Not found'));
      return;
    }
    await dispatch(app, controls, req, res, url, raw, { authDefault: false });
    return;
  }

  const injected = app.testMode ? takeInjection(app, path) : null;
  if (injected && !injected.after) {
    answerInjected(res, injected);
    return;
  }

  if (path === '/api' || path.startsWith('/api/')) {
    if (injected) {
      // The service does the work and its answer is lost on the way back, as behind a gateway
      // that gives up after the request went through.
      await dispatch(app, api, req, answerSink(), url, raw, { authDefault: true }).catch(() => {});
      answerInjected(res, injected);
      return;
    }
    await dispatch(app, api, req, res, url, raw, { authDefault: true });
    return;
  }
  if (injected) {
    answerInjected(res, injected);
    return;
  }
  if (req.method !== 'GET' && req.method !== 'HEAD') {
    sendJson(res, 405, errorBody('METHOD_NOT_ALLOWED', 'Method not allowed'), { Allow: 'GET, HEAD' });
    return;
  }
  await serveStatic(app.staticDir, req, res, path);
}

async function dispatch(app, router, req, res, url, raw, { authDefault }) {
  const found = router.match(req.method, url.pathname);
  if (!found) throw new HttpError(404, 'NOT_FOUND', `No route for ${req.method} ${url.pathname}`);
  if (found.methodNotAllowed) {
    sendJson(res, 405, errorBody('METHOD_NOT_ALLOWED', 'Method not allowed'),
      { Allow: found.allowed.join(', ') });
    return;
  }
  const { route, params } = found;
  const ctx = {
    req, res, url, params, raw, query: url.searchParams,
    origin: `http://${req.headers.host}`,
    json: () => parseJson(req, raw, route.options.jsonLimit ?? JSON_LIMIT),
  };
  if (route.options.auth ?? authDefault) Object.assign(ctx, authenticate(app, req));
  const result = await route.handler(ctx);
  if (res.headersSent || res.writableEnded) return;
  if (!result || result.status === 204) {
    sendEmpty(res, 204);
    return;
  }
  sendJson(res, result.status ?? 200, result.body ?? {}, result.headers);
}

function parseJson(req, raw, limit) {
  if (raw.length === 0) throw badRequest('A JSON body is required');
  if (raw.length > limit) throw new HttpError(413, 'PAYLOAD_TOO_LARGE', `Body larger than ${limit} bytes`);
  const type = req.headers['content-type'];
  if (type && !isJsonType(type)) {
    throw new HttpError(415, 'UNSUPPORTED_MEDIA_TYPE', 'Expected Content-Type application/json');
  }
  let value;
  try {
    value = JSON.parse(raw.toString('utf8'));
  } catch {
    throw badRequest('Body is not valid JSON');
  }
  if (!value || typeof value !== 'object' || Array.isArray(value)) {
    throw badRequest('Body must be a JSON object');
  }
  return value;
}

function setCors(req, res) {
  const origin = req.headers.origin;
  res.setHeader('Access-Control-Allow-Origin', origin ?? '*');
  if (origin) res.setHeader('Vary', 'Origin');
  res.setHeader('Access-Control-Allow-Methods', 'GET, HEAD, POST, PUT, PATCH, DELETE, OPTIONS');
  res.setHeader('Access-Control-Allow-Headers',
    req.headers['access-control-request-headers'] ?? 'Authorization, Content-Type, Accept');
  res.setHeader('Access-Control-Expose-Headers', 'Retry-After, Content-Type');
}

function recordRequest(app, req, url, raw) {
  let body = null;
  if (raw.length) {
    const type = req.headers['content-type'] ?? '';
    if (isJsonType(type)) {
      try { body = JSON.parse(raw.toString('utf8')); } catch { body = raw.toString('utf8'); }
    } else if (/^text\//i.test(type) || type === '') {
      body = raw.toString('utf8');
    } else {
      body = { bytes: raw.length, content_type: type };
    }
  }
  app.requestLog.push({
    method: req.method, path: url.pathname + url.search, headers: { ...req.headers }, body,
    at: new Date(app.clock.now()).toISOString(),
  });
  if (app.requestLog.length > 5000) app.requestLog.splice(0, app.requestLog.length - 5000);
}

function takeInjection(app, path) {
  const rule = app.injections.find((r) => r.count > 0 && path.startsWith(r.path));
  if (!rule) return null;
  rule.count -= 1;
  if (rule.count === 0) app.injections.splice(app.injections.indexOf(rule), 1);
  return rule;
}

// Takes a route's answer and drops it.
function answerSink() {
  return {
    statusCode: 200,
    headersSent: false,
    writableEnded: false,
    setHeader() {},
    getHeader() { return undefined; },
    removeHeader() {},
    writeHead() { this.headersSent = true; return this; },
    write() { return true; },
    end() { this.headersSent = true; this.writableEnded = true; return this; },
    destroy() {},
  };
}

function answerInjected(res, rule) {
  if ([204, 205, 304].includes(rule.status)) {
    sendEmpty(res, rule.status, rule.headers);
  } else if (rule.body === undefined) {
    sendJson(res, rule.status,
      errorBody('INJECTED', `Injected status ${rule.status}`), rule.headers);
  } else if (typeof rule.body === 'string') {
    res.writeHead(rule.status, { 'Content-Type': 'text/plain; charset=utf-8', ...rule.headers });
    res.end(rule.body);
  } else {
    sendJson(res, rule.status, rule.body, rule.headers);
  }
}
