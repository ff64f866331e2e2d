// The page's key-script runner in a worker of its own: a script runs on the headless machine's
// virtual clock without holding up the page, and the page stops a run by ending the worker.
'use strict';

// Only Module is global: the program's own script defines names of its own (run among them).
var Module = (function () {
  var PICTURES = ['plan.pcx', 'main.pcx', 'intro1.pcx', 'intro.PCX'];
  var shots = [];
  var queue = [];
  var ready = false;
  var kept = {};  // the paths of the program's own files and folders, by path

  var module = {
    print: function () {},
    printErr: function () {},
    // A shot's pixels, 3 bytes each; the page makes the picture.
    onShot: function (path, rgb, w, h) { shots.push({ path: path, rgb: rgb, w: w, h: h }); },
    onRuntimeInitialized: function () {
      Promise.all(PICTURES.map(function (name) {
        return fetch(name).then(function (r) {
          return r.ok ? r.arrayBuffer().then(function (b) { return [name, new Uint8Array(b)]; }) : null;
        }, function () { return null; });
      })).then(function (list) {
        var FS = module.FS;
        FS.mkdir('/game');
        FS.mkdir('/run');
        list.forEach(function (p) { if (p) FS.writeFile('/game/' + p[0], p[1]); });
        // What there is before any run: the only files a run may leave.
        (function note(path) {
          FS.readdir(path).forEach(function (f) {
            if (f === '.' || f === '..') return;
            var p = (path === '/' ? '' : path) + '/' + f;
            kept[p] = true;
            if (FS.isDir(FS.lstat(p).mode) && p !== '/dev' && p !== '/proc') note(p);
          });
        })('/');
        ready = true;
        postMessage({ ready: true });
        queue.splice(0).forEach(run);
      });
    },
  };

  function bytesOf(text) {
    var n = module.lengthBytesUTF8(text);
    var p = module._malloc(n + 1);
    module.stringToUTF8(text, p, n + 1);
    return { at: p, length: n };
  }

  // The bytes of every file in the program's files under path (its pictures among them).
  function bytesUnder(path) {
    var FS = module.FS, n = 0;
    FS.readdir(path).forEach(function (f) {
      if (f === '.' || f === '..' || (path === '/' && (f === 'dev' || f === 'proc'))) return;
      var p = (path === '/' ? '' : path) + '/' + f, st = FS.lstat(p);
      if (FS.isDir(st.mode)) n += bytesUnder(p);
      else if (FS.isFile(st.mode)) n += st.size;
    });
    return n;
  }

  // Runs one script in a folder of its own, hands back what it gave and removes the folder.
  function run(job) {
    var FS = module.FS;
    var dir = '/run/' + job.id;
    FS.mkdir(dir);
    FS.chdir(dir);
    shots = [];
    var t = bytesOf(job.text), n = bytesOf(job.name), a = bytesOf(job.args.join('\n'));
    var code;
    try {
      code = module._web_run_script(t.at, t.length, n.at, a.at);
    } finally {
      FS.chdir('/');
      [t, n, a].forEach(function (b) { module._free(b.at); });
    }
    // Everything the run wrote is handed over and removed, wherever its lines named it
    // (`state ../x.json`, `text /tmp/y.txt`, a folder below): the worker keeps nothing of a run.
    var files = {};
    var folders = [];
    (function sweep(path) {
      FS.readdir(path).forEach(function (f) {
        if (f === '.' || f === '..') return;
        var p = (path === '/' ? '' : path) + '/' + f;
        if (p === '/dev' || p === '/proc') return;
        var st = FS.lstat(p);
        if (FS.isDir(st.mode)) {
          sweep(p);
          if (!kept[p]) folders.push(p);
          return;
        }
        if (kept[p]) return;
        if (FS.isFile(st.mode)) {
          var name = p.indexOf(dir + '/') === 0 ? p.slice(dir.length + 1) : p;
          files[name] = FS.readFile(p, { encoding: 'utf8' });
        }
        FS.unlink(p);
      });
    })('/');
    folders.forEach(function (p) { FS.rmdir(p); });
    var out = module.scriptOutput;
    var list = shots;
    shots = [];
    postMessage({ id: job.id, code: code, stdout: out.stdout, stderr: out.stderr, files: files,
                  shots: list, heapBytes: module.HEAP8.length, heapInUse: module._web_heap_in_use(),
                  fileBytes: bytesUnder('/'), runFolders: FS.readdir('/run').length - 2 },
                list.map(function (s) { return s.rgb.buffer; }));
  }

  self.onmessage = function (e) {
    if (ready) run(e.data);
    else queue.push(e.data);
  };
  return module;
})();

importScripts('zelvor2.js');
