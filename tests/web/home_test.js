// The page as web.sh serves it (scripts/serve_page.sh: the relay with the page's files), in
// Debian's chromium on 127.0.0.1: a game made on one page is joined by a link pasted into another
// page already open, played online and ended on one screen; a phone's page kept by its service
// worker starts offline and plays against the computer; a new build is taken at the next start; a
// room in a background tab keeps up, and one the browser stops is said.
//
//   node tests/web/home_test.js SITE_DIR ZELVOR2_RELAY OUT_DIR
'use strict';

const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');
const { serve } = require('./serve');

if (process.argv.length !== 5) {
  console.error('usage: home_test.js SITE_DIR ZELVOR2_RELAY OUT_DIR');
  process.exit(2);
}
const [site, relayProgram, out] = process.argv.slice(2).map((a) => path.resolve(a));
const puppeteer = require('./browser');
fs.mkdirSync(out, { recursive: true });
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'zelvor2-home-'));
const serveScript = path.join(__dirname, '..', '..', 'scripts', 'serve_page.sh');

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
async function until(what, test, ms = 20000) {
  const end = Date.now() + ms;
  for (;;) {
    const v = await test();
    if (v) return v;
    if (Date.now() > end) throw new Error(`never: ${what}`);
    await sleep(30);
  }
}
function freePort() {
  return new Promise((resolve) => {
    const s = net.createServer().listen(0, '127.0.0.1', () => {
      const p = s.address().port;
      s.close(() => resolve(p));
    });
  });
}

const args = ['--disable-gpu', '--no-first-run', '--disable-dev-shm-usage'];
if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
const browsers = [];
const errors = [];
async function browser(extra = []) {
  const b = await puppeteer.launch({ executablePath: '/usr/bin/chromium', headless: true,
                                     args: args.concat(extra), protocolTimeout: 30000 });
  browsers.push(b);
  return b;
}
async function open(b, url, viewport = { width: 800, height: 600 }) {
  const page = (await b.pages())[0] || await b.newPage();
  await page.setViewport(viewport);
  page.on('pageerror', (e) => errors.push(String(e)));
  page.said = [];
  page.on('console', (m) => page.said.push(m.text()));
  await page.goto(url, { waitUntil: 'load' });
  return page;
}
// What a page shows; null while it loads (a page starting again is between two documents).
const look = (fn) => (page, arg) => page.evaluate(fn, arg).catch(() => null);
const screen = look(() => window.zelvor && window.zelvor.ready && window.zelvor.screen());
const online = look(() => window.zelvorOnline && window.zelvorOnline.state);
const ended = look(() => window.zelvor && window.zelvor.page.end);
async function press(page, ...keys) {
  for (const k of keys) {
    await page.keyboard.down(k);
    await sleep(40);
    await page.keyboard.up(k);
    await sleep(80);
  }
}

// (1) Online through web.sh's server: page A makes a game; page B, open on its own game, has the
// link pasted into its address; it leaves that game and joins; both play and end on one screen.
async function pastedLink(base) {
  const pageArgs = ['--disable-background-timer-throttling', '--disable-renderer-backgrounding',
                    '--disable-backgrounding-occluded-windows'];
  const a = await open(await browser(pageArgs), base + '#online');
  const lobby = await until('a code', async () => {
    const s = await online(a);
    return s && s.lobby && /^\w{4}-\w{4}$/.test(s.lobby.code) && s.lobby;
  });
  const link = await a.$eval('#online-link', (e) => e.href);
  // Page B on a phone: its buttons are its room's player's, player 2.
  const b = await open(await browser(pageArgs), base, { width: 360, height: 640, hasTouch: true, isMobile: true });
  await until('page B plays alone', async () => (await screen(b)) === 'intro');
  await press(b, 'Space');
  await until('page B in its shop', async () => (await screen(b)) === 'shop');
  // Pasted into the address: only the part after # changes, as a link to the same page does.
  await Promise.all([b.waitForNavigation({ waitUntil: 'load' }), b.evaluate((l) => { location.href = l; }, link)]);
  await until('page B in the game', async () => {
    const s = await online(b);
    return s && s.lobby && s.lobby.room === 2 && s.lobby.code === lobby.code;
  });
  await until('two rooms in', async () => (await online(a)).lobby.roomsIn === 2, 10000).catch(async (e) => {
    throw new Error(`${e.message}: page B ${JSON.stringify(await online(b))}`);
  });
  await b.screenshot({ path: path.join(out, 'home-pasted-link.png') });
  await a.evaluate(() => window.zelvorOnline.start());
  for (const p of [a, b]) await until('the game runs', async () => ((await online(p)) || {}).playing);
  await press(a, 'Space');
  for (const p of [a, b]) await until('the shop', async () => (await screen(p)) === 'shop', 30000);
  assert.match(await b.$eval('#touch-hint', (e) => e.textContent), /^You are player 2\. /);
  for (let i = 0; i < 2; i++) {
    const left = await b.$eval('.touch-key[data-player="2"][data-action="0"]', (e) => {
      const r = e.getBoundingClientRect();
      return { x: r.x + r.width / 2, y: r.y + r.height / 2 };
    });
    await b.touchscreen.tap(left.x, left.y);
    await sleep(120);
  }
  await sleep(1500);
  await a.screenshot({ path: path.join(out, 'home-online-shop.png') });
  await press(a, 'Digit7');
  for (const p of [a, b]) await until('the quiz', async () => (await screen(p)) === 'quiz', 10000);
  await press(a, 'Escape');
  for (const p of [a, b]) await until('the end', async () => (await ended(p)) !== null, 20000);
  for (const p of [a, b]) assert.deepEqual(await ended(p), { code: 0, message: '' });
  const recorded = [];
  for (const p of [a, b]) {
    const games = await p.evaluate(() => window.zelvor.recordings());
    recorded.push(games[games.length - 1].text);
  }
  assert.equal(recorded[0], recorded[1], 'both rooms recorded the one game');
  assert.match(recorded[0], /^down 1$/m, 'page B\'s taps are in it, player 2\'s');
  // Play again after a game joined: the page starts on its own, not in the game that is over.
  await Promise.all([b.waitForNavigation({ waitUntil: 'load' }), b.click('#play-again')]);
  assert.equal(new URL(b.url()).hash, '');
  await until('page B alone again', async () => (await screen(b)) === 'intro');
  console.log(`a link pasted into an open page joined game ${lobby.code} on web.sh's relay; both ended on ` +
              /# screenHash (\S+)/.exec(recorded[0])[1]);
}

// (2) Offline: a phone's first visit keeps the page; without a network it starts again, its
// version shown, and plays against a computer player.
async function offline(base) {
  const b = await browser();
  const phone = { width: 360, height: 640, hasTouch: true, isMobile: true };
  const page = await open(b, base, phone);
  await until('the page kept', () => page.evaluate(() => window.zelvor.page.offline.kept &&
                                                          !!navigator.serviceWorker.controller));
  const build = await page.evaluate(() => window.zelvor.page.offline.build);
  await page.setOfflineMode(true);
  await page.goto('about:blank');
  await page.goto(base + '#computer=2:normal', { waitUntil: 'load' });
  await until('the intro offline', async () => (await screen(page)) === 'intro', 20000);
  assert.equal(await page.evaluate(() => navigator.onLine), false, 'offline');
  assert.match(await page.$eval('#version', (e) => e.textContent), new RegExp(`version \\S+ \\(${build}\\)`));
  assert.match(await page.$eval('#computer-players', (e) => e.textContent), /player 2 \(normal\)/);
  const spot = await page.$eval('.touch-key[data-player="1"][data-action="2"]', (e) => {
    const r = e.getBoundingClientRect();
    return { x: r.x + r.width / 2, y: r.y + r.height / 2 };
  });
  await page.touchscreen.tap(spot.x, spot.y);
  await until('the shop offline', async () => (await screen(page)) === 'shop');
  await page.screenshot({ path: path.join(out, 'home-offline.png') });
  // The manifest the browser reads: the page installs.
  const cdp = await page.createCDPSession();
  const manifest = await cdp.send('Page.getAppManifest');
  assert.deepEqual(manifest.errors, [], JSON.stringify(manifest.errors));
  const installable = await cdp.send('Page.getInstallabilityErrors');
  console.log(`offline: build ${build} started from the browser's copy and plays against the computer; ` +
              `installability errors: ${JSON.stringify(installable.installabilityErrors.map((e) => e.errorId))}`);
  await page.setOfflineMode(false);
}

// (3) A new build on the server: the page open on the old one takes it at its next start.
async function newBuild() {
  const copy = path.join(work, 'site');
  fs.cpSync(site, copy, { recursive: true });
  const server = await serve(copy);
  const base = `http://127.0.0.1:${server.address().port}/`;
  const b = await browser();
  const page = await open(b, base);
  await until('the page kept', () => page.evaluate(() => window.zelvor.page.offline.kept &&
                                                          !!navigator.serviceWorker.controller));
  const old = await page.evaluate(() => window.zelvor.page.offline.build);
  const next = old + '-next';
  for (const f of ['sw.js', 'version.js']) {
    const file = path.join(copy, f);
    fs.writeFileSync(file, fs.readFileSync(file, 'utf8').replaceAll(old, next));
  }
  // Mid-game the old build plays on, and the page says a new one is ready.
  await press(page, 'Space');
  await page.evaluate(() => navigator.serviceWorker.getRegistration().then((r) => r.update()));
  await until('the new build said', async () => /a new version is ready/.test(await page.$eval('#version', (e) => e.textContent)));
  assert.equal(await page.evaluate(() => window.zelvor.page.offline.build), old);
  // The next start is the new build's.
  await press(page, 'Digit7', 'Escape');
  await until('the end', async () => (await ended(page)) !== null);
  await Promise.all([page.waitForNavigation({ waitUntil: 'load' }), page.click('#play-again')]);
  await until('the new build', async () => page.evaluate((n) => window.zelvorVersion && window.zelvorVersion.build === n, next));
  await until('its intro', async () => (await screen(page)) === 'intro');
  console.log(`a new build (${next}) taken at the next start`);
  server.close();
}

// (4) A room in a tab in the background, with the browser's throttling on (forced to its
// strongest after 10 s, as after 5 minutes hidden): it keeps up with the game; stopped outright
// (frozen), the others go on without it and are told, and the page says so when shown again.
async function hiddenTab(base) {
  const b = await puppeteer.launch({
    executablePath: '/usr/bin/chromium', headless: true, protocolTimeout: 30000,
    args: args.concat(['--enable-features=IntensiveWakeUpThrottling:grace_period_seconds/10']),
    // puppeteer turns the background throttling off by default: on, as for a player.
    ignoreDefaultArgs: ['--disable-background-timer-throttling', '--disable-renderer-backgrounding',
                        '--disable-backgrounding-occluded-windows'],
  });
  browsers.push(b);
  const a = await open(b, base + '#online');
  const lobby = await until('a code', async () => {
    const s = await online(a);
    return s && s.lobby && /^\w{4}-\w{4}$/.test(s.lobby.code) && s.lobby;
  });
  const tab = await b.newPage();
  tab.on('pageerror', (e) => errors.push(String(e)));
  tab.said = [];
  tab.on('console', (m) => tab.said.push(m.text()));
  await tab.goto(base + '#join=' + lobby.code.replace('-', ''), { waitUntil: 'load' });
  await until('two rooms in', async () => (await online(a)).lobby.roomsIn === 2);
  await a.bringToFront();
  await a.evaluate(() => window.zelvorOnline.start());
  for (const p of [a, tab]) await until('the game runs', async () => ((await online(p)) || {}).playing);
  assert.equal(await tab.evaluate(() => document.hidden), true, 'the second tab is in the background');
  const time = async (p) => (await p.evaluate(() => window.zelvor.state())).time_ms;
  const start = Date.now(), from = await time(a);
  await sleep(15000);
  const played = (await time(a)) - from, real = Date.now() - start;
  assert.ok(played > real * 0.9, `the game kept its pace with a room in the background: ${played} ms in ${real} ms`);
  assert.ok(Math.abs((await time(a)) - (await time(tab))) < 1000, 'the hidden room keeps up');
  const h = await tab.evaluate(() => window.zelvorOnline.state.hidden);
  assert.ok(h && h.ticks > 100, `the hidden page's waits were woken: ${JSON.stringify(h)}`);
  // Frozen: nothing of the page runs. The others are told and play on; the page says it, shown.
  const cdp = await tab.createCDPSession();
  await cdp.send('Page.setWebLifecycleState', { state: 'frozen' });
  await until('the others told', () => a.said.some((l) => /room 2 is out/.test(l)), 10000);
  const on = await time(a);
  await until('the others play on', async () => (await time(a)) > on + 1000);
  await cdp.send('Page.setWebLifecycleState', { state: 'active' });
  await tab.bringToFront();
  await until('said on the page shown again', async () =>
    /the browser stopped it for \d+ s: the other rooms went on without it/.test(await tab.$eval('#status', (e) => e.textContent)),
    5000).catch(async (e) => {
    throw new Error(`${e.message}: ${await tab.$eval('#status', (x) => x.textContent)} ${JSON.stringify(await online(tab))} ${tab.said.slice(-5).join(' | ')}`);
  });
  await tab.screenshot({ path: path.join(out, 'home-hidden-frozen.png') });
  console.log(`a room in a background tab (timers throttled) kept the game's pace: ${played} ms of game in ${real} ms, ` +
              `its waits woken ${h.ticks} times; frozen, the others were told and it says so when shown`);
}

(async () => {
  const port = await freePort();
  const relayLog = path.join(work, 'relay.err');
  const relay = spawn(serveScript, [relayProgram, site, String(port), '0', '--seconds', '200'],
                      { stdio: ['ignore', 'pipe', fs.openSync(relayLog, 'w')] });
  try {
    await until('the relay listens', () => new Promise((r) => {
      relay.stdout.once('data', (d) => r(/listening/.test(String(d)))); setTimeout(() => r(false), 3000);
    }), 5000);
    const base = `http://127.0.0.1:${port}/`;
    await pastedLink(base);
    await offline(base);
    await newBuild();
    await hiddenTab(base);
    assert.deepEqual(errors, []);
  } finally {
    for (const b of browsers) await b.close();
    relay.kill();
  }
  fs.rmSync(work, { recursive: true });
  console.log(`home test passed; screenshots in ${out}`);
})().catch((e) => {
  console.error(e);
  try { console.error(fs.readFileSync(path.join(work, 'relay.err'), 'utf8').slice(-3000)); } catch (x) {}
  process.exit(1);
});
