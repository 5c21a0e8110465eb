// SPDX-License-Identifier: Apache-2.0
// Lighthouse (npm `lighthouse`, driving Debian's Chromium through CHROME_PATH) scores every page of
// the demo 100 for accessibility and for best practices. Playwright attaches to the same browser
// to sign in and open each page; Lighthouse then loads the address, which shows the session's
// current page again (its storage is kept, so the session stays signed in).
import * as chromeLauncher from 'chrome-launcher';
import lighthouse from 'lighthouse';
import { chromium } from 'playwright-core';
import { findChromium } from '../lib/browser.mjs';
import { signIn, startDemo } from '../lib/demo.mjs';
import { assert, run, test } from '../lib/test.mjs';

const ADMIN_PASSWORD = 'admin-lighthouse-password';
let demo;
let chrome;
let browser;

const CATEGORIES = ['accessibility', 'best-practices'];

// The audits of a category that did not score full marks, as "id (score): title".
function shortfalls(lhr) {
  const out = [];
  for (const id of CATEGORIES) {
    const category = lhr.categories[id];
    if (category.score === 1) continue;
    for (const ref of category.auditRefs) {
      const audit = lhr.audits[ref.id];
      if (ref.weight > 0 && audit.score !== null && audit.score < 1)
        out.push(`${id}: ${ref.id} (${audit.score}): ${audit.title}`);
    }
    out.push(`${id} scored ${Math.round(category.score * 100)}`);
  }
  return out;
}

async function audit(url, what) {
  const result = await lighthouse(url, {
    port: chrome.port, output: 'json', logLevel: 'error', onlyCategories: CATEGORIES,
    disableStorageReset: true, formFactor: 'desktop',
    screenEmulation: { mobile: false, width: 1280, height: 800, deviceScaleFactor: 1, disabled: false },
  });
  assert.deepEqual(shortfalls(result.lhr), [], `${what}: Lighthouse`);
}

test('every page scores 100 for accessibility and best practices', async () => {
  const context = browser.contexts()[0];
  const page = context.pages()[0] || (await context.newPage());
  const url = demo.url;
  await page.goto(url);
  await page.waitForSelector('body[data-iw-ready="1"]');
  await audit(url, 'sign-in');
  await signIn(page, url, 'admin', ADMIN_PASSWORD);
  await audit(url, 'main');
  // Each step opens a page from the one before; Lighthouse then loads it afresh.
  const steps = [
    ['Security Settings', '#btSecurity', '#tvUsers'],
    ['Add User', '#btAddUser', '#edVerify'],
    ['Security Settings again', '#btCancel', '#tvUsers'],
    ['Audit Log', '#btAuditLog', '#grEntries'],
    ['back', '#btClose', '#tvUsers'],
    ['Lock-outs', '#btLockOuts', '#tvLocked'],
    ['back', '#btClose', '#tvUsers'],
    ['User Rights', '#tvUsers0', null],
    ['User Rights page', '#btUserRights', '#tvRights'],
    ['back', '#btClose', '#tvUsers'],
    ['Edit Group', '#IWTabControl1Page1_tab', null],
    ['a group', '#tvGroups0', null],
    ['Edit Group page', '#btEditGroup', '#edGroupName'],
    ['back', '#btCancel', '#tvGroups'],
    ['main again', '#btCloseGroup', '#btChangePassword'],
    ['Change Password', '#btChangePassword', '#edCurrentPassword'],
    ['main once more', '#btCancel', '#btFormPolicy'],
    ['Form Policies', '#btFormPolicy', '#tvPolicies'],
  ];
  let audited = true;
  for (const [what, click, shows] of steps) {
    if (audited) {
      // Lighthouse's load was in a tab of its own: this one loads the page it left again.
      await page.goto(url);
      await page.waitForSelector('body[data-iw-ready="1"]');
    }
    audited = false;
    await page.click(click);
    if (!shows) {
      await page.waitForTimeout(300);
      continue;
    }
    await page.waitForSelector(shows);
    if (/again|back|once more/.test(what)) continue;
    await audit(url, what);
    audited = true;
  }
});

await run({
  before: async () => {
    demo = await startDemo({ tag: 'lighthouse', adminPassword: ADMIN_PASSWORD });
    process.env.CHROME_PATH ||= findChromium();
    chrome = await chromeLauncher.launch({
      chromeFlags: ['--headless=new', '--disable-gpu', '--no-first-run', '--disable-background-networking',
        '--disable-component-update', '--disable-sync',
        ...(process.getuid?.() === 0 ? ['--no-sandbox'] : [])],
    });
    browser = await chromium.connectOverCDP(`http://127.0.0.1:${chrome.port}`);
  },
  after: async () => {
    if (browser) await browser.close();
    if (chrome) await chrome.kill();
    if (demo) await demo.stop();
  },
});
