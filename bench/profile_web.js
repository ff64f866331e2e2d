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
const throttle = Number(process.env.ZELVOR_THROTTLE || 0);
const { sleep, ticks, treeTicks, spent, cpu, press, screen, round, frames, open } =
  require('./web_round')({ seconds, query, throttle });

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
