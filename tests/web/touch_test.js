// The page's touch buttons in Debian's chromium, fingers as DevTools' touch events: a phone where
// taps play player 1 against a computer player, the recording replayed by zelvor2-headless to the
// page's screen; the buttons beside the picture in portrait and landscape; four players' buttons
// on a tablet held together, a finger sliding, and the browser's cancel letting go of every key;
// Play again, the next game numbered one up.
//
//   node tests/web/touch_test.js SITE_DIR ZELVOR2_HEADLESS OUT_DIR
'use strict';

const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { serve } = require('./serve');

if (process.argv.length !== 5) {
  console.error('usage: touch_test.js SITE_DIR ZELVOR2_HEADLESS OUT_DIR');
  process.exit(2);
}
const [site, headlessTool, out] = process.argv.slice(2).map((a) => path.resolve(a));
const puppeteer = require('./browser');
fs.mkdirSync(out, { recursive: true });

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function waitFor(page, what, fn, arg, timeout = 20000) {
  try {
    await page.waitForFunction(fn, { timeout, polling: 50 }, arg);
  } catch (e) {
    const now = await page.evaluate(() => window.zelvor && window.zelvor.screen());
    throw new Error(`waiting for ${what}: ${e.message} (on ${now})`);
  }
}
const onScreen = (page, name, timeout) =>
  waitFor(page, `the ${name} screen`, (n) => window.zelvor.screen() === n, name, timeout);

// The centre of a button: player 1..4 and action 0..3 (left, right, fire, secondary), or a page
// key by its words (Enter, hide, Esc).
async function spot(page, player, action) {
  const sel = typeof player === 'string' ? `.touch-key[aria-label="${player}"]`
                                         : `.touch-key[data-player="${player}"][data-action="${action}"]`;
  const r = await page.$eval(sel, (e) => { const b = e.getBoundingClientRect(); return [b.x, b.y, b.width, b.height]; });
  return { x: r[0] + r[2] / 2, y: r[1] + r[3] / 2 };
}

// Fingers on the screen: DevTools' touch events, each point with its own id, all the points down
// in each event.
class Fingers {
  constructor(cdp) {
    this.cdp = cdp;
    this.down = new Map();
  }
  async send(type) {
    const touchPoints = [...this.down].map(([id, p]) => ({ x: p.x, y: p.y, id }));
    await this.cdp.send('Input.dispatchTouchEvent', { type, touchPoints });
  }
  async put(id, p) {
    this.down.set(id, p);
    await this.send('touchStart');
  }
  async move(id, p) {
    this.down.set(id, p);
    await this.send('touchMove');
  }
  async lift(id) {
    this.down.delete(id);
    await this.send('touchEnd');
  }
  async cancel() {
    this.down.clear();
    await this.cdp.send('Input.dispatchTouchEvent', { type: 'touchCancel', touchPoints: [] });
  }
  async tap(p, ms = 40) {
    await this.put(9, p);
    await sleep(ms);
    await this.lift(9);
    await sleep(80);
  }
}

function overlaps(a, b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

// Every button beside the picture, never over it, within the page, and large.
async function besideThePicture(page, what) {
  const { canvas, keys, view } = await page.evaluate(() => {
    const box = (e) => { const b = e.getBoundingClientRect(); return { x: b.x, y: b.y, width: b.width, height: b.height }; };
    return { canvas: box(document.getElementById('screen')),
             keys: [...document.querySelectorAll('.touch-key')].map((e) => ({ label: e.getAttribute('aria-label'), ...box(e) })),
             view: { width: innerWidth, height: innerHeight } };
  });
  assert.ok(keys.length >= 7, `${what}: the buttons are there`);
  assert.ok(canvas.width >= 200, `${what}: the picture keeps its size (${canvas.width} wide)`);
  for (const k of keys) {
    assert.ok(!overlaps(k, canvas), `${what}: ${k.label} is off the picture`);
    assert.ok(k.x >= 0 && k.y >= 0 && k.x + k.width <= view.width + 0.5 && k.y + k.height <= view.height + 0.5,
              `${what}: ${k.label} is on the page`);
    assert.ok(Math.min(k.width, k.height) >= 40, `${what}: ${k.label} is large (${k.width} x ${k.height})`);
    for (const o of keys) if (o !== k) assert.ok(!overlaps(k, o), `${what}: ${k.label} and ${o.label} apart`);
  }
  return { canvas, keys };
}

async function openPage(browser, base, width, height, address, touchMode) {
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  await page.setViewport({ width, height, hasTouch: true, isMobile: true });
  page.errors = [];
  page.on('pageerror', (e) => page.errors.push(e.message));
  if (touchMode !== undefined) {
    await page.evaluateOnNewDocument((m) => localStorage.setItem('zelvor2.touch', m), String(touchMode));
  }
  await page.goto(base + address, { waitUntil: 'load' });
  await onScreen(page, 'intro');
  page.fingers = new Fingers(await page.createCDPSession());
  return page;
}

// The game ended with the page's own buttons ("7", then Escape in the quiz).
async function endByTouch(page) {
  await page.fingers.tap(await spot(page, 'hide'));
  await onScreen(page, 'quiz', 3000);
  await page.fingers.tap(await spot(page, 'Esc'));
  await waitFor(page, 'the end', () => window.zelvor.page.end !== null);
  assert.deepEqual(await page.evaluate(() => window.zelvor.page.end), { code: 0, message: '' });
}

function headless(text) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'zelvor2-touch-'));
  const file = path.join(dir, 'game.txt');
  fs.writeFileSync(file, text);
  const run = spawnSync(headlessTool, [file], { cwd: path.dirname(headlessTool), encoding: 'utf8' });
  fs.rmSync(dir, { recursive: true });
  return run;
}

// Each key's downs and ups in a recording, in order: "down v", "up v"...
const keyLines = (text) => text.split('\n').filter((l) => /^(down|up) /.test(l));
function balanced(text) {
  const held = new Map();
  for (const l of keyLines(text)) {
    const [what, key] = l.split(' ');
    held.set(key, (held.get(key) || 0) + (what === 'down' ? 1 : -1));
  }
  return [...held].filter(([, n]) => n !== 0).map(([k]) => k);
}

// (1) A phone, one player against the computer: taps skip the intro, walk the shop's cursor to
// READY and choose it, a held finger turns the insect; "7" and Escape from the buttons end the
// game; its recording holds the taps' keys and replays to the page's screen. Landscape too.
async function phone(browser, base) {
  const page = await openPage(browser, base, 360, 640, '/#computer=2:normal');
  assert.equal(await page.$eval('#touch-mode', (e) => e.value), '1', 'a touch screen has one player\'s buttons');
  assert.match(await page.$eval('#touch-hint', (e) => e.textContent), /Hold .* to turn/);
  await besideThePicture(page, 'portrait');
  await page.screenshot({ path: path.join(out, 'touch-phone-portrait.png') });
  const f = page.fingers;
  await f.tap(await spot(page, 1, 2));  // fire skips the intro
  await onScreen(page, 'shop');
  await sleep(300);
  // OK is Enter: the options, where player 1's buttons become the cursor keys; up from the first
  // row is the last, BACK, and OK there goes back to the shop.
  await f.tap(await spot(page, 'Enter'));
  await onScreen(page, 'options');
  await waitFor(page, 'the cursor keys', () => !!document.querySelector('.touch-key[aria-label="up"]'), null, 3000);
  await besideThePicture(page, 'the options');
  await page.screenshot({ path: path.join(out, 'touch-phone-options.png') });
  await f.tap(await spot(page, 'down'));
  await waitFor(page, 'down a row', () => window.zelvor.state().optionsRow === 2, null, 2000);
  await f.tap(await spot(page, 'up'));
  await f.tap(await spot(page, 'up'));
  await waitFor(page, 'up from the first row: BACK', () => window.zelvor.state().optionsRow === 7, null, 2000);
  await f.tap(await spot(page, 'Enter'));
  await onScreen(page, 'shop');
  await waitFor(page, 'the player\'s buttons again', () => !!document.querySelector('.touch-key[data-player="1"]'), null, 3000);
  await f.tap(await spot(page, 1, 0));
  await f.tap(await spot(page, 1, 0));
  await f.tap(await spot(page, 1, 2));  // READY
  await onScreen(page, 'arena', 15000);
  await sleep(300);
  const before = (await page.evaluate(() => window.zelvor.state())).players[0].direction;
  await f.put(1, await spot(page, 1, 1));
  await sleep(150);
  assert.equal(await page.evaluate(() => window.zelvor.page.touch.held().length), 1, 'held while the finger is down');
  await sleep(250);
  await page.screenshot({ path: path.join(out, 'touch-phone-arena.png') });
  await f.lift(1);
  await sleep(100);
  const after = (await page.evaluate(() => window.zelvor.state())).players[0].direction;
  assert.notEqual(after, before, 'the held finger turned player 1');
  assert.deepEqual(await page.evaluate(() => window.zelvor.page.touch.held()), [], 'let go with the finger');

  // Landscape: the buttons go beside the picture.
  await page.setViewport({ width: 640, height: 360, hasTouch: true, isMobile: true });
  await sleep(400);
  const wide = await besideThePicture(page, 'landscape');
  const left = wide.keys.find((k) => k.label === 'player 1 left'), fire = wide.keys.find((k) => k.label === 'player 1 fire');
  assert.ok(left.x + left.width <= wide.canvas.x && fire.x >= wide.canvas.x + wide.canvas.width,
            'the turns on the left of the picture, the weapons on its right');
  await page.screenshot({ path: path.join(out, 'touch-phone-landscape.png') });
  await f.tap(await spot(page, 1, 0));
  await page.setViewport({ width: 360, height: 640, hasTouch: true, isMobile: true });
  await sleep(300);

  await endByTouch(page);
  const games = await page.evaluate(() => window.zelvor.recordings());
  assert.equal(games.length, 1);
  const text = games[0].text;
  fs.writeFileSync(path.join(out, 'touch-phone.txt'), text);
  const mine = keyLines(text).filter((l) => /^(down|up) ([cbv7]|esc)$/.test(l));
  for (const k of ['down v', 'up v', 'down c', 'down b', 'up b', 'down 7', 'down esc'])
    assert.ok(mine.some((l) => l.toLowerCase() === k), `the recording holds the buttons' "${k}"`);
  assert.deepEqual(balanced(text.split('\n').filter((l) => !/^(down|up) [1320]$/.test(l)).join('\n')), ['esc'],
                   'every key let go but the Escape that ended the game');
  const hash = /# screenHash ([0-9a-f]{16})\n$/.exec(text)[1];
  const run = headless(text);
  assert.equal(run.status, 0, run.stderr);
  assert.match(run.stdout, new RegExp(`screenHash ${hash} as recorded\\n$`), run.stdout + run.stderr);
  console.log(`phone: player 1 played by taps against a computer player; zelvor2-headless: ${run.stdout.trim().replace('\n', ', ')}`);

  // Play again: a button at the end; the next game is numbered one up.
  assert.equal(await page.$eval('#play-again', (e) => e.hidden), false, 'Play again at the end');
  await page.screenshot({ path: path.join(out, 'touch-play-again.png') });
  await Promise.all([page.waitForNavigation({ waitUntil: 'load' }), page.click('#play-again')]);
  await onScreen(page, 'intro');
  assert.equal(await page.$eval('#play-again', (e) => e.hidden), true, 'gone in the new game');
  await f.tap(await spot(page, 1, 2));
  await onScreen(page, 'shop');
  await endByTouch(page);
  const names = (await page.evaluate(() => window.zelvor.recordings())).map((g) => g.name);
  assert.equal(names.length, 2, names.join(' '));
  const numbers = names.map((n) => Number(/^(\d+)_/.exec(n)[1]));
  assert.equal(numbers[1], numbers[0] + 1, `numbered one up: ${names.join(' ')}`);
  console.log(`play again: ${names.join(', ')}`);
  assert.deepEqual(page.errors, []);
  await page.browserContext().close();
}

// (2) A tablet round which four play: every player's buttons at his edge, turned to him; all four
// fire buttons pressed together join players 3 and 4 in the shop; a finger slides from one button
// to the next; the browser's cancel lets go of every key held.
async function tablet(browser, base) {
  const page = await openPage(browser, base, 1024, 768, '/', 4);
  const { canvas, keys } = await besideThePicture(page, 'tablet');
  for (let p = 1; p <= 4; p++) assert.equal(keys.filter((k) => k.label.startsWith(`player ${p} `)).length, 4);
  const edge = (p) => keys.filter((k) => k.label.startsWith(`player ${p} `));
  assert.ok(edge(1).every((k) => k.y >= canvas.y + canvas.height), 'player 1 below');
  assert.ok(edge(2).every((k) => k.y + k.height <= canvas.y), 'player 2 above');
  assert.ok(edge(3).every((k) => k.x + k.width <= canvas.x), 'player 3 on the left');
  assert.ok(edge(4).every((k) => k.x >= canvas.x + canvas.width), 'player 4 on the right');
  // Each player's left is on his left: player 2 faces player 1, so his left is on the right.
  const at = (p, a) => keys.find((k) => k.label === `player ${p} ${['left', 'right', 'fire', '2nd'][a]}`);
  assert.ok(at(1, 0).x < at(1, 1).x && at(2, 0).x > at(2, 1).x && at(3, 0).y < at(3, 1).y && at(4, 0).y > at(4, 1).y);

  const f = page.fingers;
  await f.tap(await spot(page, 1, 2));
  await onScreen(page, 'shop');
  await sleep(300);
  const entries = async () => (await page.evaluate(() => window.zelvor.state())).cursors.map((c) => c.entry);
  assert.deepEqual((await entries()).slice(2), [20, 20], 'players 3 and 4 not in yet');
  for (let p = 1; p <= 4; p++) await f.put(p, await spot(page, p, 2));
  await sleep(100);
  assert.equal(await page.evaluate(() => window.zelvor.page.touch.held().length), 4, 'four fingers, four keys held');
  await page.screenshot({ path: path.join(out, 'touch-tablet-four.png') });
  for (let p = 1; p <= 4; p++) await f.lift(p);
  await sleep(200);
  const joined = await entries();
  assert.ok(joined[2] !== 20 && joined[3] !== 20, `players 3 and 4 joined: ${joined}`);

  // A finger slides from player 3's left to his right: one key goes up as the other goes down.
  const keysOf = await page.evaluate(() => window.zelvor.playerKeys());
  await f.put(5, await spot(page, 3, 0));
  await sleep(60);
  assert.deepEqual(await page.evaluate(() => window.zelvor.page.touch.held()), [keysOf[2][0]]);
  await f.move(5, await spot(page, 3, 1));
  await sleep(60);
  assert.deepEqual(await page.evaluate(() => window.zelvor.page.touch.held()), [keysOf[2][1]], 'slid to the next');
  // More fingers, then the browser cancels them all: every key goes up.
  await f.put(6, await spot(page, 2, 0));
  await f.put(7, await spot(page, 4, 1));
  await sleep(60);
  assert.equal(await page.evaluate(() => window.zelvor.page.touch.held().length), 3);
  await f.cancel();
  await sleep(100);
  assert.deepEqual(await page.evaluate(() => window.zelvor.page.touch.held()), [], 'all let go at the cancel');
  assert.equal(await page.$$eval('.touch-key.down', (l) => l.length), 0, 'no button shown held');

  await endByTouch(page);
  const text = (await page.evaluate(() => window.zelvor.recordings()))[0].text;
  fs.writeFileSync(path.join(out, 'touch-tablet.txt'), text);
  assert.deepEqual(balanced(text), ['esc'], 'every key of the recording let go');
  for (const k of ['v', '2', 'a', 'o']) assert.ok(keyLines(text).includes(`down ${k}`), `fire of every player: ${k}`);
  const run = headless(text);
  assert.equal(run.status, 0, run.stderr);
  assert.match(run.stdout, /as recorded\n$/, run.stdout + run.stderr);
  console.log(`tablet: four fire buttons together, players 3 and 4 joined (${joined}); a slide; the cancel let go of three keys`);
  assert.deepEqual(page.errors, []);
  await page.browserContext().close();
}

(async () => {
  const server = await serve(site);
  const base = `http://127.0.0.1:${server.address().port}`;
  const args = ['--disable-gpu', '--no-first-run', '--disable-dev-shm-usage'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({ executablePath: '/usr/bin/chromium', headless: true, args });
  try {
    await phone(browser, base);
    await tablet(browser, base);
  } finally {
    await browser.close();
    server.close();
  }
  console.log(`touch test passed; screenshots in ${out}`);
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
