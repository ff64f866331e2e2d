// The page around zelvor2: the canvas at 4:3 with crisp pixels, the keys and the pads, fullscreen,
// the pictures loaded into the program's files, the games' recordings kept in the browser and
// replayed, the controls file's settings, and the key-script runner (window.zelvor).
'use strict';

var Module = (function () {
  var PICTURES = ['plan.pcx', 'main.pcx', 'intro1.pcx', 'intro.PCX'];
  var RELEASE_ALL = 0xffff;
  var stage = document.getElementById('stage');
  var canvas = document.getElementById('screen');
  var ctx = canvas.getContext('2d', { alpha: false });
  var statusLine = document.getElementById('status');
  var message = document.getElementById('message');
  var playAgain = document.getElementById('play-again');
  var usages = new Map();
  var runs = 0;
  var running = false;
  var game = 0, machine = 0, backend = 0;
  // ?canvas=source: the canvas at the picture's own size, scaled by the browser with crisp
  // pixels, instead of scaled by the program to the canvas's device pixels.
  var ownSize = new URLSearchParams(location.search).get('canvas') === 'source';
  if (ownSize) canvas.style.imageRendering = 'pixelated';

  var page = {
    frameDue: true,  // the page has refreshed since the last picture
    waiter: null,  // the program's wait in progress (glue.js)
    keys: [],
    pads: [],  // the pads' events for the game (pollPads)
    copies: 0,
    firstPictureMs: null,
    presents: 0,
    sourceWidth: 0,  // of the picture shown: 320, or 720 for the text screen
    end: null,  // how the program ended: its code and message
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
    started: function (g, m, b) {
      game = g;
      machine = m;
      backend = b;
      running = true;
      if (window.zelvorOnline) zelvorOnline.started();
      if (replaying) setStatus('Replaying ' + replaying.name + ': a key takes over.');
      else setStatus(controlsWarning, controlsWarning !== '');
    },
    // A pad came (player > 0: it plays him; 0: nobody) or went (-player).
    padPlayer: function (slot, player) {
      if (player > 0) setStatus('Pad ' + (slot + 1) + ' plays player ' + player + '.');
      else if (player === 0) setStatus('Pad ' + (slot + 1) + ' plays nobody: every player has one.');
      else setStatus('Pad ' + (slot + 1) + ' is gone: player ' + -player + ' is on his keys.');
      page.padPlayers[slot] = Math.max(player, 0);
    },
    padPlayers: {},
    recording: function (path) {
      recordingPath = path;
      keeper = setInterval(keepRecording, KEEP_EVERY_MS);
    },
    // A replay's end: whether the screen is the one the recording ended on.
    replayEnded: function (matched, hash, recorded) {
      page.replay = { matched: !!matched, hash: hash, recorded: recorded };
    },
    replayOver: function (takenOver) {
      page.replay = { takenOver: takenOver };
      setStatus(takenOver ? 'Replay taken over: the game is yours.'
                          : 'The replay is over: the game is yours.');
    },
    replayRefused: function (text) {
      page.replay = { refused: text };
      message.textContent = text;
      message.style.display = 'block';
      setStatus('This recording cannot be replayed.', true);
      playAgain.hidden = false;
    },
    ended: function (code, text) {
      running = false;
      page.end = { code: code, message: text };
      if (keeper) clearInterval(keeper);
      keepRecording();
      if (window.zelvorOnline && zelvorOnline.ended(code)) {
        setStatus('The online game could not begin (see Online).', true);
      } else if (text) {
        message.textContent = text;
        message.style.display = 'block';
        setStatus('The game stopped with run-time error ' + code + '.', true);
      } else if (page.replay && 'matched' in page.replay) {
        setStatus('The replay has ended, ' + (page.replay.matched ? 'on the screen it was recorded on.'
          : 'on another screen than the recording\'s (' + page.replay.hash + ', not ' +
            page.replay.recorded + ').'), !page.replay.matched);
      } else {
        setStatus('The game has ended: Play again to start again.');
      }
      playAgain.hidden = false;
      playAgain.focus();
    },
  };

  // The sound: off unless the button says so (remembered here); the browser lets it start
  // only from a click or a key. A script processor asks the program for each block.
  var sound = { ptr: 0, ctx: null, node: null, buffer: 0, frames: 1024, blocks: 0, renderMs: 0,
                loudBlocks: 0,
                on: false, button: document.getElementById('sound') };
  try { sound.on = localStorage.getItem('zelvor2.sound') === 'on'; } catch (e) {}
  page.sound = sound;
  page.soundReady = function (ptr) {
    sound.ptr = ptr;
    Module._web_sound_on(ptr, sound.on ? 1 : 0);
  };
  function showSound() {
    sound.button.textContent = 'Sound: ' + (sound.on ? 'on' : 'off');
    sound.button.setAttribute('aria-pressed', sound.on ? 'true' : 'false');
  }
  function startSound() {  // from a gesture
    if (!sound.on || !sound.ptr) return;
    var Context = window.AudioContext || window.webkitAudioContext;
    if (!sound.ctx && Context) {
      sound.ctx = new Context({ sampleRate: 48000 });
      sound.node = sound.ctx.createScriptProcessor(sound.frames, 0, 2);
      sound.buffer = Module._malloc(sound.frames * 4);
      sound.node.onaudioprocess = function (e) {
        var left = e.outputBuffer.getChannelData(0), right = e.outputBuffer.getChannelData(1);
        var n = Math.min(left.length, sound.frames);
        var t0 = performance.now();
        Module._web_sound_render(sound.ptr, sound.buffer, n);
        var s = Module.HEAP16, at = sound.buffer >> 1, loud = false;
        for (var i = 0; i < n; i++) {
          left[i] = s[at + 2 * i] / 32768;
          right[i] = s[at + 2 * i + 1] / 32768;
          loud = loud || s[at + 2 * i] !== 0 || s[at + 2 * i + 1] !== 0;
        }
        sound.renderMs += performance.now() - t0;
        sound.blocks++;
        if (loud) sound.loudBlocks++;  // for the page's tests
      };
      sound.node.connect(sound.ctx.destination);
    }
    if (sound.ctx) sound.ctx.resume();
  }
  sound.button.addEventListener('click', function (e) {
    e.currentTarget.blur();
    sound.on = !sound.on;
    try { localStorage.setItem('zelvor2.sound', sound.on ? 'on' : 'off'); } catch (err) {}
    if (sound.ptr) Module._web_sound_on(sound.ptr, sound.on ? 1 : 0);
    if (sound.on) startSound();
    else if (sound.ctx) sound.ctx.suspend();
    showSound();
    canvas.focus();
  });
  window.addEventListener('keydown', startSound);
  document.addEventListener('mousedown', startSound);
  showSound();

  function setStatus(text, error) {
    statusLine.textContent = text;
    statusLine.className = error ? 'error' : '';
  }

  // As large as the stage allows at 4:3, with black bars. The program scales the picture to the
  // canvas's own pixels, crisp then smooth, as the window does; once it has ended, the browser
  // scales the last picture.
  function layout() {
    var w = stage.clientWidth, h = stage.clientHeight;
    // The touch buttons' margins around the picture, never over it (touch.js).
    var m = page.margins ? page.margins(w, h) : { top: 0, right: 0, bottom: 0, left: 0 };
    var aw = Math.max(1, w - m.left - m.right), ah = Math.max(1, h - m.top - m.bottom);
    var vw = aw, vh = Math.floor(aw * 3 / 4);
    if (vh > ah) {
      vh = ah;
      vw = Math.floor(ah * 4 / 3);
    }
    canvas.style.width = vw + 'px';
    canvas.style.height = vh + 'px';
    canvas.style.position = 'relative';
    canvas.style.left = (m.left - m.right) / 2 + 'px';
    canvas.style.top = (m.top - m.bottom) / 2 + 'px';
    if (page.placeButtons) page.placeButtons(w, h, canvas.offsetLeft, canvas.offsetTop, vw, vh);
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
    if (!e.target.closest('.panel, button, a, textarea, input, select, label')) canvas.focus();
  });

  // The page's own words beside the game: a click on them (or on the picture) starts the game
  // as a key would; the line asking for it goes once the game has had a key.
  var startLine = document.getElementById('start');
  function started() {
    startLine.style.display = 'none';
    page.touched = true;
  }
  function clickToStart(e) {
    if (e.target.closest('a, button, #choices')) return;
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
                      worker: { heapBytes: r.heapBytes, heapInUse: r.heapInUse,
                                fileBytes: r.fileBytes, runFolders: r.runFolders } });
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

  // ---- Gamepads through the browser's Gamepad API, as the window's pads: only pads the browser
  // maps to the standard layout, each button and the left stick across looked at every few
  // milliseconds; what changed goes to the game, which gives each pad its player.
  var PAD_BUTTONS = [0, 1, 9, 12, 13, 14, 15, 4, 5];  // south, east, Start, up, down, left, right, shoulders
  var PAD_POLL_MS = 8;
  var padsSeen = {};  // index -> { id, buttons, stickX }
  function padKind(id) {
    var m = /Vendor: ([0-9a-f]{4}) Product: ([0-9a-f]{4})/i.exec(id);
    if (m) return { vendor: parseInt(m[1], 16), product: parseInt(m[2], 16) };
    // No numbers: the same name is the same kind.
    var h = 0;
    for (var i = 0; i < id.length; i++) h = (h * 31 + id.charCodeAt(i)) >>> 0;
    return { vendor: h & 0xffff, product: h >>> 16 };
  }
  function pollPads() {
    if (!running || !navigator.getGamepads) return;
    var list = navigator.getGamepads() || [];
    var now = {};
    for (var i = 0; i < list.length; i++) {
      var g = list[i];
      if (!g || !g.connected || g.mapping !== 'standard') continue;
      var buttons = 0;
      PAD_BUTTONS.forEach(function (b, bit) {
        if (g.buttons[b] && g.buttons[b].pressed) buttons |= 1 << bit;
      });
      var x = Math.round(Math.max(-1, Math.min(1, g.axes[0] || 0)) * 32767);
      now[g.index] = { id: g.id, buttons: buttons, stickX: x };
    }
    var changed = false;
    Object.keys(padsSeen).forEach(function (slot) {
      if (!now[slot] || now[slot].id !== padsSeen[slot].id) {
        page.pads.push({ kind: 2, slot: +slot });
        delete padsSeen[slot];
        changed = true;
      }
    });
    Object.keys(now).forEach(function (slot) {
      var p = now[slot], was = padsSeen[slot];
      if (!was) {
        var kind = padKind(p.id);
        page.pads.push({ kind: 1, slot: +slot, vendor: kind.vendor, product: kind.product });
        was = padsSeen[slot] = { id: p.id, buttons: 0, stickX: 0 };
        changed = true;
      }
      if (p.buttons !== was.buttons || p.stickX !== was.stickX) {
        page.pads.push({ kind: 3, slot: +slot, buttons: p.buttons, stickX: p.stickX });
        was.buttons = p.buttons;
        was.stickX = p.stickX;
        changed = true;
      }
    });
    if (changed) wake();
  }
  setInterval(pollPads, PAD_POLL_MS);

  // ---- Recordings: every game is written into the program's files as it is played; the page
  // keeps the last KEPT of them in the browser's storage (at the end, every few seconds and when
  // the page is left), each as the text file the window writes, under the window's name.
  var KEPT = 10, KEEP_EVERY_MS = 5000;
  var RECORDING = 'zelvor2.recording.', REPLAY = 'zelvor2.replay', CONTROLS = 'zelvor2.controls';
  var ACCESS = 'zelvor2.access';
  var recordingPath = null, keeper = 0, storageTrouble = false;
  var replaying = null;  // the recording this page replays: { name, text }
  var controlsWarning = '';

  function storedNames() {
    var names = [];
    for (var i = 0; i < localStorage.length; i++) {
      var k = localStorage.key(i);
      if (k.startsWith(RECORDING)) names.push(k.slice(RECORDING.length));
    }
    return names.sort(function (a, b) {
      var ka = recordingOrder(a), kb = recordingOrder(b);
      return ka < kb ? -1 : ka > kb ? 1 : 0;
    });
  }

  // Oldest first: by number, then by the UTC time after it (pages of old numbered each game 1);
  // the older unnumbered names (local time) come before them all.
  function recordingOrder(name) {
    var m = /^([0-9]+)_(.*Z\.txt)$/.exec(name);
    return m ? '1' + m[1].padStart(20, '0') + m[2] : '0' + name;
  }

  // The games are numbered one up across the page's visits: the program takes the number after
  // the highest in its folder, so the folder starts with an empty file of the last number used.
  var NUMBER = 'zelvor2.recording-number';
  function lastNumber() {
    var n = 0;
    try {
      n = Math.max(0, parseInt(localStorage.getItem(NUMBER), 10) || 0);
    } catch (e) {}
    storedNames().forEach(function (name) {
      var m = /^([0-9]+)_/.exec(name);
      if (m) n = Math.max(n, parseInt(m[1], 10));
    });
    return n;
  }
  function numberFrom(folder) {
    var n = lastNumber();
    if (!n) return;
    Module.FS.mkdir(folder);
    Module.FS.writeFile(folder + '/' + String(n).padStart(6, '0') + '_1970-01-01_00-00-00.000Z.txt', '');
  }
  function keepNumber(name) {
    var m = /^([0-9]+)_/.exec(name);
    if (!m) return;
    try {
      if (parseInt(m[1], 10) > lastNumber()) localStorage.setItem(NUMBER, String(parseInt(m[1], 10)));
    } catch (e) {}
  }

  function keepRecording() {
    if (!recordingPath) return;
    var text, name;
    try {
      // The folder holds this game's recording alone.
      name = Module.FS.readdir(recordingPath).filter(function (f) { return f.endsWith('.txt'); })
        .sort().pop();
      if (!name) return;
      text = Module.FS.readFile(recordingPath + '/' + name, { encoding: 'utf8' });
    } catch (e) {
      return;
    }
    if (!text) return;  // the number's placeholder, before the game's own file
    keepNumber(name);
    try {
      for (;;) {
        try {
          localStorage.setItem(RECORDING + name, text);
          break;
        } catch (e) {
          // Full: the oldest goes first, never the game being played.
          var older = storedNames().filter(function (n) { return recordingOrder(n) < recordingOrder(name); });
          if (!older.length) throw e;
          localStorage.removeItem(RECORDING + older[0]);
        }
      }
      var names = storedNames();
      names.filter(function (n) { return n !== name; }).slice(0, Math.max(0, names.length - KEPT))
        .forEach(function (n) { localStorage.removeItem(RECORDING + n); });
    } catch (e) {
      if (!storageTrouble) console.error('zelvor2: this game is not kept in the browser: ' + e.message);
      storageTrouble = true;
    }
    showRecordings();
  }
  window.addEventListener('pagehide', keepRecording);
  document.addEventListener('visibilitychange', function () { if (document.hidden) keepRecording(); });

  var recordingsPanel = document.getElementById('recordings');
  function showRecordings() {
    var list = document.getElementById('recording-list');
    list.textContent = '';
    var names = storedNames().reverse();
    if (!names.length) list.textContent = 'No game recorded yet.';
    names.forEach(function (name) {
      var li = document.createElement('li');
      var a = document.createElement('a');
      a.textContent = name;
      a.download = name;
      a.href = '#';
      a.className = 'download';
      a.addEventListener('click', function () {
        var text = localStorage.getItem(RECORDING + name) || '';
        a.href = URL.createObjectURL(new Blob([text], { type: 'text/plain' }));
        setTimeout(function () { URL.revokeObjectURL(a.href); a.href = '#'; }, 1000);
      });
      var replay = document.createElement('button');
      replay.textContent = 'Replay';
      replay.addEventListener('click', function () {
        startReplay(localStorage.getItem(RECORDING + name) || '', name);
      });
      li.append(a, ' ', replay);
      list.append(li);
    });
  }

  // A recording replayed at real speed from a fresh start: the page starts again with it.
  function startReplay(text, name) {
    try {
      sessionStorage.setItem(REPLAY, JSON.stringify({ name: name, text: text }));
    } catch (e) {
      setStatus('The recording is too large for the browser to hand over: ' + e.message, true);
      return;
    }
    window.zelvor.startAgain();
  }
  function openFile(file) {
    if (!file) return;
    file.text().then(function (text) { startReplay(text, file.name); });
  }
  document.getElementById('open-file').addEventListener('change', function (e) {
    openFile(e.target.files[0]);
  });
  document.addEventListener('dragover', function (e) { e.preventDefault(); });
  document.addEventListener('drop', function (e) {
    e.preventDefault();
    if (e.dataTransfer.files.length) openFile(e.dataTransfer.files[0]);
  });

  // ---- Settings: the controls file's text, as the window reads it, kept in the browser's
  // storage and used at once.
  var settingsPanel = document.getElementById('settings');
  var settingsText = document.getElementById('controls-text');
  var settingsSaid = document.getElementById('controls-messages');
  function textCall(fn, text) {
    var n = Module.lengthBytesUTF8(text), p = Module._malloc(n + 1);
    Module.stringToUTF8(text, p, n + 1);
    try {
      return fn(p, n);
    } finally {
      Module._free(p);
    }
  }
  function takeString(p) {
    var s = Module.UTF8ToString(p);
    Module._free(p);
    return s;
  }
  function checkControls(text) {
    return takeString(textCall(Module._web_check_controls, text)).split('\n').filter(Boolean);
  }
  // The legend says the keys in use.
  var legend = document.getElementById('keys');
  function showLegend(text) {
    var keys = takeString(textCall(Module._web_controls_legend, text));
    legend.textContent = 'Keys (left, right, fire or join, secondary): ' + keys +
                         ' \u00b7 Enter: options \u00b7 7: hide';
  }
  function savedControls() {
    return localStorage.getItem(CONTROLS);
  }
  function saveControls() {
    var text = settingsText.value;
    var said = checkControls(text);
    settingsSaid.textContent = said.length ? said.join('\n') : 'All understood.';
    settingsSaid.className = said.length ? 'error' : '';
    try {
      localStorage.setItem(CONTROLS, text);
    } catch (e) {
      settingsSaid.textContent += '\nNot kept in the browser: ' + e.message;
    }
    if (running && backend) textCall(function (p, n) { Module._web_use_controls(backend, p, n); }, text);
    showLegend(text);
    return said;
  }
  function openSettings() {
    settingsText.value = savedControls() || takeString(Module._web_default_controls());
    settingsSaid.textContent = '';
    settingsPanel.hidden = false;
  }
  document.getElementById('save-controls').addEventListener('click', saveControls);
  // The accessibility settings: a list as the window's --a11y takes it, kept in the browser and
  // used at once.
  var accessBoxes = Array.prototype.slice.call(document.querySelectorAll('#access input'));
  function savedAccess() {
    try {
      return localStorage.getItem(ACCESS) || 'none';
    } catch (e) {
      return 'none';
    }
  }
  function accessList() {
    var on = accessBoxes.filter(function (b) { return b.checked; })
                        .map(function (b) { return b.value; });
    return on.length ? on.join(',') : 'none';
  }
  // Space on a box ticks it, and plays nothing.
  document.getElementById('access').addEventListener('keydown', function (e) { e.stopPropagation(); });
  var keptAccess = savedAccess().split(',');
  accessBoxes.forEach(function (b) {
    b.checked = keptAccess.indexOf(b.value) >= 0;
    b.addEventListener('change', function () {
      var list = accessList();
      try {
        localStorage.setItem(ACCESS, list);
      } catch (e) { /* used for this game all the same */ }
      if (running && backend) textCall(function (p, n) { Module._web_use_access(backend, p, n); }, list);
    });
  });
  document.getElementById('default-controls').addEventListener('click', function () {
    settingsText.value = takeString(Module._web_default_controls());
  });
  // Typing in the panel is not playing (a key let go still reaches the game, so none stays held).
  settingsText.addEventListener('keydown', function (e) { e.stopPropagation(); });
  document.getElementById('show-settings').addEventListener('click', function (e) {
    e.currentTarget.blur();
    if (settingsPanel.hidden) openSettings();
    else settingsPanel.hidden = true;
  });
  document.getElementById('show-recordings').addEventListener('click', function (e) {
    e.currentTarget.blur();
    showRecordings();
    recordingsPanel.hidden = !recordingsPanel.hidden;
  });

  // ---- Before the game: the choices the page offers before a game starts (a computer player,
  // online play...; not the sound, which goes on and off during a game). Each is one call of beforeGame({ element, args }): its element joins
  // #choices beside the page's words (index.html), and args({ replay }) gives the game's options
  // for it (read by main in hosts/web/main.cpp), or a promise of them, when the game starts. The
  // game starts as the page loads, so a choice changed later takes effect at startAgain(); each
  // choice keeps itself in the browser's storage. A replay is of a whole game, every key in it:
  // a choice that would add keys gives none for it.
  var choicesLine = document.getElementById('choices');
  var choices = [];
  function beforeGame(choice) {
    if (choice.element) choicesLine.append(choice.element);
    choices.push(choice);
  }
  function chosenArgs() {
    var asked = { replay: !!replaying };
    return Promise.all(choices.map(function (c) { return c.args ? c.args(asked) : []; }))
      .then(function (lists) { return [].concat.apply([], lists); });
  }
  // The page starts again with the choices made; the game being played is kept first.
  function startAgain() {
    keepRecording();
    location.reload();
  }

  // A link pasted into the open page (#join=, #watch=, #replay=...) is followed as if opened.
  var startedWith = location.hash;
  window.addEventListener('hashchange', function () {
    if (location.hash !== startedWith) window.zelvor.startAgain();
  });
  playAgain.addEventListener('click', function () {
    // A game joined or watched is over for good: the page starts on its own again.
    if (/^#(join|watch)=/.test(location.hash)) history.replaceState(null, '', location.pathname + location.search);
    window.zelvor.startAgain();
  });

  // The game's own start: its options from the page's storage and the choices made.
  function startGame() {
    var FS = Module.FS;
    var args = [];
    var controls = savedControls();
    if (controls !== null) {
      FS.writeFile('/game/controls.ini', controls);
      args.push('--controls', '/game/controls.ini');
      showLegend(controls);
      var said = checkControls(controls);
      if (said.length) controlsWarning = 'controls.ini: ' + said.length + ' line' +
                                         (said.length > 1 ? 's' : '') + ' not understood, see Settings';
    }
    args.push('--a11y', savedAccess());
    var asked = sessionStorage.getItem(REPLAY);
    if (asked !== null) {
      sessionStorage.removeItem(REPLAY);
      try {
        replaying = JSON.parse(asked);
      } catch (e) {
        replaying = null;
      }
    }
    if (replaying) {
      started();  // the recording starts the game
      // A replay is not one of the games kept.
      var file = '/replay/' + (String(replaying.name).replace(/[\/\0]/g, '_') || 'recording.txt');
      FS.mkdir('/replay');
      FS.writeFile(file, replaying.text);
      args.push('--replay', file);
    } else {
      numberFrom('/recordings');
      args.push('--record-into', '/recordings');
    }
    chosenArgs().then(function (chosen) {
      canvas.focus();
      Module.callMain(args.concat(chosen));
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
    recordings: function () {
      return storedNames().map(function (n) { return { name: n, text: localStorage.getItem(RECORDING + n) }; });
    },
    replay: startReplay,
    saveControls: function (text) {
      if (settingsPanel.hidden) openSettings();
      settingsText.value = text;
      return saveControls();
    },
    state: liveState,
    screen: liveScreen,
    beforeGame: beforeGame,
    startAgain: startAgain,
    // A key position from another of the page's devices (the touch buttons), entering where the
    // keyboard's keys enter: the same keys, recorded alike.
    key: function (usage, down) {
      if (!running) return;
      page.keys.push({ usage: usage, down: down, bits: 0 });
      if (down) started();
      wake();
    },
    usageFor: usageFor,
    // The players' keys under the page's settings: [player 1..4][left, right, cannon, secondary].
    playerKeys: function () {
      var text = savedControls();
      if (text === null) text = takeString(Module._web_default_controls());
      var all = takeString(textCall(Module._web_controls_keys, text)).split(',').map(Number);
      return [0, 1, 2, 3].map(function (p) { return all.slice(p * 4, p * 4 + 4); });
    },
    layout: layout,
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
        // A recording by its address is fetched first (online_page.js).
        (window.zelvorOnline ? zelvorOnline.prepare() : Promise.resolve()).then(startGame);
      });
    },
  };
})();
