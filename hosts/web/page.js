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

  var page = {
    frameDue: true,  // the page has refreshed since the last picture
    waiter: null,  // the program's wait in progress (glue.js)
    keys: [],
    copies: 0,
    firstPictureMs: null,
    presents: 0,
    sourceWidth: 0,  // of the picture shown: 320, or 720 for the text screen
    end: null,  // how the program ended: its code and message
    viewWidth: 0,  // the canvas in device pixels
    viewHeight: 0,
    viewChanged: true,  // the canvas was cleared: the next picture is drawn whole
    present: function (buffer, at, w, h, y0, y1, sourceW) {
      if (w !== canvas.width || h !== canvas.height) return;
      var pixels = new Uint8ClampedArray(buffer, at, w * h * 4);
      ctx.putImageData(new ImageData(pixels, w, h), 0, 0, 0, y0, w, y1 - y0);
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
    if (down) started();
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
  // The stage changes with the window, and with the page's words and legend as they wrap.
  if (window.ResizeObserver) new ResizeObserver(layout).observe(stage);
  else window.addEventListener('resize', layout);
  document.addEventListener('fullscreenchange', layout);
  document.addEventListener('mousedown', function (e) {
    if (!e.target.closest('.panel, button, a, textarea, input')) canvas.focus();
  });

  // The page's own words beside the game: a click on them (or on the picture) starts the game
  // as a key would; the line asking for it goes once the game has had a key.
  var startLine = document.getElementById('start');
  function started() {
    startLine.style.display = 'none';
  }
  function clickToStart(e) {
    if (e.target.closest('a, button')) return;
    canvas.focus();
    if (running && startLine.style.display !== 'none' && liveScreen() === 'intro') {
      page.keys.push({ usage: usageFor('Space'), down: true, bits: 0 });
      page.keys.push({ usage: usageFor('Space'), down: false, bits: 0 });
      started();
      wake();
    }
  }
  document.getElementById('about').addEventListener('click', clickToStart);
  canvas.addEventListener('click', clickToStart);
  var howTo = document.getElementById('how-to-play');
  document.getElementById('how').addEventListener('click', function (e) {
    e.preventDefault();
    howTo.hidden = !howTo.hidden;
  });
  document.querySelectorAll('.panel [data-close]').forEach(function (b) {
    b.addEventListener('click', function () {
      b.closest('.panel').hidden = true;
      canvas.focus();
    });
  });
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

  // Key scripts run in a worker of their own on the headless machine's virtual clock (the page
  // stays free), one after another. A run gives its exit code, its closing line and messages,
  // and the files it wrote (state and text as text, shots as PNG data URLs); the worker keeps
  // none of them. Without --max-time a run stops at DEFAULT_MAX_TIME_MS of machine time, as the
  // tool's --max-time would stop it; zelvor.stopScript() ends the one running at once.
  var DEFAULT_MAX_TIME_MS = 3600 * 1000;
  var worker = null, workerReady = null;
  var scriptRuns = new Map();  // id -> { resolve, job }
  var scriptLine = Promise.resolve();

  function startWorker() {
    worker = new Worker('script_worker.js');
    workerReady = new Promise(function (resolve) {
      worker.onmessage = function (e) {
        if (e.data.ready) {
          resolve();
          return;
        }
        var run = scriptRuns.get(e.data.id);
        if (!run) return;
        scriptRuns.delete(e.data.id);
        var r = e.data, files = r.files;
        r.shots.forEach(function (shot) { files[shot.path] = pngOf(shot); });
        run.resolve({ code: r.code, stdout: r.stdout, stderr: r.stderr, files: files,
                      worker: { heapBytes: r.heapBytes, runFolders: r.runFolders } });
      };
    });
  }

  function pngOf(shot) {
    var c = document.createElement('canvas');
    c.width = shot.w;
    c.height = shot.h;
    var c2 = c.getContext('2d');
    var img = c2.createImageData(shot.w, shot.h);
    var rgb = new Uint8Array(shot.rgb);
    for (var i = 0, j = 0; i < shot.w * shot.h * 3; i += 3, j += 4) {
      img.data[j] = rgb[i];
      img.data[j + 1] = rgb[i + 1];
      img.data[j + 2] = rgb[i + 2];
      img.data[j + 3] = 255;
    }
    c2.putImageData(img, 0, 0);
    return c.toDataURL('image/png');
  }

  function runScript(text, name, options) {
    var args = (options || []).map(String);
    if (!args.some(function (a) { return /^--max-time(=|$)/.test(a); }))
      args = args.concat(['--max-time', String(DEFAULT_MAX_TIME_MS)]);
    var job = { id: ++runs, text: String(text), name: name || 'script', args: args };
    var result = scriptLine.then(function () {
      if (!worker) startWorker();
      return workerReady.then(function () {
        return new Promise(function (resolve) {
          scriptRuns.set(job.id, { resolve: resolve, job: job });
          worker.postMessage(job);
        });
      });
    });
    scriptLine = result.catch(function () {});
    return result;
  }

  // Ends the script running now (and the worker with it; the next run starts a new one).
  function stopScript() {
    if (!worker || scriptRuns.size === 0) return false;
    worker.terminate();
    worker = null;
    scriptRuns.forEach(function (run) {
      run.resolve({ code: null, stopped: true, stdout: '',
                    stderr: run.job.name + ': stopped on the page\n', files: {} });
    });
    scriptRuns.clear();
    return true;
  }

  // What the page's address asks for: #script=TEXT (with &options=--max-time%201000 and the
  // like), each part encoded as encodeURIComponent encodes it. Null for none; a part that is
  // not well encoded is an error the page shows.
  function hashRequest() {
    var hash = location.hash.replace(/^#/, '');
    if (!/^(script|options)=/.test(hash)) return null;
    var asked = { script: null, options: [] };
    try {
      hash.split('&').forEach(function (part) {
        var eq = part.indexOf('=');
        var key = eq < 0 ? part : part.slice(0, eq), value = decodeURIComponent(part.slice(eq + 1));
        if (key === 'script') asked.script = value;
        else if (key === 'options') asked.options = value.split(/\s+/).filter(Boolean);
      });
    } catch (e) {
      asked.error = 'The address\'s script is not well encoded (' + e.message + '): encode it as ' +
                    'encodeURIComponent does.';
    }
    if (!asked.error && asked.script === null) asked.error = 'The address has no #script=.';
    return asked;
  }

  // The page runs the address's script instead of the game and shows what it gave.
  function scriptPage(asked) {
    var pre = document.getElementById('result');
    pre.style.display = 'block';
    if (asked.error) {
      pre.textContent = asked.error;
      setStatus(asked.error, true);
      window.zelvorResult = { code: null, error: asked.error };
      return;
    }
    pre.textContent = 'Running the script\u2026';
    var stop = document.getElementById('stop');
    stop.style.display = 'inline';
    stop.onclick = stopScript;
    setStatus('Running the script\u2026');
    runScript(asked.script, 'script', asked.options).then(function (r) {
      window.zelvorResult = r;
      stop.style.display = 'none';
      pre.textContent = r.stdout + r.stderr + Object.keys(r.files).map(function (f) {
        return '\n== ' + f + '\n' + (f.endsWith('.png') ? '(picture)' : r.files[f]);
      }).join('');
      setStatus(r.stopped ? 'The script was stopped.' : 'The script ended with exit ' + r.code + '.',
                r.stopped || r.code !== 0);
    });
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
    stopScript: stopScript,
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
        list.forEach(function (p) { if (p) FS.writeFile('/game/' + p[0], p[1]); });
        FS.chdir('/game');
        ready();
        var asked = hashRequest();
        if (asked) {
          scriptPage(asked);
          return;
        }
        canvas.focus();
        Module.callMain([]);
      });
    },
  };
})();
