// Serves a static web export the way a static web host does: "/x/" serves "/x/index.html",
// "/x" for a folder redirects to "/x/", "/x" may also be "/x.html", the `_redirects` rules of
// the export apply when no file matches, and anything else is the export's 404 page.
import { createReadStream } from 'node:fs';
import { readFile, realpath, stat } from 'node:fs/promises';
import path from 'node:path';
import { sendJson, errorBody } from './http.mjs';

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.htm': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.json': 'application/json; charset=utf-8',
  '.map': 'application/json; charset=utf-8',
  '.webmanifest': 'application/manifest+json',
  '.txt': 'text/plain; charset=utf-8',
  '.xml': 'application/xml',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.jpg': 'image/jpeg',
  '.jpeg': 'image/jpeg',
  '.gif': 'image/gif',
  '.webp': 'image/webp',
  '.avif': 'image/avif',
  '.ico': 'image/x-icon',
  '.woff': 'font/woff',
  '.woff2': 'font/woff2',
  '.ttf': 'font/ttf',
  '.otf': 'font/otf',
  '.wasm': 'application/wasm',
  '.mp3': 'audio/mpeg',
  '.m4a': 'audio/mp4',
  '.wav': 'audio/wav',
  '.webm': 'audio/webm',
  '.ogg': 'audio/ogg',
  '.onnx': 'application/octet-stream',
};

export function contentTypeFor(file) {
  return TYPES[path.extname(file).toLowerCase()] ?? 'application/octet-stream';
}

async function fileAt(root, relative) {
  const full = path.join(root, relative);
  try {
    const info = await stat(full);
    // A link inside the export must not lead outside it.
    const real = await realpath(full);
    if (real !== root && !real.startsWith(root + path.sep)) return null;
    return { full, info };
  } catch {
    return null;
  }
}

async function redirectRules(root) {
  try {
    const text = await readFile(path.join(root, '_redirects'), 'utf8');
    return text.split('\n').map((l) => l.trim()).filter((l) => l && !l.startsWith('#'))
      .map((l) => l.split(/\s+/)).filter((p) => p.length >= 2)
      .map(([from, to, status]) => ({ from, to, status: Number(status ?? 301) }));
  } catch {
    return [];
  }
}

function matchRule(rule, urlPath) {
  if (rule.from.endsWith('/*')) {
    const prefix = rule.from.slice(0, -1);
    if (!urlPath.startsWith(prefix)) return null;
    return rule.to.replace(':splat', urlPath.slice(prefix.length));
  }
  return rule.from === urlPath ? rule.to : null;
}

export async function serveStatic(staticDir, req, res, rawPath) {
  let urlPath;
  try {
    urlPath = decodeURIComponent(rawPath);
  } catch {
    sendJson(res, 400, errorBody('BAD_PATH', 'Malformed path'));
    return;
  }
  let root = null;
  if (staticDir) {
    try {
      root = await realpath(staticDir);
    } catch {
      root = null;
    }
  }
  if (!root) {
    res.writeHead(404, { 'Content-Type': 'text/plain; charset=utf-8' });
    res.end(req.method === 'HEAD' ? undefined : `No web export at ${staticDir ?? '(none)'}\n`);
    return;
  }
  // Normalised as a URL path, so ".." can never climb above the export's root.
  const normal = path.posix.normalize(`/${urlPath}`);
  if (urlPath.includes('\0') || normal.split('/').includes('..')) {
    await sendNotFound(root, req, res);
    return;
  }

  if (normal.endsWith('/')) {
    const index = await fileAt(root, path.join(normal, 'index.html'));
    if (index?.info.isFile()) return sendFile(req, res, index);
  } else {
    const direct = await fileAt(root, normal);
    if (direct?.info.isFile()) return sendFile(req, res, direct);
    if (direct?.info.isDirectory()) {
      const index = await fileAt(root, path.join(normal, 'index.html'));
      if (index?.info.isFile()) {
        const query = req.url.includes('?') ? req.url.slice(req.url.indexOf('?')) : '';
        res.writeHead(308, { Location: `${rawPath}/${query}` });
        res.end();
        return;
      }
    }
    const html = await fileAt(root, `${normal}.html`);
    if (html?.info.isFile()) return sendFile(req, res, html);
  }

  for (const rule of await redirectRules(root)) {
    const target = matchRule(rule, normal);
    if (target == null) continue;
    if (rule.status === 200) {
      const file = await fileAt(root, path.posix.normalize(target));
      if (file?.info.isFile()) return sendFile(req, res, file);
    } else if (rule.status >= 300 && rule.status < 400) {
      res.writeHead(rule.status, { Location: target });
      res.end();
      return;
    }
  }
  await sendNotFound(root, req, res);
}

async function sendNotFound(root, req, res) {
  const page = await fileAt(root, '404.html');
  if (page?.info.isFile()) return sendFile(req, res, page, 404);
  res.writeHead(404, { 'Content-Type': 'text/plain; charset=utf-8' });
  res.end(req.method === 'HEAD' ? undefined : 'Not found\n');
}

function sendFile(req, res, { full, info }, status = 200) {
  const immutable = full.includes(`${path.sep}_next${path.sep}static${path.sep}`);
  const etag = `W/"${info.size.toString(16)}-${Math.floor(info.mtimeMs).toString(16)}"`;
  const headers = {
    'Content-Type': contentTypeFor(full),
    'Cache-Control': immutable ? 'public, max-age=31536000, immutable' : 'no-cache',
    'Last-Modified': info.mtime.toUTCString(),
    ETag: etag,
    'X-Content-Type-Options': 'nosniff',
  };
  if (status === 200 && req.headers['if-none-match'] === etag) {
    res.writeHead(304, headers);
    res.end();
    return;
  }
  headers['Content-Length'] = info.size;
  res.writeHead(status, headers);
  if (req.method === 'HEAD') {
    res.end();
    return;
  }
  createReadStream(full).pipe(res);
}
