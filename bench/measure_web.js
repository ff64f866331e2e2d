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
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const ticks = 100;  // USER_HZ, the unit of /proc/PID/stat's times
const throttle = Number(process.env.ZELVOR_THROTTLE || 0);

// utime + stime of a process and of every process below it, in ticks, by process.
function treeTicks(root) {
  const parent = new Map(), own = new Map();
  for (const d of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(d)) continue;
    let s;
    try {
      s = fs.readFileSync(`/proc/${d}/stat`, 'utf8');
    } catch (e) {
      continue;
    }
    const f = s.slice(s.lastIndexOf(')') + 2).split(' ');
    parent.set(Number(d), Number(f[1]));
    own.set(Number(d), Number(f[11]) + Number(f[12]));
  }
  const tree = new Map();
  for (const [pid, t] of own) {
    for (let p = pid; p; p = parent.get(p)) {
      if (p === root) {
        tree.set(pid, t);
        break;
      }
    }
  }
  return tree;
}

// The time spent between two looks: by the processes seen both times, and all of it by those
// that started in between (one that ended in between is not counted).
function spent(a, b) {
  let sum = 0;
  for (const [pid, t] of b) sum += t - (a.get(pid) || 0);
  return sum;
}

async function cpu(browser, what, goal) {
  const pid = browser.process().pid;
  await sleep(1000);
  const a = treeTicks(pid);
  await sleep(seconds * 1000);
  const b = treeTicks(pid);
  const p = (100 * spent(a, b)) / ticks / seconds;
  console.log(`${what.padEnd(34)} ${p.toFixed(1).padStart(5)} % of one core` +
              (goal ? ` (goal <= ${goal} %) ${p <= goal ? 'met' : 'MISSED'}` : ''));
}

async function press(page, ...keys) {
  for (const k of keys) {
    await page.keyboard.press(k);
    await sleep(150);
  }
}

const screen = (page) => page.evaluate(() => window.zelvor.screen());

// Both players ready, then both insects kept turning in small circles, each a step every 50 ms,
// so that they seldom meet and the round lasts (as bench/measure_window.sh steers them).
async function round(page) {
  await press(page, 'KeyC', 'KeyC', 'KeyV', 'Digit1', 'Digit1', 'Digit2');
  await page.evaluate(() => {
    const key = (type, code) => window.dispatchEvent(new KeyboardEvent(type, { code }));
    let i = 0;
    window.steering = setInterval(() => {
      const code = i++ % 2 ? 'Digit1' : 'KeyC';
      key('keydown', code);
      setTimeout(() => key('keyup', code), 10);
    }, 25);
  });
  return () => page.evaluate(() => clearInterval(window.steering));
}

async function frames(page, what, goal) {
  await sleep(1000);
  const at = () => page.evaluate(() => [performance.now(), window.zelvor.page.copies]);
  const [t0, c0] = await at();
  await sleep(seconds * 1000);
  const [t1, c1] = await at();
  if ((await screen(page)) !== 'arena') {
    console.log(`${what}: the round ended during the count (the insects met); run again`);
    return;
  }
  const r = ((c1 - c0) * 1000) / (t1 - t0);
  const ok = Math.abs(r - goal) / goal < 0.01;
  console.log(`${what.padEnd(34)} ${r.toFixed(2).padStart(7)} /s over ${seconds} s ` +
              `(goal ${goal.toFixed(2)}): ${ok ? 'met' : 'MISSED'}`);
}

async function open(browser, base) {
  const page = await browser.newPage();
  if (throttle > 1) {
    const cdp = await page.target().createCDPSession();
    await cdp.send('Emulation.setCPUThrottlingRate', { rate: throttle });
  }
  await page.setViewport({ width: 960, height: 760 });
  await page.goto(base + '/' + query, { waitUntil: 'load' });
  await page.waitForFunction(() => window.zelvor.page.firstPictureMs !== null, { polling: 20 });
  return page;
}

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
