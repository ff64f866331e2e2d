// What the page benchmarks share: the CPU time of a process tree, the round steered as
// bench/measure_window.sh steers it, the frames counted, the page opened (throttled at will).
//   const b = require('./web_round')({ seconds, query, throttle });
'use strict';

const fs = require('node:fs');

module.exports = ({ seconds, query = '', throttle = 0 }) => {
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  const ticks = 100;  // USER_HZ, the unit of /proc/PID/stat's times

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

  return { sleep, ticks, treeTicks, spent, cpu, press, screen, round, frames, open };
};
