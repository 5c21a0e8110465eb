// SPDX-License-Identifier: Apache-2.0
// Launches Debian's Chromium through playwright-core (never a downloaded browser).
//
//   import { launchBrowser } from '../lib/browser.mjs';
//   const browser = await launchBrowser();
//   const page = await browser.newPage();   // a fresh context per page
//   ...
//   await browser.close();
//
// The executable is $CHROMIUM when set, otherwise the first of chromium / chromium-browser on
// PATH. Headless, with the flags that keep it off the network. openPages() lists the pages of
// every browser launched here that are still open (the test harness takes screenshots of them
// when a test fails).
import fs from 'node:fs';
import path from 'node:path';
import { chromium } from 'playwright-core';

export function findChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    for (const name of ['chromium', 'chromium-browser']) {
      const file = path.join(dir, name);
      try {
        fs.accessSync(file, fs.constants.X_OK);
        return file;
      } catch { /* next */ }
    }
  }
  throw new Error('chromium not found on PATH (set CHROMIUM to its path)');
}

const browsers = new Set();

export function openPages() {
  const pages = [];
  for (const b of browsers)
    for (const c of b.contexts()) for (const p of c.pages()) if (!p.isClosed()) pages.push(p);
  return pages;
}

export async function launchBrowser() {
  const browser = await chromium.launch({
    executablePath: findChromium(),
    headless: true,
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
           '--disable-component-update', '--disable-sync',
           // Chromium refuses to start as root without it; other users keep the sandbox.
           ...(process.getuid?.() === 0 ? ['--no-sandbox'] : [])],
  });
  browsers.add(browser);
  browser.on('disconnected', () => browsers.delete(browser));
  return browser;
}
