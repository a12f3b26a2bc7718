/** Loads the given script URLs once the page's first frame is out (see first-load.mjs). */
export function loadAfterFirstFrame(chunks: string[]): void;
/** One exported page with its first-paint script inline and its chunks loaded after the first frame. */
export function rewritePage(html: string, firstPaint: string, name?: string): string;
