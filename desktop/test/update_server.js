// Loopback HTTPS server for the update tests. Serves what <dir>/routes.json says (re-read on
// each request) and appends every request to <dir>/requests.log. Prints its port on start.
'use strict';
const fs = require('fs');
const https = require('https');
const path = require('path');

const dir = process.argv[2];
const server = https.createServer(
  {
    key: fs.readFileSync(path.join(dir, 'server.key')),
    cert: fs.readFileSync(path.join(dir, 'server.pem')),
  },
  (req, res) => {
    fs.appendFileSync(
      path.join(dir, 'requests.log'),
      JSON.stringify({ url: req.url, accept: req.headers['accept'] || '' }) + '\n',
    );
    let routes = {};
    try {
      routes = JSON.parse(fs.readFileSync(path.join(dir, 'routes.json'), 'utf8'));
    } catch (e) {
      routes = {};
    }
    const route = routes[req.url];
    if (!route) {
      res.writeHead(404);
      res.end();
      return;
    }
    res.writeHead(route.status, { 'content-type': route.type || 'application/octet-stream' });
    res.end(route.file ? fs.readFileSync(path.join(dir, route.file)) : route.body || '');
  },
);
server.listen(0, '127.0.0.1', () => process.stdout.write(server.address().port + '\n'));
