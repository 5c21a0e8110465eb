// SPDX-License-Identifier: Apache-2.0
// The everyday jobs of an administrator, walked in Chromium at a desktop window size: add a user,
// put them in a group, grant, change a password, find one user among 10,000, read the audit log,
// see a user's rights. Each step says what happened in the status line; each page is screenshot into docs/
// (the README shows them) and checked by axe-core with no finding of any impact. The sign-in,
// main, edit and change-password pages reflow at 320 CSS px without sideways scrolling, and at
// 200 % (a 640 px wide window at twice the pixels) no caption is cut off.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { launchBrowser } from '../lib/browser.mjs';
import { signIn, startDemo } from '../lib/demo.mjs';
import { answered, confirmClick, item, select } from '../lib/page.mjs';
import { assert, run, test, until } from '../lib/test.mjs';

const ADMIN_PASSWORD = 'admin-walk-password';
const SAMPLE_PASSWORD = 'sample-walk-password';
const DOCS = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', '..', 'docs');
let demo;
let browser;

const ready = (page) => page.waitForSelector('body[data-iw-ready="1"]');
const status = (page) => page.locator('#IWStatus').innerText();
const shot = (page, name) => page.screenshot({ path: path.join(DOCS, `walk-${name}.png`) });

// axe-core's findings of every impact: none is allowed, and no exception is listed.
async function expectNoViolation(page, what) {
  const source = (await import('node:fs')).readFileSync(
    (await import('node:module')).createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');
  if (!(await page.evaluate(() => typeof window.axe === 'object'))) await page.evaluate(source);
  const result = await page.evaluate(() => window.axe.run(document, { resultTypes: ['violations'] }));
  const lines = [];
  for (const v of result.violations)
    for (const n of v.nodes) lines.push(`  ${v.impact} ${v.id} ${n.target.join(' ')}`);
  assert.equal(lines.join('\n'), '', `${what}: axe-core findings`);
}

// The step's status line, once the answer came.
async function expectStatus(page, text) {
  await until(async () => (await status(page)) === text, { what: `status "${text}"` });
}

// Nothing sticks out sideways, and no button, label or tab cuts its caption off.
async function expectReflowed(page, what) {
  const found = await page.evaluate(() => {
    const out = [];
    const root = document.documentElement;
    if (root.scrollWidth > root.clientWidth) out.push(`page ${root.scrollWidth} > ${root.clientWidth}`);
    for (const el of document.querySelectorAll('.iw-button, .iw-label, .iw-tab, .iw-checkbox label')) {
      if (!el.offsetParent) continue;
      if (el.scrollWidth > el.clientWidth + 1 || el.scrollHeight > el.clientHeight + 1)
        out.push(`${el.id || el.textContent}: ${el.scrollWidth}x${el.scrollHeight} in ${el.clientWidth}x${el.clientHeight}`);
      const r = el.getBoundingClientRect();
      if (r.right > root.clientWidth + 0.5) out.push(`${el.id || el.textContent} ends at ${r.right}`);
    }
    return out;
  });
  assert.deepEqual(found, [], `${what}: reflow`);
}

test('an administrator walks the everyday jobs', async () => {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  const page = await context.newPage();
  await page.goto(demo.url);
  await ready(page);
  await expectNoViolation(page, 'sign-in');
  await shot(page, 'sign-in');
  await signIn(page, demo.url, 'admin', ADMIN_PASSWORD);
  await expectNoViolation(page, 'main');
  await shot(page, 'main');

  // The working page fills the window; its trees grow with it.
  await page.click('#btSecurity');
  await page.waitForSelector('#tvUsers');
  const box = await page.locator('#tvUsers').boundingBox();
  assert.ok(box.height > 400, `the users tree is ${box.height} px tall in an 800 px window`);
  const right = await page.locator('#tvPermissions').boundingBox();
  assert.ok(right.x + right.width > 1000, 'the permissions tree reaches towards the right edge');
  await expectNoViolation(page, 'Security Settings');

  // Add a user.
  await page.click('#btAddUser');
  await page.waitForSelector('#edVerify');
  await expectNoViolation(page, 'Add User');
  await page.fill('#edUserName', 'dora');
  await page.fill('#edFullName', 'Dora Nilsen');
  await page.fill('#edPassword', 'dora-first-password');
  await page.fill('#edVerify', 'dora-first-password');
  await shot(page, 'add-user');
  await page.click('#cbOK');
  await page.waitForSelector('#tvUsers');
  await expectStatus(page, 'Added the user dora.');

  // Find her among the users: the filter shows her with what she holds.
  await page.locator('#edFilterUsers').pressSequentially('dora', { delay: 30 });
  await until(async () => (await page.locator('#tvUsers .iw-tree-item').count()) === 1,
    { what: 'only dora shown' });

  // Grant.
  await select(page, 'tvUsers', 'dora');
  await select(page, 'tvPermissions', 'Adjust Stock');
  await page.click('#btAddPermisson');
  await expectStatus(page, 'Granted Adjust Stock to dora.');
  // The grant stays in view under the filter.
  await until(async () => (await page.locator('#tvUsers .iw-tree-item').count()) === 2,
    { what: 'the grant shown under dora' });
  await shot(page, 'grant');

  // Put her in a group.
  await page.click('#IWTabControl1Page2_tab');
  await select(page, 'tvGroupMembers', 'Sales');
  await select(page, 'tvUserMembers', 'dora');
  await page.click('#btAddPermMembers');
  await expectStatus(page, 'Added dora to Sales.');
  await expectNoViolation(page, 'Membership');
  await shot(page, 'membership');

  // See her rights.
  await page.click('#IWTabControl1Page0_tab');
  await page.click('#btUserRights');
  await page.waitForSelector('#tvRights');
  // The controls a policy governs, by what their user reads on them and by name.
  assert.ok((await page.locator('#tvRights').innerText()).includes(
    'Security Administration on DemoMainForm: hidden (Security Settings (btSecurity), ' +
    'Form Policy (btFormPolicy), Import and Export (btImport))'));
  await expectNoViolation(page, 'User Rights');
  await shot(page, 'user-rights');
  await page.click('#btClose');
  await page.waitForSelector('#tvUsers');

  // Read the audit log.
  await page.click('#btAuditLog');
  await page.waitForSelector('#edActor');
  await expectNoViolation(page, 'Audit Log');
  await shot(page, 'audit-log');
  await page.click('#btClose');
  await page.waitForSelector('#tvUsers');

  // A removal names what it removes.
  await page.locator('#edFilterUsers').fill('');
  await page.locator('#edFilterUsers').press('Backspace');
  await until(async () => (await page.locator('#tvUsers .iw-tree-item', { hasText: 'carol' }).count()) === 1,
    { what: 'carol shown again' });
  await select(page, 'tvUsers', 'carol');
  assert.equal(await confirmClick(page, 'btRemove', false), 'Remove the user carol?');
  await page.click('#btClose');
  await page.waitForSelector('#btChangePassword');

  // Change a password.
  await page.click('#btChangePassword');
  await page.waitForSelector('#edCurrentPassword');
  await expectNoViolation(page, 'Change Password');
  await shot(page, 'change-password');
  await context.close();
});

test('the other pages have no axe-core finding either', async () => {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  const page = await context.newPage();
  await signIn(page, demo.url, 'admin', ADMIN_PASSWORD);
  const steps = [
    ['Security Settings, Groups', ['#btSecurity', '#IWTabControl1Page1_tab'], '#tvGroups'],
    ['Edit Group', ['#tvGroups0', '#btEditGroup'], '#edGroupName'],
    ['Lock-outs', ['#btCancel', '#btLockOuts'], '#tvLocked'],
    ['Import and Export', ['#btClose', '#IWTabControl1Page0_tab', '#btClose', '#btImport'], '#tvPlan'],
    ['Form Policy', ['#btClose', '#btFormPolicy'], '#tvPolicies'],
  ];
  for (const [what, clicks, shows] of steps) {
    for (const click of clicks) {
      await page.click(click);
      await page.waitForTimeout(150);
    }
    await page.waitForSelector(shows);
    await expectNoViolation(page, what);
  }
  await context.close();
});

test('one user found among 10,000', async () => {
  // 10,000 more users through the bulk import, into the database the demo serves.
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kalvo-e2e-walk-users-'));
  try {
    const lines = ['user_name,full_name,enabled'];
    for (let i = 0; i < 10000; i++) lines.push(`member${String(i).padStart(5, '0')},Member ${i},true`);
    fs.writeFileSync(path.join(dir, 'users.csv'), lines.join('\r\n') + '\r\n');
    execFileSync(path.join(process.env.KALVO_BUILD, 'apps/kalvo-db/kalvo-db'),
      ['import', '--db', path.join(demo.dir, 'demo.db'), dir], { stdio: 'pipe' });
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  const page = await context.newPage();
  await signIn(page, demo.url, 'admin', ADMIN_PASSWORD);
  await page.click('#btSecurity');
  await page.waitForSelector('#tvUsers');
  await page.locator('#edFilterUsers').pressSequentially('member07345', { delay: 20 });
  await until(async () => (await page.locator('#tvUsers .iw-tree-item').allInnerTexts()).join() === 'member07345',
    { what: 'only member07345 shown', timeoutMs: 15000 });
  await select(page, 'tvUsers', 'member07345');
  assert.equal(await page.locator('#btEditUser').isDisabled(), false);
  await shot(page, 'find-user');
  await context.close();
});

test('the everyday pages reflow at 320 px and at 200 %', async () => {
  for (const size of [{ width: 320, height: 640, deviceScaleFactor: 1, what: '320 px' },
    { width: 640, height: 400, deviceScaleFactor: 2, what: '200 %' }]) {
    const context = await browser.newContext({
      viewport: { width: size.width, height: size.height }, deviceScaleFactor: size.deviceScaleFactor });
    const page = await context.newPage();
    await page.goto(demo.url);
    await ready(page);
    await expectReflowed(page, `sign-in at ${size.what}`);
    if (size.width === 320) await shot(page, 'narrow-sign-in');
    await signIn(page, demo.url, 'admin', ADMIN_PASSWORD);
    await expectReflowed(page, `main at ${size.what}`);
    await page.click('#btSecurity');
    await page.waitForSelector('#tvUsers');
    await expectReflowed(page, `Security Settings at ${size.what}`);
    if (size.width === 320) await shot(page, 'narrow-security');
    await page.click('#btAddUser');
    await page.waitForSelector('#edVerify');
    await expectReflowed(page, `Add User at ${size.what}`);
    await page.click('#btCancel');
    await page.waitForSelector('#tvUsers');
    await page.click('#btClose');
    await page.waitForSelector('#btChangePassword');
    await page.click('#btChangePassword');
    await page.waitForSelector('#edCurrentPassword');
    await expectReflowed(page, `Change Password at ${size.what}`);
    await context.close();
  }
});

await run({
  before: async () => {
    demo = await startDemo({ tag: 'walk', adminPassword: ADMIN_PASSWORD, samplePassword: SAMPLE_PASSWORD });
    browser = await launchBrowser();
  },
  after: async () => {
    if (browser) await browser.close();
    if (demo) await demo.stop();
  },
});
