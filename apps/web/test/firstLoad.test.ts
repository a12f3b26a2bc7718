// @vitest-environment jsdom
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { JSDOM } from 'jsdom';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { firstPaintRules, loadAfterFirstFrame, rewritePage, withoutStates } from '../scripts/first-load.mjs';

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
      '(["/_next/static/chunks/one.js","/_next/static/chunks/two.js","/_next/static/chunks/three.js"], []);',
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

describe('the first paint\'s rules', () => {
  const HTML =
    '<!DOCTYPE html><html lang="en" dir="ltr" data-theme="dark"><head></head><body class="bg">' +
    '<form><input class="field" placeholder="Email address"/><button class="go" disabled="">Go</button></form></body></html>';

  it.each([
    ['a rule of an element on the page', '.field{color:red}', true],
    ['a rule of an element the scripts render later', '.chat-row{color:red}', false],
    ['one selector of a list that finds nothing', '.field,.chat-row{color:red}', '.field{color:red}'],
    ['a state the user brings about', '.field:focus-visible{outline:2px solid}', true],
    ['a state of a disabled control and a hovered one', '.go:disabled:hover{opacity:.5}', true],
    ['a pseudo-element', '.field::placeholder{color:gray}', true],
    ['a pseudo-element after a combinator', 'form>::before{content:""}', true],
    ['the other theme', '[data-theme=light] .bg{background:white}', true],
    ['the other direction', '[dir=rtl] .field{text-align:right}', true],
    ['a theme no page has', '[data-theme=sepia] .bg{background:tan}', false],
    ['a selector the matcher does not know', '.field:-internal-odd(2){color:red}', true],
    ['a negated state (found without it)', '.go:not(:hover){opacity:1}', true],
  ])('%s', (_, css, expected) => {
    const out = firstPaintRules(css, HTML);
    if (typeof expected === 'string') expect(out).toBe(expected);
    else expect(out).toBe(expected ? css : '');
  });

  it('keeps the at-rules and drops the blocks it leaves empty', () => {
    const css =
      '@layer theme,base,utilities;@property --x{syntax:"*";inherits:false}@keyframes in{from{opacity:0}}' +
      '@layer utilities{.field{color:red}.chat-row{color:blue}}' +
      '@media (min-width:40rem){.chat-row{width:1px}@supports (display:grid){.chat-row{display:grid}}}' +
      '@media (hover:hover){.go:hover{color:red}}';
    expect(firstPaintRules(css, HTML)).toBe(
      '@layer theme,base,utilities;@property --x{syntax:"*";inherits:false}@keyframes in{from{opacity:0}}' +
        '@layer utilities{.field{color:red}}' +
        '@media (hover:hover){.go:hover{color:red}}',
    );
  });

  it.each([
    ['.a:hover', '.a'],
    ['.a>:first-child::after', '.a>:first-child'],
    ['::selection', '*'],
    ['.a>::before', '.a> *'],
    ['.peer:checked~.b', '.peer~.b'],
  ])('takes the states out of %s', (selector, plain) => {
    expect(withoutStates(selector)).toBe(plain);
  });

  it('puts the rules in place of the style sheet and adds the sheet, as written, before the chunks', () => {
    const page = rewritePage(PAGE, FIRST_PAINT, 'page', (href) => {
      expect(href).toBe('/_next/static/chunks/a.css');
      return 'input{color:red}.chat-row{color:blue}';
    });
    expect(page).not.toContain('<link rel="stylesheet"');
    expect(page).toContain('<style data-first-paint="">input{color:red}</style>');
    expect(page).toContain(
      '(["/_next/static/chunks/one.js","/_next/static/chunks/two.js","/_next/static/chunks/three.js"], ' +
        '[[["rel","stylesheet"],["href","/_next/static/chunks/a.css"],["data-precedence","next"]]]);',
    );
  });

  it('keeps a sheet text that reads as a closing tag inside its style element', () => {
    const page = rewritePage(PAGE, FIRST_PAINT, 'page', () => 'input{content:"</style><script>alert(1)</script>"}');
    const { document } = new JSDOM(page).window;
    expect(document.querySelectorAll('style[data-first-paint]')).toHaveLength(1);
    expect(document.querySelector('style[data-first-paint]')?.textContent).toContain('alert(1)');
    expect(document.querySelectorAll('script:not([src])')).toHaveLength(4);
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
    loadAfterFirstFrame(['/a.js', '/b.js'], []);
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
    loadAfterFirstFrame(['/a.js'], []);
    vi.advanceTimersByTime(249);
    expect(loaded()).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(loaded()).toEqual(['/a.js']);
  });

  it('adds the style sheets first, and removes the first-paint rules and loads the chunks once all have loaded or failed', () => {
    vi.useFakeTimers();
    const frame = frames();
    document.head.innerHTML = '<style data-first-paint="">input{color:red}</style>';
    loadAfterFirstFrame(['/a.js'], [
      [['rel', 'stylesheet'], ['href', '/one.css'], ['data-precedence', 'next']],
      [['rel', 'stylesheet'], ['href', '/two.css']],
    ]);
    frame();
    vi.advanceTimersByTime(0);
    const links = [...document.head.querySelectorAll('link')];
    expect(links.map((l) => [l.rel, l.getAttribute('href'), l.dataset.precedence])).toEqual([
      ['stylesheet', '/one.css', 'next'],
      ['stylesheet', '/two.css', undefined],
    ]);
    expect(loaded()).toEqual([]);
    links[0].dispatchEvent(new Event('load'));
    expect(loaded()).toEqual([]);
    expect(document.head.querySelector('style[data-first-paint]')).not.toBeNull();
    links[1].dispatchEvent(new Event('error'));
    expect(loaded()).toEqual(['/a.js']);
    expect(document.head.querySelector('style[data-first-paint]')).toBeNull();
    vi.advanceTimersByTime(1000);
    expect(document.head.querySelectorAll('link')).toHaveLength(2);
    expect(loaded()).toEqual(['/a.js']);
  });

  it('loads them at once in a hidden page, which draws no frames', () => {
    frames();
    vi.spyOn(document, 'visibilityState', 'get').mockReturnValue('hidden');
    loadAfterFirstFrame(['/a.js'], []);
    expect(loaded()).toEqual(['/a.js']);
  });
});
