// @vitest-environment jsdom
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { JSDOM } from 'jsdom';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { loadAfterFirstFrame, rewritePage } from '../scripts/first-load.mjs';

const FIRST_PAINT = (() => {
  const text = readFileSync(path.join(__dirname, '..', 'public', 'first-paint.js'), 'utf8');
  return text.slice(text.indexOf('(function')).trim();
})();

// The shape of an exported page: the style sheet and the framework's async chunks ahead of
// the metadata, one more chunk after the chunk list in the body.
const PAGE =
  '<!DOCTYPE html><html lang="en" dir="ltr" data-theme="dark"><head><meta charSet="utf-8"/>' +
  '<meta name="viewport" content="width=device-width"/>' +
  '<link rel="stylesheet" href="/_next/static/chunks/a.css" data-precedence="next"/>' +
  '<script src="/_next/static/chunks/one.js" async=""></script>' +
  '<script src="/_next/static/chunks/two.js" async=""></script>' +
  '<meta name="theme-color" content="#0A1420"/><title>Vur Rovu</title>' +
  '<script src="/_next/static/chunks/polyfills.js" noModule=""></script></head>' +
  '<body><input placeholder="Email address"/>' +
  '<script id="_R_">(globalThis.TURBOPACK = globalThis.TURBOPACK || []).push({})</script>' +
  '<script src="/_next/static/chunks/three.js" async=""></script>' +
  '<script>(self.__next_f=self.__next_f||[]).push([0])</script></body></html>';

describe('the exported page', () => {
  it('runs the first-paint script before any style sheet and loads its chunks from one loader', () => {
    const page = rewritePage(PAGE, FIRST_PAINT);
    const head = page.slice(0, page.indexOf('</head>'));
    expect(head.indexOf(`<meta charSet="utf-8"/><script>${FIRST_PAINT}</script>`)).toBeGreaterThan(0);
    expect(head.indexOf(FIRST_PAINT)).toBeLessThan(head.indexOf('rel="stylesheet"'));
    expect(page).not.toMatch(/<script src="[^"]*" async="">/);
    // What is not a framework chunk stays where it was.
    expect(page).toContain('<script src="/_next/static/chunks/polyfills.js" noModule=""></script>');
    expect(page).toContain('<script id="_R_">');
    const loader = page.slice(page.lastIndexOf('<script>'), page.indexOf('</body>'));
    expect(loader).toContain(
      '(["/_next/static/chunks/one.js","/_next/static/chunks/two.js","/_next/static/chunks/three.js"])',
    );
  });

  it('keeps the script text as it is, with "$" sequences of its own', () => {
    const text = "(function () { var a = '$&'; var b = \"$'\"; })();";
    expect(rewritePage(PAGE, text)).toContain(`<meta charSet="utf-8"/><script>${text}</script>`);
  });

  it.each([
    ['a page that still loads the file', PAGE.replace('</head>', '<script src="/first-paint.js"></script></head>'), /still loads/],
    ['a page without a charset', PAGE.replace('<meta charSet="utf-8"/>', ''), /no <meta charSet/],
    ['a page without chunks (another export format)', PAGE.replace(/ async=""/g, ''), /no framework chunks/],
  ])('stops the build for %s', (_, html, error) => {
    expect(() => rewritePage(html, FIRST_PAINT)).toThrow(error);
  });

  it.each([
    ['dark', null, 'dark', '#0a1420'],
    ['light', { state: { theme: 'light', isOnboarded: true }, version: 3 }, 'light', '#fafafa'],
  ])('puts the stored theme (%s) on the document and on its theme colour', async (_, stored, theme, color) => {
    const page = rewritePage(PAGE, FIRST_PAINT).replace(/<script>\(function loadAfterFirstFrame[\s\S]*?<\/script>/, '');
    const dom = new JSDOM(page, {
      url: 'http://localhost/chat/',
      runScripts: 'dangerously',
      beforeParse(window) {
        if (stored) window.localStorage.setItem('vur-link-state', JSON.stringify(stored));
      },
    });
    await new Promise((resolve) => dom.window.addEventListener('DOMContentLoaded', resolve));
    const { document } = dom.window;
    expect(document.documentElement.getAttribute('data-theme')).toBe(theme);
    expect(document.querySelector('meta[name="theme-color"]')?.getAttribute('content')).toBe(color);
    dom.window.close();
  });
});

describe('loadAfterFirstFrame', () => {
  afterEach(() => {
    vi.useRealTimers();
    document.head.innerHTML = '';
  });

  const loaded = () => [...document.head.querySelectorAll('script')].map((s) => s.getAttribute('src'));

  function frames() {
    const callbacks: FrameRequestCallback[] = [];
    vi.stubGlobal('requestAnimationFrame', (cb: FrameRequestCallback) => callbacks.push(cb));
    return () => callbacks.splice(0).forEach((cb) => cb(0));
  }

  it('loads the chunks in a task after the first frame, once', () => {
    vi.useFakeTimers();
    const frame = frames();
    loadAfterFirstFrame(['/a.js', '/b.js']);
    expect(loaded()).toEqual([]);
    frame();
    expect(loaded()).toEqual([]);
    vi.advanceTimersByTime(0);
    expect(loaded()).toEqual(['/a.js', '/b.js']);
    expect([...document.head.querySelectorAll('script')].every((s) => s.async)).toBe(true);
    vi.advanceTimersByTime(1000);
    expect(loaded()).toEqual(['/a.js', '/b.js']);
  });

  it('does not wait past a quarter of a second for a frame', () => {
    vi.useFakeTimers();
    frames();
    loadAfterFirstFrame(['/a.js']);
    vi.advanceTimersByTime(249);
    expect(loaded()).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(loaded()).toEqual(['/a.js']);
  });

  it('loads them at once in a hidden page, which draws no frames', () => {
    frames();
    vi.spyOn(document, 'visibilityState', 'get').mockReturnValue('hidden');
    loadAfterFirstFrame(['/a.js']);
    expect(loaded()).toEqual(['/a.js']);
  });
});
