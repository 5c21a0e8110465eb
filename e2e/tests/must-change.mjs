// SPDX-License-Identifier: Apache-2.0
// "Must change the password at next sign-in" and the warning for an account without a password,
// in Chromium: the administrator adds a user (warned while no password is stored) with a password,
// then ticks the box on Edit User; that user, signed in elsewhere, meets only the change password page (no
// Cancel, a reload changes nothing) until the password is
// changed; the next sign-in goes straight to the main page; the audit log has the flag's changes.
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { launchBrowser } from '../lib/browser.mjs';
import { signIn, startDemo } from '../lib/demo.mjs';
import { answered, item } from '../lib/page.mjs';
import { assert, run, test, until } from '../lib/test.mjs';

const ADMIN_PASSWORD = 'admin-must-change-e2e';
const HANDED_ON = 'a handed-on password';
const OWN = 'a password of her own choosing';
const WARNING = 'This account has no password, so it cannot sign in. Type a password above to set one.';
let demo;
let browser;

async function trySignIn(page, user, password) {
  await page.goto(demo.url);
  await page.waitForSelector('body[data-iw-ready="1"]');
  await page.fill('#edUserName', user);
  await page.fill('#edPassword', password);
  await answered(page, () => page.click('#btSignIn'));
}

test('a flagged user must change the password before anything else', async () => {
  const admin = await browser.newPage();
  await signIn(admin, demo.url, 'admin', ADMIN_PASSWORD);
  await admin.click('#btSecurity');
  await admin.waitForSelector('#tvUsers');
  await admin.click('#btAddUser');
  await admin.waitForSelector('#cbOK');
  // A new record has no password: the page says what that means.
  assert.equal(await admin.locator('#lbNoPassword').innerText(), WARNING);
  await admin.fill('#edUserName', 'dana');
  await admin.fill('#edPassword', HANDED_ON);
  await admin.fill('#edVerify', HANDED_ON);
  await admin.click('#cbOK');
  await until(async () => (await item(admin, 'tvUsers', 'dana').count()) === 1,
              { what: 'dana in tvUsers' });
  // Edited: she has a password now, so no warning; the box marks the password as handed on.
  await item(admin, 'tvUsers', 'dana').click();
  await until(async () => !(await admin.locator('#btEditUser').isDisabled()),
              { what: 'Edit User enabled for dana' });
  await admin.click('#btEditUser');
  await admin.waitForSelector('#cbOK');
  assert.equal(await admin.locator('#lbNoPassword').count(), 0);
  const box = admin.locator('#cbMustChange_box');
  assert.equal(await box.isChecked(), false);
  assert.equal(await admin.getByLabel('User must change password at next sign-in').count(), 1);
  await box.check();
  await admin.click('#cbOK');
  await admin.waitForSelector('#tvUsers');

  const dana = await browser.newPage();
  await trySignIn(dana, 'dana', HANDED_ON);
  await dana.waitForSelector('#edCurrentPassword');
  assert.equal(await dana.title(), 'Change Password');
  assert.equal(await dana.locator('#btCancel').count(), 0);
  assert.equal(await dana.locator('#lbMessage').innerText(),
               'You must change your password before you continue.');
  // A reload leaves the page where it is (forged events: the gate's unit tests).
  await dana.reload();
  await dana.waitForSelector('#edCurrentPassword');
  await dana.reload();
  await dana.waitForSelector('#edCurrentPassword');
  assert.equal(await dana.locator('#btSignOut').count(), 0);

  await dana.fill('#edCurrentPassword', HANDED_ON);
  await dana.fill('#edNewPassword', OWN);
  await dana.fill('#edConfirmPassword', OWN);
  await answered(dana, () => dana.click('#btOK'));
  await dana.waitForSelector('#btSignOut');
  assert.equal(await dana.locator('#lbUser').innerText(), 'Signed in as dana.');
  await dana.click('#btSignOut');
  await dana.waitForSelector('#btSignIn');
  await trySignIn(dana, 'dana', OWN);
  await dana.waitForSelector('#btSignOut');
  await dana.close();

  const tool = path.join(process.env.KALVO_BUILD, 'apps/kalvo-db/kalvo-db');
  const log = execFileSync(tool, ['audit', '--db', path.join(demo.dir, 'demo.db')],
                           { encoding: 'utf8' });
  const rows = log.split('\n').filter((l) => l.includes('must_change_password'));
  assert.equal(rows.length, 2, log);
  assert.match(rows[0], /  admin  user edited  dana  /);
  assert.match(rows[1], /  dana  user edited  dana  /);
  await admin.close();
});

await run({
  async before() {
    demo = await startDemo({ tag: 'must-change', adminPassword: ADMIN_PASSWORD });
    browser = await launchBrowser();
  },
  async after() {
    if (browser) await browser.close();
    if (demo) await demo.stop();
  },
});
