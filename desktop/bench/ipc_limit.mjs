// Figures for the IPC size limit in the real shell (not a test): the round trip of the largest
// call the gate takes, and how long refusing a larger one takes, in the page's bridge and natively
// (a page that posts to the message handler itself). Times are taken in the page.
//
//   node desktop/bench/ipc_limit.mjs build/default/desktop/vur-rovu-desktop [repeats]
import { launchApp } from '../../tests/e2e/shell/webdriver.mjs';

const binary = process.argv[2];
const repeats = Number(process.argv[3] || 3);
const LIMIT = 16 * 1024 * 1024;
const app = await launchApp({ binary, scriptTimeoutMs: 120000 });
try {
  const figures = await app.run(`
    const LIMIT = ${LIMIT};
    const cmd = 'is_post_quantum';
    const fixed = '{"key":"'.length + 64 + '","cmd":'.length + JSON.stringify(cmd).length +
      ',"args":'.length + '{"pad":""}'.length + '}'.length;
    const time = async (run) => {
      const start = performance.now();
      let outcome;
      try { outcome = { ok: true, value: await run() }; } catch (error) { outcome = { ok: false, error }; }
      return { ms: performance.now() - start, outcome };
    };
    (async () => {
      const rows = [];
      for (let i = 0; i < ${repeats}; i++) {
        const largest = 'x'.repeat(LIMIT - fixed);
        const over = largest + 'x';
        const raw = 'x'.repeat(LIMIT + 1);
        rows.push({
          largestArgumentChars: largest.length,
          largest: await time(() => __VUR_ROVU__.core.invoke(cmd, { pad: largest })),
          refusedInPage: await time(() => __VUR_ROVU__.core.invoke(cmd, { pad: over })),
          refusedNatively: await time(() =>
            window.webkit.messageHandlers.vurRovuIpc.postMessage(raw).then(JSON.parse)),
          small: await time(() => __VUR_ROVU__.core.invoke(cmd, {})),
        });
      }
      done(rows);
    })();`);
  for (const row of figures) {
    const show = (r) => `${r.ms.toFixed(1)} ms (${JSON.stringify(r.outcome).slice(0, 70)})`;
    console.log(`largest argument ${row.largestArgumentChars} characters: ${show(row.largest)}`);
    console.log(`  one more, refused by the bridge: ${show(row.refusedInPage)}`);
    console.log(`  ${LIMIT + 1} bytes posted directly, refused natively: ${show(row.refusedNatively)}`);
    console.log(`  a small call after them: ${show(row.small)}`);
  }
} finally {
  await app.close();
}
