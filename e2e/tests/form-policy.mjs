// SPDX-License-Identifier: Apache-2.0
// The form policy designer in Chromium, on the demo: an administrator ties Change Password to a
// show/hide policy, which hides the button from a user without the permission until it is
// granted (at the user's next request, without signing in again); the warning for a name that a
// policy has already; OK refusing a policy without a type; Delete Policy reaching the database at
// once, so that Cancel afterwards does not bring the policy back; the Form Policy button checking
// the permission itself once no policy hides it.
import { launchBrowser } from '../lib/browser.mjs';
import { signIn as signInTo, startDemo } from '../lib/demo.mjs';
import { confirmClick, enabled, item, select, treeText } from '../lib/page.mjs';
import { assert, run, test, until } from '../lib/test.mjs';

const ADMIN_PASSWORD = 'admin-e2e-password';
const SAMPLE_PASSWORD = 'sample-e2e-password';
const POLICY = 'Change Own Password';
let demo;
let browser;
let admin;  // the administrator's page
let alice;  // a sample user without the new permission, signed in once

const signIn = (page, user, password) => signInTo(page, demo.url, user, password);


async function openDesigner() {
  await admin.click('#btFormPolicy');
  await admin.waitForSelector('#tvPolicies');
  assert.equal(await admin.title(), 'Form Policy');
}

// Types a name (key by key, so that the key-ups enable the button) and presses Add Policy.
async function addPolicy(name) {
  await admin.locator('#edAddPolicy').fill('');
  await admin.locator('#edAddPolicy').pressSequentially(name);
  await until(() => enabled(admin, 'btAddPolicy'), { what: 'Add Policy enabled' });
  await admin.click('#btAddPolicy');
}

async function closeDesigner(button) {
  await admin.click(`#${button}`);
  await admin.waitForSelector('#btFormPolicy');
}

test('a show/hide policy on Change Password hides it from a user without the permission', async () => {
  admin = await browser.newPage();
  await signIn(admin, 'admin', ADMIN_PASSWORD);
  await openDesigner();
  assert.equal(await treeText(admin, 'tvPolicies'),
               'Security Administration[btSecurity,btFormPolicy,btImport]');
  assert.equal(await enabled(admin, 'btAddPolicy'), false);
  await addPolicy(POLICY);
  await until(async () => (await item(admin, 'tvPolicies', POLICY).count()) === 1,
              { what: 'the new policy' });
  // Adding highlighted it already; the click's answer enables the type.
  await item(admin, 'tvPolicies', POLICY).click();
  await until(() => enabled(admin, 'rgPolicyType_1'), { what: 'the policy types enabled' });
  await admin.click('#rgPolicyType_1');
  const policyId = await item(admin, 'tvPolicies', POLICY).getAttribute('id');
  await until(async () => (await admin.locator(`#${policyId} > img`).getAttribute('src'))
    === '/files/hide.gif', { what: 'the show/hide image' });
  await select(admin, 'tvPolicies', POLICY);
  await select(admin, 'tvComponents', 'btChangePassword');
  assert.equal(await enabled(admin, 'btAddComp'), true);
  await admin.click('#btAddComp');
  await until(async () => (await treeText(admin, 'tvPolicies')).includes(
    `${POLICY}[btChangePassword]`), { what: 'the component under the policy' });
  await closeDesigner('btOK');

  alice = await browser.newPage();
  await signIn(alice, 'alice', SAMPLE_PASSWORD);
  assert.equal(await alice.locator('#btChangePassword').count(), 0);
  assert.equal(await alice.locator('#btFormPolicy').count(), 0);
  assert.equal(await alice.locator('#btSecurity').count(), 0);
});

test('granting the permission shows the button at the user\'s next request', async () => {
  await admin.click('#btSecurity');
  await admin.waitForSelector('#tvUsers');
  await select(admin, 'tvUsers', 'alice');
  await select(admin, 'tvPermissions', POLICY);
  await admin.click('#btAddPermisson');
  await until(async () => (await treeText(admin, 'tvUsers')).includes(`alice[Approve Orders,${POLICY}]`),
              { what: 'the grant under alice' });
  await admin.click('#btClose');
  await admin.waitForSelector('#btFormPolicy');
  // Alice, still signed in, loads the page again: her next request shows the button.
  await alice.reload();
  await alice.waitForSelector('#btSignOut');
  assert.equal(await alice.locator('#btChangePassword').count(), 1);
});

test('adding a name that a policy has already shows the warning', async () => {
  await openDesigner();
  const before = await treeText(admin, 'tvPolicies');
  await addPolicy('security ADMINISTRATION');
  await until(async () => (await admin.locator('#lbWarning').innerText()) ===
              'Policyname already exists.', { what: 'the warning' });
  assert.equal(await treeText(admin, 'tvPolicies'), before);
  assert.equal(await admin.locator('#edAddPolicy').inputValue(), 'security ADMINISTRATION');
  await closeDesigner('btCancel');
});

test('OK refuses a policy without a type and keeps the page open', async () => {
  await openDesigner();
  await addPolicy('Untyped');
  await until(async () => (await item(admin, 'tvPolicies', 'Untyped').count()) === 1,
              { what: 'the untyped policy' });
  await admin.click('#btOK');
  await until(async () => (await admin.locator('#lbWarning').innerText()) ===
              'Policy \'Untyped\' has no type. Choose one; nothing was saved.',
              { what: 'the refusal' });
  assert.equal(await admin.locator('#tvPolicies').count(), 1);
  await closeDesigner('btCancel');
  await openDesigner();
  assert.equal(await item(admin, 'tvPolicies', 'Untyped').count(), 0);
  await closeDesigner('btCancel');
});

test('Delete Policy then Cancel: the policy stays deleted', async () => {
  await openDesigner();
  await select(admin, 'tvPolicies', POLICY);
  // Declined, nothing happens.
  assert.equal(await confirmClick(admin, 'btDelPolicy', false),
               'Are you sure you want to delete the selected Policy?');
  assert.equal(await item(admin, 'tvPolicies', POLICY).count(), 1);
  await confirmClick(admin, 'btDelPolicy', true);
  await until(async () => (await item(admin, 'tvPolicies', POLICY).count()) === 0,
              { what: 'the policy gone from the tree' });
  await closeDesigner('btCancel');
  await openDesigner();
  assert.equal(await treeText(admin, 'tvPolicies'),
               'Security Administration[btSecurity,btFormPolicy,btImport]');
  await closeDesigner('btCancel');
  // Without the policy the button is nobody's to hide: a user signing in now sees it.
  const bob = await browser.newPage();
  await signIn(bob, 'bob', SAMPLE_PASSWORD);
  assert.equal(await bob.locator('#btChangePassword').count(), 1);
  await bob.close();
});

test('Form Policy checks the permission itself when a policy no longer hides it', async () => {
  // The administrator takes Form Policy out of the administration policy.
  await openDesigner();
  await select(admin, 'tvPolicies', 'btFormPolicy');
  assert.equal(await enabled(admin, 'btDelComp'), true);
  assert.equal(await confirmClick(admin, 'btDelComp', true),
               'Are you sure you want to delete the selected Component?');
  await until(async () => (await treeText(admin, 'tvPolicies')) ===
              'Security Administration[btSecurity,btImport]', { what: 'the component gone' });
  await closeDesigner('btOK');

  const bob = await browser.newPage();
  await signIn(bob, 'bob', SAMPLE_PASSWORD);
  assert.equal(await bob.locator('#btSecurity').count(), 0);
  await bob.click('#btFormPolicy');
  await until(async () => (await bob.locator('#IWMessage').count()) === 1, { what: 'the refusal' });
  assert.equal(await bob.locator('#IWMessage').innerText(),
               'You don\'t hold the permission "Security Administration".');
  assert.equal(await bob.locator('#tvPolicies').count(), 0);
  assert.equal(await bob.locator('#btSignOut').count(), 1);
  await bob.close();
});

await run({
  async before() {
    demo = await startDemo({ tag: 'policy', adminPassword: ADMIN_PASSWORD,
                             samplePassword: SAMPLE_PASSWORD });
    browser = await launchBrowser();
  },
  async after() {
    if (browser) await browser.close();
    if (demo) await demo.stop();
  },
});
