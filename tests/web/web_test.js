// The page in Debian's chromium, driven by puppeteer-core: the game played with real key events,
// the key scripts giving the same states as zelvor2-headless, and the page's own errors.
//
//   node tests/web/web_test.js SITE_DIR ZELVOR2_HEADLESS OUT_DIR [ZELVOR2]
//
// With the window's program, the page's controls messages are checked against its own.
//
// Screenshots of the shop, a round and the quiz are written into OUT_DIR.
'use strict';

const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { serve } = require('./serve');

const [site, headlessTool, out, windowProgram] = process.argv.slice(2).map((a) => path.resolve(a));
if (process.argv.length !== 5 && process.argv.length !== 6) {
  console.error('usage: web_test.js SITE_DIR ZELVOR2_HEADLESS OUT_DIR [ZELVOR2]');
  process.exit(2);
}
const puppeteer = require('./browser');
const scriptsDir = path.join(__dirname, '..', 'scripts');
fs.mkdirSync(out, { recursive: true });

// Every key script whose run is compared: the whole-game scripts and the page's own few.
function comparedScripts() {
  const dirs = [path.join(scriptsDir, 'play'), path.join(__dirname, 'scripts')];
  return dirs.flatMap((d) => fs.readdirSync(d).filter((f) => f.endsWith('.txt')).sort()
    .map((f) => path.join(d, f)));
}

// What zelvor2-headless gives for a script, run in a folder of its own (the pictures are found
// beside the tool): exit code, closing line, messages and the state and text files.
function native(script, options = []) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'zelvor2-web-'));
  let code = 0, stdout = '', stderr = '';
  try {
    stdout = execFileSync(headlessTool, [...options, script], { cwd: dir, encoding: 'utf8',
                                                    stdio: ['ignore', 'pipe', 'pipe'] });
  } catch (e) {
    code = e.status;
    stdout = e.stdout;
    stderr = e.stderr;
  }
  const files = {};
  for (const f of fs.readdirSync(dir)) {
    if (!f.endsWith('.png')) files[f] = fs.readFileSync(path.join(dir, f), 'utf8');
  }
  fs.rmSync(dir, { recursive: true });
  return { code, stdout, stderr, files };
}

async function waitFor(page, what, fn, arg, timeout = 20000) {
  try {
    await page.waitForFunction(fn, { timeout, polling: 50 }, arg);
  } catch (e) {
    const now = await page.evaluate(() => window.zelvor && window.zelvor.screen());
    throw new Error(`waiting for ${what}: ${e.message} (on ${now})`);
  }
}

async function onScreen(page, name, timeout) {
  await waitFor(page, `the ${name} screen`, (n) => window.zelvor.screen() === n, name, timeout);
}

// Keys as a player presses them: down, a little later up.
async function press(page, ...keys) {
  for (const k of keys) {
    await page.keyboard.down(k);
    await new Promise((r) => setTimeout(r, 30));
    await page.keyboard.up(k);
    await new Promise((r) => setTimeout(r, 40));
  }
}

const state = (page) => page.evaluate(() => window.zelvor.state());
let recordedGame = null;  // the game play() recorded: { name, text }

// (1) The game played with the page's keyboard.
async function play(browser, base) {
  const page = await browser.newPage();
  await page.setViewport({ width: 960, height: 760 });
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(base + '/', { waitUntil: 'load' });
  await onScreen(page, 'intro');
  await waitFor(page, 'the first picture', () => window.zelvor.page.presents > 0);
  const intro = await state(page);
  assert.equal(intro.mode, 'graphics');

  // The canvas keeps 4:3 at the largest size the page allows.
  const box = await page.$eval('#screen', (c) => ({ w: c.clientWidth, h: c.clientHeight,
                                                     sw: c.parentNode.clientWidth, sh: c.parentNode.clientHeight }));
  assert.ok(Math.abs(box.w * 3 - box.h * 4) <= 4, `4:3: ${box.w} x ${box.h}`);
  assert.ok(box.w >= box.sw - 2 || box.h >= box.sh - 2, `as large as the stage allows: ${JSON.stringify(box)}`);
  assert.ok(box.h >= 620, `the page's words and legend leave the picture most of the page: ${box.h}`);

  await press(page, 'Space');
  await onScreen(page, 'shop');
  // Alt+Enter is the page's: fullscreen and back; the game does not get the Enter that would
  // open the options screen.
  for (const full of [true, false]) {
    await page.keyboard.down('Alt');
    await press(page, 'Enter');
    await page.keyboard.up('Alt');
    await waitFor(page, `fullscreen ${full}`, (f) => (document.fullscreenElement !== null) === f, full);
  }
  await new Promise((r) => setTimeout(r, 200));
  assert.equal(await page.evaluate(() => window.zelvor.screen()), 'shop', 'Alt+Enter is the page\'s');

  // Players 3 and 4 join with their fire keys.
  await press(page, 'KeyA', 'KeyO');
  await waitFor(page, 'players 3 and 4 in the shop',
                () => { const c = window.zelvor.state().cursors; return c[2].entry !== 20 && c[3].entry !== 20; });
  await new Promise((r) => setTimeout(r, 200));
  await page.screenshot({ path: path.join(out, 'shop.png') });

  // Everyone steps back to "ready" and says so: the round starts.
  await press(page, 'KeyC', 'Digit1', 'KeyQ', 'KeyI', 'KeyC', 'Digit1', 'KeyQ', 'KeyI');
  await press(page, 'KeyV', 'Digit2', 'KeyA', 'KeyO');
  await onScreen(page, 'arena', 5000);
  const before = await state(page);
  // Player 1 turns right for a while: his direction changes; every insect flies on.
  await page.keyboard.down('KeyB');
  await new Promise((r) => setTimeout(r, 300));
  await page.keyboard.up('KeyB');
  await new Promise((r) => setTimeout(r, 200));
  const after = await state(page);
  assert.notEqual(after.players[0].direction, before.players[0].direction, 'player 1 turned');
  assert.ok(after.time_ms > before.time_ms + 400, 'the round runs on');
  await page.screenshot({ path: path.join(out, 'round.png') });

  // The keys the game uses keep their work in the browser from it (Space would scroll the
  // page); Ctrl combinations stay the browser's.
  const kept = await page.evaluate(() => {
    const send = (code, ctrlKey) => {
      const down = window.dispatchEvent(new KeyboardEvent('keydown', { code, ctrlKey, cancelable: true }));
      window.dispatchEvent(new KeyboardEvent('keyup', { code, ctrlKey, cancelable: true }));
      return down;
    };
    return { space: send('Space', false), ctrlR: send('KeyR', true) };
  });
  assert.deepEqual(kept, { space: false, ctrlR: true });

  // "7" hides the round behind the quiz and brings it back. The key is known by its place:
  // on a French keyboard it types "è", and it is still the game's "7".
  await page.evaluate(() => {
    window.dispatchEvent(new KeyboardEvent('keydown', { code: 'Digit7', key: 'è' }));
    setTimeout(() => window.dispatchEvent(new KeyboardEvent('keyup', { code: 'Digit7', key: 'è' })), 30);
  });
  await onScreen(page, 'quiz', 3000);
  const quiz = await state(page);
  assert.equal(quiz.mode, 'text');
  await waitFor(page, 'the text screen on the canvas', () => window.zelvor.page.sourceWidth === 720);
  assert.equal(await page.title(), 'Glossery trainer 4.0', 'the tab hides the game too');
  await page.screenshot({ path: path.join(out, 'quiz.png') });
  await press(page, 'Digit7');
  await onScreen(page, 'arena', 3000);
  await waitFor(page, 'the round on the canvas', () => window.zelvor.page.sourceWidth === 320);
  assert.equal(await page.title(), 'zelvor2');

  // Escape in the quiz ends the game: the last screen stays, and the page says so.
  await press(page, 'Digit7');
  await onScreen(page, 'quiz', 3000);
  // What the canvas showed before Escape; the quiz types Escape into its answer as the game
  // ends, and that is not what the page's last frame shows.
  await page.evaluate(() => {
    const c = document.getElementById('screen'), p = window.zelvor.page, present = p.present;
    window.seenPictures = new Set([c.toDataURL()]);
    p.present = function () {
      present.apply(this, arguments);
      if (!window.escaped) window.seenPictures.add(c.toDataURL());
    };
  });
  await new Promise((r) => setTimeout(r, 600));
  await page.evaluate(() => { window.escaped = true; });
  await press(page, 'Escape');
  await waitFor(page, 'the end', () => window.zelvor.page.end !== null);
  const end = await page.evaluate(() => window.zelvor.page.end);
  assert.deepEqual(end, { code: 0, message: '' });
  assert.match(await page.$eval('#status', (e) => e.textContent), /game has ended.*start again/i);
  assert.equal(await page.evaluate(() => window.zelvor.page.sourceWidth), 720, 'the last screen stays');
  assert.ok(await page.evaluate(() => window.seenPictures.has(document.getElementById('screen').toDataURL())),
            'the last frame is one the player saw before Escape');
  // The game is recorded in the page's storage; downloaded from the Recordings panel, the
  // headless tool replays it to the screen it ended on.
  const games = await page.evaluate(() => window.zelvor.recordings());
  assert.equal(games.length, 1, 'one game, one recording');
  assert.match(games[0].name, /^\d{6,}_\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d\.\d{3}Z\.txt$/, 'named as the window names them');
  assert.match(games[0].text, /^down esc\nexit 0\n# screenHash [0-9a-f]{16}\n$/m, 'the whole game, to its end');
  const downloads = fs.mkdtempSync(path.join(os.tmpdir(), 'zelvor2-web-download-'));
  const cdp = await page.createCDPSession();
  await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
  await page.click('#show-recordings');
  await page.screenshot({ path: path.join(out, 'recordings.png') });
  await page.click('#recording-list a.download');
  const file = path.join(downloads, games[0].name);
  for (let i = 0; i < 100 && !fs.existsSync(file); i++) await new Promise((r) => setTimeout(r, 50));
  assert.equal(fs.readFileSync(file, 'utf8'), games[0].text, 'the download is the recording');
  // The browser keeps ten: an older visit's game and the older unnamed-number recordings stay
  // before this game in their order, and only the oldest goes, never this visit's.
  const older = Array.from({ length: 9 }, (_, i) => `2026-12-20_10-00-0${i + 1}.000.txt`)
    .concat(['000005_2026-12-24_09-00-00.000Z.txt']);
  const keptNames = await page.evaluate((names) => {
    for (const n of names) localStorage.setItem('zelvor2.recording.' + n, 'exit 0\n');
    window.dispatchEvent(new Event('pagehide'));
    const kept = window.zelvor.recordings().map((g) => g.name);
    for (const n of names) localStorage.removeItem('zelvor2.recording.' + n);
    return kept;
  }, older);
  assert.deepEqual(keptNames.slice().sort(), older.slice(1).concat([games[0].name]).sort(),
                   'the oldest recording pruned, this game and the last visit\'s kept');
  const replayed = native(file);
  assert.equal(replayed.code, 0, `the tool replays it: ${replayed.stderr}`);
  const hash = /# screenHash ([0-9a-f]{16})/.exec(games[0].text)[1];
  assert.equal(replayed.stdout, `exit 0 at ${/exit 0 at (\d+)/.exec(replayed.stdout)[1]} ms\nscreenHash ${hash} as recorded\n`);
  console.log(`recorded on the page, replayed by zelvor2-headless: ${replayed.stdout.trim().replace('\n', ', ')}`);
  fs.rmSync(downloads, { recursive: true });
  recordedGame = games[0];
  assert.deepEqual(errors, []);
  await page.close();
}

// (2) Each script on the page's virtual clock against zelvor2-headless; (3) a script error.
async function scripts(browser, base) {
  const page = await browser.newPage();
  const list = comparedScripts();
  // The first through the page's address, the rest through the page's call.
  const first = fs.readFileSync(list[0], 'utf8');
  await page.goto(base + '/#script=' + encodeURIComponent(first), { waitUntil: 'load' });
  await waitFor(page, 'the script result', () => window.zelvorResult !== undefined, null, 60000);
  assert.equal(await page.evaluate(() => window.zelvor.screen()), null, 'no game beside the script');
  const results = [await page.evaluate(() => window.zelvorResult)];
  for (const f of list.slice(1)) {
    const text = fs.readFileSync(f, 'utf8');
    results.push(await page.evaluate((t, n) => window.zelvor.runScript(t, n), text, path.basename(f)));
  }
  list.forEach((f, i) => {
    const name = path.basename(f);
    const web = results[i];
    const nat = native(f);
    assert.equal(web.code, nat.code, `${name}: exit code`);
    assert.equal(web.stdout, nat.stdout, `${name}: closing line`);
    const states = Object.keys(nat.files).filter((k) => k.endsWith('.json')).sort();
    assert.ok(states.length > 0, `${name} writes states`);
    for (const k of Object.keys(nat.files)) {
      assert.ok(k in web.files, `${name}: ${k} written`);
      if (k.endsWith('.json')) {
        const w = JSON.parse(web.files[k]), n = JSON.parse(nat.files[k]);
        assert.equal(w.screenHash, n.screenHash, `${name}: ${k}: screenHash`);
        assert.deepEqual(w, n, `${name}: ${k}`);
      } else {
        assert.equal(web.files[k], nat.files[k], `${name}: ${k}`);
      }
    }
    // The shots are there too, as pictures of the right size.
    const shots = fs.readFileSync(f, 'utf8').split('\n').filter((l) => /^shot /.test(l)).length;
    assert.equal(Object.keys(web.files).filter((k) => k.endsWith('.png')).length > 0, shots > 0,
                 `${name}: shots`);
    console.log(`same as zelvor2-headless: ${name} (${states.length} states, ${nat.stdout.trim()})`);
  });

  const bad = path.join(scriptsDir, 'bad_line.txt');
  const web = await page.evaluate((t) => window.zelvor.runScript(t, 'bad_line.txt'),
                                  fs.readFileSync(bad, 'utf8'));
  const nat = native(bad);
  assert.equal(nat.code, 99);
  assert.equal(web.code, nat.code, 'script error: exit code');
  assert.equal(web.stderr, nat.stderr.replace(bad, 'bad_line.txt'), 'script error: message');
  assert.deepEqual(web.files, {}, 'a bad script runs nothing');
  console.log(`script error as zelvor2-headless: ${web.stderr.trim()}`);
  await page.close();
}

// A script given as text, run by zelvor2-headless from a file of that name.
function nativeText(text, name, options) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'zelvor2-web-script-'));
  const file = path.join(dir, name);
  fs.writeFileSync(file, text);
  const r = native(file, options);
  r.stderr = r.stderr.split(file).join(name);
  fs.rmSync(dir, { recursive: true });
  return r;
}

// (5) The page's script runner: it leaves the page free, stops when asked and at its machine-time
// cap, takes the tool's options, refuses what the tool refuses, and keeps nothing of a run.
async function scriptRunner(browser, base) {
  const page = await browser.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));

  // A 24-hour wait, the longest run there is: the page still draws and answers, and the stop
  // button ends the run.
  await page.goto(base + '/#script=wait%2086400000', { waitUntil: 'load' });
  await waitFor(page, 'the script running', () => document.getElementById('status').textContent
    .startsWith('Running the script'));
  const t0 = Date.now();
  for (let i = 0; i < 3; i++) {
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 100))));
  }
  assert.ok(Date.now() - t0 < 3000, `the page answers while the script runs (${Date.now() - t0} ms)`);
  assert.equal(await page.evaluate(() => window.zelvorResult), undefined, 'still running');
  await page.click('#stop');
  await waitFor(page, 'the stopped script', () => window.zelvorResult !== undefined, null, 5000);
  const stopped = await page.evaluate(() => window.zelvorResult);
  assert.equal(stopped.stopped, true);
  assert.equal(await page.$eval('#status', (e) => e.textContent), 'The script was stopped.');
  assert.equal(await page.$eval('#stop', (e) => e.offsetParent), null, 'no stop button after');
  // The next run starts a new worker.
  const after = await page.evaluate(() => window.zelvor.runScript('wait 20', 'again'));
  assert.equal(after.stdout, 'running at 20 ms\n');

  // The tool's options and errors, each run as the tool runs it.
  const cases = [
    ['a cap on machine time', 'wait 86400000\n', ['--max-time', '1500']],
    ['the cap as --max-time=N', 'wait 86400000\n', ['--max-time=700']],
    ['the clock at start', 'wait 3000\nstate s.json\n', ['--time-of-day', '23:59:58.50']],
    ['a heap too small', 'wait 100\n', ['--heap', '1000']],
    ['a heap that is no number', 'wait 100\n', ['--heap', 'x']],
    ['a clock that is no time', 'wait 100\n', ['--time-of-day', '25:00']],
    ['a cap that is no number', 'wait 100\n', ['--max-time', 'x']],
    ['a cap past any run', 'wait 100\n', ['--max-time', '1000000000001']],
    ['a NUL in the script', 'wait 10\n\0key a\n', []],
    ['a NUL at the end', 'wait 10\nkey a\0', []],
  ];
  for (const [what, text, options] of cases) {
    const web = await page.evaluate((t, o) => window.zelvor.runScript(t, 'case.txt', o), text, options);
    const nat = nativeText(text, 'case.txt', options);
    assert.equal(web.code, nat.code, `${what}: exit code (${web.stderr})`);
    assert.equal(web.stdout, nat.stdout, `${what}: closing line`);
    assert.equal(web.stderr, nat.stderr, `${what}: messages`);
    for (const k of Object.keys(nat.files)) assert.equal(web.files[k], nat.files[k], `${what}: ${k}`);
    console.log(`as zelvor2-headless ${options.join(' ')}: ${what}: exit ${web.code} ${(web.stdout + web.stderr).trim().replace(/\n/g, ' / ')}`);
  }

  // Many runs with shots: the worker keeps no run's files, and its memory stays where it was:
  // the program's heap in use, its memory's size, the bytes in its files (the pictures alone).
  // A line that names a file outside the run's folder is handed over and removed as well.
  const shotScript = 'wait 200\nshot a.png\nstate a.json\ntext a.txt\nstate ../up.json\ntext /tmp/t.txt\n';
  let at10 = null, last = null;
  for (let i = 1; i <= 120; i++) {
    last = await page.evaluate((t) => window.zelvor.runScript(t, 'many.txt'), shotScript);
    assert.equal(last.code, 0);
    if (i === 10) at10 = last.worker;
  }
  assert.deepEqual(Object.keys(last.files).sort(), ['/run/up.json', '/tmp/t.txt', 'a.json', 'a.png', 'a.txt']);
  assert.equal(last.worker.runFolders, 0, 'no run folder left in the worker');
  const pictures = ['plan.pcx', 'main.pcx', 'intro1.pcx', 'intro.PCX']
    .reduce((n, f) => n + fs.statSync(path.join(site, f)).size, 0);
  assert.equal(last.worker.fileBytes, pictures, 'the worker\'s files are the pictures alone');
  for (const k of ['heapInUse', 'heapBytes', 'fileBytes'])
    assert.equal(last.worker[k], at10[k], `the worker's ${k} after 120 runs as after 10`);
  console.log(`120 runs: the worker's heap ${last.worker.heapInUse} bytes in use of ` +
              `${last.worker.heapBytes}, files ${last.worker.fileBytes} bytes, from run 10 on`);

  // An address whose script is not well encoded: a message, no uncaught error, no "Loading".
  await page.goto('about:blank');
  await page.goto(base + '/#script=%E0%A4%A', { waitUntil: 'load' });
  await waitFor(page, 'the address\'s error', () => window.zelvorResult !== undefined);
  const status = await page.$eval('#status', (e) => ({ text: e.textContent, cls: e.className }));
  assert.match(status.text, /not well encoded/);
  assert.equal(status.cls, 'error');
  assert.match(await page.$eval('#result', (e) => e.textContent), /not well encoded/);

  // An address naming a code that is none is said, and nothing is joined or watched; a host
  // nobody answers at is said so, not that it refused the room.
  for (const [hash, said] of [['#watch=%00', /#watch=\\u0000 is no game's code/],
                              ['#join=BCD', /#join=BCD is no game's code/],
                              ['#host=127.0.0.1:1', /no answer from 127\.0\.0\.1:1/]]) {
    await page.goto('about:blank');
    await page.goto(base + '/' + hash, { waitUntil: 'load' });
    await waitFor(page, `what ${hash} says`, (re) => {
      const o = window.zelvorOnline && window.zelvorOnline.state;
      return o && o.lines.some((l) => new RegExp(re).test(l));
    }, said.source);
    const o = await page.evaluate(() => window.zelvorOnline.state);
    if (hash !== '#host=127.0.0.1:1') assert.equal(o.request, null, `${hash}: no game asked for`);
    assert.ok(!o.lines.some((l) => /refused/.test(l)), `${hash}: ${o.lines.join(' / ')}`);
  }

  // After a script run from the address the status says how it ended.
  await page.goto('about:blank');
  await page.goto(base + '/#options=--max-time%20100&script=' + encodeURIComponent('wait 50\n'),
                  { waitUntil: 'load' });
  await waitFor(page, 'the script result', () => window.zelvorResult !== undefined);
  assert.equal(await page.$eval('#status', (e) => e.textContent), 'The script ended with exit 0.');
  assert.deepEqual(errors, []);
  await page.close();
}

// (6) The page says what it is, in its own words beside the picture; its icon; its legend in a
// small window, beside the end message.
async function pageWords(browser, base) {
  const page = await browser.newPage();
  await page.setViewport({ width: 480, height: 320 });
  await page.goto(base + '/', { waitUntil: 'load' });
  await onScreen(page, 'intro');
  const about = await page.$eval('#about', (e) => e.innerText);
  assert.match(about, /^zelvor2\b/);
  assert.match(about, /insects/);
  assert.match(about, /Click here or press a key to start/);
  assert.match(about, /2 to 4 players at one keyboard/);
  // "How to play" opens the page's own panel, with every player's keys.
  await page.click('#how');
  const how = await page.$eval('#how-to-play', (e) => ({ shown: !e.hidden, text: e.innerText }));
  assert.ok(how.shown, 'How to play opens');
  assert.match(how.text, /1\s+C\s+B\s+V\s+Space/);
  await page.screenshot({ path: path.join(out, 'how-to-play-480x320.png') });
  await page.click('#how-to-play [data-close]');
  assert.equal(await page.$eval('#how-to-play', (e) => e.hidden), true);

  // The icons are there, PNG pictures of the sizes they say.
  const icons = await page.$$eval('link[rel~="icon"]', (l) => l.map((e) => [e.href, e.sizes.value]));
  assert.ok(icons.length >= 1, 'a favicon');
  for (const [href, sizes] of icons) {
    const png = Buffer.from(await (await fetch(href)).arrayBuffer());
    assert.equal(png.subarray(1, 4).toString(), 'PNG', `${href} is a PNG`);
    assert.equal(`${png.readUInt32BE(16)}x${png.readUInt32BE(20)}`, sizes, `${href} size`);
  }

  // A click on the words starts the game as a key does; the line asking for it goes.
  await page.click('#about h1');
  await onScreen(page, 'shop', 5000);
  assert.equal(await page.$eval('#start', (e) => e.offsetParent), null, 'no "press a key" after');

  // Ended: the legend is whole (wrapped, not cut) and the end message beside it, all inside
  // the window and overlapping nothing.
  await press(page, 'Digit7');
  await onScreen(page, 'quiz', 3000);
  await press(page, 'Escape');
  await waitFor(page, 'the end', () => window.zelvor.page.end !== null);
  const boxes = await page.evaluate(() => Object.fromEntries(['keys', 'status', 'fullscreen', 'screen']
    .map((id) => {
      const e = document.getElementById(id), r = e.getBoundingClientRect();
      return [id, { l: r.left, t: r.top, r: r.right, b: r.bottom, cut: e.scrollWidth > e.clientWidth + 1 }];
    })));
  const inside = (b) => b.l >= 0 && b.t >= 0 && b.r <= 480 && b.b <= 320;
  const apart = (a, b) => a.r <= b.l || b.r <= a.l || a.b <= b.t || b.b <= a.t;
  for (const [id, b] of Object.entries(boxes)) assert.ok(inside(b), `${id} inside 480 x 320: ${JSON.stringify(b)}`);
  assert.ok(!boxes.keys.cut, 'the legend is not cut');
  assert.ok(apart(boxes.keys, boxes.status) && apart(boxes.status, boxes.fullscreen) &&
            apart(boxes.keys, boxes.screen) && apart(boxes.status, boxes.screen), 'nothing overlaps');
  assert.ok(boxes.screen.b - boxes.screen.t >= 150, `the picture keeps a fair size: ${JSON.stringify(boxes.screen)}`);
  assert.match(await page.$eval('#keys', (e) => e.innerText), /4: I P O J .*7: hide/s);
  await page.screenshot({ path: path.join(out, 'end-480x320.png') });
  await page.close();
}

// (7) A gamepad, as the browser gives it (navigator.getGamepads, here a stand-in the test moves),
// plays player 1 through the intro, the shop and a round; plugged out and in again it plays him
// again, and a second pad takes player 2.
async function gamepad(browser, base) {
  const page = await browser.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.evaluateOnNewDocument(() => {
    const makePad = (index, id) => ({
      id, index, connected: true, mapping: 'standard', timestamp: 0, axes: [0, 0, 0, 0],
      buttons: Array.from({ length: 17 }, () => ({ pressed: false, touched: false, value: 0 })),
    });
    window.testPads = [makePad(0, 'Test pad (STANDARD GAMEPAD Vendor: 045e Product: 028e)'),
                       makePad(1, 'Other pad (STANDARD GAMEPAD Vendor: 054c Product: 09cc)')];
    window.plugged = [false, false];
    Object.defineProperty(Navigator.prototype, 'getGamepads', {
      configurable: true,
      value: () => window.testPads.map((p, i) => (window.plugged[i] ? p : null)),
    });
  });
  await page.goto(base + '/', { waitUntil: 'load' });
  await onScreen(page, 'intro');
  const status = () => page.$eval('#status', (e) => e.textContent);
  const setButton = (pad, b, down) => page.evaluate((p, i, d) => {
    window.testPads[p].buttons[i].pressed = d;
    window.testPads[p].buttons[i].value = d ? 1 : 0;
  }, pad, b, down);
  const pressButton = async (pad, b) => {
    await setButton(pad, b, true);
    await new Promise((r) => setTimeout(r, 60));
    await setButton(pad, b, false);
    await new Promise((r) => setTimeout(r, 60));
  };
  const plug = async (pad, on) => {
    await page.evaluate((p, o) => { window.plugged[p] = o; }, pad, on);
    await new Promise((r) => setTimeout(r, 60));
  };
  const SOUTH = 0, LEFT = 14, RIGHT = 15;

  await plug(0, true);
  await waitFor(page, 'the pad plays player 1', () => window.zelvor.page.padPlayers[0] === 1);
  assert.equal(await status(), 'Pad 1 plays player 1.');
  await pressButton(0, SOUTH);  // skips the intro
  await onScreen(page, 'shop', 5000);

  // Player 1 on the pad and player 2 on the keyboard step back to "ready" and say so.
  const cursor = async () => (await state(page)).cursors[0].entry;
  const before = await cursor();
  await pressButton(0, LEFT);
  await waitFor(page, 'player 1\'s cursor moved by the pad', (b) => window.zelvor.state().cursors[0].entry !== b, before);
  await pressButton(0, LEFT);
  await pressButton(0, SOUTH);
  await press(page, 'Digit1', 'Digit1', 'Digit2');
  await onScreen(page, 'arena', 5000);

  // The d-pad turns him one way, the stick the other.
  const turn = async (how) => {
    const d0 = (await state(page)).players[0].direction;
    await how(true);
    await new Promise((r) => setTimeout(r, 300));
    await how(false);
    await new Promise((r) => setTimeout(r, 100));
    return (await state(page)).players[0].direction - d0;
  };
  const right = await turn((d) => setButton(0, RIGHT, d));
  const left = await turn((d) => page.evaluate((on) => { window.testPads[0].axes[0] = on ? -0.9 : 0; }, d));
  assert.notEqual(right, 0, 'the d-pad turns player 1');
  assert.notEqual(left, 0, 'the stick turns player 1');
  assert.ok(Math.sign(right) !== Math.sign(left), `the two ways differ: ${right} ${left}`);
  assert.equal((await state(page)).players[1].direction !== undefined, true);

  // Pulled out while held: let go, and player 1 is on his keys; back in, it plays him again.
  await setButton(0, RIGHT, true);
  await new Promise((r) => setTimeout(r, 100));
  await plug(0, false);
  await waitFor(page, 'the pad gone', () => window.zelvor.page.padPlayers[0] === 0);
  assert.equal(await status(), 'Pad 1 is gone: player 1 is on his keys.');
  const d1 = (await state(page)).players[0].direction;
  await new Promise((r) => setTimeout(r, 300));
  assert.equal((await state(page)).players[0].direction, d1, 'nothing held after the pad went');
  await setButton(0, RIGHT, false);
  await plug(1, true);
  await waitFor(page, 'the second pad plays player 2', () => window.zelvor.page.padPlayers[1] === 2);
  await plug(0, true);
  await waitFor(page, 'the first pad back for player 1', () => window.zelvor.page.padPlayers[0] === 1);
  assert.deepEqual(errors, []);
  await page.close();
}

// (8) The controls file in the page's settings: the same messages as the window's for the same
// text, the moved key playing at once, and the text kept for the next visit.
async function settings(browser, base) {
  const text = '[player3]\ncannon = X\nfire = Q\n[player9]\n';
  let windowSays = null;
  if (windowProgram && fs.existsSync(windowProgram) && fs.statSync(windowProgram).isFile()) {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'zelvor2-web-controls-'));
    const file = path.join(dir, 'controls.ini');
    fs.writeFileSync(file, text);
    const r = require('node:child_process').spawnSync(windowProgram, ['--controls', file, '--write-controls'],
      { encoding: 'utf8', env: { ...process.env, SDL_VIDEODRIVER: 'dummy', SDL_AUDIODRIVER: 'dummy' } });
    windowSays = r.stderr.split('\n').filter((l) => l.includes(file)).map((l) => l.split(file).join('controls.ini'));
    fs.rmSync(dir, { recursive: true });
    assert.equal(windowSays.length, 2, `the window finds two bad lines: ${r.stderr}`);
  }
  const page = await browser.newPage();
  await page.goto(base + '/', { waitUntil: 'load' });
  await onScreen(page, 'intro');
  const said = await page.evaluate((t) => window.zelvor.saveControls(t), text);
  assert.equal(said.length, 2, `two lines not understood: ${said}`);
  assert.match(said.join('\n'), /^zelvor2: controls\.ini:3: /m);
  assert.match(said.join('\n'), /^zelvor2: controls\.ini:4: /m);
  if (windowSays) assert.deepEqual(said, windowSays, 'the window\'s messages');
  else console.log('settings: no window program to compare the messages with');
  assert.deepEqual((await page.$eval('#controls-messages', (e) => e.textContent)).split('\n'), said);
  // Typing in the settings is not playing: the intro goes on.
  await page.type('#controls-text', '# x');
  await new Promise((r) => setTimeout(r, 150));
  assert.equal(await page.evaluate(() => window.zelvor.screen()), 'intro', 'typing in the settings plays nothing');
  await page.screenshot({ path: path.join(out, 'settings.png') });
  assert.match(await page.$eval('#keys', (e) => e.textContent), /3: Q Z X S/, 'the legend says the moved key');
  await page.click('#settings [data-close]');

  // Player 3's cannon is on X now: A no longer joins him, X does.
  await press(page, 'Space');
  await onScreen(page, 'shop');
  const joined = () => page.evaluate(() => window.zelvor.state().cursors[2].entry !== 20);
  await press(page, 'KeyA');
  await new Promise((r) => setTimeout(r, 200));
  assert.equal(await joined(), false, 'A left player 3');
  await press(page, 'KeyX');
  await waitFor(page, 'player 3 joined with X', () => window.zelvor.state().cursors[2].entry !== 20);

  // Kept: the next visit plays with it, and says that two lines were not understood.
  await page.goto('about:blank');
  await page.goto(base + '/', { waitUntil: 'load' });
  await onScreen(page, 'intro');
  assert.equal(await page.$eval('#status', (e) => e.textContent),
               'controls.ini: 2 lines not understood, see Settings');
  await press(page, 'Space');
  await onScreen(page, 'shop');
  await press(page, 'KeyX');
  await waitFor(page, 'player 3 joined with X', () => window.zelvor.state().cursors[2].entry !== 20);
  await page.evaluate(() => localStorage.removeItem('zelvor2.controls'));
  console.log(`settings: ${said.join(' / ')}`);
  await page.close();
}

// (9) Recordings opened on the page replay at real speed: the one play() recorded, opened by the
// file button, ends on the screen it was recorded on; one dropped on the page is taken over by
// a key, and the game is the player's from there; a damaged one is refused with its line.
async function replays(browser, base) {
  assert.ok(recordedGame, 'play() recorded a game');
  const page = await browser.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(base + '/', { waitUntil: 'load' });
  await onScreen(page, 'intro');
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'zelvor2-web-replay-'));
  const file = path.join(dir, recordedGame.name);
  fs.writeFileSync(file, recordedGame.text);
  await page.click('#show-recordings');
  const input = await page.$('#open-file');
  await Promise.all([page.waitForNavigation({ waitUntil: 'load' }), input.uploadFile(file)]);
  const kept = (await page.evaluate(() => window.zelvor.recordings())).length;
  assert.match(await page.$eval('#status', (e) => e.textContent), /^Replaying .*: a key takes over\.$|^The replay has ended/);
  await waitFor(page, 'the replay\'s end', () => window.zelvor.page.end !== null, null, 20000);
  const r = await page.evaluate(() => window.zelvor.page.replay);
  const hash = /# screenHash ([0-9a-f]{16})/.exec(recordedGame.text)[1];
  assert.deepEqual(r, { matched: true, hash, recorded: hash }, 'replayed to the recording\'s screen');
  assert.equal(await page.$eval('#status', (e) => e.textContent),
               'The replay has ended, on the screen it was recorded on.');
  assert.equal((await page.evaluate(() => window.zelvor.recordings())).length, kept,
               'a replay is not one of the games kept');
  console.log(`replayed on the page: ${recordedGame.name} to ${hash}`);

  // Dropped on the page, a recording that goes on for a minute; a key takes over.
  const long = 'time-of-day 12:00:00.00\nwait 300\ndown space\nwait 20\nup space\nwait 60000\n';
  const dropped = page.waitForNavigation({ waitUntil: 'load' });
  await page.evaluate((text) => {
    const dt = new DataTransfer();
    dt.items.add(new File([text], 'dropped.txt', { type: 'text/plain' }));
    document.dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true }));
  }, long);
  await dropped;
  await onScreen(page, 'shop', 5000);  // the recording's Space skipped the intro
  await page.screenshot({ path: path.join(out, 'replay.png') });
  assert.equal(await page.$eval('#status', (e) => e.textContent), 'Replaying dropped.txt: a key takes over.');
  // The host's messages are drawn over the picture on the canvas: the banner in yellow, the
  // take-over in white, in the lowest quarter (the shop has neither colour there). The machine's
  // screen is not touched by them: the replay above ended on its hash with the banner up.
  const lowQuarter = () => page.evaluate(() => {
    const c = document.getElementById('screen');
    const d = c.getContext('2d').getImageData(0, Math.floor(c.height * 3 / 4), c.width, Math.floor(c.height / 4)).data;
    let yellow = 0, white = 0;
    for (let i = 0; i < d.length; i += 4) {
      if (d[i] > 240 && d[i + 1] > 240) d[i + 2] < 120 ? yellow++ : d[i + 2] > 240 && white++;
    }
    return { yellow, white };
  });
  const banner = await lowQuarter();
  assert.ok(banner.yellow > 100 && banner.white === 0, `the replay's banner on the canvas: ${JSON.stringify(banner)}`);
  // The key that takes over goes no further; from then on the keys are the player's.
  await press(page, 'KeyA');
  await waitFor(page, 'the take-over', () => window.zelvor.page.replay && window.zelvor.page.replay.takenOver);
  assert.equal(await page.$eval('#status', (e) => e.textContent), 'Replay taken over: the game is yours.');
  await page.screenshot({ path: path.join(out, 'taken-over.png') });
  const takeOver = await lowQuarter();
  assert.ok(takeOver.white > 100 && takeOver.yellow === 0, `the take-over on the canvas: ${JSON.stringify(takeOver)}`);
  await new Promise((r) => setTimeout(r, 200));
  assert.equal((await state(page)).cursors[2].entry, 20, 'the key that took over did not play');
  await press(page, 'KeyA');
  await waitFor(page, 'player 3 joined', () => window.zelvor.state().cursors[2].entry !== 20);

  // A damaged recording: the window's message with its line, no game.
  const bad = path.join(dir, 'damaged.txt');
  fs.writeFileSync(bad, 'time-of-day 12:00:00.00\nwait 100\nfly away\n');
  await page.click('#show-recordings');
  await Promise.all([page.waitForNavigation({ waitUntil: 'load' }), (await page.$('#open-file')).uploadFile(bad)]);
  await waitFor(page, 'the refusal', () => window.zelvor.page.replay && window.zelvor.page.replay.refused);
  const refused = await page.evaluate(() => window.zelvor.page.replay.refused);
  assert.match(refused, /^zelvor2: damaged\.txt:3: /);
  assert.equal(await page.$eval('#message', (e) => e.textContent), refused);
  console.log(`damaged recording: ${refused}`);
  fs.rmSync(dir, { recursive: true });
  assert.deepEqual(errors, []);
  await page.close();
}

// (4) A picture missing from the site: run-time error 2, with its message on the page.
async function missingPicture(browser, base) {
  const page = await browser.newPage();
  await page.goto(base + '/without-pictures/', { waitUntil: 'load' });
  await waitFor(page, 'the run-time error', () => window.zelvor.page.end !== null);
  const end = await page.evaluate(() => window.zelvor.page.end);
  assert.equal(end.code, 2);
  assert.match(end.message, /^zelvor2: run-time error 2: file not found: \S+\.pcx/i);
  const shown = await page.$eval('#message', (e) => ({ text: e.textContent,
                                                       visible: e.offsetParent !== null }));
  assert.equal(shown.text, end.message);
  assert.ok(shown.visible, 'the message is on the page');
  console.log(`missing picture: ${end.message}`);
  await page.close();
}

(async () => {
  const server = await serve(site, { hidden: /^\/without-pictures\/.*\.pcx$/i,
                                     alias: [/^\/without-pictures\//, '/'] });
  const base = `http://127.0.0.1:${server.address().port}`;
  const args = ['--disable-gpu', '--no-first-run', '--disable-dev-shm-usage'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({ executablePath: '/usr/bin/chromium', headless: true,
                                           args });
  try {
    await play(browser, base);
    console.log('played: intro, shop, four players, a round, the quiz and back, the end');
    await scripts(browser, base);
    await missingPicture(browser, base);
    await scriptRunner(browser, base);
    await pageWords(browser, base);
    await gamepad(browser, base);
    await settings(browser, base);
    await replays(browser, base);
  } finally {
    await browser.close();
    server.close();
  }
  console.log(`web test passed; screenshots in ${out}`);
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
