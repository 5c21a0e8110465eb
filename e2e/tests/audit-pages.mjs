// SPDX-License-Identifier: Apache-2.0
// The administration page's additions in Chromium: a filter box narrows a tree as one types, the
// User Rights page of a selected user, the Audit Log with the page's own change at its top,
// filtered by action, a locked account listed and cleared, and every page within its content
// security policy. Saves a screenshot of each for the README.
import fs from 'node:fs';
import path from 'node:path';
import { launchBrowser } from '../lib/browser.mjs';
import { signIn as signInTo, startDemo } from '../lib/demo.mjs';
import { assert, run, test, until } from '../lib/test.mjs';

const ADMIN_PASSWORD = 'admin-e2e-password';
const SHOTS = ['admin-filter.png', 'user-rights.png', 'audit-log.png', 'lock-outs.png'];
let demo;
let browser;

const openSecurity = async (viewport) => {
  const page = await browser.newPage({ viewport });
  await signInTo(page, demo.url, 'admin', ADMIN_PASSWORD);
  await page.click('#btSecurity');
  await page.waitForSelector('#tvUsers');
  return page;
};
const shownUsers = (page) =>
  page.locator('#tvUsers a.iw-tree-item[aria-level="1"]').allInnerTexts();

test('typing in a filter box narrows its tree, keeping the parents of matches', async () => {
  const page = await openSecurity({ width: 730, height: 345 });
  assert.equal((await shownUsers(page)).length, 12);
  const aliceId = await page.locator('#tvUsers a', { hasText: 'alice' }).getAttribute('id');
  await page.locator('#edFilterUsers').pressSequentially('ALI', { delay: 30 });
  await until(async () => (await shownUsers(page)).length === 1, { what: 'one user left' });
  assert.deepEqual(await shownUsers(page), ['alice']);
  // The item keeps its id, so a click reaches the same record as without the filter.
  assert.equal(await page.locator('#tvUsers a', { hasText: 'alice' }).getAttribute('id'), aliceId);
  await page.locator('#edFilterUsers').fill('');
  await page.locator('#edFilterUsers').pressSequentially('approve', { delay: 30 });
  await until(async () => (await shownUsers(page)).join() === 'alice,grace',
              { what: 'the holders of Approve Orders' });
  assert.equal(await page.locator('#tvUsers a', { hasText: 'Approve Orders' }).count(), 2);
  await page.screenshot({ path: path.join(demo.dir, 'admin-filter.png') });
  await page.close();
});

test('User Rights lists where each of a user\'s permissions comes from', async () => {
  const page = await openSecurity({ width: 730, height: 465 });
  assert.equal(await page.locator('#btUserRights').isDisabled(), true);
  await page.click('#tvUsers a:text-is("alice")');
  await until(async () => !(await page.locator('#btUserRights').isDisabled()),
              { what: 'User Rights enabled' });
  await page.click('#btUserRights');
  await page.waitForSelector('#tvRights');
  assert.equal(await page.title(), 'User Rights');
  const rights = await page.locator('#tvRights a.iw-tree-item').allInnerTexts();
  assert.ok(rights.includes('Approve Orders: direct'), rights.join('|'));
  assert.ok(rights.includes('Edit Orders: through group Sales'), rights.join('|'));
  assert.ok(rights.includes('Security Administration on DemoMainForm: hidden (Security Settings (btSecurity), ' +
    'Form Policy (btFormPolicy), Import and Export (btImport))'),
            rights.join('|'));
  await page.screenshot({ path: path.join(demo.dir, 'user-rights.png') });
  await page.click('#btClose');
  await page.waitForSelector('#tvUsers');
  await page.close();
});

test('the Audit Log shows the page\'s own change first and filters by action', async () => {
  const page = await openSecurity({ width: 730, height: 585 });
  page.on('dialog', (d) => d.accept());
  const alice = await page.locator('#tvUsers a', { hasText: 'alice' }).getAttribute('id');
  const grant = `tvUsers${Number(alice.slice('tvUsers'.length)) + 1}`;
  await page.click(`#${grant}`);
  await until(async () => !(await page.locator('#btRemovePermission').isDisabled()),
              { what: 'Remove Permission enabled' });
  const approvals = async () => (await page.locator('#tvUsers a.iw-tree-item').allInnerTexts())
    .filter((t) => t.trim() === 'Approve Orders').length;
  assert.equal(await approvals(), 2);  // alice's and grace's
  await page.click('#btRemovePermission');
  await until(async () => (await approvals()) === 1, { what: 'the grant removed' });

  await page.click('#btAuditLog');
  await page.waitForSelector('#grEntries');
  assert.equal(await page.title(), 'Audit Log');
  // The entries are a table: one cell per column, the details written as text.
  const rows = () => page.evaluate(() => [...document.querySelectorAll('#grEntries tbody tr')]
    .map((tr) => [...tr.cells].map((td) => td.textContent).join(' · ')));
  assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('#grEntries th')]
    .map((th) => th.textContent)), ['Time (UTC) \u25BC', 'Actor', 'Action', 'Subject', 'Details']);
  const first = (await rows())[0];
  assert.match(first, /^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d · admin · permission revoked · alice · permission: Approve Orders, to: user$/);
  assert.match(await page.locator('#lbPage').innerText(), /^1–\d+ of [\d,]+, newest first$/);
  await page.screenshot({ path: path.join(demo.dir, 'audit-log.png') });
  // The time header turns the order round.
  await page.click('#grEntries th button');
  await until(async () => /oldest first$/.test(await page.locator('#lbPage').innerText()), { what: 'oldest first' });
  assert.equal(await page.locator('#grEntries th[aria-sort]').getAttribute('aria-sort'), 'ascending');
  assert.ok((await rows())[0] < first, 'the oldest entry leads');
  await page.click('#grEntries th button');
  await until(async () => /newest first$/.test(await page.locator('#lbPage').innerText()), { what: 'newest first' });
  await page.fill('#edAction', 'sign-in');
  await page.click('#btFilter');
  await until(async () => /sign-in succeeded/.test((await rows())[0] || ''), { what: 'the sign-ins' });
  const entries = await rows();
  assert.ok(entries.length >= 3 && entries.every((e) => /sign-in/.test(e)), entries.join('|'));
  // The download holds what the filter selects, in the table's order.
  const download = page.waitForEvent('download');
  await page.click('#btDownload');
  const file = await download;
  assert.equal(file.suggestedFilename(), 'audit-log.csv');
  const csv = fs.readFileSync(await file.path(), 'utf8').trimEnd().split('\r\n');
  assert.equal(csv[0], 'time,actor,action,subject,details');
  assert.equal(csv.length - 1, entries.length);
  assert.ok(csv.slice(1).every((line) => /,sign-in/.test(line)), csv.join('|'));
  // The range takes days from the browser's date picker; a day to come selects nothing.
  await page.fill('#edSince', '2999-01-01');
  await page.click('#btFilter');
  await until(async () => (await page.locator('#lbPage').innerText()) === 'No entries', { what: 'no entries' });
  assert.equal(await page.locator('#btDownload').isDisabled(), true);
  await page.click('#btClose');
  await page.waitForSelector('#tvUsers');
  await page.close();
});

test('an account locked by failed sign-ins is listed and its lock cleared', async () => {
  const intruder = await browser.newPage();
  await intruder.goto(demo.url);
  await intruder.waitForSelector('body[data-iw-ready="1"]');
  for (let i = 0; i < 5; ++i) {
    await intruder.fill('#edUserName', 'bob');
    await intruder.fill('#edPassword', `guess number ${i}`);
    await intruder.click('#btSignIn');
    await until(async () => (await intruder.locator('#edPassword').inputValue()) === '',
                { what: 'the answer to a guess' });
  }
  await intruder.close();

  const page = await openSecurity({ width: 730, height: 405 });
  await page.click('#btLockOuts');
  await page.waitForSelector('#tvLocked');
  assert.equal(await page.title(), 'Locked Accounts');
  assert.equal(await page.locator('#lbMessage').innerText(), '1 account is locked now.');
  assert.match(await page.locator('#tvLocked0').innerText(),
               /^bob · 5 failed sign-ins · from 1 address · locked \d+ s ago · 1[45] min left$/);
  await page.screenshot({ path: path.join(demo.dir, 'lock-outs.png') });
  await page.click('#tvLocked0');
  await until(async () => !(await page.locator('#btClearLock').isDisabled()), { what: 'Clear Lock' });
  await page.click('#btClearLock');
  await until(async () => (await page.locator('#lbMessage').innerText()) ===
              'The lock of bob is cleared.', { what: 'the lock cleared' });
  assert.equal(await page.locator('#tvLocked0').count(), 0);
  await page.click('#btClose');
  await page.waitForSelector('#tvUsers');
  await page.close();
});

test('the pages keep to their content security policy; a signed-in browser keeps its device cookie',
     async () => {
  const context = await browser.newContext({ viewport: { width: 730, height: 465 } });
  // Injected through the DevTools protocol, so the page's own policy does not govern it.
  await context.addInitScript(() => {
    window.__violations = [];
    document.addEventListener('securitypolicyviolation',
                              (e) => window.__violations.push(`${e.violatedDirective} ${e.blockedURI}`));
  });
  const page = await context.newPage();
  const reports = [];
  page.on('console', (m) => { if (/Content Security Policy/i.test(m.text())) reports.push(m.text()); });
  const response = await page.goto(demo.url);
  const policy = response.headers()['content-security-policy'];
  for (const d of ["default-src 'none'", "script-src 'self'", "img-src 'self'", "connect-src 'self'",
                   "form-action 'self'", "frame-ancestors 'none'"])
    assert.ok(policy.includes(d), `${d} in ${policy}`);
  await signInTo(page, demo.url, 'admin', ADMIN_PASSWORD);
  const devices = (await context.cookies()).filter((c) => c.name.startsWith('KALVODEV_'));
  assert.equal(devices.length, 1);
  assert.equal(devices[0].httpOnly, true);
  assert.equal(devices[0].sameSite, 'Strict');
  await page.click('#btSecurity');
  await page.waitForSelector('#tvUsers');
  // Images, styles and the event requests of every page: the trees, Lock-outs, the Audit Log.
  assert.ok(await page.locator('#tvUsers img').first().evaluate((i) => i.complete && i.naturalWidth > 0));
  await page.click('#btLockOuts');
  await page.waitForSelector('#tvLocked');
  await page.click('#btClose');
  await page.waitForSelector('#tvUsers');
  await page.click('#btAuditLog');
  await page.waitForSelector('#grEntries');
  const left = await page.locator('#grEntries').evaluate((e) => getComputedStyle(e).position);
  assert.equal(left, 'absolute');  // the controls' style attributes apply
  await page.click('#btClose');
  await page.waitForSelector('#tvUsers');
  assert.deepEqual(await page.evaluate(() => window.__violations), []);
  assert.deepEqual(reports, []);
  // Kept across sign-out.
  await page.click('#btClose');
  await page.waitForSelector('#btSignOut');
  await page.click('#btSignOut');
  await page.waitForSelector('#btSignIn');
  assert.deepEqual((await context.cookies()).filter((c) => c.name.startsWith('KALVODEV_'))
    .map((c) => c.value), devices.map((c) => c.value));
  await context.close();
});

await run({
  async before() {
    demo = await startDemo({ tag: 'audit', adminPassword: ADMIN_PASSWORD });
    browser = await launchBrowser();
  },
  async after() {
    if (browser) await browser.close();
    if (demo && process.env.KALVO_SCREENSHOT_DIR)
      for (const shot of SHOTS)
        if (fs.existsSync(path.join(demo.dir, shot)))
          fs.copyFileSync(path.join(demo.dir, shot), path.join(process.env.KALVO_SCREENSHOT_DIR, shot));
    if (demo) await demo.stop();
  },
});
