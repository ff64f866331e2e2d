// A page of the relay test of a fleet (tests/relay/fleet_test.py), in Debian's chromium: it
// opens the fleet's one address with #online, says the code of the game it made ("code XXXX-XXXX"
// on standard output), starts the game once another room is in, and says "playing" once its
// machine has run two seconds of it. Exit 77 when chromium or puppeteer-core is missing.
//
//   node tests/web/fleet_page.js BASE_URL
'use strict';

const base = process.argv[2];
let puppeteer;
try {
  puppeteer = require('puppeteer-core');
} catch (e) {
  console.log('skipped: puppeteer-core is missing (scripts/deps.sh test)');
  process.exit(77);
}
if (!require('node:fs').existsSync('/usr/bin/chromium')) {
  console.log('skipped: chromium is missing');
  process.exit(77);
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
async function until(what, test, ms = 20000) {
  const end = Date.now() + ms;
  for (;;) {
    const v = await test();
    if (v) return v;
    if (Date.now() > end) throw new Error(`never: ${what}`);
    await sleep(20);
  }
}

(async () => {
  const args = ['--disable-gpu', '--no-first-run', '--disable-dev-shm-usage',
                '--disable-background-timer-throttling', '--disable-renderer-backgrounding'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({ executablePath: '/usr/bin/chromium', headless: true,
                                           args, protocolTimeout: 30000 });
  try {
    const page = (await browser.pages())[0] || await browser.newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(String(e)));
    await page.goto(base + '#online');
    const online = () => page.evaluate(() => window.zelvorOnline.state);
    const lobby = await until('a code', async () => {
      const s = await online();
      return s.lobby && /^[2-9B-Z]{4}-[2-9B-Z]{4}$/.test(s.lobby.code) && s.lobby;
    });
    console.log(`code ${lobby.code}`);
    await until('a second room', async () => (await online()).lobby.roomsIn === 2, 30000);
    await page.click('#online-start');
    await until('the game runs', async () => (await online()).playing);
    await until('two seconds of it', async () => {
      const s = await page.evaluate(() => window.zelvor.state());
      return s && s.time_ms > 2000;
    }, 30000);
    if (errors.length) throw new Error(`the page failed: ${errors.join('; ')}`);
    console.log('playing');
  } finally {
    await browser.close();
  }
})().catch((e) => {
  console.log(`FAIL: ${e.message}`);
  process.exit(1);
});
