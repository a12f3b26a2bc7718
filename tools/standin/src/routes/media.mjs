// Media upload: either a slot (JSON with content_type and file_name, answered with a signed
// upload URL for a later PUT of the bytes) or the bytes at once (multipart form or a raw
// body). Uploaded media are served at their download URL.
import { timingSafeEqual } from 'node:crypto';
import { HttpError, badRequest, conflict, forbidden, isJsonType, notFound } from '../http.mjs';
import { text } from '../validate.mjs';

const MEDIA_TYPE = /^[a-z]+\/[a-z0-9][a-z0-9.+-]*$/i;
const SLOT_TTL_MS = 15 * 60 * 1000;
// Types a browser may show in place; anything else is offered as a download, and every media
// answer is sandboxed, so an upload can never run as a page of this origin.
const INLINE = /^(audio|video)\/|^image\/(png|jpeg|gif|webp|avif)$/i;

function checkFileName(name) {
  if (/[/\\\0]/.test(name) || name === '.' || name === '..') {
    throw badRequest('file_name must be a plain file name', { field: 'file_name' });
  }
  return name;
}

// Parameters such as ";codecs=opus" (what a browser's recorder reports) are accepted and
// dropped: media are kept and served under the bare type, as a PUT of the bytes does.
function checkType(type, field = 'content_type') {
  const essence = type.split(';')[0].trim();
  if (!MEDIA_TYPE.test(essence)) throw badRequest(`${field} must be a media type such as audio/webm`, { field });
  return essence.toLowerCase();
}

function urls(origin, item) {
  return {
    upload_url: `${origin}/api/v1/media/${item.id}/upload?signature=${item.upload_secret}`,
    download_url: `${origin}/api/v1/media/${item.id}/${encodeURIComponent(item.file_name)}`,
  };
}

function view(origin, item) {
  return {
    id: item.id, content_type: item.content_type, file_name: item.file_name,
    size: item.data ? item.data.length : null, uploaded: Boolean(item.data),
    expires_at: new Date(item.created_at + SLOT_TTL_MS).toISOString(), ...urls(origin, item),
  };
}

// Minimal multipart/form-data reader: the first part with a file name is the file; plain
// parts may name content_type and file_name.
export function parseMultipart(raw, contentType) {
  const m = /boundary=(?:"([^"]+)"|([^;\s]+))/i.exec(contentType);
  if (!m) throw badRequest('multipart body without boundary');
  const delimiter = Buffer.from(`--${m[1] ?? m[2]}`);
  const parts = [];
  let at = raw.indexOf(delimiter);
  while (at >= 0) {
    const start = at + delimiter.length;
    if (raw.subarray(start, start + 2).toString() === '--') break;
    const next = raw.indexOf(delimiter, start);
    if (next < 0) break;
    const part = raw.subarray(start + 2, next - 2); // drop CRLF after the delimiter and before the next
    const split = part.indexOf('\r\n\r\n');
    if (split >= 0) {
      const head = part.subarray(0, split).toString('utf8');
      const disposition = /content-disposition:[^\r\n]*/i.exec(head)?.[0] ?? '';
      parts.push({
        name: /\bname="([^"]*)"/i.exec(disposition)?.[1],
        filename: /\bfilename="([^"]*)"/i.exec(disposition)?.[1],
        type: /content-type:\s*([^\r\n;]+)/i.exec(head)?.[1]?.trim(),
        data: part.subarray(split + 4),
      });
    }
    at = next;
  }
  const file = parts.find((p) => p.filename !== undefined);
  if (!file) throw badRequest('multipart body holds no file part', { field: 'file' });
  const field = (name) => parts.find((p) => p.name === name && p.filename === undefined)?.data.toString('utf8');
  return {
    data: file.data,
    content_type: field('content_type') ?? file.type ?? 'application/octet-stream',
    file_name: field('file_name') ?? file.filename ?? 'upload',
  };
}

export function register(router, app) {
  const { world } = app;

  const newItem = (owner, contentType, fileName, data = null) => {
    const item = {
      id: world.newId('med'), owner_id: owner, content_type: contentType, file_name: fileName,
      upload_secret: world.randomSecret(), data, created_at: world.now(),
    };
    world.media.set(item.id, item);
    return item;
  };

  router.add('POST', '/api/v1/media/upload', (ctx) => {
    const type = ctx.req.headers['content-type'] ?? '';
    if (isJsonType(type)) {
      const body = ctx.json();
      const contentType = checkType(text(body, 'content_type', { max: 100 }));
      const fileName = checkFileName(text(body, 'file_name', { max: 255 }));
      const item = newItem(ctx.user.id, contentType, fileName);
      return { status: 201, body: view(ctx.origin, item) };
    }
    let upload;
    if (/^multipart\/form-data/i.test(type)) {
      upload = parseMultipart(ctx.raw, type);
    } else {
      upload = {
        data: ctx.raw,
        content_type: type.split(';')[0].trim() || 'application/octet-stream',
        file_name: ctx.query.get('file_name') ?? ctx.req.headers['x-file-name'] ?? 'upload',
      };
    }
    if (upload.data.length === 0) throw badRequest('The upload is empty', { field: 'file' });
    const item = newItem(ctx.user.id, checkType(upload.content_type),
      checkFileName(String(upload.file_name).slice(0, 255)), Buffer.from(upload.data));
    return { status: 201, body: view(ctx.origin, item) };
  });

  // The signed upload URL stands in for the caller's token, as a storage service's would.
  router.add('PUT', '/api/v1/media/:id/upload', (ctx) => {
    const item = world.media.get(ctx.params.id);
    if (!item) throw notFound('Upload');
    const given = Buffer.from(ctx.query.get('signature') ?? '');
    const expected = Buffer.from(item.upload_secret);
    if (given.length !== expected.length || !timingSafeEqual(given, expected)) {
      throw forbidden('Bad upload signature');
    }
    if (item.data) throw conflict('ALREADY_UPLOADED', 'These bytes were already uploaded');
    if (world.now() > item.created_at + SLOT_TTL_MS) throw new HttpError(410, 'EXPIRED', 'Upload URL expired');
    if (ctx.raw.length === 0) throw badRequest('The upload is empty');
    const declared = (ctx.req.headers['content-type'] ?? '').split(';')[0].trim();
    if (declared && MEDIA_TYPE.test(declared)) item.content_type = declared.toLowerCase();
    item.data = Buffer.from(ctx.raw);
    return { body: view(ctx.origin, item) };
  }, { auth: false });

  // Download URLs are unguessable and carry no token, so audio elements can play them.
  router.add('GET', '/api/v1/media/:id/:name', (ctx) => {
    const item = world.media.get(ctx.params.id);
    if (!item || !item.data || ctx.params.name !== item.file_name) throw notFound('Media');
    const { res, req } = ctx;
    const inline = INLINE.test(item.content_type);
    const headers = {
      'Content-Type': item.content_type,
      'Content-Disposition': `${inline ? 'inline' : 'attachment'}; filename*=UTF-8''${encodeURIComponent(item.file_name)}`,
      'Content-Security-Policy': 'sandbox',
      'X-Content-Type-Options': 'nosniff',
      'Accept-Ranges': 'bytes',
      'Cache-Control': 'private, max-age=3600',
    };
    const size = item.data.length;
    const range = /^bytes=(\d*)-(\d*)$/.exec(req.headers.range ?? '');
    if (range && (range[1] || range[2])) {
      let start = range[1] ? Number(range[1]) : size - Number(range[2]);
      let end = range[1] && range[2] ? Number(range[2]) : size - 1;
      start = Math.max(0, start);
      end = Math.min(end, size - 1);
      if (start > end) {
        res.writeHead(416, { ...headers, 'Content-Range': `bytes */${size}` });
        res.end();
        return null;
      }
      res.writeHead(206, { ...headers, 'Content-Range': `bytes ${start}-${end}/${size}`, 'Content-Length': end - start + 1 });
      res.end(req.method === 'HEAD' ? undefined : item.data.subarray(start, end + 1));
      return null;
    }
    res.writeHead(200, { ...headers, 'Content-Length': size });
    res.end(req.method === 'HEAD' ? undefined : item.data);
    return null;
  }, { auth: false });
}
