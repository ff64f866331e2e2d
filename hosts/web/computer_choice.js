// The page's computer players: before the game, "play alone against 1, 2 or 3 computer insects"
// at a level (or the address's #computer=2:normal,3:easy, seat by seat), and the line under the
// canvas naming them and saying a person's key taking a seat over.
'use strict';

(function () {
  var zelvor = window.zelvor;
  var KEPT = 'zelvor2.computers';  // the choice made on the page, kept in the browser
  var KEPT_LEVEL = 'zelvor2.computer-level';  // its level, kept with none chosen too
  var LEVELS = ['easy', 'normal', 'hard'];

  // What the address asks for: the text after #computer=, or null.
  function addressChoice() {
    var m = /^#computer=([^&]*)$/.exec(location.hash);
    if (!m) return null;
    try {
      return decodeURIComponent(m[1]);
    } catch (e) {
      return m[1];  // the program refuses it, and says why
    }
  }
  function kept(key) {
    try {
      return localStorage.getItem(key) || '';
    } catch (e) {
      return '';
    }
  }
  function keep(key, value) {
    try {
      localStorage.setItem(key, value);
    } catch (e) {
      // The address still holds the choice.
    }
  }
  var asked = addressChoice();
  if (asked === null) asked = kept(KEPT);

  // Players 2 to n + 1 at one level: the choice as the address writes it.
  function seatsFor(n, level) {
    var seats = [];
    for (var p = 2; p <= n + 1; p++) seats.push(p + ':' + level);
    return seats.join(',');
  }

  // ---- The choice, beside the page's words.
  var element = document.createElement('span');
  element.id = 'computer-choice';
  element.append('Play alone against ');
  var count = document.createElement('select');
  count.id = 'computer-count';
  ['no', '1', '2', '3'].forEach(function (t, n) { count.add(new Option(t, String(n))); });
  var insects = document.createTextNode(' computer insects, ');
  element.append(count, insects);
  var level = document.createElement('select');
  level.id = 'computer-level';
  LEVELS.forEach(function (l) { level.add(new Option(l, l)); });
  element.append(level);

  // The choice shown as asked; seats the two menus cannot say (player 1's, mixed levels) are
  // shown as one more entry of each, "as the address says".
  var seats = asked.split(',').filter(Boolean).map(function (s) { return s.split(/[:=]/); });
  var levels = seats.map(function (s) { return s[1]; });
  var plain = seats.every(function (s, i) { return s[0] === String(i + 2); }) &&
              levels.every(function (l) { return l === levels[0] && LEVELS.indexOf(l) >= 0; });
  if (plain) {
    count.value = String(seats.length);
    level.value = seats.length ? levels[0] : LEVELS.indexOf(kept(KEPT_LEVEL)) >= 0 ? kept(KEPT_LEVEL) : 'normal';
  } else {
    count.add(new Option('as the address says', 'asked'));
    level.add(new Option('as the address says', 'asked'));
    count.value = level.value = 'asked';
  }

  if (count.value === '1') insects.textContent = ' computer insect, ';

  // A new choice: kept, put in the address, and the page starts again with it.
  function choose() {
    var n = count.value === 'asked' ? Math.max(1, Math.min(3, seats.length)) : Number(count.value);
    var l = level.value === 'asked' ? 'normal' : level.value;
    var text = seatsFor(n, l);
    keep(KEPT, text);
    keep(KEPT_LEVEL, l);
    history.replaceState(null, '', location.pathname + location.search +
                                   (text ? '#computer=' + text : ''));
    zelvor.startAgain();
  }
  [count, level].forEach(function (s) {
    s.addEventListener('change', function () {
      s.blur();
      choose();
    });
    // The menus' own keys are not the game's.
    s.addEventListener('keydown', function (e) { e.stopPropagation(); });
  });

  zelvor.beforeGame({
    element: element,
    // A replay's recording holds the computer players' keys already.
    args: function (game) { return asked && !game.replay ? ['--computer', asked] : []; },
  });

  // ---- The line under the canvas: who the computer plays, and a person taking a seat over.
  var line = document.createElement('span');
  line.id = 'computer-players';
  line.hidden = true;
  var bar = document.getElementById('bar');
  bar.insertBefore(line, document.getElementById('status'));
  var page = zelvor.page;
  page.computerPlayers = { players: '', said: [], refused: false };
  page.computers = function (players, said, refused) {
    var c = page.computerPlayers;
    c.players = players;
    if (said) c.said.push(said);
    c.refused = c.refused || refused;
    var text = players ? 'Computer players: ' + players +
                         ' (a player\'s own keys take his seat over).' : '';
    if (said) text += (text ? ' ' : '') + said.charAt(0).toUpperCase() + said.slice(1) + '.';
    line.textContent = text;
    line.className = refused ? 'error' : '';
    line.hidden = !text;
  };
})();
