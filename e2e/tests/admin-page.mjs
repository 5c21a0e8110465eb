// SPDX-License-Identifier: Apache-2.0
// The demo's administration page in Chromium: sign in, open Security Settings, read the six trees
// filled from the database, select items and watch highlight and button states, switch tabs, Close;
// a user without the administration permission neither sees the button nor can press it.
import fs from 'node:fs';
import path from 'node:path';
import { launchBrowser } from '../lib/browser.mjs';
import { signIn as signInTo, startDemo } from '../lib/demo.mjs';
import { assert, run, test, until } from '../lib/test.mjs';

const ADMIN_PASSWORD = 'admin-e2e-password';
const SAMPLE_PASSWORD = 'sample-e2e-password';
let demo;
let browser;

const signIn = (page, user, password) => signInTo(page, demo.url, user, password);

const disabled = (page, id) => page.locator(`#${id}`).isDisabled();
const highlighted = (page, id) => page.locator(`#${id} > span[style="background-color:blue"]`).count();

test('the administrator opens Security Settings and sees every tree filled', async () => {
  const page = await browser.newPage({ viewport: { width: 730, height: 345 } });
  await signIn(page, 'admin', ADMIN_PASSWORD);
  assert.equal(await page.locator('#lbUser').innerText(), 'Signed in as admin.');
  await page.click('#btSecurity');
  await page.waitForSelector('#tvUsers');
  assert.equal(await page.title(), 'Security Settings');
  assert.equal(await page.locator('#lbFormPolicy').innerText(), 'Security Settings');
  for (const tab of ['Users', 'Groups', 'Membership'])
    assert.equal(await page.getByText(tab, { exact: true }).first().isVisible(), true, tab);
  assert.equal(await page.locator('#tvUsers0').innerText(), 'admin');
  assert.equal(await page.locator('#tvUserMembers0').innerText(), 'admin');
  assert.equal(await page.locator('#tvPermissions0').innerText(), 'View Orders');
  // alice holds "Approve Orders" herself: it is the child right after her.
  const alice = await page.locator('#tvUsers a', { hasText: 'alice' }).getAttribute('id');
  const next = `tvUsers${Number(alice.slice('tvUsers'.length)) + 1}`;
  assert.equal(await page.locator(`#${next}`).innerText(), 'Approve Orders');
  assert.equal(await page.locator('#tvUsers0 ~ img, #tvUsers img').first().getAttribute('src'),
               '/files/user.gif');
  for (const b of ['btEditUser', 'btRemove', 'btRemovePermission', 'btAddPermisson'])
    assert.equal(await disabled(page, b), true, b);
  await page.screenshot({ path: path.join(demo.dir, 'admin-page.png') });
  await page.close();
});

test('selecting items moves the highlight and enables the matching buttons', async () => {
  const page = await browser.newPage();
  await signIn(page, 'admin', ADMIN_PASSWORD);
  await page.click('#btSecurity');
  await page.waitForSelector('#tvUsers');
  await page.click('#tvUsers0');
  await until(async () => !(await disabled(page, 'btEditUser')), { what: 'Edit User enabled' });
  assert.equal(await disabled(page, 'btRemove'), false);
  assert.equal(await disabled(page, 'btRemovePermission'), true);
  assert.equal(await highlighted(page, 'tvUsers0'), 1);

  const alice = await page.locator('#tvUsers a', { hasText: 'alice' }).getAttribute('id');
  const permission = `tvUsers${Number(alice.slice('tvUsers'.length)) + 1}`;
  await page.click(`#${permission}`);
  await until(async () => !(await disabled(page, 'btRemovePermission')),
              { what: 'Remove Permission enabled' });
  assert.equal(await disabled(page, 'btRemove'), true);
  assert.equal(await highlighted(page, 'tvUsers0'), 0);
  assert.equal(await highlighted(page, permission), 1);
  assert.equal(await disabled(page, 'btAddPermisson'), true);
  await page.click('#tvPermissions2');
  await until(async () => !(await disabled(page, 'btAddPermisson')), { what: 'Add Permission' });
  assert.equal(await highlighted(page, permission), 1);  // the other tree keeps its highlight

  await page.getByText('Membership', { exact: true }).first().click();
  await page.waitForSelector('#tvGroupMembers0', { state: 'visible' });
  assert.equal(await page.locator('#tvGroupMembers0').innerText(), 'Administrators');
  // A highlighted group is no membership to remove; one of its members is.
  await page.click('#tvGroupMembers0');
  await until(async () => (await highlighted(page, 'tvGroupMembers0')) === 1, { what: 'the group' });
  assert.equal(await disabled(page, 'btRemovePermMembers'), true);
  await page.click('#tvGroupMembers a:text-is("admin")');
  await until(async () => !(await disabled(page, 'btRemovePermMembers')), { what: 'membership' });
  assert.equal(await disabled(page, 'btAddPermMembers'), true);
  assert.equal(await page.locator('#tvUserMembers0').isVisible(), true);

  await page.getByText('Groups', { exact: true }).first().click();
  await page.waitForSelector('#tvGroups0', { state: 'visible' });
  await page.click('#btCloseGroup');
  await page.waitForSelector('#btSignOut');
  assert.equal(await page.locator('#tvUsers').count(), 0);
  await page.close();
});

test('a user without the permission sees no Security Settings and cannot forge the click', async () => {
  const page = await browser.newPage();
  await signIn(page, 'bob', SAMPLE_PASSWORD);
  assert.equal(await page.locator('#btSecurity').count(), 0);
  await page.reload();
  await page.waitForSelector('body[data-iw-ready="1"]');
  const answer = await page.evaluate(async () => {
    const b = document.body;
    const r = await fetch('/$/event', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({
        csrf: b.getAttribute('data-csrf'), page: Number(b.getAttribute('data-page')),
        seq: Number(b.getAttribute('data-seq')) + 1, ev: { id: 'btSecurity', type: 'click' },
        values: {},
      }),
    });
    return { status: r.status, body: await r.json() };
  });
  assert.equal(answer.status, 200);
  assert.equal(answer.body.refused, true);
  await page.reload();
  await page.waitForSelector('#btSignOut');
  assert.equal(await page.locator('#tvUsers').count(), 0);
  await page.close();
});

test('a wrong password is refused with the generic message', async () => {
  const page = await browser.newPage();
  await page.goto(demo.url);
  await page.waitForSelector('body[data-iw-ready="1"]');
  await page.fill('#edUserName', 'admin');
  await page.fill('#edPassword', 'not-the-password');
  await page.click('#btSignIn');
  await until(async () => (await page.locator('#lbMessage').innerText()) !== '',
              { what: 'message' });
  assert.equal(await page.locator('#lbMessage').innerText(),
               'The user name or password is not valid.');
  assert.equal(await page.locator('#edPassword').inputValue(), '');
  await page.close();
});

await run({
  async before() {
    demo = await startDemo({ tag: 'admin', adminPassword: ADMIN_PASSWORD,
                             samplePassword: SAMPLE_PASSWORD });
    browser = await launchBrowser();
  },
  async after() {
    if (browser) await browser.close();
    if (demo && process.env.KALVO_SCREENSHOT_DIR &&
        fs.existsSync(path.join(demo.dir, 'admin-page.png')))
      fs.copyFileSync(path.join(demo.dir, 'admin-page.png'),
                      path.join(process.env.KALVO_SCREENSHOT_DIR, 'admin-page.png'));
    if (demo) await demo.stop();
  },
});
