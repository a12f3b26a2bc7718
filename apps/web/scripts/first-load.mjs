// Runs after `next build` on the static export: every page is painted from its HTML before any
// of the framework's scripts run.
//
// - public/first-paint.js goes inline at the very start of each page's head. There no style
//   sheet is pending yet, so it runs as soon as it is parsed: the stored theme is on the
//   document before anything is laid out, and the start page hands a signed-out visitor over
//   to the sign-in page before it has fetched anything of its own.
// - The framework's chunks (the `async` script elements the export writes) are fetched and run
//   only after the page's first frame: hydration takes over the prerendered page instead of
//   holding its first paint back. React keeps what was typed into a field before it ran.
//
// Usage: node scripts/first-load.mjs <export folder>
import { readdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));

const CHARSET = '<meta charSet="utf-8"/>';
const CHUNK = /<script src="([^"<>]+)" async=""><\/script>/g;

/**
 * Loads the chunks once the first frame is out: a frame callback runs right before that
 * frame's paint, and a task queued from it runs after it. A hidden page draws no frames, so it
 * loads them at once, and a frame that does not come within a quarter of a second is not
 * waited for. They run in the order they arrive, as `async` chunks do.
 */
export function loadAfterFirstFrame(chunks) {
  var started = false;
  function load() {
    if (started) return;
    started = true;
    for (var i = 0; i < chunks.length; i++) {
      var script = document.createElement('script');
      script.src = chunks[i];
      script.async = true;
      document.head.appendChild(script);
    }
  }
  if (document.visibilityState === 'hidden') return load();
  requestAnimationFrame(function () { setTimeout(load, 0); });
  setTimeout(load, 250);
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

export function rewritePage(html, firstPaint, name = 'page') {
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
  // Script text inside a script element must not close it.
  const loader = `(${loadAfterFirstFrame.toString()})(${JSON.stringify(chunks).replace(/</g, '\\u003c')});`;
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
  for (const file of pages) {
    writeFileSync(file, rewritePage(readFileSync(file, 'utf8'), firstPaint, path.relative(folder, file)));
  }
}
