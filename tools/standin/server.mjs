#!/usr/bin/env node
// Local stand-in of the messaging service.
//   node tools/standin/server.mjs [--port N] [--host 127.0.0.1] [--static DIR] [--test-mode]
//                                 [--access-ttl SECONDS] [--quiet]
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';
import { createStandin } from './src/app.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const repoRoot = path.resolve(here, '..', '..');
const LOOPBACK = new Map([['127.0.0.1', '127.0.0.1'], ['localhost', '127.0.0.1'], ['::1', '::1']]);

function fail(message) {
  console.error(`stand-in: ${message}`);
  process.exit(2);
}

let values;
try {
  ({ values } = parseArgs({
    options: {
      port: { type: 'string', default: '8787' },
      host: { type: 'string', default: '127.0.0.1' },
      static: { type: 'string' },
      'test-mode': { type: 'boolean', default: false },
      'access-ttl': { type: 'string', default: '900' },
      quiet: { type: 'boolean', default: false },
      help: { type: 'boolean', default: false },
    },
  }));
} catch (e) {
  fail(e.message);
}
if (values.help) {
  console.log('usage: server.mjs [--port N] [--host 127.0.0.1] [--static DIR] [--test-mode] ' +
    '[--access-ttl SECONDS] [--quiet]');
  process.exit(0);
}

const port = Number(values.port);
if (!/^\d+$/.test(values.port) || port > 65535) fail(`--port must be 0 to 65535, not "${values.port}"`);
const host = LOOPBACK.get(values.host);
if (!host) fail(`--host must be a loopback address (127.0.0.1, localhost or ::1), not "${values.host}"`);
const ttl = Number(values['access-ttl']);
if (!/^\d+$/.test(values['access-ttl']) || ttl < 1) fail('--access-ttl must be a whole number of seconds, at least 1');

const staticDir = values.static ? path.resolve(values.static) : path.join(repoRoot, 'apps', 'web', 'out');
const app = createStandin({
  staticDir, testMode: values['test-mode'], accessTtlSeconds: ttl, logRequests: !values.quiet,
});

app.server.on('error', (e) => fail(`cannot listen on ${host}:${port}: ${e.message}`));
app.server.listen(port, host, () => {
  const actual = app.server.address().port;
  if (values['test-mode']) console.log('stand-in: test mode, controls under /__test/');
  console.log(`stand-in: serving the web export from ${staticDir}`);
  console.log(`stand-in listening on http://localhost:${actual}`);
});

for (const signal of ['SIGINT', 'SIGTERM']) {
  process.on(signal, () => {
    app.server.close();
    app.server.closeAllConnections();
    process.exit(0);
  });
}
