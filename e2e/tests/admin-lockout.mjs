// SPDX-License-Identifier: Apache-2.0
// Nobody can lock every administrator out, in Chromium on the demo: from a fresh sign-in (no
// administration page opened, every table closed), Delete Policy on "Security Administration" is
// refused with the core's message and the permission is still there after the page is reloaded;
// a new policy that would hide Security Settings from every administrator is refused at OK.
import { launchBrowser } from '../lib/browser.mjs';
import { signIn, startDemo } from '../lib/demo.mjs';
import { confirmClick, enabled, item, select, treeText } from '../lib/page.mjs';
import { assert, run, test, until } from '../lib/test.mjs';

const ADMIN_PASSWORD = 'admin-e2e-password';
const ADMIN = 'Security Administration';
const LAST_ADMINISTRATOR = `This would leave no enabled user holding the permission "${ADMIN}"; ` +
  'nothing was changed.';
let demo;
let browser;
let admin;

async function openDesigner() {
  await admin.click('#btFormPolicy');
  await admin.waitForSelector('#tvPolicies');
  assert.equal(await admin.title(), 'Form Policy');
}

async function message() {
  await until(async () => (await admin.locator('#IWMessage').count()) === 1,
              { what: 'the message' });
  return admin.locator('#IWMessage').innerText();
}

test('Delete Policy on the administration policy is refused from a fresh sign-in', async () => {
  admin = await browser.newPage();
  await signIn(admin, demo.url, 'admin', ADMIN_PASSWORD);
  await openDesigner();
  await select(admin, 'tvPolicies', ADMIN);
  assert.equal(await confirmClick(admin, 'btDelPolicy', true),
               'Are you sure you want to delete the selected Policy?');
  assert.equal(await message(), LAST_ADMINISTRATOR);
  assert.equal(await item(admin, 'tvPolicies', ADMIN).count(), 1);
});

test('after a reload the permission, its policy and the buttons are still there', async () => {
  await admin.reload();
  await admin.waitForSelector('body[data-iw-ready="1"]');
  await admin.waitForSelector('#tvPolicies');
  assert.equal(await treeText(admin, 'tvPolicies'), `${ADMIN}[btSecurity,btFormPolicy,btImport]`);
  await admin.click('#btCancel');
  await admin.waitForSelector('#btSecurity');
  await admin.click('#btSecurity');
  await admin.waitForSelector('#tvPermissions');
  assert.equal(await item(admin, 'tvPermissions', ADMIN).count(), 1);
  await admin.click('#btClose');
  await admin.waitForSelector('#btFormPolicy');
  await openDesigner();
  assert.equal(await treeText(admin, 'tvPolicies'), `${ADMIN}[btSecurity,btFormPolicy,btImport]`);
});

test('a policy hiding Security Settings from every administrator is refused', async () => {
  await admin.locator('#edAddPolicy').pressSequentially('Lock Out');
  await until(() => enabled(admin, 'btAddPolicy'), { what: 'Add Policy enabled' });
  await admin.click('#btAddPolicy');
  await until(async () => (await item(admin, 'tvPolicies', 'Lock Out').count()) === 1,
              { what: 'the new policy' });
  await item(admin, 'tvPolicies', 'Lock Out').click();
  await until(() => enabled(admin, 'rgPolicyType_1'), { what: 'the policy types enabled' });
  await admin.click('#rgPolicyType_1');
  await select(admin, 'tvPolicies', 'Lock Out');
  await select(admin, 'tvComponents', 'btSecurity');
  await admin.click('#btAddComp');
  await until(async () => (await treeText(admin, 'tvPolicies')).includes('Lock Out[btSecurity]'),
              { what: 'the component under the policy' });
  await admin.click('#btOK');
  assert.equal(await message(), `This would hide or disable "btSecurity" for every enabled user ` +
    `holding the permission "${ADMIN}"; nothing was changed.`);
  await admin.reload();
  await admin.waitForSelector('body[data-iw-ready="1"]');
  if (await admin.locator('#btCancel').count()) await admin.click('#btCancel');
  await admin.waitForSelector('#btSecurity');
  assert.equal(await admin.locator('#btSecurity').count(), 1);
  assert.equal(await admin.locator('#btFormPolicy').count(), 1);
});

await run({
  async before() {
    demo = await startDemo({ tag: 'lockout', adminPassword: ADMIN_PASSWORD });
    browser = await launchBrowser();
  },
  async after() {
    if (browser) await browser.close();
    if (demo) await demo.stop();
  },
});
