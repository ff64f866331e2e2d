// The page's accessibility settings in Debian's chromium: ticked in Settings they draw over the
// canvas at once and are kept in the browser; the plain words over the intro.
//
//   node tests/web/access_test.js SITE_DIR OUT_DIR
//
// Screenshots of the intro, the shop and a round without and with every setting go to OUT_DIR.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { serve } = require('./serve');

const [site, out] = process.argv.slice(2).map((a) => path.resolve(a));
if (process.argv.length !== 4) {
  console.error('usage: access_test.js SITE_DIR OUT_DIR');
  process.exit(2);
}
const puppeteer = require('./browser');
fs.mkdirSync(out, { recursive: true });

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function waitFor(page, what, fn, arg, timeout = 20000) {
  try {
    await page.waitForFunction(fn, { timeout, polling: 50 }, arg);
  } catch (e) {
    const now = await page.evaluate(() => window.zelvor && window.zelvor.screen());
    throw new Error(`waiting for ${what}: ${e.message} (on ${now})`);
  }
}

async function press(page, ...keys) {
  for (const k of keys) {
    await page.keyboard.down(k);
    await sleep(30);
    await page.keyboard.up(k);
    await sleep(40);
  }
}

// The canvas's pixels near a colour (within 12 of each component), in a band of its rows given
// as shares of its height.
function count(page, rgb, top, bottom) {
  return page.evaluate((c, t, b) => {
    const canvas = document.getElementById('screen');
    const y0 = Math.floor(canvas.height * t), y1 = Math.ceil(canvas.height * b);
    const d = canvas.getContext('2d').getImageData(0, y0, canvas.width, y1 - y0).data;
    let n = 0;
    for (let i = 0; i < d.length; i += 4)
      if (Math.abs(d[i] - c[0]) <= 12 && Math.abs(d[i + 1] - c[1]) <= 12 && Math.abs(d[i + 2] - c[2]) <= 12) n++;
    return n;
  }, rgb, top, bottom);
}

const kWords = [255, 255, 85];       // the plain words' yellow
const kVermilion = [213, 94, 0];     // player 1 in the safe colours
const kBacking = [56, 56, 56];       // behind a thick bar

(async () => {
  const server = await serve(site, {});
  const base = `http://127.0.0.1:${server.address().port}`;
  const args = ['--disable-gpu', '--no-first-run', '--disable-dev-shm-usage'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({ executablePath: '/usr/bin/chromium', headless: true, args });
  try {
    const page = await browser.newPage();
    await page.setViewport({ width: 960, height: 760 });
    await page.goto(base + '/', { waitUntil: 'load' });
    await waitFor(page, 'the intro', () => window.zelvor && window.zelvor.screen() === 'intro');
    assert.equal(await count(page, kWords, 0.9, 1), 0, 'no words at once over the intro');
    await waitFor(page, 'the intro\'s words', () => {
      const c = document.getElementById('screen');
      const d = c.getContext('2d').getImageData(0, Math.floor(c.height * 0.9), c.width, Math.ceil(c.height * 0.1)).data;
      for (let i = 0; i < d.length; i += 4) if (d[i] > 243 && d[i + 1] > 243 && Math.abs(d[i + 2] - 85) <= 12) return true;
      return false;
    }, undefined, 8000);
    await page.screenshot({ path: path.join(out, 'page-intro.png') });

    await press(page, 'Space');
    await waitFor(page, 'the shop', () => window.zelvor.screen() === 'shop');
    await sleep(300);
    await page.screenshot({ path: path.join(out, 'page-shop.png') });

    await press(page, 'KeyC', 'Digit1', 'KeyC', 'Digit1', 'KeyV', 'Digit2');
    await waitFor(page, 'the arena', () => window.zelvor.screen() === 'arena', undefined, 5000);
    await sleep(200);
    assert.equal(await count(page, kVermilion, 0, 1), 0, 'no safe colours unasked');
    await page.screenshot({ path: path.join(out, 'page-arena-none.png') });

    // Every box ticked in Settings: at once over the canvas, and kept.
    await page.click('#show-settings');
    for (const box of await page.$$('#access input')) await box.click();
    await page.screenshot({ path: path.join(out, 'page-settings.png') });
    await page.click('#settings [data-close]');
    await sleep(200);
    assert.equal(await page.evaluate(() => window.zelvor.screen()), 'arena', 'the round goes on');
    assert.ok(await count(page, kVermilion, 0, 1) > 10, 'player 1 in vermilion, his mark beside him');
    assert.ok(await count(page, kBacking, 0, 0.05) > 500, 'the thick bars over their dark length');
    await page.screenshot({ path: path.join(out, 'page-arena-all.png') });
    assert.equal(await page.evaluate(() => localStorage.getItem('zelvor2.access')),
                 'marks,steady,safe-colours,owner-colours,thick-bars,own-repeat');

    // Kept for the next game: the boxes are ticked again, and the game starts with them.
    await page.reload({ waitUntil: 'load' });
    await waitFor(page, 'the intro again', () => window.zelvor && window.zelvor.screen() === 'intro');
    assert.equal(await page.$$eval('#access input', (b) => b.filter((x) => x.checked).length), 6);
    await page.close();
  } finally {
    await browser.close();
    server.close();
  }
  console.log(`the page's accessibility settings draw at once and are kept; screenshots in ${out}`);
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
