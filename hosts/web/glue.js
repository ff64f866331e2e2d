// The web host's calls into its page (see glue.h). The page, when there is one, is Module.page
// (page.js); without it (node, the script worker) the game has no display and no keys.
mergeInto(LibraryManager.library, {
  web_time_of_day: function () {
    var d = new Date();
    var s = d.getHours() * 3600 + d.getMinutes() * 60 + d.getSeconds();
    return s * 100 + Math.floor(d.getMilliseconds() / 10);
  },
  web_frame_due: function () {
    if (!Module.page) return 0;
    if (Module.page.frameDue) return 1;
    Module.page.askFrame();
    return 0;
  },
  web_view_stale: function () {
    return Module.page && Module.page.viewChanged ? 1 : 0;
  },
  web_view_size: function (w, h) {
    if (!Module.page) return 0;
    HEAP32[w >> 2] = Module.page.viewWidth;
    HEAP32[h >> 2] = Module.page.viewHeight;
    var changed = Module.page.viewChanged;
    Module.page.viewChanged = false;
    return changed ? 1 : 0;
  },
  web_present: function (rgba, w, h, x0, y0, x1, y1, sourceW) {
    if (Module.page) Module.page.present(HEAPU8.buffer, rgba, w, h, y0, y1, sourceW, x0, x1);
  },
  web_title: function (title) {
    if (typeof document !== 'undefined') document.title = UTF8ToString(title);
  },
  web_started: function (game, machine, backend) {
    if (Module.page) Module.page.started(game, machine, backend);
  },
  web_sound_ready: function (sound) {
    if (Module.page && Module.page.soundReady) Module.page.soundReady(sound);
  },
  web_wait: function (ms, wantFrame, copies) {
    if (Module.page) Module.page.copies = copies;
    return Asyncify.handleSleep(function (wakeUp) {
      var timer = 0;
      var woken = false;
      function wake() {
        if (woken) return;
        woken = true;
        clearTimeout(timer);
        if (Module.page) Module.page.waiter = null;
        wakeUp();
      }
      timer = setTimeout(wake, ms);
      if (Module.page) Module.page.waiter = { wake: wake, wantFrame: wantFrame != 0 };
    });
  },
  web_poll_key: function (out) {
    var k = Module.page ? Module.page.keys.shift() : undefined;
    if (!k) return 0;
    HEAP32[out >> 2] = k.usage;
    HEAP32[(out >> 2) + 1] = k.bits;
    return k.down ? 1 : 2;
  },
  web_recording: function (path) {
    if (Module.page) Module.page.recording(UTF8ToString(path));
  },
  web_poll_pad: function (out) {
    var e = Module.page ? Module.page.pads.shift() : undefined;
    if (!e) return 0;
    HEAP32[out >> 2] = e.slot;
    HEAP32[(out >> 2) + 1] = e.buttons || 0;
    HEAP32[(out >> 2) + 2] = e.stickX || 0;
    HEAP32[(out >> 2) + 3] = e.vendor || 0;
    HEAP32[(out >> 2) + 4] = e.product || 0;
    return e.kind;
  },
  web_pad_player: function (slot, player) {
    if (Module.page) Module.page.padPlayer(slot, player);
  },
  web_replay_over: function (takenOver) {
    if (Module.page) Module.page.replayOver(takenOver != 0);
  },
  web_replay_ended: function (matched, hash, recorded) {
    if (Module.page) Module.page.replayEnded(matched != 0, UTF8ToString(hash), UTF8ToString(recorded));
  },
  web_replay_refused: function (message) {
    if (Module.page) Module.page.replayRefused(UTF8ToString(message));
  },
  web_ended: function (code, message) {
    var text = UTF8ToString(message);
    if (Module.page) Module.page.ended(code, text);
  },
  web_shot: function (path, rgb, w, h) {
    if (Module.onShot) Module.onShot(UTF8ToString(path), HEAPU8.slice(rgb, rgb + w * h * 3), w, h);
  },
  // Whole, with any NUL a message quotes from the script.
  web_script_output: function (out, outLength, err, errLength) {
    var text = function (p, n) { return new TextDecoder().decode(HEAPU8.slice(p, p + n)); };
    Module.scriptOutput = { stdout: text(out, outLength), stderr: text(err, errLength) };
  },
  // The computer players, for the line under the canvas (computer_choice.js).
  web_computers: function (players, said, refused) {
    if (Module.page && Module.page.computers)
      Module.page.computers(UTF8ToString(players), UTF8ToString(said), refused != 0);
  },
});
