// The page kept in the browser (sw.js): registered at the first visit, so that the page starts
// and plays offline after it; the build in use shown; a new build, fetched whole in the
// background, taken at the page's next start (Play again, a reload, or opening it again).
'use strict';

(function () {
  var zelvor = window.zelvor;
  var build = window.zelvorVersion || { version: '?', build: 'unbuilt' };
  var shown = document.getElementById('version');
  shown.textContent = 'version ' + build.version + ' (' + build.build + ')';
  var state = { build: build.build, kept: false, newer: false, taken: false };
  zelvor.page.offline = state;
  if (!('serviceWorker' in navigator) || !window.isSecureContext) return;
  var TAKING = 'zelvor2.taking-build';

  // A new build waiting: taken now when the page has only just started (no game played yet),
  // else said, and taken when the page starts again.
  var waiting = null;
  function newer(worker) {
    waiting = worker;
    state.newer = true;
    var started = zelvor.page.touched;
    var once = false;
    try {
      once = sessionStorage.getItem(TAKING) === '1';
    } catch (e) {}
    if (!started && !once) {
      take(true);
      return;
    }
    shown.textContent += ' \u00b7 a new version is ready: it starts with the next game';
  }
  // The waiting build becomes the page's; the page starts again on it.
  function take(now) {
    if (!waiting) return false;
    try {
      sessionStorage.setItem(TAKING, '1');
    } catch (e) {}
    navigator.serviceWorker.addEventListener('controllerchange', function () {
      state.taken = true;
      if (now) location.reload();
    });
    waiting.postMessage('take');
    return true;
  }
  try {
    sessionStorage.removeItem(TAKING);
  } catch (e) {}

  navigator.serviceWorker.register('sw.js').then(function (reg) {
    if (reg.waiting && navigator.serviceWorker.controller) newer(reg.waiting);
    reg.addEventListener('updatefound', function () {
      var w = reg.installing;
      if (!w) return;
      w.addEventListener('statechange', function () {
        if (w.state === 'installed' && navigator.serviceWorker.controller) newer(w);
        if (w.state === 'activated') state.kept = true;
      });
    });
    return navigator.serviceWorker.ready;
  }).then(function () {
    state.kept = true;
  }).catch(function (e) {
    console.error('zelvor2: the page cannot be kept for offline play: ' + e.message);
  });

  // Starting again takes the new build first (bounded: the old one plays if it does not come).
  var again = zelvor.startAgain;
  zelvor.startAgain = function () {
    if (!waiting) return again();
    var done = false;
    var go = function () {
      if (!done) done = true, again();
    };
    navigator.serviceWorker.addEventListener('controllerchange', go);
    setTimeout(go, 2000);
    waiting.postMessage('take');
  };
})();
