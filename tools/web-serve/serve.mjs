// A small static file server for the web page, on 127.0.0.1 only:
//
//   node tools/web-serve/serve.mjs DIR [PORT]
//
// serves the page's files in DIR (.html, .js, .wasm; no listings) and prints the address to
// open. PORT
// 0, the default, takes any free port. The page needs no special headers; the tests import
// serve() from here too.
import { createServer } from 'node:http';
import { readFile, stat } from 'node:fs/promises';
import { extname, join, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';

// Only what a page is made of: the build folder it serves from holds other files too.
const types = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.wasm': 'application/wasm',
};

// Resolves to {url, close()} once the server listens.
export function serve(dir, port = 0) {
  const root = resolve(dir);
  const server = createServer(async (request, response) => {
    const path = decodeURIComponent(new URL(request.url, 'http://127.0.0.1').pathname);
    const file = resolve(join(root, path.endsWith('/') ? path + 'index.html' : path));
    if (file !== root && !file.startsWith(root + sep)) {
      response.writeHead(403).end();
      return;
    }
    try {
      if (!types[extname(file)] || !(await stat(file)).isFile()) throw new Error('not served');
      const body = await readFile(file);
      response.writeHead(200, {
        'Content-Type': types[extname(file)],
        'Content-Length': body.length,
        'Cache-Control': 'no-cache',
      });
      response.end(request.method === 'HEAD' ? undefined : body);
    } catch {
      response.writeHead(404, { 'Content-Type': 'text/plain' }).end('not found\n');
    }
  });
  return new Promise((resolvePromise, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', () => {
      const { port: bound } = server.address();
      resolvePromise({
        url: `http://127.0.0.1:${bound}/`,
        close: () => new Promise((done) => server.close(done)),
      });
    });
  });
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const [dir, portText = '0'] = process.argv.slice(2);
  const port = Number(portText);
  if (!dir || !Number.isInteger(port) || port < 0 || port > 65535) {
    console.error('usage: node serve.mjs DIR [PORT]');
    process.exit(2);
  }
  try {
    if (!(await stat(join(dir, 'index.html'))).isFile()) throw new Error();
  } catch {
    console.error(`serve: ${dir}/index.html does not exist; build the page first`);
    process.exit(1);
  }
  serve(dir, port).then(
    ({ url }) => console.log(`Serving the demo at ${url} (Ctrl+C stops)`),
    (error) => {
      console.error(`serve: cannot listen on 127.0.0.1:${port}: ${error.message}`);
      process.exit(1);
    });
}
