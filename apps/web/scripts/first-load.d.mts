/** The attributes of one style sheet's link element, in order. */
export type StyleLink = [string, string][];
/** Adds the style sheets, then loads the script URLs, once the page's first frame is out (see first-load.mjs). */
export function loadAfterFirstFrame(chunks: string[], styles: StyleLink[]): void;
/** The selector with its user states and pseudo-elements taken out. */
export function withoutStates(selector: string): string;
/** The rules of `css` that can apply to the prerendered document `html` before its scripts run. */
export function firstPaintRules(css: string, html: string): string;
/** One exported page with its first-paint script and rules inline and its sheets and chunks loaded after the first frame. */
export function rewritePage(html: string, firstPaint: string, name?: string, readStyle?: ((href: string) => string) | null): string;
