// An online game of two pages, tabs of one Debian chromium with its background throttling on
// (as a player's browser has it; puppeteer turns it off by default), the second tab in the
// background: how much game time passes in real time, with the page's background waker and
// without it (the page's Worker taken away), and with the browser's strongest throttling (which
// it applies after 5 minutes hidden) forced after 10 s.
//   node bench/measure_hidden_tab.js RELAY SITE_DIR [SECONDS]
'use strict';

const { spawn } = require('node:child_process');
const net = require('node:net');
const path = require('node:path');
const puppeteer = require('../tests/web/node_modules/puppeteer-core');

const relay = path.resolve(process.argv[2] || 'build/zelvor2-relay');
const site = path.resolve(process.argv[3] || 'build/web/site');
const seconds = Number(process.argv[4] || 20);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const freePort = () => new Promise((resolve) => {
  const s = net.createServer().listen(0, '127.0.0.1', () => { const p = s.address().port; s.close(() => resolve(p)); });
});

async function measure(base, { waker, intensive }) {
  const args = ['--disable-gpu', '--no-first-run', '--disable-dev-shm-usage'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  if (intensive) args.push('--enable-features=IntensiveWakeUpThrottling:grace_period_seconds/10');
  const browser = await puppeteer.launch({
    executablePath: '/usr/bin/chromium', headless: true, args, protocolTimeout: 60000,
    ignoreDefaultArgs: ['--disable-background-timer-throttling', '--disable-renderer-backgrounding',
                        '--disable-backgrounding-occluded-windows'],
  });
  try {
    const a = (await browser.pages())[0];
    await a.goto(base + '#online');
    let code = null;
    while (!code) {
      code = await a.evaluate(() => { const l = window.zelvorOnline && window.zelvorOnline.state.lobby; return l && /-/.test(l.code) && l.code; });
      await sleep(100);
    }
    const b = await browser.newPage();
    if (!waker) await b.evaluateOnNewDocument(() => { window.Worker = undefined; });
    await b.goto(base + '#join=' + code.replace('-', ''));
    while ((await a.evaluate(() => window.zelvorOnline.state.lobby.roomsIn)) !== 2) await sleep(100);
    await a.bringToFront();
    await a.evaluate(() => window.zelvorOnline.start());
    while (!(await b.evaluate(() => window.zelvorOnline.state.playing))) await sleep(100);
    const time = (p) => p.evaluate(() => window.zelvor.state().time_ms);
    const t0 = Date.now(), g0 = await time(a);
    await sleep(seconds * 1000);
    const real = Date.now() - t0, game = (await time(a)) - g0;
    const hidden = await b.evaluate(() => document.hidden);
    return `${waker ? 'with' : 'without'} the waker${intensive ? ', strongest throttling after 10 s' : ''}: ` +
           `${game} ms of game in ${real} ms (${(100 * game / real).toFixed(1)} %), second tab hidden: ${hidden}`;
  } finally {
    await browser.close();
  }
}

(async () => {
  const port = await freePort();
  const server = spawn(relay, ['--bind', '127.0.0.1', '--ws-port', String(port), '--udp-port', '0',
                               '--site', site, '--quiet', '--seconds', String(seconds * 6 + 120)],
                       { stdio: ['ignore', 'ignore', 'ignore'] });
  await sleep(1000);
  const base = `http://127.0.0.1:${port}/`;
  try {
    console.log(`${new Date().toISOString()}, ${seconds} s each`);
    for (const o of [{ waker: false }, { waker: true }, { waker: true, intensive: true }])
      console.log(await measure(base, o));
  } finally {
    server.kill();
  }
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
