// Serves a folder on 127.0.0.1, for the browser tests and for trying the
// site by hand: node serve.js FOLDER [PORT] (port 0 picks a free one).
'use strict';
const http = require('node:http');
const fs = require('node:fs');
const path = require('node:path');

const types = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8', '.css': 'text/css',
  '.json': 'application/json', '.wasm': 'application/wasm', '.md': 'text/markdown; charset=utf-8',
};

function serve(folder, port = 0) {
  const root = path.resolve(folder);
  const server = http.createServer((request, response) => {
    const wanted = decodeURIComponent(new URL(request.url, 'http://localhost').pathname);
    let file = path.join(root, wanted);
    if (file !== root && !file.startsWith(root + path.sep)) file = root; // no way out of the folder
    if (wanted.endsWith('/')) file = path.join(file, 'index.html');
    fs.readFile(file, (error, body) => {
      if (error) {
        response.writeHead(404, { 'content-type': 'text/plain' }).end('not found\n');
        return;
      }
      response.writeHead(200, {
        'content-type': types[path.extname(file)] || 'application/octet-stream', 'cache-control': 'no-cache',
      }).end(body);
    });
  });
  return new Promise((resolve) => server.listen(port, '127.0.0.1', () => resolve(server)));
}

if (require.main === module) {
  const [folder = '.', port = '8000'] = process.argv.slice(2);
  serve(folder, Number(port)).then((server) =>
    console.log(`serving ${path.resolve(folder)} on http://127.0.0.1:${server.address().port}/`));
}

module.exports = { serve };
