import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vitest/config';

export default defineConfig({
  resolve: {
    alias: { '@': fileURLToPath(new URL('.', import.meta.url)) },
  },
  test: {
    environment: 'node',
    include: ['test/**/*.test.ts'],
    reporters: ['default', './test/countReporter.ts'],
    restoreMocks: true,
    // No wall-clock limit per case: some cases are CPU-bound (65,538 engine frames, a
    // thousand ratchet steps) and a busy machine stretches them past any fixed figure. A
    // hang still ends with the time-out of the whole suite (ctest's web_unit).
    testTimeout: 0,
    hookTimeout: 0,
    unstubGlobals: true,
  },
});
