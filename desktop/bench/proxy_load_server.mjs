// Loopback server for the proxy load benchmark: GET /item/<n> answers "item <n>" at once,
// GET /slow/<n>?ms=<delay> answers "slow <n>" after the delay. Prints "<pid> <port>" on stdout;
// the benchmark ends it by its pid, and it ends itself after ten minutes in any case.
import http from 'node:http';

const server = http.createServer((req, res) => {
  const url = new URL(req.url, 'http://x');
  const [kind, n] = url.pathname.split('/').filter(Boolean);
  if (kind === 'item') {
    res.end(`item ${n}`);
  } else if (kind === 'slow') {
    const timer = setTimeout(() => res.end(`slow ${n}`), Number(url.searchParams.get('ms') || 1000));
    res.on('close', () => clearTimeout(timer));
  } else {
    res.statusCode = 404;
    res.end('no such route');
  }
});
server.maxConnections = 4096;
server.listen({ port: 0, host: '127.0.0.1', backlog: 4096 }, () => {
  process.stdout.write(`${process.pid} ${server.address().port}\n`);
});
setTimeout(() => process.exit(0), 600000).unref();
