// The page's service worker. It keeps the page's files for use offline, and serves them with the
// headers of cross-origin isolation, so that the module with threads runs on a host that cannot
// send those headers itself (the page reloads once to be isolated, web/app.js).
'use strict';

// scripts/build-web puts a hash of the page's files here, so that a new build of the page is a new
// service worker, whose cache replaces the old one.
const VERSION = '@PAGE_VERSION@';
const CACHE = 'quill-' + VERSION;
const FILES = [
  './', 'index.html', 'app.js', 'worker.js', 'files.js', 'page.css', 'patch.zip', 'manifest.webmanifest',
  'icon-128.png', 'icon-256.png', 'quill-web.js', 'quill-web.wasm', 'quill-web-threads.js', 'quill-web-threads.wasm',
  'quill-web-threads.worker.js',
];

self.addEventListener('install', (event) => {
  event.waitUntil((async () => {
    const cache = await caches.open(CACHE);
    await cache.addAll(FILES.map((file) => new Request(file, { cache: 'reload' })));
    await self.skipWaiting();
  })());
});

self.addEventListener('activate', (event) => {
  event.waitUntil((async () => {
    for (const name of await caches.keys()) if (name.startsWith('quill-') && name !== CACHE) await caches.delete(name);
    await self.clients.claim();
  })());
});

// The response with the two headers that make the page cross-origin isolated; every file the page
// loads is of its own origin, so nothing it embeds is refused for them.
function isolated(response) {
  if (!response || response.type === 'opaque' || response.status === 0) return response;
  const headers = new Headers(response.headers);
  headers.set('Cross-Origin-Opener-Policy', 'same-origin');
  headers.set('Cross-Origin-Embedder-Policy', 'require-corp');
  headers.set('Cross-Origin-Resource-Policy', 'same-origin');
  return new Response(response.body, { status: response.status, statusText: response.statusText, headers });
}

self.addEventListener('fetch', (event) => {
  const request = event.request;
  const url = new URL(request.url);
  if (request.method !== 'GET' || url.origin !== self.location.origin) return;
  event.respondWith((async () => {
    const cache = await caches.open(CACHE);
    // The page's query (a fixed time for tests) names the same file.
    url.search = '';
    let response = await cache.match(url.href);
    if (!response) {
      try {
        response = await fetch(request);
      } catch (e) {
        if (request.mode === 'navigate') response = await cache.match('./');
        if (!response) throw e;
      }
    }
    return isolated(response);
  })());
});
