// SPDX-License-Identifier: Apache-2.0
// A large import on the Import and Export page in Chromium: Apply runs in the background, a
// progress bar (role="progressbar") shows the rows written and moves while the page polls, the
// page answers meanwhile, and at the end the bar goes, the outcome shows and the report downloads.
import { launchBrowser } from '../lib/browser.mjs';
import { signIn, startDemo } from '../lib/demo.mjs';
import { enabled } from '../lib/page.mjs';
import { assert, run, test, until } from '../lib/test.mjs';

const ADMIN_PASSWORD = 'admin-progress-e2e';
const USERS = 40000;
let demo;
let browser;

test('a large Apply shows its progress and then its report', async () => {
  const admin = await browser.newPage();
  await signIn(admin, demo.url, 'admin', ADMIN_PASSWORD);
  await admin.click('#btImport');
  await admin.waitForSelector('#upFiles_input');
  let users = 'user_name,full_name,enabled\r\n';
  let members = 'user_name,group_name\r\n';
  for (let i = 0; i < USERS; i++) {
    users += `bulk${i},Bulk User ${i},true\r\n`;
    members += `bulk${i},Sales\r\n`;
  }
  await admin.setInputFiles('#upFiles_input', [
    { name: 'users.csv', mimeType: 'text/csv', buffer: Buffer.from(users) },
    { name: 'memberships.csv', mimeType: 'text/csv', buffer: Buffer.from(members) },
  ]);
  await until(async () => (await admin.locator('#lbMessage').innerText()).startsWith('Dry run of'),
              { what: 'the dry run', timeoutMs: 60000 });
  assert.equal(await enabled(admin, 'btApply'), true,
               await admin.locator('#lbMessage').innerText());

  // Every value the bar shows, as a screen reader would read it, until it goes.
  await admin.evaluate(() => {
    window.seen = [];
    const look = () => {
      const bar = document.querySelector('[role="progressbar"]');
      if (bar) window.seen.push([Number(bar.getAttribute('aria-valuenow')),
                                 Number(bar.getAttribute('aria-valuemax'))]);
    };
    new MutationObserver(look).observe(document.body, { subtree: true, childList: true,
                                                        attributes: true });
  });
  await admin.click('#btApply');
  await admin.waitForSelector('[role="progressbar"]');
  assert.equal(await admin.locator('[role="progressbar"]').getAttribute('aria-label'),
               'Applying the import');
  assert.equal(await enabled(admin, 'btClose'), false);
  await until(async () => (await admin.locator('#lbMessage').innerText()).startsWith('Applied as batch'),
              { what: 'the import applied', timeoutMs: 120000 });
  assert.equal(await admin.locator('[role="progressbar"]').count(), 0);
  const seen = await admin.evaluate(() => window.seen);
  const total = 2 * USERS;
  const between = seen.filter(([now, max]) => max === total && now > 0 && now < total);
  assert.ok(between.length >= 1, `the bar never showed a step between 0 and ${total}: ${JSON.stringify(seen)}`);
  for (let i = 1; i < seen.length; i++) assert.ok(seen[i][0] >= seen[i - 1][0], JSON.stringify(seen));
  assert.equal(await enabled(admin, 'btReport'), true);
  const [download] = await Promise.all([admin.waitForEvent('download'), admin.click('#btReport')]);
  assert.equal(download.suggestedFilename(), 'import-report.csv');
  await admin.close();
});

await run({
  async before() {
    demo = await startDemo({ tag: 'import-progress', adminPassword: ADMIN_PASSWORD });
    browser = await launchBrowser();
  },
  async after() {
    if (browser) await browser.close();
    if (demo) await demo.stop();
  },
});
