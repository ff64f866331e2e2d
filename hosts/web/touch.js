// The page's touch buttons: large buttons in the margins around the picture (never over it), a
// set for each player in play (turn left, turn right, fire, secondary), held as keys are held,
// any number of fingers at once; and Enter, "7" and Escape. One player on a phone, or two to four
// round a tablet, each at his own edge. The buttons are the players' own key positions under the
// page's settings, handed to the page where its keyboard's keys go in (zelvor.key).
'use strict';

(function () {
  var zelvor = window.zelvor, page = zelvor.page;
  var KEPT = 'zelvor2.touch';
  var stage = document.getElementById('stage');
  var layer = document.createElement('div');
  layer.id = 'touch';
  stage.append(layer);

  function kept() {
    try {
      return localStorage.getItem(KEPT);
    } catch (e) {
      return null;
    }
  }
  var touchScreen = (navigator.maxTouchPoints || 0) > 0 ||
                    (window.matchMedia && matchMedia('(pointer: coarse)').matches);
  // 0: none; 1: one player; 2 to 4: players round the screen.
  var players = kept() !== null ? Math.max(0, Math.min(4, Number(kept()) || 0)) : touchScreen ? 1 : 0;

  // The choice, in the bar beside the page's buttons: it changes the buttons at once.
  var choice = document.createElement('select');
  choice.id = 'touch-mode';
  choice.title = 'Buttons on the screen for touch';
  [['0', 'Touch: off'], ['1', 'Touch: 1 player'], ['2', 'Touch: 2 players round'],
   ['3', 'Touch: 3 players round'], ['4', 'Touch: 4 players round']].forEach(function (o) {
    choice.add(new Option(o[1], o[0]));
  });
  choice.value = String(players);
  // Only where it may be wanted: a touch screen, or the buttons chosen before.
  choice.hidden = !touchScreen && !players;
  choice.addEventListener('keydown', function (e) { e.stopPropagation(); });
  choice.addEventListener('change', function () {
    choice.blur();
    players = Number(choice.value);
    try {
      localStorage.setItem(KEPT, String(players));
    } catch (e) {}
    build();
  });
  var buttons = document.getElementById('buttons');
  buttons.insertBefore(choice, buttons.firstChild);

  // What the page says to do, in place of the keyboard's legend.
  var hint = document.createElement('span');
  hint.id = 'touch-hint';
  var legend = document.getElementById('keys');
  legend.parentNode.insertBefore(hint, legend);
  var startLine = document.getElementById('start');
  var startWords = startLine.textContent;

  // ---- Keys held by fingers: each finger (pointer) on one button at a time, sliding from one to
  // another; a key goes up when the last finger on it leaves.
  var held = new Map();  // usage -> fingers on it
  var fingers = new Map();  // pointerId -> button
  function press(button) {
    var u = Number(button.dataset.usage);
    var n = held.get(u) || 0;
    held.set(u, n + 1);
    button.classList.add('down');
    if (n === 0) zelvor.key(u, true);
  }
  function release(button) {
    var u = Number(button.dataset.usage);
    var n = (held.get(u) || 1) - 1;
    if (n > 0) {
      held.set(u, n);
    } else {
      held.delete(u);
      zelvor.key(u, false);
    }
    var still = false;
    fingers.forEach(function (b) { still = still || b === button; });
    if (!still) button.classList.remove('down');
  }
  function buttonAt(x, y) {
    var e = document.elementFromPoint(x, y);
    return e && e.closest ? e.closest('.touch-key') : null;
  }
  function lift(id) {
    var b = fingers.get(id);
    fingers.delete(id);
    if (b) release(b);
  }
  // Every finger up at once: the browser cancelled the touches (too many fingers, a gesture of
  // its own), or the page lost the screen.
  function liftAll() {
    Array.from(fingers.keys()).forEach(lift);
  }
  layer.addEventListener('pointerdown', function (e) {
    var b = e.target.closest('.touch-key');
    if (!b) return;
    e.preventDefault();
    if (fingers.has(e.pointerId)) lift(e.pointerId);
    // A finger is held to the button it went down on (its moves come here wherever it slides);
    // a mouse is held so too.
    if (e.pointerType !== 'touch' && b.setPointerCapture) try { b.setPointerCapture(e.pointerId); } catch (err) {}
    fingers.set(e.pointerId, b);
    press(b);
  });
  layer.addEventListener('pointermove', function (e) {
    if (!fingers.has(e.pointerId)) return;
    var now = buttonAt(e.clientX, e.clientY), was = fingers.get(e.pointerId);
    if (now === was) return;
    fingers.set(e.pointerId, now);
    if (now) press(now);
    if (was) release(was);
  });
  ['pointerup', 'pointercancel'].forEach(function (type) {
    layer.addEventListener(type, function (e) { lift(e.pointerId); });
  });
  document.addEventListener('touchcancel', liftAll);
  window.addEventListener('blur', liftAll);
  document.addEventListener('visibilitychange', function () { if (document.hidden) liftAll(); });
  // No scrolling, zooming or menus from the buttons.
  layer.addEventListener('touchstart', function (e) { e.preventDefault(); }, { passive: false });
  layer.addEventListener('contextmenu', function (e) { e.preventDefault(); });

  // ---- The buttons.
  var ACTIONS = [
    { label: '\u25c0', words: 'left' },
    { label: '\u25b6', words: 'right' },
    { label: '\u25cf', words: 'fire' },
    { label: '\u25c6', words: '2nd' },
  ];
  function key(usage, label, words, player, action) {
    var b = document.createElement('div');
    b.className = 'touch-key';
    b.dataset.usage = String(usage);
    if (player) b.dataset.player = String(player);
    if (action !== undefined) b.dataset.action = String(action);
    b.setAttribute('role', 'button');
    b.setAttribute('aria-label', (player ? 'player ' + player + ' ' : '') + words);
    var big = document.createElement('b');
    big.textContent = label;
    var small = document.createElement('small');
    small.textContent = words;
    b.append(big, small);
    return b;
  }
  // A player's four, as two groups: the turns on his left, fire and the secondary on his right.
  // On the options screen, which the cursor keys work, player 1's are the cursor keys instead.
  function playerGroups(p, keys) {
    if (p === ownSeat() && onOptions) {
      var c = function (code, label, words) { return key(zelvor.usageFor(code), label, words, 0); };
      return [[c('ArrowLeft', '\u25c1', 'less'), c('ArrowRight', '\u25b7', 'more')],
              [c('ArrowUp', '\u25b3', 'up'), c('ArrowDown', '\u25bd', 'down')]];
    }
    var k = keys[p - 1];
    var mk = function (a) { return key(k[a], ACTIONS[a].label, ACTIONS[a].words, p, a); };
    return [[mk(0), mk(1)], [mk(3), mk(2)]];
  }
  function systemGroup() {
    return [key(zelvor.usageFor('Enter'), 'OK', 'Enter', 0), key(zelvor.usageFor('Digit7'), '7', 'hide', 0),
            key(zelvor.usageFor('Escape'), 'Esc', 'Esc', 0)];
  }

  // A strip of groups (a row of buttons each) spread along its length, turned to face its player.
  function strip(x, y, w, h, angle, groups, name) {
    var s = document.createElement('div');
    s.className = 'touch-strip';
    if (name) s.dataset.name = name;
    // Turned about its centre: laid out unturned across the length, then rotated into place.
    var across = angle % 180 !== 0;
    var len = across ? h : w, thick = across ? w : h;
    s.style.width = len + 'px';
    s.style.height = thick + 'px';
    s.style.left = x + w / 2 - len / 2 + 'px';
    s.style.top = y + h / 2 - thick / 2 + 'px';
    if (angle) s.style.transform = 'rotate(' + angle + 'deg)';
    var count = 0;
    groups.forEach(function (g) { count += g.length; });
    var gap = Math.max(4, Math.round(thick * 0.08));
    var bw = Math.floor(Math.min(thick * 1.6, (len - gap * (count + groups.length)) / count));
    groups.forEach(function (g) {
      var row = document.createElement('div');
      row.className = 'touch-group';
      row.style.gap = gap + 'px';
      g.forEach(function (b) {
        b.style.width = bw + 'px';
        b.style.height = thick - 2 * gap + 'px';
        b.style.fontSize = Math.round(Math.min(bw, thick) * 0.32) + 'px';
        row.append(b);
      });
      s.append(row);
    });
    s.style.padding = gap + 'px';
    layer.append(s);
    return s;
  }

  var GAP = 6;
  function size(w, h) { return Math.round(Math.max(48, Math.min(96, Math.min(w, h) * 0.16))); }
  // The buttons' margins for a stage of w x h: one player below the picture, or beside it when
  // that leaves more of it; players round the screen, each at his edge.
  function margins(w, h) {
    var m = { top: 0, right: 0, bottom: 0, left: 0 };
    if (!players) return m;
    var b = size(w, h);
    if (players === 1) {
      if (portrait(w, h)) m.bottom = Math.round(b * 1.15) + pageRow(b) + 4 * GAP;
      else m.left = m.right = 2 * Math.max(48, Math.round(b * 0.8)) + 3 * GAP;
      return m;
    }
    var t = b + 2 * GAP;
    m.bottom = t + pageRow(b) + GAP;  // player 1 and the page's keys
    m.top = t;
    if (players >= 3) m.left = t;
    if (players >= 4) m.right = t;
    return m;
  }
  function pageRow(b) { return Math.max(54, Math.round(b * 0.8)); }
  function portrait(w, h) { return h - w * 3 / 4 >= w - h * 4 / 3; }

  var stageSize = { w: 0, h: 0, x: 0, y: 0, pw: 0, ph: 0 };
  // Puts the strips in the margins the picture left (x, y, pw x ph is the picture in the stage).
  function place(w, h, x, y, pw, ph) {
    stageSize = { w: w, h: h, x: x, y: y, pw: pw, ph: ph };
    layer.textContent = '';
    fingers.clear();
    held.forEach(function (n, u) { zelvor.key(u, false); });
    held.clear();
    if (!players || !running()) return;
    var keys = zelvor.playerKeys();
    var b = size(w, h);
    var bottom = h - y - ph, right = w - x - pw;
    if (players === 1) {
      var seat = ownSeat();
      var g = playerGroups(seat, keys);
      if (portrait(w, h)) {
        var main = Math.min(bottom - 2 * GAP, Math.round(b * 1.15));
        strip(0, h - main - GAP, w, main, 0, g, 'player ' + seat);
        var rest = bottom - main - 3 * GAP;
        strip(0, y + ph + GAP + Math.max(0, rest - pageRow(b)), w, Math.min(rest, pageRow(b)), 0,
              [systemGroup()], 'page');
      } else {
        var side = Math.min(Math.min(x, right) - 2 * GAP, 2 * b);
        var tall = Math.min(Math.round(b * 1.3), h / 2);
        strip(GAP, h - tall - GAP, side, tall, 0, [g[0]], 'player ' + seat + ' turns');
        strip(w - side - GAP, h - tall - GAP, side, tall, 0, [g[1]], 'player ' + seat + ' weapons');
        var row = Math.min(pageRow(b), h - tall - 3 * GAP);
        strip(GAP, GAP, side, row, 0, [systemGroup().slice(0, 2)], 'page');
        strip(w - side - GAP, GAP, side, row, 0, [systemGroup().slice(2)], 'page 2');
      }
      return;
    }
    // Round the screen: player 1 at the bottom, 2 across at the top, 3 on the left, 4 on the right,
    // each strip turned to face its player; the corners stay free.
    var left = players >= 3 ? x : 0, rightEdge = players >= 4 ? right : 0;
    var t = b + 2 * GAP;
    var inner = w - left - rightEdge;
    strip(left, h - t, inner, t, 0, playerGroups(1, keys), 'player 1');
    strip(left, h - t - pageRow(b) - GAP, inner, pageRow(b), 0, [systemGroup()], 'page');
    strip(left, 0, inner, t, 180, playerGroups(2, keys), 'player 2');
    if (players >= 3) strip(0, y, t, ph, 90, playerGroups(3, keys), 'player 3');
    if (players >= 4) strip(w - t, y, t, ph, 270, playerGroups(4, keys), 'player 4');
  }
  function running() { return !!page.touchRunning; }
  // The one player of a phone: player 1, or online the player of this room (room 2 plays
  // player 2), since every room's keys reach every machine.
  function ownSeat() {
    var o = window.zelvorOnline && window.zelvorOnline.state;
    var room = o && o.playing && o.lobby ? o.lobby.room : 0;
    return room >= 1 && room <= 4 ? room : 1;
  }

  function build() {
    document.body.classList.toggle('touching', players > 0);
    if (players) {
      var seat = ownSeat();
      hint.textContent = (players === 1 ? (seat > 1 ? 'You are player ' + seat + '. ' : '') +
                                          'Hold \u25c0 \u25b6 to turn, \u25cf fires (and joins in the shop), ' +
                                          '\u25c6 the secondary weapon; in the options \u25b3 \u25bd choose, \u25c1 \u25b7 change'
                                        : 'Each player at his edge: \u25c0 \u25b6 turn, \u25cf fires and joins, ' +
                                          '\u25c6 secondary') +
                         '; OK is Enter (the options), 7 hides the game.';
      startLine.textContent = 'Tap a button to start.';
    } else {
      hint.textContent = '';
      startLine.textContent = startWords;
    }
    zelvor.layout();
  }
  // The screen is looked at a few times a second for the options screen's cursor keys.
  var onOptions = false;
  setInterval(function () {
    if (!players || !running() || page.end) return;
    var now = zelvor.screen() === 'options';
    if (now !== onOptions) {
      onOptions = now;
      zelvor.layout();
    }
  }, 200);
  page.margins = margins;
  page.placeButtons = place;
  page.touch = {
    players: function () { return players; },
    held: function () { return Array.from(held.keys()); },
  };
  // The buttons come once the game runs (their keys are the game's controls).
  var started = page.started;
  page.started = function () {
    started.apply(page, arguments);
    page.touchRunning = true;
    build();
  };
  build();
})();
