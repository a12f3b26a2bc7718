// Each exported page paints first with the rules the build put inline for it, and only later
// gets its whole style sheet. Both must style the prerendered document alike: in headless
// Chromium, with the page's scripts off (so the sheet never replaces the rules), every element
// of every page, in both themes and both directions, computes the same style under the inline
// rules as under the whole sheet.
import assert from 'node:assert/strict';
import { readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { chromium } from 'playwright-core';
import { contentTypeFor } from '../../../tools/standin/src/static.mjs';
import { browserFolders, CHROMIUM, CHROMIUM_FLAGS, WEB_OUT } from './support.mjs';

const ORIGIN = 'http://first-paint.test';
const INLINE = /<style data-first-paint="">[\s\S]*?<\/style>/g;

function pages(dir, prefix = '') {
  const out = [];
  for (const entry of readdirSync(dir, { withFileTypes: true })) {
    if (entry.name === '_next') continue;
    if (entry.isDirectory()) out.push(...pages(path.join(dir, entry.name), `${prefix}${entry.name}/`));
    else if (entry.name.endsWith('.html')) out.push(`${prefix}${entry.name}`);
  }
  return out;
}

// The style of every element of the body and of its before and after boxes, in document order,
// with its transitions over (the focused field's border, say, is on its way to copper) and its
// endless animations (a spinner's) stopped.
function computedStyles() {
  for (const animation of document.getAnimations()) {
    if (animation.effect?.getComputedTiming().endTime === Infinity) animation.cancel();
    else animation.finish();
  }
  const out = [];
  const elements = [document.body, ...document.body.querySelectorAll('*:not(script):not(style):not(template)')];
  for (const [index, element] of elements.entries()) {
    for (const pseudo of [null, '::before', '::after']) {
      const style = getComputedStyle(element, pseudo);
      if (pseudo && (style.content === 'none' || style.content === 'normal')) continue;
      const values = {};
      for (let i = 0; i < style.length; i++) values[style[i]] = style.getPropertyValue(style[i]);
      out.push({ element: `${index}:${element.tagName.toLowerCase()}.${element.className?.baseVal ?? element.className}${pseudo ?? ''}`, values });
    }
  }
  return out;
}

function differences(first, whole) {
  const out = [];
  assert.equal(first.length, whole.length, 'the same boxes are styled');
  for (let i = 0; i < whole.length; i++) {
    for (const [name, value] of Object.entries(whole[i].values)) {
      if (first[i].values[name] !== value) out.push(`${whole[i].element} ${name}: ${first[i].values[name]} (whole sheet: ${value})`);
    }
  }
  return out;
}

describe('the first paint\'s inline rules', () => {
  let folders;
  let context;
  before(async () => {
    folders = await browserFolders();
    context = await chromium.launchPersistentContext(folders.profile, {
      executablePath: CHROMIUM,
      headless: true,
      args: CHROMIUM_FLAGS,
      env: folders.env,
      javaScriptEnabled: false,
      viewport: { width: 1200, height: 800 },
    });
  });
  after(async () => {
    await context?.close();
    await folders?.remove();
  });

  const list = pages(WEB_OUT);

  it('are there for every page, in place of its style sheet', () => {
    assert.ok(list.includes('onboarding/index.html'), `pages: ${list.join(', ')}`);
    for (const name of list) {
      const html = readFileSync(path.join(WEB_OUT, name), 'utf8');
      assert.equal(html.match(INLINE)?.length, 1, name);
      assert.doesNotMatch(html, /<link rel="stylesheet"/, name);
    }
  });

  for (const name of list) {
    it(`style ${name} as its whole style sheet does`, async () => {
      const html = readFileSync(path.join(WEB_OUT, name), 'utf8');
      const sheet = /\["href","([^"]+\.css)"\]/.exec(html)?.[1];
      assert.ok(sheet, `${name}: the loader names its style sheet`);
      assert.ok(html.includes('<html lang="en" dir="ltr" data-theme="dark"'), `${name}: its root element as exported`);
      const problems = [];
      for (const theme of ['dark', 'light']) {
        for (const [dir, lang] of [['ltr', 'en'], ['rtl', 'ar']]) {
          const document = html.replace('<html lang="en" dir="ltr" data-theme="dark"', `<html lang="${lang}" dir="${dir}" data-theme="${theme}"`);
          const styled = {};
          for (const [variant, text] of [
            ['first', document],
            ['whole', document.replace(INLINE, `<link rel="stylesheet" href="${sheet}"/>`)],
          ]) {
            const page = await context.newPage();
            await page.route(`${ORIGIN}/**`, (route) => {
              const { pathname } = new URL(route.request().url());
              if (pathname === `/${name}`) return route.fulfill({ contentType: 'text/html', body: text });
              const file = path.join(WEB_OUT, decodeURIComponent(pathname));
              try {
                return route.fulfill({ contentType: contentTypeFor(file), body: readFileSync(file) });
              } catch {
                return route.fulfill({ status: 404, body: '' });
              }
            });
            await page.goto(`${ORIGIN}/${name}`, { waitUntil: 'load' });
            styled[variant] = await page.evaluate(computedStyles);
            await page.close();
          }
          problems.push(...differences(styled.first, styled.whole).map((d) => `${theme} ${dir}: ${d}`));
        }
      }
      assert.deepEqual(problems.slice(0, 20), [], `${problems.length} differences`);
    });
  }
});
