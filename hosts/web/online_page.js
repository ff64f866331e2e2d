// The page's online play: the choices before a game (play here, start an online game, join one
// by its code, watch one), the lobby (the code, a link to copy, the rooms in, the start), and a
// recording by address (#replay=URL). The page's address says what to do:
//   #online            make a game on the relay the page came from (&relay=HOST:PORT: another)
//   #join=CODE         join that game;  #watch=CODE: watch it
//   #host=HOST:PORT    join a window's or the headless tool's own game over WebSocket
//   #replay=URL        replay the recording served there
'use strict';

window.zelvorOnline = (function () {
  // A recording by address is read to this many bytes at the most (an hour of hard play is
  // well under a megabyte).
  var MAX_REPLAY_BYTES = 8 * 1024 * 1024;
  // New codes' symbols (none two the game's font draws alike), and those codes made before hold.
  var CODE_SYMBOLS = '345679CDFJKNQRTVWXZ', OLD_SYMBOLS = '28BGHMPS';
  var panel = document.getElementById('online');
  var said = document.getElementById('online-said');
  var info = document.getElementById('online-lobby');
  var startButton = document.getElementById('online-start');

  function params() {
    var out = {};
    location.hash.replace(/^#/, '').split('&').forEach(function (part) {
      if (!part) return;
      var eq = part.indexOf('=');
      var name = eq < 0 ? part : part.slice(0, eq);
      var value = eq < 0 ? '' : part.slice(eq + 1);
      try {
        out[name] = decodeURIComponent(value);
      } catch (e) {
        out[name] = value;
      }
    });
    return out;
  }

  // The relay the page was served from: its own origin (the relay serves the page's files).
  function ownRelay() {
    var port = location.port || (location.protocol === 'https:' ? '443' : '80');
    return location.hostname.indexOf(':') >= 0 ? '[' + location.hostname + ']:' + port
                                                 : location.hostname + ':' + port;
  }

  // A code as the players may write it (any case, dashes, spaces): its one form, or null.
  function normalCode(text) {
    var c = String(text).toUpperCase().replace(/[-\s]/g, '');
    if (c.length !== 8) return null;
    for (var i = 0; i < c.length; ++i) if ((CODE_SYMBOLS + OLD_SYMBOLS).indexOf(c[i]) < 0) return null;
    return c;
  }

  var asked = params();
  var request = null;  // what the page's address asks of the game
  var badCode = null;  // a code in the address that is none: said, and nothing joined
  (function () {
    var relay = asked.relay || ownRelay();
    var byCode = function (kind) {
      var code = normalCode(asked[kind]);
      if (code) request = { kind: kind, relay: relay, code: code };
      else badCode = '#' + kind + '=' + JSON.stringify(asked[kind]).slice(1, -1) +
                     ' is no game\'s code: eight of ' + CODE_SYMBOLS + '.';
    };
    if ('online' in asked) request = { kind: 'create', relay: relay, code: 'new' };
    else if ('join' in asked) byCode('join');
    else if ('watch' in asked) byCode('watch');
    else if (asked.host) request = { kind: 'host', relay: asked.host, code: '' };
    else if (asked.replay) request = { kind: 'replay', url: asked.replay };
  })();

  var state = {
    request: request,
    lobby: null,  // { isHost, room, roomsIn, code, roundTrips } as the program last said
    startWanted: false,
    lines: [],  // what the online game said before it began
    playing: false,
    replayError: null,
  };

  function say(line, error) {
    state.lines.push(line);
    var p = document.createElement('div');
    p.textContent = line;
    if (error) p.className = 'error';
    said.append(p);
  }

  // The link that brings a friend into this game.
  function joinLink(code) {
    var link = location.origin + location.pathname + location.search + '#join=' + code;
    if (asked.relay) link += '&relay=' + encodeURIComponent(asked.relay);
    return link;
  }
  function shown(code) { return code.length === 8 ? code.slice(0, 4) + '-' + code.slice(4) : code; }

  function showLobby() {
    var l = state.lobby;
    info.textContent = '';
    if (!l) return;
    var code = normalCode(l.code.replace('-', '')) || '';
    var lines = [];
    if (request.kind === 'watch') {
      lines.push('Watching game ' + l.code + '.');
    } else if (request.kind === 'host') {
      lines.push(l.room ? 'Room ' + l.room + ' of ' + l.roomsIn + ': waiting for the host to start.'
                        : 'Joining ' + request.relay + '…');
    } else {
      lines.push(code ? 'Game ' + l.code + (l.room ? ', you are room ' + l.room : '') + '.'
                      : 'Reaching the relay at ' + request.relay + '…');
      if (code) lines.push(l.roomsIn + (l.roomsIn === 1 ? ' room is in.' : ' rooms are in.'));
    }
    if (l.roundTrips && request.kind !== 'watch') lines.push('Round trips: ' + l.roundTrips + '.');
    lines.forEach(function (t) {
      var p = document.createElement('div');
      p.textContent = t;
      info.append(p);
    });
    if (code && request.kind !== 'watch' && request.kind !== 'host') {
      var link = joinLink(code);
      var row = document.createElement('div');
      var a = document.createElement('a');
      a.href = link;
      a.textContent = link;
      a.id = 'online-link';
      var copy = document.createElement('button');
      copy.textContent = 'Copy the link';
      copy.addEventListener('click', function () {
        if (navigator.clipboard) navigator.clipboard.writeText(link).catch(function () {});
      });
      row.append('Send your friends this link: ', a, ' ', copy);
      info.append(row);
    }
    var may = l.isHost && l.roomsIn >= 2;
    startButton.hidden = !l.isHost;
    startButton.disabled = !may || state.startWanted;
    startButton.textContent = may ? 'Start the game' : 'Start the game (once a friend is in)';
  }

  // Called by the program every few milliseconds while it waits for the game to begin.
  function lobby(isHost, room, roomsIn, code, roundTrips) {
    var l = state.lobby;
    if (!l || l.isHost !== isHost || l.room !== room || l.roomsIn !== roomsIn || l.code !== code ||
        l.roundTrips !== roundTrips) {
      state.lobby = { isHost: isHost, room: room, roomsIn: roomsIn, code: code,
                      roundTrips: roundTrips };
      showLobby();
    }
    return state.startWanted;
  }

  startButton.addEventListener('click', function () {
    state.startWanted = true;
    showLobby();
  });

  // The choices: each starts the page again with its address.
  function go(hash) {
    location.hash = hash;
    location.reload();
  }
  document.getElementById('online-here').addEventListener('click', function () {
    if (request) go('');
    else panel.hidden = true;
  });
  document.getElementById('online-create').addEventListener('click', function () {
    var relay = document.getElementById('online-relay').value.trim();
    go('online' + (relay ? '&relay=' + encodeURIComponent(relay) : ''));
  });
  function byCode(kind) {
    var typed = document.getElementById('online-code').value;
    var code = normalCode(typed);
    if (!code) {
      say('"' + typed + '" is no game\'s code: eight of ' + CODE_SYMBOLS + '.', true);
      return;
    }
    var relay = document.getElementById('online-relay').value.trim();
    go(kind + '=' + code + (relay ? '&relay=' + encodeURIComponent(relay) : ''));
  }
  document.getElementById('online-join').addEventListener('click', function () { byCode('join'); });
  document.getElementById('online-watch').addEventListener('click', function () { byCode('watch'); });
  document.getElementById('online-code').addEventListener('keydown', function (e) {
    e.stopPropagation();
    if (e.key === 'Enter') byCode('join');
  });
  document.getElementById('online-relay').addEventListener('keydown', function (e) {
    e.stopPropagation();
  });
  // The choice beside the page's words: the panel of the online choices.
  var showOnline = document.createElement('button');
  showOnline.id = 'show-online';
  showOnline.textContent = 'Online';
  showOnline.title = 'Start an online game, join one with its code, or watch one';
  showOnline.addEventListener('click', function (e) {
    e.currentTarget.blur();
    panel.hidden = !panel.hidden;
  });
  document.getElementById('online-relay').placeholder = ownRelay();

  // A recording served at url, read to MAX_REPLAY_BYTES at the most: its text, or an error.
  function fetchRecording(url) {
    return fetch(url).then(function (r) {
      if (!r.ok) throw new Error('the server answered ' + r.status + ' ' + r.statusText);
      var length = Number(r.headers.get('Content-Length'));
      if (length > MAX_REPLAY_BYTES) throw new Error('it is longer than ' + MAX_REPLAY_BYTES + ' bytes');
      var reader = r.body.getReader();
      var parts = [], total = 0;
      function more() {
        return reader.read().then(function (step) {
          if (step.done) return;
          total += step.value.length;
          if (total > MAX_REPLAY_BYTES) {
            reader.cancel();
            throw new Error('it is longer than ' + MAX_REPLAY_BYTES + ' bytes');
          }
          parts.push(step.value);
          return more();
        });
      }
      return more().then(function () {
        var all = new Uint8Array(total), at = 0;
        parts.forEach(function (p) { all.set(p, at); at += p.length; });
        return new TextDecoder().decode(all);
      });
    });
  }

  // Before the program starts: a recording by address is fetched and handed over as one opened
  // on the page.
  function prepare() {
    if (!request || request.kind !== 'replay') return Promise.resolve();
    var name;
    try {
      name = decodeURIComponent(request.url.split(/[?#]/)[0].split('/').pop() || '');
    } catch (e) {
      name = '';
    }
    return fetchRecording(request.url).then(function (text) {
      sessionStorage.setItem('zelvor2.replay', JSON.stringify({ name: name || 'recording.txt', text: text }));
    }, function (e) {
      state.replayError = 'The recording at ' + request.url + ' cannot be read: ' + e.message;
      panel.hidden = false;
      say(state.replayError, true);
    });
  }

  // The game's options for an online game (none for a replay, which plays alone).
  function onlineArgs(asked) {
    if (badCode) {
      panel.hidden = false;
      say(badCode, true);
      badCode = null;
    }
    if (!request || request.kind === 'replay' || asked.replay) return [];
    panel.hidden = false;
    document.getElementById('online-choices').hidden = true;
    info.textContent = 'Reaching ' + request.relay + '…';
    document.getElementById('status').textContent =
      request.kind === 'watch' ? 'Watching an online game.' : 'Online: the game begins from the lobby.';
    var args = ['--online', request.relay];
    if (request.code) args.push('--game', request.code);
    if (request.kind === 'watch') args.push('--watch', 'yes');
    var rollback = params().rollback;  // the address's, not the game's options
    if (rollback) args.push('--rollback', rollback);
    return args;
  }
  document.addEventListener('DOMContentLoaded', function () {
    window.zelvor.beforeGame({ element: showOnline, args: onlineArgs });
  });

  // ---- A page online in the background. The browser slows a hidden page's timers (to one a
  // second, and after some minutes to one a minute), which would leave its room silent until the
  // others let it go; a worker's messages are not slowed, so while the page is hidden they wake
  // the program's waits. A browser that stops the page altogether (frozen, as a phone's may)
  // lets nothing run: the others go on without the room, told as of any room gone silent, and the
  // page says so plainly when it is shown again.
  var TICK_MS = 10, SILENT_MS = 3000;  // a room silent for 3 s is let go
  var ticker = null;
  state.hidden = null;  // { since, longestGapMs, ticks } while hidden online; then wasHidden
  function waitWoken() {
    var h = state.hidden, now = performance.now();
    h.longestGapMs = Math.max(h.longestGapMs, now - h.last);
    h.last = now;
    h.ticks++;
    var w = window.zelvor.page.waiter;
    if (w) w.wake();
  }
  function hidden() {
    var now = performance.now();
    state.hidden = { since: now, last: now, longestGapMs: 0, ticks: 0, shownAfterMs: 0 };
    try {
      var url = URL.createObjectURL(new Blob(['setInterval(function () { postMessage(0); }, ' + TICK_MS + ');'],
                                             { type: 'text/javascript' }));
      ticker = new Worker(url);
      URL.revokeObjectURL(url);
      ticker.onmessage = waitWoken;
    } catch (e) {
      ticker = null;
    }
  }
  function shown() {
    if (ticker) ticker.terminate();
    ticker = null;
    var h = state.hidden;
    if (!h) return;
    waitWoken();
    h.shownAfterMs = performance.now() - h.since;
    state.hidden = null;
    state.wasHidden = h;
    var status = document.getElementById('status');
    if (h.longestGapMs >= SILENT_MS) {
      var line = 'While this page was hidden the browser stopped it for ' +
                 Math.round(h.longestGapMs / 1000) + ' s: the other rooms went on without it.';
      console.error('zelvor2: ' + line);
      status.textContent = line;
      status.className = 'error';
    } else {
      console.log('zelvor2: hidden for ' + Math.round(h.shownAfterMs / 1000) + ' s, this page kept its room in the game');
    }
  }
  document.addEventListener('visibilitychange', function () {
    if (!document.hidden) shown();
    else if (state.playing && !window.zelvor.page.end) hidden();
  });
  // A page frozen and brought back: nothing of it ran between.
  document.addEventListener('resume', function () {
    if (state.hidden && !document.hidden) shown();
  });

  return {
    state: state,
    prepare: prepare,
    lobby: lobby,
    said: function (line) { say(line, false); },
    start: function () { startButton.click(); },
    // The game is running: the lobby's panel goes.
    started: function () {
      if (!request || request.kind === 'replay') return;
      state.playing = true;
      panel.hidden = true;
      if (document.hidden) hidden();  // a page opened in the background
    },
    // The program ended before its game began: why stays in the panel.
    ended: function (code) {
      if (!request || request.kind === 'replay' || state.playing) return false;
      panel.hidden = false;
      info.textContent = '';
      startButton.hidden = true;
      document.getElementById('online-choices').hidden = false;
      return true;
    },
  };
})();
