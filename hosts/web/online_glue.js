// The page's WebSocket for the program's network link (hosts/net/browser_socket.h): each
// connection's events queued until the program asks for them, and a wait the next one ends.
mergeInto(LibraryManager.library, {
  $webSockets: { next: 1, open: {} },
  web_socket_open__deps: ['$webSockets'],
  web_socket_open: function (where, path) {
    if (typeof WebSocket === 'undefined') return 0;
    var secure = typeof location !== 'undefined' && location.protocol === 'https:';
    var ws;
    try {
      ws = new WebSocket((secure ? 'wss://' : 'ws://') + UTF8ToString(where) + UTF8ToString(path));
    } catch (e) {
      return 0;
    }
    ws.binaryType = 'arraybuffer';
    var s = { ws: ws, events: [], waiter: null };
    var handle = webSockets.next++;
    webSockets.open[handle] = s;
    function add(e) {
      s.events.push(e);
      if (s.waiter) s.waiter();
    }
    ws.onopen = function () { add({ kind: 1 }); };
    ws.onmessage = function (m) {
      // Text is no message of the rooms': it reaches the reader as bytes, which it refuses.
      var bytes = typeof m.data === 'string' ? new TextEncoder().encode(m.data) : new Uint8Array(m.data);
      add({ kind: 2, bytes: bytes });
    };
    ws.onclose = function (c) { add({ kind: 3, code: c.code }); };
    if (typeof Module !== 'undefined' && Module.page && Module.page.sockets) Module.page.sockets.push(ws);
    return handle;
  },
  web_socket_next__deps: ['$webSockets'],
  web_socket_next: function (handle, out, capacity, length) {
    var s = webSockets.open[handle];
    if (!s || !s.events.length) return 0;
    var e = s.events.shift();
    if (e.kind === 2) {
      HEAPU8.set(e.bytes.subarray(0, capacity), out);
      HEAP32[length >> 2] = e.bytes.length;
    } else if (e.kind === 3) {
      HEAP32[length >> 2] = e.code;
    }
    return e.kind;
  },
  web_socket_send__deps: ['$webSockets'],
  web_socket_send: function (handle, bytes, n) {
    var s = webSockets.open[handle];
    if (s && s.ws.readyState === 1) s.ws.send(HEAPU8.slice(bytes, bytes + n));
  },
  web_socket_close__deps: ['$webSockets'],
  web_socket_close: function (handle, code) {
    var s = webSockets.open[handle];
    if (!s) return;
    delete webSockets.open[handle];
    try {
      s.ws.close(code === 1000 ? 1000 : 4000 + (code % 1000));
    } catch (e) {}
  },
  web_socket_wait__deps: ['$webSockets'],
  web_socket_wait: function (handle, ms) {
    var s = webSockets.open[handle];
    // Events already there: no sleep. (Never while the program is woken from one: the sleep
    // is then ending, and ends through handleSleep.)
    if (s && s.events.length && Asyncify.state === Asyncify.State.Normal) return;
    return Asyncify.handleSleep(function (wakeUp) {
      var done = false;
      function wake() {
        if (done) return;
        done = true;
        clearTimeout(timer);
        if (s) s.waiter = null;
        wakeUp();
      }
      var timer = setTimeout(wake, ms);
      if (s) s.waiter = wake;
    });
  },
  // The lobby and the online game's lines, for the page's online panel (online_page.js).
  web_lobby: function (isHost, room, roomsIn, code, roundTrips) {
    var o = typeof window !== 'undefined' && window.zelvorOnline;
    return o ? (o.lobby(isHost !== 0, room, roomsIn, UTF8ToString(code),
                        UTF8ToString(roundTrips)) ? 1 : 0) : 0;
  },
  web_online_said: function (line) {
    var o = typeof window !== 'undefined' && window.zelvorOnline;
    if (o) o.said(UTF8ToString(line));
  },
});
