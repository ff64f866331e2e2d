// Where the page's time goes in a round at game speed 10 (steered as bench/measure_web.js steers
// it), in Debian's headless chromium in real time: the CPU time of the browser's processes by
// their kind over SECONDS (renderer, GPU process, browser), then a CPU profile of the page's main
// thread (DevTools' Profiler, 200 us samples) over SECONDS: idle, the browser's own work, and the
// page's functions by their self time (wasm functions by their index).
//   node bench/profile_web.js SITE_DIR [SECONDS]
'use strict';

const fs = require('node:fs');
const path = require('node:path');
const puppeteer = require('../tests/web/node_modules/puppeteer-core');
const { serve } = require('../tests/web/serve');

const site = path.resolve(process.argv[2] || 'build/web/site');
const seconds = Number(process.argv[3] || 10);
const query = '';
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

function kind(pid) {
  try {
    const c = fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8');
    const t = c.match(/--type=([a-z-]+)/);
    const u = c.match(/--utility-sub-type=([a-zA-Z.]+)/);
    return t ? t[1] + (u ? ' ' + u[1] : '') : 'browser';
  } catch (e) {
    return 'ended';
  }
}

(async () => {
  const server = await serve(site);
  const base = `http://127.0.0.1:${server.address().port}`;
  const args = ['--disable-gpu', '--no-first-run', '--disable-dev-shm-usage'];
  if (process.getuid() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({ executablePath: '/usr/bin/chromium', headless: true,
                                           args });
  try {
    const page = await open(browser, base);
    await press(page, 'Space');
    await sleep(1000);
    const stop = await round(page);
    await sleep(1000);
    const pid = browser.process().pid;
    const a = treeTicks(pid);
    await sleep(seconds * 1000);
    const b = treeTicks(pid);
    const by = new Map();
    for (const [p, t] of b) by.set(kind(p), (by.get(kind(p)) || 0) + t - (a.get(p) || 0));
    for (const [k, t] of [...by].sort((x, y) => y[1] - x[1]))
      if (t > 0) console.log(`${k.padEnd(34)} ${((100 * t) / ticks / seconds).toFixed(1).padStart(5)} % of one core`);

    const cdp = await page.target().createCDPSession();
    await cdp.send('Profiler.enable');
    await cdp.send('Profiler.setSamplingInterval', { interval: 200 });
    await cdp.send('Profiler.start');
    await sleep(seconds * 1000);
    const { profile } = await cdp.send('Profiler.stop');
    await stop();
    const node = new Map(profile.nodes.map((n) => [n.id, n]));
    const self = new Map();
    let total = 0;
    profile.samples.forEach((id, i) => {
      const f = node.get(id).callFrame;
      const name = f.url ? `${f.functionName || '(anonymous)'} ${f.url.split('/').pop()}` : f.functionName;
      const dt = profile.timeDeltas[i] || 0;
      self.set(name, (self.get(name) || 0) + dt);
      total += dt;
    });
    console.log(`the page's main thread over ${(total / 1e6).toFixed(1)} s, by self time:`);
    for (const [name, t] of [...self].sort((x, y) => y[1] - x[1]).slice(0, 12))
      console.log(`  ${((100 * t) / total).toFixed(1).padStart(5)} %  ${name}`);
  } finally {
    await browser.close();
    server.close();
  }
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
