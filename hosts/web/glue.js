// The web host's calls into its page (see glue.h). The page, when there is one, is Module.page
// (page.js); without it (node) the game has no display and no keys.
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
  web_started: function (game, machine) {
    if (Module.page) Module.page.started(game, machine);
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
  web_ended: function (code, message) {
    var text = UTF8ToString(message);
    if (Module.page) Module.page.ended(code, text);
  },
  web_shot: function (path, rgb, w, h) {
    if (Module.page) Module.page.shot(UTF8ToString(path), HEAPU8.subarray(rgb, rgb + w * h * 3), w, h);
  },
  web_script_output: function (out, err) {
    Module.scriptOutput = { stdout: UTF8ToString(out), stderr: UTF8ToString(err) };
  },
});
