// The page around zelvor2: the canvas at 4:3 with crisp pixels, the keys, fullscreen, the
// pictures loaded into the program's files, and the key-script runner (window.zelvor).
'use strict';

var Module = (function () {
  var PICTURES = ['plan.pcx', 'main.pcx', 'intro1.pcx', 'intro.PCX'];
  var RELEASE_ALL = 0xffff;
  var stage = document.getElementById('stage');
  var canvas = document.getElementById('screen');
  var ctx = canvas.getContext('2d', { alpha: false });
  var statusLine = document.getElementById('status');
  var message = document.getElementById('message');
  var usages = new Map();
  var runs = 0;
  var running = false;
  var game = 0, machine = 0;
  // ?canvas=source: the canvas at the picture's own size, scaled by the browser with crisp
  // pixels, instead of scaled by the program to the canvas's device pixels.
  var ownSize = new URLSearchParams(location.search).get('canvas') === 'source';
  if (ownSize) canvas.style.imageRendering = 'pixelated';

  var page = {
    frameDue: true,  // the page has refreshed since the last picture
    waiter: null,  // the program's wait in progress (glue.js)
    keys: [],
    copies: 0,
    firstPictureMs: null,
    presents: 0,
    sourceWidth: 0,  // of the picture shown: 320, or 720 for the text screen
    end: null,  // how the program ended: its code and message
    shots: null,  // a script's shots while it runs
    viewWidth: 0,  // the canvas in device pixels
    viewHeight: 0,
    viewChanged: true,  // the canvas was cleared: the next picture is drawn whole
    present: function (buffer, at, w, h, y0, y1, sourceW, x0, x1) {
      if (x0 === undefined) x0 = 0, x1 = w;
      // A canvas of the source's size follows the source (320 x 200, or 720 x 400).
      if (ownSize && (w !== canvas.width || h !== canvas.height)) canvas.width = w, canvas.height = h;
      if (w !== canvas.width || h !== canvas.height) return;
      var pixels = new Uint8ClampedArray(buffer, at, w * h * 4);
      ctx.putImageData(new ImageData(pixels, w, h), 0, 0, x0, y0, x1 - x0, y1 - y0);
      page.frameDue = false;
      page.presents++;
      page.sourceWidth = sourceW;
      if (page.firstPictureMs === null) page.firstPictureMs = performance.now();
    },
    started: function (g, m) {
      game = g;
      machine = m;
      running = true;
      setStatus('');
    },
    ended: function (code, text) {
      running = false;
      page.end = { code: code, message: text };
      if (text) {
        message.textContent = text;
        message.style.display = 'block';
        setStatus('The game stopped with run-time error ' + code + '. Reload the page to start again.', true);
      } else {
        setStatus('The game has ended. Reload the page to start again.');
      }
    },
    shot: function (path, rgb, w, h) {
      if (!page.shots) return;
      var c = document.createElement('canvas');
      c.width = w;
      c.height = h;
      var c2 = c.getContext('2d');
      var img = c2.createImageData(w, h);
      for (var i = 0, j = 0; i < w * h * 3; i += 3, j += 4) {
        img.data[j] = rgb[i];
        img.data[j + 1] = rgb[i + 1];
        img.data[j + 2] = rgb[i + 2];
        img.data[j + 3] = 255;
      }
      c2.putImageData(img, 0, 0);
      page.shots[path] = c.toDataURL('image/png');
    },
  };

  function setStatus(text, error) {
    statusLine.textContent = text;
    statusLine.className = error ? 'error' : '';
  }

  // As large as the stage allows at 4:3, with black bars. The program scales the picture to the
  // canvas's own pixels, crisp then smooth, as the window does; once it has ended, the browser
  // scales the last picture.
  function layout() {
    var w = stage.clientWidth, h = stage.clientHeight;
    var vw = w, vh = Math.floor(w * 3 / 4);
    if (vh > h) {
      vh = h;
      vw = Math.floor(h * 4 / 3);
    }
    canvas.style.width = vw + 'px';
    canvas.style.height = vh + 'px';
    if (page.end) return;
    if (ownSize) {
      if (page.viewWidth !== -1) page.viewWidth = page.viewHeight = -1, page.viewChanged = true;
      return;
    }
    var dpr = window.devicePixelRatio || 1;
    var dw = Math.max(1, Math.min(4096, Math.round(vw * dpr)));
    var dh = Math.max(1, Math.min(4096, Math.round(vh * dpr)));
    if (canvas.width !== dw || canvas.height !== dh) {
      canvas.width = dw;
      canvas.height = dh;
      page.viewWidth = dw;
      page.viewHeight = dh;
      page.viewChanged = true;
      wake();
    }
  }

  function toggleFullscreen() {
    if (document.fullscreenElement) document.exitFullscreen();
    else if (stage.requestFullscreen) stage.requestFullscreen().catch(function () {});
  }

  function wake() {
    if (page.waiter) page.waiter.wake();
  }

  // A string in the program's memory, for a call that takes one; the caller frees it. (Not
  // ccall: while the game waits, ccall would take any call for one that waits too.)
  function cString(text) {
    var n = Module.lengthBytesUTF8(text) + 1;
    var p = Module._malloc(n);
    Module.stringToUTF8(text, p, n);
    return p;
  }

  function usageFor(code) {
    if (!usages.has(code)) {
      var p = cString(code);
      usages.set(code, Module._web_usage_for_code(p));
      Module._free(p);
    }
    return usages.get(code);
  }

  function onKey(e, down) {
    if (!running) return;
    if (e.altKey && (e.code === 'Enter' || e.code === 'NumpadEnter')) {
      // Alt+Enter is the page's own.
      e.preventDefault();
      if (down && !e.repeat) toggleFullscreen();
      return;
    }
    // Ctrl and Cmd combinations are the browser's; a key let go always reaches the game, so
    // that none stays held.
    if (down && (e.ctrlKey || e.metaKey)) return;
    var usage = usageFor(e.code);
    if (!usage) return;
    // No scrolling, no going back, no find-as-you-type; the function keys, which the game
    // does not use, keep their work in the browser too.
    if (!/^F\d+$/.test(e.code)) e.preventDefault();
    if (e.repeat) return;  // the machine makes its own repeats
    var bits = (e.shiftKey ? 1 : 0) | (e.getModifierState('CapsLock') ? 2 : 0) |
               (e.getModifierState('NumLock') ? 4 : 0);
    page.keys.push({ usage: usage, down: down, bits: bits });
    wake();
  }

  function releaseAll() {
    page.keys.push({ usage: RELEASE_ALL, down: false, bits: 0 });
    wake();
  }

  window.addEventListener('keydown', function (e) { onKey(e, true); });
  window.addEventListener('keyup', function (e) { onKey(e, false); });
  window.addEventListener('blur', releaseAll);
  document.addEventListener('visibilitychange', function () { if (document.hidden) releaseAll(); });
  window.addEventListener('resize', layout);
  document.addEventListener('fullscreenchange', layout);
  document.addEventListener('mousedown', function () { canvas.focus(); });
  document.getElementById('fullscreen').addEventListener('click', function (e) {
    e.currentTarget.blur();
    toggleFullscreen();
    canvas.focus();
  });

  // The page's refreshes are asked for only while a new picture waits for one: a still screen
  // keeps the browser still too.
  var framePending = false;
  page.askFrame = function () {
    if (framePending) return;
    framePending = true;
    requestAnimationFrame(tick);
  };
  function tick() {
    framePending = false;
    page.frameDue = true;
    if (page.waiter && page.waiter.wantFrame) page.waiter.wake();
  }

  // A key script on the headless machine's virtual clock: its exit code, its closing line and
  // messages, and the files it wrote (state and text as text, shots as PNG data URLs).
  function runScript(text, name) {
    var FS = Module.FS;
    var dir = '/run/' + (++runs);
    FS.mkdir(dir);
    var back = FS.cwd();
    FS.chdir(dir);
    page.shots = {};
    var code;
    var t = cString(text), n = cString(name || 'script');
    try {
      code = Module._web_run_script(t, n);
    } finally {
      FS.chdir(back);
      Module._free(t);
      Module._free(n);
    }
    var files = {};
    FS.readdir(dir).forEach(function (f) {
      if (f !== '.' && f !== '..') files[f] = FS.readFile(dir + '/' + f, { encoding: 'utf8' });
    });
    for (var s in page.shots) files[s] = page.shots[s];
    page.shots = null;
    var out = Module.scriptOutput;
    return { code: code, stdout: out.stdout, stderr: out.stderr, files: files };
  }

  function liveState() {
    if (!game) return null;
    var p = Module._web_live_state(game, machine);
    var s = Module.UTF8ToString(p);
    Module._free(p);
    return JSON.parse(s);
  }

  function liveScreen() {
    return game ? Module.UTF8ToString(Module._web_live_screen(game)) : null;
  }

  var ready;
  var whenReady = new Promise(function (resolve) { ready = resolve; });
  var pictures = Promise.all(PICTURES.map(function (name) {
    return fetch(name).then(function (r) {
      return r.ok ? r.arrayBuffer().then(function (b) { return [name, new Uint8Array(b)]; }) : null;
    }, function () { return null; });
  }));

  window.zelvor = {
    page: page,
    ready: whenReady,
    runScript: runScript,
    state: liveState,
    screen: liveScreen,
  };

  layout();
  return {
    page: page,
    print: function (t) { console.log(t); },
    printErr: function (t) { console.error(t); },
    onRuntimeInitialized: function () {
      pictures.then(function (list) {
        var FS = Module.FS;
        FS.mkdir('/game');
        FS.mkdir('/run');
        list.forEach(function (p) { if (p) FS.writeFile('/game/' + p[0], p[1]); });
        FS.chdir('/game');
        ready();
        var m = /^#script=(.*)$/s.exec(location.hash);
        if (m) {
          // The page runs the script instead of the game and shows what it gave.
          var r = runScript(decodeURIComponent(m[1]), 'script');
          window.zelvorResult = r;
          var pre = document.getElementById('result');
          pre.textContent = r.stdout + r.stderr + Object.keys(r.files).map(function (f) {
            return '\n== ' + f + '\n' + (f.endsWith('.png') ? '(picture)' : r.files[f]);
          }).join('');
          pre.style.display = 'block';
          return;
        }
        canvas.focus();
        Module.callMain([]);
      });
    },
  };
})();
