// Runs after `next build` on the static export: every page is painted from its HTML before any
// of the framework's scripts run.
//
// - public/first-paint.js goes inline at the very start of each page's head. There no style
//   sheet is pending yet, so it runs as soon as it is parsed: the stored theme is on the
//   document before anything is laid out, and the start page hands a signed-out visitor over
//   to the sign-in page before it has fetched anything of its own.
// - The page's style sheets give way to the rules that can apply to its prerendered document
//   (inline in the head): its first paint waits for no second file, and its styles are
//   computed against a fraction of the rules. The sheets themselves are added after the first
//   frame, and the inline rules go once they have loaded.
// - The framework's chunks (the `async` script elements the export writes) are fetched and run
//   only after the page's first frame, and after its style sheets: hydration takes over the
//   prerendered page instead of holding its first paint back, and whatever the scripts render
//   finds every rule. React keeps what was typed into a field before it ran.
//
// Usage: node scripts/first-load.mjs <export folder>
import { readdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { JSDOM } from 'jsdom';
import postcss from 'postcss';

const here = path.dirname(fileURLToPath(import.meta.url));

const CHARSET = '<meta charSet="utf-8"/>';
const CHUNK = /<script src="([^"<>]+)" async=""><\/script>/g;
const STYLESHEET = /<link rel="stylesheet" href="([^"<>]+)"((?: [a-zA-Z-]+="[^"<>]*")*)\/>/g;
const ATTRIBUTE = / ([a-zA-Z-]+)="([^"<>]*)"/g;

/**
 * Once the first frame is out (a frame callback runs right before that frame's paint, and a
 * task queued from it runs after it), adds the page's style sheets, each link as the export
 * wrote it, and when they have all loaded (or failed) removes the inline first-paint rules
 * and loads the chunks. A hidden page draws no frames, so it starts at once, and a frame that
 * does not come within a quarter of a second is not waited for. The chunks run in the order
 * they arrive, as `async` chunks do.
 */
export function loadAfterFirstFrame(chunks, styles) {
  var started = false;
  function loadChunks() {
    var inline = document.querySelectorAll('style[data-first-paint]');
    for (var i = 0; i < inline.length; i++) inline[i].remove();
    for (var j = 0; j < chunks.length; j++) {
      var script = document.createElement('script');
      script.src = chunks[j];
      script.async = true;
      document.head.appendChild(script);
    }
  }
  function load() {
    if (started) return;
    started = true;
    var pending = styles.length;
    if (pending === 0) return loadChunks();
    var settled = function () {
      if (--pending === 0) loadChunks();
    };
    for (var i = 0; i < styles.length; i++) {
      var link = document.createElement('link');
      for (var k = 0; k < styles[i].length; k++) link.setAttribute(styles[i][k][0], styles[i][k][1]);
      link.addEventListener('load', settled, { once: true });
      link.addEventListener('error', settled, { once: true });
      document.head.appendChild(link);
    }
  }
  if (document.visibilityState === 'hidden') return load();
  requestAnimationFrame(function () { setTimeout(load, 0); });
  setTimeout(load, 250);
}

// States in which a selector is checked as if it held: what the user does (hover, focus, a
// field's contents, its validity) and the pseudo-elements. A rule for such a state applies to
// the elements its selector finds without it.
const STATE =
  /::?(?:hover|focus|focus-visible|focus-within|active|visited|link|any-link|target|checked|indeterminate|default|invalid|valid|user-invalid|user-valid|in-range|out-of-range|required|optional|placeholder-shown|autofill|disabled|enabled|read-only|read-write|open|popover-open|modal|before|after|placeholder|selection|backdrop|marker|file-selector-button|first-line|first-letter|-webkit-[a-z-]+|-moz-[a-z-]+)(?![\w-(])/g;

/** The selector with its user states and pseudo-elements taken out (see STATE). */
export function withoutStates(selector) {
  const plain = selector.replace(STATE, '').trim();
  if (plain === '') return '*';
  return /[>+~]$/.test(plain) ? `${plain} *` : plain;
}

/**
 * The rules of `css` that can apply to the page's prerendered document (`html`) before its
 * scripts run: rules whose selectors find an element of it in either theme and either
 * direction (the first-paint script sets the stored theme; a stored language can set the
 * direction), with their states taken as held. At-rules stay (keyframes, properties, layers,
 * font faces), media and supports blocks keep their matching rules, and a selector the
 * matcher does not know is kept.
 */
export function firstPaintRules(css, html) {
  const documents = [];
  for (const theme of ['dark', 'light']) {
    for (const [dir, lang] of [['ltr', 'en'], ['rtl', 'ar']]) {
      const { document } = new JSDOM(html).window;
      document.documentElement.setAttribute('data-theme', theme);
      document.documentElement.setAttribute('dir', dir);
      document.documentElement.setAttribute('lang', lang);
      documents.push(document);
    }
  }
  const found = (selector) => {
    const plain = withoutStates(selector);
    try {
      return documents.some((document) => document.querySelector(plain) !== null);
    } catch {
      return true;
    }
  };
  const root = postcss.parse(css);
  root.walkRules((rule) => {
    if (rule.parent?.type === 'atrule' && /keyframes$/i.test(rule.parent.name)) return;
    const kept = rule.selectors.filter(found);
    if (kept.length === 0) rule.remove();
    else if (kept.length < rule.selectors.length) rule.selectors = kept;
  });
  // Media and supports blocks left empty go; an empty layer block still orders its layer.
  const prune = (container) => {
    for (const node of [...(container.nodes ?? [])]) {
      if (node.type !== 'atrule' || !node.nodes) continue;
      prune(node);
      if (/^(media|supports|container)$/i.test(node.name) && node.nodes.length === 0) node.remove();
    }
  };
  prune(root);
  return root.toString();
}

/** The script's own text without its opening comment: it goes into every page. */
function firstPaintSource() {
  const text = readFileSync(path.join(here, '..', 'public', 'first-paint.js'), 'utf8');
  const start = text.indexOf('(function');
  if (start < 0) throw new Error('public/first-paint.js: no (function ...)() found');
  return text.slice(start).trim();
}

function htmlFiles(dir) {
  const out = [];
  for (const entry of readdirSync(dir, { withFileTypes: true })) {
    const full = path.join(dir, entry.name);
    if (entry.isDirectory()) out.push(...htmlFiles(full));
    else if (entry.name.endsWith('.html')) out.push(full);
  }
  return out;
}

/**
 * One exported page, rewritten as the file's opening says. `readStyle(href)` answers the text
 * of one of its style sheets.
 */
export function rewritePage(html, firstPaint, name = 'page', readStyle = null) {
  if (html.includes('first-paint.js')) throw new Error(`${name}: still loads /first-paint.js itself`);
  const charset = html.indexOf(CHARSET);
  if (charset < 0 || charset > html.indexOf('</head>')) throw new Error(`${name}: no ${CHARSET} in its head`);
  const chunks = [];
  let page = html.replace(CHUNK, (_, src) => {
    chunks.push(src);
    return '';
  });
  if (chunks.length === 0) throw new Error(`${name}: no framework chunks found`);
  if (!page.includes('</body>')) throw new Error(`${name}: no </body>`);
  const styles = [];
  if (readStyle) {
    const head = page.slice(0, page.indexOf('</head>'));
    const links = [...head.matchAll(STYLESHEET)];
    // postcss writes a "</style" of the sheet's text escaped: the rules cannot close their element.
    const rules = links.map(([, href]) => firstPaintRules(readStyle(href), page));
    for (const [index, [tag, href, rest]] of links.entries()) {
      styles.push([['rel', 'stylesheet'], ['href', href], ...[...rest.matchAll(ATTRIBUTE)].map(([, k, v]) => [k, v])]);
      page = page.replace(tag, () => `<style data-first-paint="">${rules[index]}</style>`);
    }
  }
  // Script text inside a script element must not close it.
  const loader = `(${loadAfterFirstFrame.toString()})(${JSON.stringify(chunks).replace(/</g, '\\u003c')}, ${JSON.stringify(styles).replace(/</g, '\\u003c')});`;
  page = page.replace(CHARSET, () => `${CHARSET}<script>${firstPaint}</script>`);
  page = page.replace('</body>', () => `<script>${loader}</script></body>`);
  return page;
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const folder = process.argv[2];
  if (!folder) {
    console.error('usage: node scripts/first-load.mjs <export folder>');
    process.exit(2);
  }
  const firstPaint = firstPaintSource();
  if (firstPaint.includes('</script')) throw new Error('public/first-paint.js must not contain </script');
  const pages = htmlFiles(folder);
  if (pages.length === 0) throw new Error(`${folder}: no pages`);
  const readStyle = (href) => {
    const file = path.join(folder, decodeURIComponent(href.split(/[?#]/)[0]));
    if (!path.resolve(file).startsWith(path.resolve(folder) + path.sep)) throw new Error(`${href}: outside the export`);
    return readFileSync(file, 'utf8');
  };
  for (const file of pages) {
    const name = path.relative(folder, file);
    writeFileSync(file, rewritePage(readFileSync(file, 'utf8'), firstPaint, name, readStyle));
  }
}
