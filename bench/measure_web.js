// The page in Debian's headless chromium, measured in real time (no virtual time):
//  - the time from loading the page to its first picture (median of 5 loads);
//  - arena frames a second (page copies onto the screen) over 10 s at game speed 10 (goal 200)
//    and 1 (goal 1000/14), within 1 %;
//  - the CPU time (utime + stime of all the browser's processes) over 10 s on the shop screen
//    and in a round at game speed 10, beside an empty page and one that only asks for every
//    refresh (what the browser spends on its own).
//  - with THROTTLE (ZELVOR_THROTTLE=6), every page under Chromium's CPU throttling at that
//    rate (DevTools' Emulation.setCPUThrottlingRate, a slow phone): the frames a second show
//    whether the game still keeps real time.
// The round's steering keys are dispatched inside the page, as bench/measure_window.sh sends
// them from outside with xdotool: the cost of a driver's key events is not the game's.
//   node bench/measure_web.js SITE_DIR [SECONDS] [QUERY]
//      QUERY: the page's options, as ?canvas=source (the canvas at the picture's own size)
'use strict';

const fs = require('node:fs');
const path = require('node:path');
const puppeteer = require('../tests/web/node_modules/puppeteer-core');
const { serve } = require('../tests/web/serve');

const site = path.resolve(process.argv[2] || 'build/web/site');
const seconds = Number(process.argv[3] || 10);
const query = process.argv[4] || '';
const throttle = Number(process.env.ZELVOR_THROTTLE || 0);
const { sleep, ticks, treeTicks, spent, cpu, press, screen, round, frames, open } =
  require('./web_round')({ seconds, query, throttle });
(async () => {
  const server = await serve(site);
  const base = `http://127.0.0.1:${server.address().port}`;
  const args = ['--disable-gpu', '--no-first-run', '--disable-dev-shm-usage'];
  if (process.getuid() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({ executablePath: '/usr/bin/chromium', headless: true,
                                           args });
  try {
    if (throttle > 1) console.log(`every page of the game under CPU throttling at ${throttle} x`);
    for (const f of ['zelvor2.js', 'zelvor2.wasm']) {
      const data = fs.readFileSync(path.join(site, f));
      const gz = require('node:zlib').gzipSync(data, { level: 9 }).length;
      console.log(`${f.padEnd(34)} ${data.length} bytes, ${gz} gzip -9`);
    }
    const loads = [];
    for (let i = 0; i < 5; i++) {
      const page = await open(browser, base);
      loads.push(await page.evaluate(() => window.zelvor.page.firstPictureMs));
      await page.close();
    }
    loads.sort((a, b) => a - b);
    console.log(`${'load to the first picture'.padEnd(34)} ${loads[2].toFixed(0)} ms median ` +
                `(${loads.map((x) => x.toFixed(0)).join(', ')} ms)`);

    let page = await browser.newPage();
    await cpu(browser, 'an empty page');
    await page.setContent('<script>function f() { requestAnimationFrame(f); } f();</script>');
    await cpu(browser, 'a page asking for every refresh');
    await page.close();

    page = await open(browser, base);
    await press(page, 'Space');
    await sleep(1000);
    await cpu(browser, 'shop screen', 5);
    let stop = await round(page);
    await cpu(browser, 'round at game speed 10', 10);
    await frames(page, 'arena frames at game speed 10', 200);
    await stop();
    await page.close();

    // Game speed 1 (options: row 2, left nine times, row 7, Enter), then a round.
    page = await open(browser, base);
    await press(page, 'Space');
    await sleep(1000);
    await press(page, 'Enter');
    await sleep(500);
    await press(page, 'ArrowDown', ...Array(9).fill('ArrowLeft'), ...Array(5).fill('ArrowDown'),
                'Enter');
    await sleep(1000);
    stop = await round(page);
    await frames(page, 'arena frames at game speed 1', 1000 / 14);
    await stop();
    await page.close();
  } finally {
    await browser.close();
    server.close();
  }
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
