// The contrast of every text a page shows, computed in the page from its own colours
// (getComputedStyle): each element's text colour against the background it is drawn on, found
// by laying the translucent backgrounds of its ancestors over one another down to an opaque
// one, with the element's and its ancestors' opacity applied. WCAG AA asks 4.5:1 of body text
// and 3:1 of large text (24 px, or 18.66 px bold) and of symbols that carry a state (a message's
// status ticks, drawn in their element's text colour). Text of disabled controls is exempt, as
// WCAG exempts inactive components, except inside messages, where a disabled action still
// names what the message offers; so are texts made only of emoji. A choice list (select) must
// be drawn by the page (appearance none) in its own colours: the web view of the desktop shell
// draws a native one in the system's light colours whatever the theme.

/** Runs in the page: the texts below their minimum, and how many texts were measured. */
export function auditContrast() {
  // Colours as getComputedStyle gives them: rgb()/rgba(), and the oklab() and color(srgb)
  // forms that translucent colour mixes (a utility's "/15") come out as.
  const toByte = (linear) => {
    const v = Math.min(1, Math.max(0, linear));
    return 255 * (v <= 0.0031308 ? 12.92 * v : 1.055 * v ** (1 / 2.4) - 0.055);
  };
  const parse = (text) => {
    const m = /(rgba?|oklab|color)\(([^)]+)\)/.exec(text || '');
    if (!m) return null;
    const [values, alpha] = m[2].split('/');
    const parts = values.split(/[\s,]+/).filter(Boolean);
    const num = (p) => (p.endsWith('%') ? parseFloat(p) / 100 : Number(p));
    let a = alpha !== undefined ? num(alpha.trim()) : 1;
    if (m[1] === 'rgb' || m[1] === 'rgba') {
      if (alpha === undefined && parts.length > 3) a = Number(parts[3]);
      return { r: Number(parts[0]), g: Number(parts[1]), b: Number(parts[2]), a };
    }
    if (m[1] === 'color') {
      if (parts[0] !== 'srgb') return null;
      return { r: 255 * num(parts[1]), g: 255 * num(parts[2]), b: 255 * num(parts[3]), a };
    }
    const [L, A, B] = parts.map(num);
    const l = (L + 0.3963377774 * A + 0.2158037573 * B) ** 3;
    const mm = (L - 0.1055613458 * A - 0.0638541728 * B) ** 3;
    const s = (L - 0.0894841775 * A - 1.291485548 * B) ** 3;
    return {
      r: toByte(4.0767416621 * l - 3.3077115913 * mm + 0.2309699292 * s),
      g: toByte(-1.2684380046 * l + 2.6097574011 * mm - 0.3413193965 * s),
      b: toByte(-0.0041960863 * l - 0.7034186147 * mm + 1.707614701 * s),
      a,
    };
  };
  const over = (top, bottom) => {
    const a = top.a + bottom.a * (1 - top.a);
    if (a === 0) return { r: 0, g: 0, b: 0, a: 0 };
    const mix = (x, y) => (x * top.a + y * bottom.a * (1 - top.a)) / a;
    return { r: mix(top.r, bottom.r), g: mix(top.g, bottom.g), b: mix(top.b, bottom.b), a };
  };
  const channel = (v) => {
    const s = v / 255;
    return s <= 0.04045 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
  };
  const luminance = (c) => 0.2126 * channel(c.r) + 0.7152 * channel(c.g) + 0.0722 * channel(c.b);
  const ratio = (a, b) => {
    const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
    return (hi + 0.05) / (lo + 0.05);
  };
  const canvas = parse(getComputedStyle(document.documentElement).backgroundColor);
  const pageBase = canvas && canvas.a > 0 ? canvas : parse(getComputedStyle(document.body).backgroundColor);
  const backgroundBehind = (element) => {
    const layers = [];
    for (let e = element; e; e = e.parentElement) {
      const c = parse(getComputedStyle(e).backgroundColor);
      if (c && c.a > 0) {
        layers.push(c);
        if (c.a >= 1) break;
      }
    }
    let colour = pageBase && pageBase.a > 0 ? { ...pageBase, a: 1 } : { r: 255, g: 255, b: 255, a: 1 };
    for (let i = layers.length - 1; i >= 0; i -= 1) colour = over(layers[i], colour);
    return colour;
  };
  const opacityOf = (element) => {
    let o = 1;
    for (let e = element; e; e = e.parentElement) o *= Number(getComputedStyle(e).opacity || 1);
    return o;
  };
  const describe = (e) => {
    const id = e.id ? `#${e.id}` : '';
    const label = e.getAttribute('aria-label') || e.getAttribute('data-testid') || '';
    return `${e.tagName.toLowerCase()}${id}${label ? `[${label}]` : ''}`;
  };
  const failures = [];
  let measured = 0;
  for (const element of document.body.querySelectorAll('*')) {
    if (element.closest('svg, script, style, noscript, template')) continue;
    const own = Array.from(element.childNodes)
      .filter((n) => n.nodeType === Node.TEXT_NODE)
      .map((n) => n.textContent)
      .join('')
      .trim();
    const symbol = element.hasAttribute('data-status');
    const choice = element.tagName === 'SELECT';
    // Pictures in the text (emoji) have no text colour to read against the background.
    if (!symbol && !choice && !/[\p{L}\p{N}]/u.test(own)) continue;
    const style = getComputedStyle(element);
    if (style.visibility !== 'visible' || style.display === 'none') continue;
    const rect = element.getBoundingClientRect();
    if (rect.width < 1 || rect.height < 1) continue;
    if (rect.bottom < 0 || rect.right < 0 || rect.top > innerHeight || rect.left > innerWidth) continue;
    if (element.closest(':disabled, [aria-disabled="true"]') && !element.closest('[data-testid="message"]')) continue;
    if (choice && (style.appearance || style.webkitAppearance) !== 'none') {
      failures.push({ element: describe(element), text: element.value, drawnBy: 'the web view', appearance: style.appearance });
      continue;
    }
    const text = parse(style.color);
    if (!text) continue;
    const background = backgroundBehind(element);
    const shown = over({ ...text, a: text.a * opacityOf(element) }, background);
    const size = parseFloat(style.fontSize);
    const bold = Number(style.fontWeight) >= 700;
    const large = size >= 24 || (bold && size >= 18.66);
    const needed = symbol || large ? 3 : 4.5;
    const value = ratio(shown, background);
    measured += 1;
    if (value + 1e-6 < needed) {
      failures.push({
        element: describe(element),
        text: symbol ? `status ${element.getAttribute('data-status')}` : choice ? element.value : own.slice(0, 40),
        ratio: Math.round(value * 100) / 100,
        needed,
        colour: style.color,
        background: `rgb(${Math.round(background.r)}, ${Math.round(background.g)}, ${Math.round(background.b)})`,
      });
    }
  }
  return { measured, failures };
}
