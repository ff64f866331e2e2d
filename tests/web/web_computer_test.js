// Computer players on the page, in Debian's chromium: the address's seats play the game the
// headless tool plays with the same time of day and the same computer players; a person's key
// takes a seat over mid-round, said under the canvas; the choice before the game.
//
//   node tests/web/web_computer_test.js SITE_DIR ZELVOR2_HEADLESS OUT_DIR
'use strict';

const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { serve } = require('./serve');

const [site, headlessTool, out] = process.argv.slice(2).map((a) => path.resolve(a));
if (process.argv.length !== 5) {
  console.error('usage: web_computer_test.js SITE_DIR ZELVOR2_HEADLESS OUT_DIR');
  process.exit(2);
}
const puppeteer = require('./browser');
fs.mkdirSync(out, { recursive: true });

// The keys of players 2 and 3 as recordings name them (left, right, cannon, secondary).
const SEAT_KEYS = { 2: ['1', '3', '2', '0'], 3: ['q', 'z', 'a', 's'] };

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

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

async function press(page, ...keys) {
  for (const k of keys) {
    await page.keyboard.down(k);
    await sleep(30);
    await page.keyboard.up(k);
    await sleep(60);
  }
}

// A page of its own (its own storage), at the address given, the game running.
async function openPage(browser, address) {
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  await page.setViewport({ width: 960, height: 760 });
  page.errors = [];
  page.on('pageerror', (e) => page.errors.push(e.message));
  await page.goto(address, { waitUntil: 'load' });
  await onScreen(page, 'intro');
  return page;
}

const computerLine = (page) => page.$eval('#computer-players', (e) => (e.hidden ? '' : e.textContent));

// Player 1 past the intro, ready in the shop (to entry 7, select), and into a round.
async function intoRound(page) {
  await press(page, 'Space');
  await onScreen(page, 'shop');
  await sleep(300);
  await press(page, 'KeyC', 'KeyC', 'KeyV');
  await onScreen(page, 'arena', 15000);
}

// The game ended as a player ends it: "7" hides it behind the quiz, Escape there ends it. Its
// recording, which the page keeps (written into OUT_DIR as `name`).
async function endGame(page, name) {
  await press(page, 'Digit7');
  await onScreen(page, 'quiz', 3000);
  await press(page, 'Escape');
  await waitFor(page, 'the end', () => window.zelvor.page.end !== null);
  assert.deepEqual(await page.evaluate(() => window.zelvor.page.end), { code: 0, message: '' });
  const games = await page.evaluate(() => window.zelvor.recordings());
  assert.equal(games.length, 1, 'one game, one recording');
  fs.writeFileSync(path.join(out, name), games[0].text);
  assert.match(games[0].text, /# screenHash [0-9a-f]{16}\n$/, 'the whole game, to its end');
  return games[0].text;
}

// zelvor2-headless on a script given as text, in the tool's folder (the pictures are there).
function headless(text, options) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'zelvor2-web-computer-'));
  const file = path.join(dir, 'game.txt');
  fs.writeFileSync(file, text);
  const run = spawnSync(headlessTool, [...options, file], { cwd: path.dirname(headlessTool),
                                                            encoding: 'utf8' });
  fs.rmSync(dir, { recursive: true });
  return run;
}

// A recording's key lines for the seats given.
function seatLines(text, seats) {
  const names = new Set(seats.flatMap((s) => SEAT_KEYS[s]));
  return text.split('\n').filter((l) => /^(down|up) /.test(l) && names.has(l.split(' ')[1].toLowerCase()));
}

// (1) Two computer players beside a person, from the address: named under the canvas; the
// headless tool, given the person's keys, the time of day and the same computer players, plays
// the page's game to the screen it ended on.
async function sameGame(browser, base) {
  const page = await openPage(browser, base + '/#computer=2:normal,3:easy');
  const line = await computerLine(page);
  assert.match(line, /^Computer players: player 2 \(normal\), player 3 \(easy\) \(a player's own keys take his seat over\)\.$/);
  // Under the canvas, in the bar with the legend.
  const under = await page.evaluate(() => document.getElementById('computer-players').getBoundingClientRect().top >=
                                           document.getElementById('screen').getBoundingClientRect().bottom);
  assert.ok(under, 'the line is under the canvas');
  // Seats the menus cannot say are shown as the address says them.
  assert.deepEqual(await page.$eval('#computer-count', (e) => e.value), 'asked');
  await intoRound(page);
  await sleep(2500);
  await page.screenshot({ path: path.join(out, 'computer-round.png') });
  const text = await endGame(page, 'same-game.txt');
  const theirs = seatLines(text, [2, 3]);
  assert.ok(theirs.some((l) => /^down [1320]$/.test(l)) && theirs.some((l) => /^down [qzas]$/.test(l)),
            'both computer players pressed keys');
  // Without the computer players' keys the recording is the person's keys and the waits.
  const mine = text.split('\n').filter((l) => !theirs.includes(l)).join('\n');
  const run = headless(mine, ['--computer', '2=normal', '--computer', '3=easy']);
  const hash = /# screenHash ([0-9a-f]{16})/.exec(text)[1];
  assert.equal(run.status, 0, run.stderr);
  assert.match(run.stdout, new RegExp(`^exit 0 at \\d+ ms\\nscreenHash ${hash} as recorded\\n$`), run.stderr);
  console.log(`the page's game with two computer players, played by zelvor2-headless: ${run.stdout.trim().replace('\n', ', ')}`);
  assert.deepEqual(page.errors, []);
  await page.browserContext().close();
}

// (2) A person's key for a computer player's seat mid-round takes it over: said under the canvas,
// the computer presses nothing more; the recording replays with no computer player, on the page
// too, though the address still asks for one.
async function takeOver(browser, base) {
  const page = await openPage(browser, base + '/#computer=2:hard');
  assert.match(await computerLine(page), /^Computer players: player 2 \(hard\) /);
  assert.equal(await page.$eval('#computer-count', (e) => e.value), '1');
  assert.equal(await page.$eval('#computer-level', (e) => e.value), 'hard');
  await intoRound(page);
  await sleep(1500);
  assert.equal(await page.evaluate(() => window.zelvor.screen()), 'arena', 'mid-round');
  await press(page, 'Digit1');  // player 2's turn-left key
  await waitFor(page, 'the take-over', () => window.zelvor.page.computerPlayers.said.length > 0);
  const said = "player 2: a person's key takes the seat over from the computer player (hard)";
  assert.deepEqual(await page.evaluate(() => window.zelvor.page.computerPlayers),
                   { players: '', said: [said], refused: false });
  assert.equal(await computerLine(page), said.replace(/^p/, 'P') + '.');
  await page.screenshot({ path: path.join(out, 'computer-taken-over.png') });
  // The person plays the seat from now on.
  const before = (await page.evaluate(() => window.zelvor.state())).players[1].direction;
  await page.keyboard.down('Digit3');
  await sleep(300);
  await page.keyboard.up('Digit3');
  await sleep(100);
  const now = await page.evaluate(() => window.zelvor.state());
  assert.equal(now.screen, 'arena', 'still the round');
  assert.notEqual(now.players[1].direction, before, 'the person turned player 2');
  const text = await endGame(page, 'taken-over.txt');
  // Player 2's last keys are the person's alone, with nothing of the computer's between or
  // after them; before them, the computer's.
  const keys = seatLines(text, [2]);
  assert.ok(keys.length > 10, 'the computer pressed keys before the take-over');
  assert.deepEqual(keys.slice(-4), ['down 1', 'up 1', 'down 3', 'up 3'], 'no computer key after it');
  const run = headless(text, []);
  assert.equal(run.status, 0, run.stderr);
  assert.match(run.stdout, /screenHash [0-9a-f]{16} as recorded\n$/, 'replayed with no computer player');
  // Replayed on the page: the address's computer player is not seated for a replay.
  await page.evaluate((t) => window.zelvor.replay(t, 'taken.txt'), text);
  await waitFor(page, 'the replay\'s end', () => window.zelvor.page.replay && 'matched' in window.zelvor.page.replay, null, 40000);
  assert.equal(await page.evaluate(() => window.zelvor.page.replay.matched), true, 'the replay ends as recorded');
  assert.equal(await computerLine(page), '', 'no computer player in a replay');
  console.log(`taken over mid-round: ${said}; replayed on the page and by zelvor2-headless as recorded`);
  assert.deepEqual(page.errors, []);
  await page.browserContext().close();
}

// (3) The choice before the game: "play alone against" 1, 2 or 3 at a level starts the page
// again with it, in the address and kept; "no" leaves none; a bad address is refused, said; the
// controls file's `computer = LEVEL` counts when neither asks for any.
async function choice(browser, base) {
  const page = await openPage(browser, base + '/');
  assert.equal(await computerLine(page), '', 'none unless chosen');
  assert.match(await page.$eval('#computer-choice', (e) => e.textContent), /^Play alone against /);
  assert.deepEqual(await page.$$eval('#computer-choice select', (l) => l.map((e) => e.value)), ['0', 'normal']);
  await Promise.all([page.waitForNavigation({ waitUntil: 'load' }), page.select('#computer-level', 'hard')]);
  await onScreen(page, 'intro');
  assert.equal(await computerLine(page), '', 'a level alone seats nobody');
  await Promise.all([page.waitForNavigation({ waitUntil: 'load' }), page.select('#computer-count', '3')]);
  await onScreen(page, 'intro');
  assert.equal(new URL(page.url()).hash, '#computer=2:hard,3:hard,4:hard');
  assert.match(await computerLine(page), /^Computer players: player 2 \(hard\), player 3 \(hard\), player 4 \(hard\) /);
  await page.screenshot({ path: path.join(out, 'computer-choice.png') });
  // Kept: the page without an address has them too.
  await page.goto(base + '/', { waitUntil: 'load' });
  await onScreen(page, 'intro');
  assert.equal(await page.$eval('#computer-count', (e) => e.value), '3');
  assert.match(await computerLine(page), /player 4 \(hard\)/);
  await Promise.all([page.waitForNavigation({ waitUntil: 'load' }), page.select('#computer-count', '0')]);
  await onScreen(page, 'intro');
  assert.equal(new URL(page.url()).hash, '');
  assert.equal(await computerLine(page), '');
  // The game starts from the choice: Space, into the shop, where no computer moves a cursor
  // (player 2's, who is in from the start, nor those of 3 and 4, who are not).
  await press(page, 'Space');
  await onScreen(page, 'shop');
  const entries = async () => (await page.evaluate(() => window.zelvor.state())).cursors.map((c) => c.entry);
  const first = await entries();
  await sleep(1500);
  const later = await entries();
  assert.deepEqual(later, first, 'no cursor moved');
  assert.deepEqual(later.slice(2), [20, 20], 'players 3 and 4 did not join');

  // A bad address: said under the canvas as an error, and the game has no computer player.
  await page.goto('about:blank');  // a new address, not the same page's hash changed
  await page.goto(base + '/#computer=2:expert', { waitUntil: 'load' });
  await onScreen(page, 'intro');
  const refused = await page.evaluate(() => window.zelvor.page.computerPlayers);
  assert.equal(refused.refused, true);
  assert.match(refused.said[0], /^computer players: not PLAYER=LEVEL .*'2:expert'$/);
  assert.equal(await page.$eval('#computer-players', (e) => e.className), 'error');

  // The controls file of the page's Settings: its computer player when nothing else asks for one.
  await page.evaluate(() => window.zelvor.saveControls('[player4]\ncomputer = easy\n'));
  await page.goto('about:blank');
  await page.goto(base + '/', { waitUntil: 'load' });
  await onScreen(page, 'intro');
  assert.match(await computerLine(page), /^Computer players: player 4 \(easy\) /);
  console.log(`the choice: three at hard, kept, then none; a bad address: ${refused.said[0]}; ` +
              'the controls file\'s computer player');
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
    await sameGame(browser, base);
    await takeOver(browser, base);
    await choice(browser, base);
  } finally {
    await browser.close();
    server.close();
  }
  console.log(`web computer test passed; screenshots in ${out}`);
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
