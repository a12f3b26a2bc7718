// The web interface embedded in the desktop executable, in the real WebKitGTK shell: every
// page of the static export loads under the content-security policy without a violation,
// client-side navigation keeps the document, and an inline script without a hash is refused.
import assert from 'node:assert/strict';
import { readdirSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, describe, test } from 'node:test';

import { launchApp } from './webdriver.mjs';

const binary = process.env.VUR_ROVU_DESKTOP_APP || process.env.VUR_ROVU_DESKTOP_BINARY;
const here = path.dirname(fileURLToPath(import.meta.url));
const webOut = process.env.VUR_ROVU_WEB_OUT_DIR || path.resolve(here, '../../../apps/web/out');

function pagesOf(dir, prefix = '') {
  const pages = [];
  for (const entry of readdirSync(dir, { withFileTypes: true })) {
    const rel = `${prefix}/${entry.name}`;
    if (entry.isDirectory()) pages.push(...pagesOf(path.join(dir, entry.name), rel));
    else if (entry.name.endsWith('.html')) pages.push(rel);
  }
  return pages.sort();
}

describe('embedded web interface in the real shell',
  { skip: !binary && 'VUR_ROVU_DESKTOP_APP not set' }, () => {
    let app;
    before(async () => { app = await launchApp({ binary }); });
    after(async () => { if (app) await app.close(); });

    // Loads `url` in a same-origin frame and answers the violations reported after it loaded,
    // and what shows that nothing was refused while it loaded (WebKit reports those before a
    // listener of the new page can exist): the inline scripts ran, every style element has
    // its rules, every style attribute took effect.
    const loadInFrame = (url) => app.run(`
      const frame = document.createElement('iframe');
      frame.style.width = '1200px'; frame.style.height = '800px';
      // In view: WebKit holds back the animation frames of a frame outside the viewport (to
      // one in about ten seconds), and each page waits for two of them.
      frame.style.position = 'fixed'; frame.style.top = '0'; frame.style.left = '0';
      frame.style.zIndex = '2147483647';
      document.body.appendChild(frame);
      const seen = [];
      const listen = (w) => w.addEventListener('securitypolicyviolation', (e) => {
        seen.push({ directive: e.violatedDirective, blocked: e.blockedURI, sample: e.sample });
      }, true);
      listen(frame.contentWindow);
      // A page may go on to another document of its own (the start page sends a visitor who is
      // not signed in to the sign-in page's document): each load gives a new window to listen
      // to, and the wait starts again there; the waits of a left document stop.
      let loads = 0;
      frame.addEventListener('load', () => {
        const load = ++loads;
        const w = frame.contentWindow;
        listen(w);
        // Once React has taken the page over and two frames have passed (its effects have run),
        // a picture from a plain-http address is refused: its report comes after every earlier one.
        const hydrated = () => !!w.document.body &&
          Object.keys(w.document.body).some((k) => k.startsWith('__reactFiber'));
        const frames = (then) => w.requestAnimationFrame(() => w.requestAnimationFrame(then));
        const MARKER = 'http://csp-marker.invalid/';
        const marker = () => { new w.Image().src = MARKER; };
        const isMarker = (v) => String(v.blocked).startsWith(MARKER);
        const settled = () => seen.some(isMarker);
        const current = () => load === loads;
        const waitHydrated = () => current() &&
          (hydrated() ? frames(() => { if (current()) { marker(); waitMarker(); } }) : setTimeout(waitHydrated, 20));
        const waitMarker = () => current() && (settled() ? report() : setTimeout(waitMarker, 20));
        const report = () => {
          seen.splice(seen.findIndex(isMarker), 1);
          const d = w.document;
          const inline = [...d.querySelectorAll('script:not([src])')].filter((s) => s.text.length);
          done({
            href: w.location.href,
            violations: seen,
            inlineScripts: inline.length,
            nextFlight: w.__next_f ? w.__next_f.length : -1,
            styledRefused: [...d.querySelectorAll('[style]')].filter((e) => e.style.length === 0).length,
            styles: [...d.querySelectorAll('style')].map((s) => !!s.sheet && s.sheet.cssRules.length > 0),
          });
          frame.remove();
        };
        waitHydrated();
      });
      frame.src = ${JSON.stringify(url)};`);

    test('every page of the export loads without a content-security violation', async () => {
      const pages = pagesOf(webOut);
      assert.ok(pages.length >= 10, `pages found in ${webOut}: ${pages}`);
      for (const page of pages) {
        // The suite's time-out is the one limit; a page that never settles is named.
        const slow = setInterval(() => console.error(`still loading ${page}`), 30_000);
        const facts = await loadInFrame(`vurrovu://localhost${page}`).finally(() => clearInterval(slow));
        assert.deepEqual(facts.violations, [], `${page}: ${JSON.stringify(facts)}`);
        // The inline scripts ran: the first one makes the flight queue.
        assert.equal(facts.nextFlight >= 0, facts.inlineScripts > 0, `${page}: ${JSON.stringify(facts)}`);
        assert.equal(facts.styledRefused, 0, `${page}: ${JSON.stringify(facts)}`);
        assert.ok(facts.styles.every(Boolean), `${page}: a style element was refused: ${JSON.stringify(facts)}`);
      }
    });

    test('the listener sees violations: an injected inline script without a hash does not run', async () => {
      const outcome = await app.run(`
        const seen = [];
        window.__injectedRan = false;
        // An inline script runs as it is added: once its report has come, it was refused or ran.
        document.addEventListener('securitypolicyviolation', (e) => {
          seen.push(e.effectiveDirective || e.violatedDirective);
          done({ ran: window.__injectedRan, seen });
        }, { once: true });
        const s = document.createElement('script');
        s.textContent = 'window.__injectedRan = true;';
        document.head.appendChild(s);`);
      assert.equal(outcome.ran, false);
      assert.equal(outcome.seen.length, 1, JSON.stringify(outcome));
      assert.match(outcome.seen[0], /^script-src/);
    });

    // The sign-in page's scoped styles of its later steps are style elements its scripts add:
    // they take the nonce the page offers them (as the scoped-style library reads it).
    test('a style element the page adds with the nonce it offers applies; one without is refused', async () => {
      const outcome = await app.run(`
        const add = (nonce) => {
          const s = document.createElement('style');
          if (nonce) s.setAttribute('nonce', nonce);
          s.textContent = 'body { --added: 1; }';
          document.head.appendChild(s);
          return s;
        };
        const meta = document.querySelector('meta[property="csp-nonce"]');
        const offered = add(meta && meta.getAttribute('content'));
        const bare = add(null);
        done({ page: location.pathname, meta: !!meta, offered: !!offered.sheet, bare: !!bare.sheet });`);
      assert.deepEqual(outcome, { page: '/onboarding/', meta: true, offered: true, bare: false });
    });

    test('client-side navigation between routes keeps the document', async () => {
      // A full load of a route inside the layout, whose sidebar holds client-side links.
      await app.run(`window.__before = true;
        setTimeout(() => { location.href = 'vurrovu://localhost/chat/'; }, 10); done(true);`);
      // Until the new document (without the old one's mark) shows the links; a script sent while
      // the old one unloads fails and is sent again.
      for (;;) {
        const loaded = await app.run(`done(!window.__before && !!document.querySelector('a[href="/channels/"]'))`)
          .catch((error) => (/unload/i.test(error.message) ? false : Promise.reject(error)));
        if (loaded) break;
        await new Promise((resolve) => setTimeout(resolve, 100));
      }
      const result = await app.run(`
        window.__sameDocument = 'kept';
        const seen = [];
        document.addEventListener('securitypolicyviolation', (e) => seen.push(e.violatedDirective));
        const go = (href) => new Promise((resolve) => {
          const link = document.querySelector('a[href="' + href + '"]');
          if (!link) return resolve('no link to ' + href);
          link.click();
          const poll = () => {
            if (location.pathname.replace(/\\/$/, '') === href.replace(/\\/$/, '')) return resolve(location.pathname);
            setTimeout(poll, 50);
          };
          poll();
        });
        const visited = [];
        for (const href of ['/channels/', '/people/', '/calls/', '/settings/', '/chat/']) visited.push(await go(href));
        done({ visited, kept: window.__sameDocument, seen });`);
      assert.deepEqual(result.visited, ['/channels/', '/people/', '/calls/', '/settings/', '/chat/'],
        JSON.stringify(result));
      assert.equal(result.kept, 'kept', 'a full page load happened');
      assert.deepEqual(result.seen, []);
    });
  });
