// The page's static server: the page's files with their types, nothing else of the folder,
// nothing outside it, and only on 127.0.0.1.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { request } from 'node:http';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { serve } from '../../tools/web-serve/serve.mjs';

// A raw request, so that the path reaches the server as written ("..", escapes and all).
function get(url, path) {
  return new Promise((resolve, reject) => {
    const { hostname, port } = new URL(url);
    const req = request({ hostname, port, path }, (response) => {
      const chunks = [];
      response.on('data', (chunk) => chunks.push(chunk));
      response.on('end', () => resolve({
        status: response.statusCode,
        type: response.headers['content-type'],
        body: Buffer.concat(chunks).toString(),
      }));
    });
    req.on('error', reject);
    req.end();
  });
}

test('serves the page and nothing else', async () => {
  const root = mkdtempSync(join(tmpdir(), 'serve-test-'));
  const site = join(root, 'site');
  mkdirSync(join(site, 'sub'), { recursive: true });
  writeFileSync(join(site, 'index.html'), '<p>page</p>');
  writeFileSync(join(site, 'index.js'), 'var a;');
  writeFileSync(join(site, 'index.wasm'), Buffer.from([0, 97, 115, 109]));
  writeFileSync(join(site, 'CMakeCache.txt'), 'build settings');
  writeFileSync(join(root, 'outside.js'), 'secret');
  const server = await serve(site);
  try {
    assert.match(server.url, /^http:\/\/127\.0\.0\.1:\d+\/$/);
    const cases = [
      { path: '/', status: 200, type: /^text\/html/, body: '<p>page</p>' },
      { path: '/index.js', status: 200, type: /^text\/javascript/ },
      { path: '/index.wasm', status: 200, type: /^application\/wasm$/ },
      { path: '/CMakeCache.txt', status: 404 },
      { path: '/sub/', status: 404 },
      { path: '/missing.js', status: 404 },
      // Dot segments resolve inside the folder; escaped slashes would leave it.
      { path: '/../outside.js', status: 404 },
      { path: '/%2e%2e/outside.js', status: 404 },
      { path: '/sub/..%2f..%2foutside.js', status: 403 },
      { path: '/..%5coutside.js', status: 404 },
    ];
    for (const c of cases) {
      const r = await get(server.url, c.path);
      assert.equal(r.status, c.status, c.path);
      if (c.type) assert.match(r.type, c.type, c.path);
      if (c.body) assert.equal(r.body, c.body, c.path);
      assert.ok(!r.body.includes('secret'), c.path);
    }
  } finally {
    await server.close();
    rmSync(root, { recursive: true, force: true });
  }
});
