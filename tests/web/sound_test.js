// The page's sound in Debian's chromium: off by default, the button turns it on (an AudioContext
// running, fed by the program), the shop's keys sound, "7" silences it, the game brings it back,
// and the page remembers the button. Prints what mixing costs beside real time.
//
// With ZELVOR2_HEADLESS, also the whole-game script's --wav file from the page's wasm against the
// native tool's: the same bytes.
//
//   node tests/web/sound_test.js SITE_DIR [ZELVOR2_HEADLESS]
'use strict';

const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { serve } = require('./serve');

const puppeteer = require('./browser');
const site = path.resolve(process.argv[2] || '');
const headlessTool = process.argv[3] ? path.resolve(process.argv[3]) : null;
const wholeGame = path.join(__dirname, '..', 'scripts', 'play', 'whole_game.txt');

// The native tool's sound of a script.
function nativeWav(script) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'zelvor2-sound-'));
  try {
    execFileSync(headlessTool, ['--wav', 'run.wav', script], { cwd: dir, stdio: 'ignore' });
    return fs.readFileSync(path.join(dir, 'run.wav'));
  } finally {
    fs.rmSync(dir, { recursive: true });
  }
}
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function press(page, ...keys) {
  for (const k of keys) {
    await page.keyboard.down(k);
    await sleep(30);
    await page.keyboard.up(k);
    await sleep(40);
  }
}

async function screenIs(page, name, timeout = 5000) {
  await page.waitForFunction((n) => window.zelvor.screen() === n, { timeout, polling: 50 }, name);
}

const loudBlocks = (page) => page.evaluate(() => window.zelvor.page.sound.loudBlocks);

(async () => {
  const server = await serve(site);
  const base = `http://127.0.0.1:${server.address().port}`;
  const args = ['--disable-gpu', '--no-first-run', '--disable-dev-shm-usage',
                '--autoplay-policy=user-gesture-required'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({ executablePath: '/usr/bin/chromium', headless: true, args });
  try {
    const page = await browser.newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(e.message));
    await page.goto(base + '/', { waitUntil: 'load' });
    await screenIs(page, 'intro', 20000);
    assert.equal(await page.$eval('#sound', (b) => b.textContent), 'Sound: off', 'off by default');
    await press(page, 'Space');
    await screenIs(page, 'shop');
    assert.equal(await page.evaluate(() => window.zelvor.page.sound.ctx), null,
                 'no audio while the sound is off');

    await page.click('#sound');
    assert.equal(await page.$eval('#sound', (b) => b.textContent), 'Sound: on');
    await page.waitForFunction(() => { const s = window.zelvor.page.sound;
                                       return s.ctx && s.ctx.state === 'running' && s.blocks > 5; },
                               { timeout: 5000, polling: 50 });
    assert.equal(await page.evaluate(() => localStorage.getItem('zelvor2.sound')), 'on');

    // The shop's keys sound.
    let before = await loudBlocks(page);
    await press(page, 'KeyB', 'KeyB', 'KeyV', 'KeyB', 'KeyB', 'KeyB');
    await sleep(300);
    assert.ok(await loudBlocks(page) > before, 'the shop sounds');

    // "7": silent at once (a block or two already out), and for as long as the quiz stays.
    await press(page, 'KeyB', 'Digit7');
    await screenIs(page, 'quiz');
    await sleep(150);
    before = await loudBlocks(page);
    await press(page, 'KeyX', 'KeyY', 'Enter');
    await sleep(1000);
    assert.equal(await loudBlocks(page), before, 'the quiz is silent');

    // Back to the game: sound again.
    await press(page, 'Digit7');
    await screenIs(page, 'shop');
    before = await loudBlocks(page);
    await press(page, 'KeyB', 'KeyB', 'KeyB');
    await sleep(300);
    assert.ok(await loudBlocks(page) > before, 'the sound comes back with the game');

    // The same sound, sample for sample, from the wasm build as from the native one.
    if (headlessTool) {
      const text = fs.readFileSync(wholeGame, 'utf8');
      const bytes = await page.evaluate((t) => {
        const M = window.Module;
        const str = (s) => { const n = M.lengthBytesUTF8(s) + 1, p = M._malloc(n);
                             M.stringToUTF8(s, p, n); return p; };
        M.FS.mkdir('/wavrun');
        const back = M.FS.cwd();
        M.FS.chdir('/wavrun');
        const a = str(t), b = str('whole_game.txt'), c = str('/wavrun/run.wav');
        try { M._web_run_script_wav(a, b, c); } finally { M.FS.chdir(back); }
        return Array.from(M.FS.readFile('/wavrun/run.wav'));
      }, text);
      const native = nativeWav(wholeGame);
      assert.ok(native.length > 44 * 1000, 'the native file has sound');
      assert.ok(Buffer.from(bytes).equals(native), 'the page\'s --wav is the native tool\'s');
      console.log(`page: whole_game.txt's sound the same as zelvor2-headless's (${native.length} bytes)`);
    }

    // Remembered: a new visit shows the button on, and the first key starts the sound.
    await page.goto(base + '/', { waitUntil: 'load' });
    await screenIs(page, 'intro', 20000);
    assert.equal(await page.$eval('#sound', (b) => b.textContent), 'Sound: on', 'remembered');
    await press(page, 'Space');
    await screenIs(page, 'shop');
    await page.waitForFunction(() => { const s = window.zelvor.page.sound;
                                       return s.ctx && s.ctx.state === 'running'; },
                               { timeout: 5000, polling: 50 });

    // A round: players 1 and 2 buy a cannon each and get ready, then both turn and fire for a
    // few seconds.
    await press(page, 'KeyV', 'KeyB', 'KeyB', 'KeyB', 'KeyB', 'KeyB', 'KeyV');
    await press(page, 'Digit2', 'Digit3', 'Digit3', 'Digit3', 'Digit3', 'Digit3', 'Digit2');
    await press(page, 'KeyC', 'KeyC', 'KeyV', 'Digit1', 'Digit1', 'Digit2');
    await screenIs(page, 'arena');
    const fitted = await page.evaluate(() => window.zelvor.state().players.map((p) => p.cannonItem));
    assert.deepEqual(fitted.slice(0, 2), [1, 1], 'both have a cannon');
    const s0 = await page.evaluate(() => ({ ms: window.zelvor.page.sound.renderMs,
                                            blocks: window.zelvor.page.sound.blocks }));
    for (let k = 0; k < 25; k++) {
      await press(page, k % 2 ? 'KeyB' : 'Digit3', k % 2 ? 'KeyV' : 'Digit2');
      await sleep(60);
    }
    const s1 = await page.evaluate(() => ({ ms: window.zelvor.page.sound.renderMs,
                                            blocks: window.zelvor.page.sound.blocks,
                                            frames: window.zelvor.page.sound.frames }));
    const audioMs = (s1.blocks - s0.blocks) * s1.frames / 48;
    console.log(`page: mixing ${(s1.ms - s0.ms).toFixed(1)} ms for ${audioMs.toFixed(0)} ms of ` +
                `sound in a round: ${(100 * (s1.ms - s0.ms) / audioMs).toFixed(2)} % of real time`);
    assert.deepEqual(errors, []);
    await page.close();
  } finally {
    await browser.close();
    server.close();
  }
  console.log('page sound test passed');
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
