// The page online, in Debian's chromium on 127.0.0.1, a relay serving the page. "game": two pages
// and a headless room meet in one game made on the first page, a fourth page goes silent
// mid-round and is dropped, a spectator page comes in mid-round; every room ends on one screen,
// equal to one replay of the rooms' recording; then that recording, served elsewhere, is replayed
// by its address. "host": a page joins a headless room's own game over WebSocket. Each scenario
// is a test of its own, on ports of its own, run beside the other.
//
//   node tests/web/online_test.js SITE_DIR ZELVOR2_RELAY ZELVOR2_HEADLESS OUT_DIR game|host
'use strict';

const assert = require('node:assert/strict');
const { spawn, execFileSync } = require('node:child_process');
const fs = require('node:fs');
const http = require('node:http');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');

const [site, relayProgram, tool, out] = process.argv.slice(2, 6).map((a) => path.resolve(a));
const scenario = process.argv[6];
if (process.argv.length !== 7 || !['game', 'host'].includes(scenario)) {
  console.error('usage: online_test.js SITE_DIR ZELVOR2_RELAY ZELVOR2_HEADLESS OUT_DIR game|host');
  process.exit(2);
}
const puppeteer = require('./browser');
fs.mkdirSync(out, { recursive: true });
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'zelvor2-online-'));

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
async function until(what, test, ms = 20000) {
  if (process.env.ONLINE_TEST_TRACE) console.log('.. ' + what);
  const end = Date.now() + ms;
  for (;;) {
    const v = await test();
    if (v) return v;
    if (Date.now() > end) throw new Error(`never: ${what}`);
    await sleep(20);
  }
}
function freePort(kind) {
  if (kind === 'udp') {
    const dgram = require('node:dgram');
    return new Promise((resolve) => {
      const s = dgram.createSocket('udp4');
      s.bind(0, '127.0.0.1', () => { const p = s.address().port; s.close(); resolve(p); });
    });
  }
  return new Promise((resolve) => {
    const s = net.createServer().listen(0, '127.0.0.1', () => {
      const p = s.address().port;
      s.close(() => resolve(p));
    });
  });
}

// The headless room's game: the shop of the whole-game script up to the arena, a round of
// turns and shots, then the quiz and Escape, which ends the program in every room at once.
function roomScript() {
  const whole = fs.readFileSync(path.join(__dirname, '..', 'scripts', 'play', 'whole_game.txt'), 'utf8');
  const lines = [];
  for (const line of whole.split('\n')) {
    if (/^(shot|state) /.test(line)) continue;
    lines.push(line);
    if (/^until arena/.test(line)) break;
  }
  let seed = 7;
  const rnd = (n) => { seed = (seed * 1103515245 + 12345) % 2147483648; return seed % n; };
  for (let i = 0; i < 60; i++) {
    const key = ['c', 'b', 'v', '1', '3', '2'][rnd(6)];
    lines.push(`down ${key}`, `wait ${20 + rnd(200)}`, `up ${key}`, `wait ${30 + rnd(150)}`);
  }
  lines.push('key 7', 'wait 500', 'key esc', 'wait 2000');
  return lines.join('\n') + '\n';
}

// A recording served by another server, as a player's file host would (it says anyone may read it).
function fileServer(file) {
  return new Promise((resolve) => {
    const server = http.createServer((req, res) => {
      if (req.url !== '/games/recorded.txt') return res.writeHead(404).end();
      res.writeHead(200, { 'Content-Type': 'text/plain', 'Access-Control-Allow-Origin': '*' });
      res.end(fs.readFileSync(file));
    }).listen(0, '127.0.0.1', () => resolve(server));
  });
}

(async () => {
  const tcp = await freePort('tcp'), udp = await freePort('udp');
  const relayLog = path.join(work, 'relay.err');
  const relay = spawn(relayProgram, ['--bind', '127.0.0.1', '--ws-port', String(tcp), '--udp-port',
                                     String(udp), '--site', site, '--seconds', '240'],
                      { stdio: ['ignore', 'pipe', fs.openSync(relayLog, 'w')] });
  await until('the relay listens', () => new Promise((r) => {
    relay.stdout.once('data', (d) => r(/listening/.test(String(d)))); setTimeout(() => r(false), 3000);
  }), 5000);
  const base = `http://127.0.0.1:${tcp}/`;
  const args = ['--disable-gpu', '--no-first-run', '--disable-dev-shm-usage',
                '--disable-background-timer-throttling', '--disable-renderer-backgrounding',
                '--disable-backgrounding-occluded-windows'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  // Each page in a browser of its own, as each player has: none is a tab in the background.
  const browsers = [];
  const errors = [];
  async function open(hash) {
    const browser = await puppeteer.launch({ executablePath: '/usr/bin/chromium', headless: true,
                                             args, protocolTimeout: 30000 });
    browsers.push(browser);
    const page = (await browser.pages())[0] || await browser.newPage();
    await page.setViewport({ width: 800, height: 600 });
    page.on('pageerror', (e) => errors.push(String(e)));
    page.said = [];
    page.on('console', (m) => page.said.push(m.text()));
    await page.goto(base + hash);
    return page;
  }
  const online = (page) => page.evaluate(() => window.zelvorOnline.state);
  const live = (page) => page.evaluate(() => window.zelvor.state());
  const ended = (page) => page.evaluate(() => window.zelvor.page.end);
  let room = null;
  try {
    if (scenario === 'game') {
      // The first page makes the game: its code and the link to send.
      const a = await open('#online');
      const lobby = await until('a code', async () => {
        const s = await online(a);
        return s.lobby && /^[2-9B-Z]{4}-[2-9B-Z]{4}$/.test(s.lobby.code) && s.lobby;
      });
      const code = lobby.code;
      const link = await a.$eval('#online-link', (e) => e.href);
      assert.equal(link, `${base}#join=${code.replace('-', '')}`, 'the link names the game');
      assert.equal(lobby.room, 1);
      await a.screenshot({ path: path.join(out, 'online-lobby.png') });

      // The headless room over ENet, a second page by the link, a fourth page to go silent.
      fs.writeFileSync(path.join(work, 'room.txt'), roomScript());
      const roomErr = path.join(work, 'room.err');
      room = spawn(tool, ['--join', `127.0.0.1:${udp}/${code}`, '--record', 'room.rec', 'room.txt'],
                   { cwd: work, stdio: ['ignore', 'pipe', fs.openSync(roomErr, 'w')] });
      let roomOut = '';
      room.stdout.on('data', (d) => { roomOut += d; });
      const roomDone = new Promise((r) => room.on('exit', (c) => r(c)));
      const b = await open(link.slice(base.length));
      await until('three rooms in', async () => (await online(a)).lobby.roomsIn === 3);
      assert.equal((await online(b)).lobby.room, 3);
      // Who is in and how far away: a round trip in ms for each room, in every page's panel.
      for (const p of [a, b]) {
        await until('the round trips shown', async () => {
          const text = await p.$eval('#online-lobby', (e) => e.textContent);
          return /Round trips: room 1 \d+ ms, room 2 \d+ ms, room 3 \d+ ms\./.test(text);
        });
      }
      assert.equal(await a.$eval('#online-start', (e) => e.disabled), false, 'the maker may start');
      assert.equal(await b.$eval('#online-start', (e) => e.hidden), true, 'a guest starts nothing');
      // A fourth page, its code typed as a friend might: four rooms begin by themselves.
      const d = await open(`#join=${code.toLowerCase()}`);
      for (const p of [a, b, d]) await until('the game runs', async () => (await online(p)).playing);
      await until('the game shows', async () => (await live(a)).screen !== 'intro', 30000);

      // Mid-round: the fourth page stops (frozen: no word from it), and is dropped after 3 s.
      await until('the round', async () => (await live(a)).screen === 'arena', 30000);
      await sleep(1500);
      const cdp = await d.createCDPSession();
      await cdp.send('Page.setWebLifecycleState', { state: 'frozen' });
      const frozenAt = Date.now();
      const dropped = await until('the silent page dropped', () => {
        const text = fs.readFileSync(relayLog, 'utf8');
        return /room 4 has (said nothing|kept the game waiting)/.test(text) && Date.now();
      }, 10000);
      const droppedAfter = (dropped - frozenAt) / 1000;
      assert.ok(droppedAfter >= 2.9 && droppedAfter <= 4.0, `dropped after ${droppedAfter} s, not 3`);
      // The others play on, and the drop is said to their players (over the picture, as the
      // page's lines after the start are).
      const before = (await live(a)).time_ms;
      await until('the game goes on', async () => (await live(a)).time_ms > before + 1000);
      await until('the drop said', () => a.said.some((l) => /room 4 is out/.test(l)));
      // A spectator comes in mid-round: it catches up from the key log and follows.
      const c = await open(`#watch=${code}`);
      const watchFrom = Date.now();
      await until('the spectator follows', async () => (await online(c)).playing);
      await until('the spectator caught up', async () => {
        const [sa, sc] = [await live(a), await live(c)];
        return sc && sa.time_ms - sc.time_ms < 1500 && sc.screen === sa.screen;
      }, 20000);
      const caughtUp = (Date.now() - watchFrom) / 1000;
      await c.screenshot({ path: path.join(out, 'online-watch.png') });
      await a.screenshot({ path: path.join(out, 'online-round.png') });
      await d.close();

      // The room's Escape ends the game everywhere, on one screen.
      const code0 = await roomDone;
      assert.equal(code0, 0, `the headless room ended with ${code0}: ${fs.readFileSync(roomErr, 'utf8')}`);
      for (const p of [a, b, c]) await until('the end', async () => (await ended(p)) !== null, 20000);
      for (const p of [a, b, c]) assert.deepEqual(await ended(p), { code: 0, message: '' });
      // The pages that play take their own keys at once in the arena (rollback); the spectator
      // follows what every room confirmed.
      for (const p of [a, b]) {
        await until('the figures', () => p.said.some((l) => /screens compared/.test(l)));
        const line = p.said.find((l) => /screens compared/.test(l));
        const arena = /in the arena: (\d+) frames, (\d+) run again/.exec(line);
        assert.ok(arena && Number(arena[1]) > 0, `a page played no arena frame with rollback: ${line}`);
        console.log(`a page in the arena: ${arena[1]} frames, ${arena[2]} run again`);
      }
      // Each page's recording ends with the screen its own machine ended on.
      const recorded = fs.readFileSync(path.join(work, 'room.rec'), 'utf8');
      for (const p of [a, b, c]) {
        const games = await p.evaluate(() => window.zelvor.recordings());
        assert.equal(games.length, 1);
        assert.equal(games[0].text, recorded, 'every room recorded the one game');
      }
      const hash = /# screenHash ([0-9a-f]{16})/.exec(recorded)[1];
      // One replay of the merged recording ends there too.
      const replayed = execFileSync(tool, ['room.rec'], { cwd: work, encoding: 'utf8' });
      assert.match(replayed, new RegExp(`screenHash ${hash} as recorded`));
      console.log(`game ${code}: two pages, a headless room and a spectator page (from mid-round) ` +
                  `end on screen ${hash}, as one replay of the recording does; ` +
                  `the silent page was dropped after ${droppedAfter.toFixed(2)} s; the spectator ` +
                  `caught up ${caughtUp.toFixed(1)} s after it was opened`);
      assert.match(roomOut, /^exit 0 at \d+ ms\n$/);

      // The recording served elsewhere, replayed by its address.
      const files = await fileServer(path.join(work, 'room.rec'));
      const url = `http://127.0.0.1:${files.address().port}/games/recorded.txt`;
      const r = await open(`#replay=${encodeURIComponent(url)}`);
      const replay = await until('the replay ends', () => r.evaluate(() => window.zelvor.page.replay &&
        'matched' in window.zelvor.page.replay && window.zelvor.page.replay), 120000);
      assert.equal(replay.matched, true, `the replay by address ends on ${replay.hash}, not ${hash}`);
      assert.equal(replay.hash, hash);
      const missing = await open(`#replay=${encodeURIComponent(url + '.gone')}`);
      await until('the refusal', async () => (await online(missing)).replayError);
      console.log(`#replay= of the served recording ends on ${replay.hash} as recorded; a missing one is said`);
      files.close();
    }
    if (scenario === 'host') {
      // A page joins a headless room's own game over WebSocket (the TCP port of its UDP one).
      const hostPort = await freePort('tcp');
      fs.writeFileSync(path.join(work, 'host.txt'), 'wait 300\nkey space\nwait 1500\nkey 7\nwait 500\nkey esc\nwait 1000\n');
      const hostErr = path.join(work, 'host.err');
      const host = spawn(tool, ['--host', String(hostPort), '--rooms', '2', '--record', 'host.rec', 'host.txt'],
                         { cwd: work, stdio: ['ignore', 'ignore', fs.openSync(hostErr, 'w')] });
      const hostDone = new Promise((r) => host.on('exit', (x) => r(x)));
      await until('the host listens', () => /hosting on/.test(fs.readFileSync(hostErr, 'utf8')));
      // (This one with the arena in lockstep, as the window's --rollback off.)
      const guest = await open(`#host=127.0.0.1:${hostPort}&rollback=off`);
      assert.equal(await hostDone, 0, fs.readFileSync(hostErr, 'utf8'));
      await until('the guest\'s end', async () => (await ended(guest)) !== null);
      assert.deepEqual(await ended(guest), { code: 0, message: '' });
      const guestGames = await guest.evaluate(() => window.zelvor.recordings());
      const hosted = fs.readFileSync(path.join(work, 'host.rec'), 'utf8');
      assert.equal(guestGames[0].text, hosted, 'the page played the host\'s game');
      await until('the guest\'s figures', () => guest.said.some((l) => /screens compared/.test(l)));
      const lockstep = guest.said.find((l) => /screens compared/.test(l));
      assert.doesNotMatch(lockstep, /in the arena:/, `&rollback=off still rolled back: ${lockstep}`);
      console.log(`a page joined a headless host over WebSocket: both end on ${/# screenHash (\S+)/.exec(hosted)[1]}`);
    }
    assert.deepEqual(errors, []);
  } finally {
    for (const browser of browsers) await browser.close();
    if (room && room.exitCode === null) room.kill();
    relay.kill();
  }
  fs.rmSync(work, { recursive: true });
  console.log(`online web test passed: ${scenario}`);
})().catch((e) => {
  console.error(e);
  try { console.error(fs.readFileSync(path.join(work, 'relay.err'), 'utf8').slice(-3000)); } catch (x) {}
  process.exit(1);
});
