// What the benchmarks share: their command-line options, medians over runs, a stand-in and a
// browser of their own for one measurement, and the loop that measures each size and prints it.
import { startBrowser, startStandin } from '../support.mjs';

const args = process.argv.slice(2);

/** The value given after `--name` on the command line, else `fallback`. */
export function option(name, fallback) {
  const i = args.indexOf(`--${name}`);
  return i >= 0 ? args[i + 1] : fallback;
}

export function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

/** The median of each of `fields` over the runs, by field. */
export function medians(runs, fields) {
  return Object.fromEntries(fields.map((field) => [field, median(runs.map((r) => r[field]))]));
}

/** Runs `body(standin, browser)` on a fresh stand-in and a browser on it; both stop after it. */
export async function withStandinAndBrowser(body, browserOptions) {
  const standin = await startStandin();
  try {
    const browser = await startBrowser(standin.base, browserOptions);
    try {
      return await body(standin, browser);
    } finally {
      await browser.stop();
    }
  } finally {
    await standin.stop();
  }
}

/** Measures each size in turn and prints its line as soon as it is measured; answers them all. */
export async function measureSizes(sizes, measure, line) {
  const results = [];
  for (const size of sizes) {
    const r = await measure(size);
    results.push(r);
    console.log(line(r));
  }
  return results;
}
