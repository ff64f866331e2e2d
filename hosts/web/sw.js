// The page's service worker: the whole page kept in the browser, so that it starts and plays
// offline (alone or against the computer). A new build is fetched whole beside the one in use
// and taken at the page's next start: the files of one build are never mixed with another's.
'use strict';

var BUILD = '@BUILD@';
var FILES = [
@FILES@];
var CACHE = 'zelvor2-' + BUILD;

self.addEventListener('install', function (e) {
  e.waitUntil(caches.open(CACHE).then(function (c) {
    return c.addAll(FILES.map(function (f) { return new Request(f, { cache: 'reload' }); }));
  }));
});

// The builds before go once this one is in use.
self.addEventListener('activate', function (e) {
  e.waitUntil(caches.keys().then(function (keys) {
    return Promise.all(keys.filter(function (k) { return k.indexOf('zelvor2-') === 0 && k !== CACHE; })
      .map(function (k) { return caches.delete(k); }));
  }).then(function () { return self.clients.claim(); }));
});

// The page asks for the build (to say it), or to take this one now (at its start, before its game).
self.addEventListener('message', function (e) {
  if (e.data === 'take') self.skipWaiting();
  else if (e.data === 'build' && e.source) e.source.postMessage({ build: BUILD });
});

// The page's own files from the build kept; anything else (the relay's WebSocket, a recording
// served beside the page) from the network as it is.
self.addEventListener('fetch', function (e) {
  var req = e.request;
  if (req.method !== 'GET') return;
  var url = new URL(req.url);
  var scope = new URL(self.registration.scope);
  if (url.origin !== scope.origin || url.pathname.indexOf(scope.pathname) !== 0) return;
  var name = url.pathname.slice(scope.pathname.length) || 'index.html';
  if (FILES.indexOf(name) < 0) return;
  e.respondWith(caches.open(CACHE).then(function (c) {
    return c.match(name).then(function (hit) { return hit || fetch(req); });
  }));
});
