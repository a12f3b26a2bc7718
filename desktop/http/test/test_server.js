// Loopback servers for the HTTP client's tests and load check. Prints one JSON line with the
// ports, then serves until its standard input closes.
'use strict';
const fs = require('fs');
const http = require('http');
const https = require('https');
const net = require('net');
const path = require('path');

const dir = process.argv[2];

function collect(req, done) {
  const chunks = [];
  req.on('data', (c) => chunks.push(c));
  req.on('end', () => done(Buffer.concat(chunks)));
}

function handle(req, res) {
  const url = new URL(req.url, 'http://x');
  const parts = url.pathname.split('/').filter(Boolean);
  collect(req, (body) => {
    switch (parts[0]) {
      case 'echo': {
        res.setHeader('content-type', 'application/json');
        res.end(JSON.stringify({
          method: req.method,
          path: req.url,
          headers: req.rawHeaders,
          body: body.toString('base64'),
          alpn: req.socket.alpnProtocol || null,
        }));
        return;
      }
      case 'status': {
        const code = Number(parts[1]);
        res.statusCode = code;
        res.setHeader('x-status', String(code));
        if (code === 204 || code === 304) res.end();
        else res.end(`status ${code}`);
        return;
      }
      case 'redirect': {
        const left = Number(parts[1]);
        if (left > 0) {
          res.statusCode = 302;
          res.setHeader('location', `/redirect/${left - 1}`);
          res.end();
        } else {
          res.end('landed');
        }
        return;
      }
      case 'to': {
        res.statusCode = Number(url.searchParams.get('code') || 302);
        res.setHeader('location', url.searchParams.get('u'));
        res.end();
        return;
      }
      case 'slow-redirect': {
        // A redirect whose body never ends: the client must move on after the head.
        res.writeHead(302, { location: '/item/1', 'content-length': '100000' });
        const timer = setInterval(() => res.write('a'), 20);
        res.on('close', () => clearInterval(timer));
        return;
      }
      case 'slow': {
        res.writeHead(200, { 'content-length': '100000' });
        const timer = setInterval(() => res.write('a'), 20);
        res.on('close', () => clearInterval(timer));
        return;
      }
      case 'cookies': {
        res.setHeader('set-cookie', ['first=1', 'second=2']);
        res.end('ok');
        return;
      }
      case 'bytes': {
        // The body as hex in the path: /bytes/61ff62
        res.setHeader('content-type', url.searchParams.get('type') || 'text/plain');
        res.end(Buffer.from(parts[1] || '', 'hex'));
        return;
      }
      case 'size': {
        // N bytes of "a"; with ?chunked the length is not announced.
        const size = Number(parts[1]);
        if (!url.searchParams.has('chunked')) res.setHeader('content-length', String(size));
        const chunk = Buffer.alloc(Math.min(size, 65536), 'a');
        let left = size;
        const more = () => {
          while (left > 0) {
            const piece = left >= chunk.length ? chunk : chunk.subarray(0, left);
            left -= piece.length;
            if (!res.write(piece)) {
              res.once('drain', more);
              return;
            }
          }
          res.end();
        };
        more();
        return;
      }
      case 'item': {
        res.end(`item ${parts[1]}`);
        return;
      }
      default:
        res.statusCode = 404;
        res.end('no such route');
    }
  });
}

// Answers written byte for byte, for heads that a well-behaved server library refuses to send.
const rawAnswers = {
  '/byte80': 'HTTP/1.1 200 OK\r\nx-bin: caf\x80\r\nx-plain: fine\r\ncontent-length: 2\r\n\r\nok',
  '/drop': 'HTTP/1.1 200 OK\r\ncontent-length: 100\r\n\r\npartial',
  '/hang': null,
};

function rawServer() {
  return net.createServer((sock) => {
    let head = Buffer.alloc(0);
    sock.on('error', () => {});
    sock.on('data', (d) => {
      head = Buffer.concat([head, d]);
      const end = head.indexOf('\r\n\r\n');
      if (end < 0) return;
      const target = head.toString('latin1').split(' ')[1];
      const answer = rawAnswers[target];
      if (answer === undefined) {
        sock.end('HTTP/1.1 404 Not Found\r\ncontent-length: 0\r\n\r\n');
      } else if (answer !== null) {
        sock.write(Buffer.from(answer, 'latin1'), () => sock.destroy());
      }
    });
  });
}

// A forward proxy that records what it was asked: plain requests are answered by the proxy
// itself with its name; CONNECT tunnels are carried through to the target.
function recordingProxy(name) {
  const log = [];
  const server = http.createServer((req, res) => {
    if (req.url === '/__log') {
      res.end(JSON.stringify(log.splice(0)));
      return;
    }
    log.push({ kind: 'http', target: req.url });
    collect(req, () => res.end(`via ${name}`));
  });
  server.on('connect', (req, client, head) => {
    log.push({ kind: 'connect', target: req.url });
    const [host, port] = req.url.split(':');
    const upstream = net.connect(Number(port), host, () => {
      client.write('HTTP/1.1 200 Connection Established\r\n\r\n');
      upstream.write(head);
      upstream.pipe(client);
      client.pipe(upstream);
    });
    upstream.on('error', () => client.destroy());
    client.on('error', () => upstream.destroy());
  });
  return server;
}

function listen(server) {
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server.address().port)));
}

async function main() {
  const tls = {
    key: fs.readFileSync(path.join(dir, 'server.key')),
    cert: fs.readFileSync(path.join(dir, 'server.pem')),
    // h2 is offered first: a client that proposed it would be answered with it.
    ALPNProtocols: ['h2', 'http/1.1'],
  };
  const plain = http.createServer({ maxHeaderSize: 65536 }, handle);
  plain.maxConnections = 100000;
  plain.keepAliveTimeout = 1000;
  const secure = https.createServer(tls, handle);
  const ports = {
    http: await listen(plain),
    https: await listen(secure),
    raw: await listen(rawServer()),
    proxy1: await listen(recordingProxy('proxy1')),
    proxy2: await listen(recordingProxy('proxy2')),
  };
  process.stdout.write(JSON.stringify(ports) + '\n');
}

process.stdin.on('data', () => {});
process.stdin.on('end', () => process.exit(0));
main();
