// The page tests' browser: puppeteer-core as the lock file pins it, and Debian's chromium; a test
// without either is skipped (exit 77), saying what installs it.
'use strict';

const fs = require('node:fs');

let puppeteer;
try {
  puppeteer = require('puppeteer-core');
} catch (e) {
  console.error('skipped: puppeteer-core is missing (scripts/deps.sh test installs it)');
  process.exit(77);
}
if (!fs.existsSync('/usr/bin/chromium')) {
  console.error('skipped: chromium is missing (/usr/bin/chromium; scripts/deps.sh test installs it)');
  process.exit(77);
}

module.exports = puppeteer;
