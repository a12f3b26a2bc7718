import assert from 'node:assert/strict';
import { beforeEach, describe, test } from 'node:test';
import { eachCase, useStandin } from '../support/harness.mjs';

const s = useStandin();
let alice;
beforeEach(async () => { [alice] = await s.tokens('alice'); });

const path = (url) => new URL(url).pathname + new URL(url).search;

describe('upload slot, then PUT of the bytes', () => {
  test('the voice-note road: slot, PUT to upload_url, GET of download_url', async () => {
    const slot = await s.request('POST', '/api/v1/media/upload',
      { token: alice, body: { content_type: 'audio/webm', file_name: 'voice-local-1.webm' } });
    assert.equal(slot.status, 201);
    assert.ok(slot.body.upload_url.startsWith(s.base), slot.body.upload_url);
    assert.ok(slot.body.download_url.startsWith(s.base), slot.body.download_url);
    assert.equal((await s.request('GET', path(slot.body.download_url))).status, 404, 'nothing to fetch before the PUT');
    const bytes = new Uint8Array([0x1a, 0x45, 0xdf, 0xa3, 1, 2, 3, 4]);
    // No Authorization header: the URL is signed.
    const put = await s.request('PUT', path(slot.body.upload_url),
      { body: bytes, headers: { 'Content-Type': 'audio/webm;codecs=opus' } });
    assert.equal(put.status, 200);
    assert.equal(put.body.size, bytes.length);
    const got = await fetch(slot.body.download_url);
    assert.equal(got.status, 200);
    assert.equal(got.headers.get('content-type'), 'audio/webm');
    assert.match(got.headers.get('content-disposition'), /^inline/);
    assert.deepEqual(new Uint8Array(await got.arrayBuffer()), bytes);
    const again = await s.request('PUT', path(slot.body.upload_url), { body: bytes, headers: { 'Content-Type': 'audio/webm' } });
    assert.equal(again.status, 409);
  });

  test('a wrong signature or a stale slot is refused', async () => {
    const slot = await s.request('POST', '/api/v1/media/upload',
      { token: alice, body: { content_type: 'audio/mp4', file_name: 'a.m4a' } });
    const url = new URL(slot.body.upload_url);
    const wrong = `${url.pathname}?signature=${'A'.repeat(url.searchParams.get('signature').length)}`;
    assert.equal((await s.request('PUT', wrong, { body: 'x', headers: { 'Content-Type': 'audio/mp4' } })).status, 403);
    assert.equal((await s.request('PUT', url.pathname, { body: 'x', headers: { 'Content-Type': 'audio/mp4' } })).status, 403);
    await s.request('POST', '/__test/clock', { body: { advance_ms: 16 * 60 * 1000 } });
    assert.equal((await s.request('PUT', path(slot.body.upload_url), { body: 'x', headers: { 'Content-Type': 'audio/mp4' } })).status, 410);
  });

  test('slot requests are checked', async () => {
    await eachCase([
      { name: 'no type', body: { file_name: 'a.webm' }, status: 400 },
      { name: 'bad type', body: { content_type: 'audio', file_name: 'a.webm' }, status: 400 },
      { name: 'no name', body: { content_type: 'audio/webm' }, status: 400 },
      { name: 'name with a slash', body: { content_type: 'audio/webm', file_name: '../a.webm' }, status: 400 },
      { name: 'no token', body: { content_type: 'audio/webm', file_name: 'a.webm' }, token: null, status: 401 },
    ], async ({ body, status, token }) => {
      const r = await s.request('POST', '/api/v1/media/upload', { token: token === null ? undefined : alice, body });
      assert.equal(r.status, status);
    });
  });

  test('a slot for a recorder type with parameters keeps the bare type', async () => {
    const slot = await s.request('POST', '/api/v1/media/upload',
      { token: alice, body: { content_type: 'audio/webm;codecs=opus', file_name: 'voice-msg-1-abc.webm' } });
    assert.equal(slot.status, 201);
    assert.equal(slot.body.content_type, 'audio/webm');
    const bad = await s.request('POST', '/api/v1/media/upload',
      { token: alice, body: { content_type: 'audio;codecs=opus', file_name: 'a.webm' } });
    assert.equal(bad.status, 400);
  });
});

describe('bytes at once', () => {
  test('a multipart form', async () => {
    const form = new FormData();
    form.append('file', new Blob([new Uint8Array([137, 80, 78, 71, 13, 10, 26, 10])], { type: 'image/png' }), 'dot.png');
    const r = await s.request('POST', '/api/v1/media/upload', { token: alice, body: form });
    assert.equal(r.status, 201);
    assert.deepEqual([r.body.content_type, r.body.file_name, r.body.size], ['image/png', 'dot.png', 8]);
    const got = await s.request('GET', path(r.body.download_url));
    assert.equal(got.status, 200);
    assert.equal(got.headers.get('content-type'), 'image/png');
  });

  test('a raw body, named by the query', async () => {
    const r = await s.request('POST', '/api/v1/media/upload?file_name=note.ogg',
      { token: alice, body: new Uint8Array([1, 2, 3]), headers: { 'Content-Type': 'audio/ogg' } });
    assert.equal(r.status, 201);
    assert.deepEqual([r.body.content_type, r.body.file_name, r.body.size], ['audio/ogg', 'note.ogg', 3]);
    const empty = await s.request('POST', '/api/v1/media/upload?file_name=x.ogg',
      { token: alice, body: new Uint8Array(), headers: { 'Content-Type': 'audio/ogg' } });
    assert.equal(empty.status, 400);
  });

  test('an HTML upload is offered as a sandboxed download, never as a page', async () => {
    const r = await s.request('POST', '/api/v1/media/upload?file_name=x.html',
      { token: alice, body: '<script>alert(1)</script>', headers: { 'Content-Type': 'text/html' } });
    const got = await s.request('GET', path(r.body.download_url));
    assert.match(got.headers.get('content-disposition'), /^attachment/);
    assert.equal(got.headers.get('content-security-policy'), 'sandbox');
    assert.equal(got.headers.get('x-content-type-options'), 'nosniff');
  });
});

describe('downloads', () => {
  test('byte ranges, as audio elements ask for them', async () => {
    const r = await s.request('POST', '/api/v1/media/upload?file_name=r.wav',
      { token: alice, body: new Uint8Array([0, 1, 2, 3, 4, 5, 6, 7, 8, 9]), headers: { 'Content-Type': 'audio/wav' } });
    const url = r.body.download_url;
    await eachCase([
      { name: 'middle', range: 'bytes=2-4', status: 206, bytes: [2, 3, 4], contentRange: 'bytes 2-4/10' },
      { name: 'open end', range: 'bytes=7-', status: 206, bytes: [7, 8, 9], contentRange: 'bytes 7-9/10' },
      { name: 'suffix', range: 'bytes=-2', status: 206, bytes: [8, 9], contentRange: 'bytes 8-9/10' },
      { name: 'beyond', range: 'bytes=20-30', status: 416 },
    ], async ({ range, status, bytes, contentRange }) => {
      const got = await fetch(url, { headers: { Range: range } });
      assert.equal(got.status, status);
      if (bytes) {
        assert.deepEqual([...new Uint8Array(await got.arrayBuffer())], bytes);
        assert.equal(got.headers.get('content-range'), contentRange);
      }
    });
  });

  test('the seeded voice note plays; a wrong name or id is 404', async () => {
    const got = await s.request('GET', '/api/v1/media/med-seed-voice/voice-note.wav');
    assert.equal(got.status, 200);
    assert.equal(got.headers.get('content-type'), 'audio/wav');
    assert.equal((await s.request('GET', '/api/v1/media/med-seed-voice/other.wav')).status, 404);
    assert.equal((await s.request('GET', '/api/v1/media/med-nothing/voice-note.wav')).status, 404);
  });
});
