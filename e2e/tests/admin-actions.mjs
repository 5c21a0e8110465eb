// SPDX-License-Identifier: Apache-2.0
// The administration page's actions in Chromium, on the demo: adding a user through the edit page
// and signing in as that user, granting and revoking a permission, removing a user with the
// confirmation declined and accepted, the database refusing a duplicate name on the edit page,
// and a group's life: added, granted a permission, given members (one of whom then holds the
// administration permission through it), a member removed, the group removed.
import { launchBrowser } from '../lib/browser.mjs';
import { signIn as signInTo, startDemo } from '../lib/demo.mjs';
import { clickAnswered, confirmClick, enabled, item, select, treeText } from '../lib/page.mjs';
import { assert, run, test, until } from '../lib/test.mjs';

const ADMIN_PASSWORD = 'admin-e2e-password';
const SAMPLE_PASSWORD = 'sample-e2e-password';
let demo;
let browser;
let admin;  // the administrator's page, kept on Security Settings across the tests

const signIn = (page, user, password) => signInTo(page, demo.url, user, password);

async function showTab(page, title, treeId) {
  await page.locator('.iw-tab', { hasText: title }).first().click().catch(async () => {
    await page.getByText(title, { exact: true }).first().click();
  });
  await page.waitForSelector(`#${treeId}`, { state: 'visible' });
}

async function openSecurity() {
  admin = await browser.newPage();
  await signIn(admin, 'admin', ADMIN_PASSWORD);
  await admin.click('#btSecurity');
  await admin.waitForSelector('#tvUsers');
}

async function addUser(name, password) {
  await admin.click('#btAddUser');
  await admin.waitForSelector('#cbOK');
  assert.equal(await admin.locator('#lbFormPolicy').innerText(), 'Add User');
  assert.equal(await admin.locator('#edPassword').inputValue(), '');
  assert.equal(await admin.locator('#edPassword').getAttribute('type'), 'password');
  assert.equal(await admin.locator('#cbEnabled_box').isChecked(), true);  // a new user starts enabled
  await admin.fill('#edUserName', name);
  await admin.fill('#edFullName', `${name} the tester`);
  await admin.fill('#edPassword', password);
  await admin.fill('#edVerify', password);
  await admin.click('#cbOK');
  await admin.waitForSelector('#tvUsers');
  await until(async () => (await item(admin, 'tvUsers', name).count()) === 1,
              { what: `${name} in tvUsers` });
}

test('a user added through the edit page signs in in another browser', async () => {
  await openSecurity();
  await addUser('zoe', 'zoes-e2e-password');
  assert.equal(await item(admin, 'tvUserMembers', 'zoe').count(), 1);
  const other = await browser.newPage();  // a context of its own: another browser user
  await signIn(other, 'zoe', 'zoes-e2e-password');
  assert.equal(await other.locator('#lbUser').innerText(), 'Signed in as zoe.');
  assert.equal(await other.locator('#btSecurity').count(), 0);
  await other.close();
});

test('granting and revoking a permission', async () => {
  await select(admin, 'tvUsers', 'zoe');
  await select(admin, 'tvPermissions', 'View Stock');
  assert.equal(await enabled(admin, 'btAddPermisson'), true);
  await admin.click('#btAddPermisson');
  await until(async () => (await treeText(admin, 'tvUsers')).includes('zoe[View Stock]'),
              { what: 'the grant under zoe' });
  const granted = await item(admin, 'tvUsers', 'View Stock').getAttribute('id');
  await select(admin, 'tvUsers', 'View Stock');
  assert.equal(await enabled(admin, 'btRemovePermission'), true);
  assert.equal(await confirmClick(admin, 'btRemovePermission', true), 'Remove View Stock from zoe?');
  await until(async () => (await admin.locator(`#${granted}`).count()) === 0,
              { what: 'the grant gone' });
  assert.equal((await treeText(admin, 'tvUsers')).includes('zoe[View Stock]'), false);
  assert.equal(await enabled(admin, 'btRemovePermission'), false);
});

test('removing a user asks first: declined nothing happens, accepted the user is gone', async () => {
  await addUser('yuri', 'yuris-e2e-password');
  await select(admin, 'tvUsers', 'yuri');
  let requests = 0;
  const count = (r) => { if (r.url().includes('/$/event')) requests++; };
  admin.on('request', count);
  assert.equal(await confirmClick(admin, 'btRemove', false), 'Remove the user yuri?');
  await clickAnswered(admin, `#${await item(admin, 'tvUsers', 'yuri').getAttribute('id')}`);
  admin.off('request', count);
  assert.equal(requests, 1, 'only the click on yuri after the declined removal');
  assert.equal(await item(admin, 'tvUsers', 'yuri').count(), 1);
  await confirmClick(admin, 'btRemove', true);
  await until(async () => (await item(admin, 'tvUsers', 'yuri').count()) === 0,
              { what: 'yuri gone' });
  assert.equal(await item(admin, 'tvUserMembers', 'yuri').count(), 0);
  const other = await browser.newPage();
  await other.goto(demo.url);
  await other.waitForSelector('body[data-iw-ready="1"]');
  await other.fill('#edUserName', 'yuri');
  await other.fill('#edPassword', 'yuris-e2e-password');
  await other.click('#btSignIn');
  await until(async () => (await other.locator('#lbMessage').innerText()) !== '',
              { what: 'refusal' });
  assert.equal(await other.locator('#lbMessage').innerText(),
               'The user name or password is not valid.');
  await other.close();
});

test('a duplicate user name is refused in plain words and the edit page stays open', async () => {
  await admin.click('#btAddUser');
  await admin.waitForSelector('#cbOK');
  await admin.fill('#edUserName', 'alice');
  await admin.fill('#edFullName', 'A second Alice');
  await admin.click('#cbOK');
  await until(async () => (await admin.locator('#IWMessage').count()) === 1,
              { what: 'the message' });
  assert.equal(await admin.locator('#IWMessage').innerText(), 'A user named alice already exists.');
  assert.equal(await admin.locator('#edFullName').inputValue(), 'A second Alice');
  assert.equal(await admin.locator('#lbFormPolicy').innerText(), 'Add User');
  await admin.click('#btCancel');
  await admin.waitForSelector('#tvUsers');
  assert.equal(await admin.locator('#tvUsers a.iw-tree-item', { hasText: /^alice$/ }).count(), 1);
});

test('a group: added, granted, given members, one removed, then removed itself', async () => {
  await showTab(admin, 'Groups', 'tvGroups');
  await admin.click('#btAddGroup');
  await admin.waitForSelector('#cbOK');
  assert.equal(await admin.locator('#lbFormPolicy').innerText(), 'Add Group');
  await admin.fill('#edGroupName', 'Auditors');
  await admin.fill('#edGroupDescription', 'Look at everything');
  await admin.click('#cbOK');
  await admin.waitForSelector('#tvUsers', { state: 'attached' });
  await showTab(admin, 'Groups', 'tvGroups');
  await until(async () => (await item(admin, 'tvGroups', 'Auditors').count()) === 1,
              { what: 'Auditors in tvGroups' });

  await select(admin, 'tvGroups', 'Auditors');
  await select(admin, 'tvPermGroups', 'Security Administration');
  await admin.click('#btAddPermGroup');
  await until(async () => (await treeText(admin, 'tvGroups'))
    .includes('Auditors[Security Administration]'), { what: 'the group grant' });

  await showTab(admin, 'Membership', 'tvGroupMembers');
  await select(admin, 'tvGroupMembers', 'Auditors');
  for (const user of ['zoe', 'bob']) {
    await select(admin, 'tvUserMembers', user);
    await admin.click('#btAddPermMembers');
    await until(async () => (await treeText(admin, 'tvGroupMembers')).includes(user) &&
                /Auditors\[[^\]]*/.exec(await treeText(admin, 'tvGroupMembers'))[0].includes(user),
                { what: `${user} under Auditors` });
  }
  assert.match(await treeText(admin, 'tvGroupMembers'), /Auditors\[zoe,bob\]/);

  // zoe now holds the administration permission through the group.
  const zoe = await browser.newPage();
  await signIn(zoe, 'zoe', 'zoes-e2e-password');
  assert.equal(await zoe.locator('#btSecurity').isVisible(), true);
  await zoe.click('#btSecurity');
  await zoe.waitForSelector('#tvUsers');
  await zoe.close();

  // bob's membership ends.
  const members = await admin.locator('#tvGroupMembers a.iw-tree-item').evaluateAll((as) => {
    let group = null;
    return as.map((a) => {
      if (a.getAttribute('aria-level') === '1') group = a.textContent;
      return { id: a.id, text: a.textContent, group: a.getAttribute('aria-level') === '1' ? undefined : group };
    });
  });
  const bob = members.find((m) => m.text === 'bob' && m.group === 'Auditors');
  await admin.click(`#${bob.id}`);
  await until(() => enabled(admin, 'btRemovePermMembers'), { what: 'Remove from Group enabled' });
  assert.equal(await confirmClick(admin, 'btRemovePermMembers', true), 'Remove bob from Auditors?');
  await until(async () => /Auditors\[zoe\]/.test(await treeText(admin, 'tvGroupMembers')),
              { what: 'bob gone from Auditors' });

  // The group goes only when the confirmation is accepted.
  await showTab(admin, 'Groups', 'tvGroups');
  await select(admin, 'tvGroups', 'Auditors');
  assert.equal(await confirmClick(admin, 'btRemoveGroup', false), 'Remove the group Auditors?');
  await clickAnswered(admin, `#${await item(admin, 'tvGroups', 'Auditors').getAttribute('id')}`);
  assert.equal(await item(admin, 'tvGroups', 'Auditors').count(), 1);
  await confirmClick(admin, 'btRemoveGroup', true);
  await until(async () => (await item(admin, 'tvGroups', 'Auditors').count()) === 0,
              { what: 'Auditors gone' });
  await showTab(admin, 'Membership', 'tvGroupMembers');
  assert.equal(await item(admin, 'tvGroupMembers', 'Auditors').count(), 0);

  // With the group gone, so is zoe's way to the administration page.
  const again = await browser.newPage();
  await signIn(again, 'zoe', 'zoes-e2e-password');
  assert.equal(await again.locator('#btSecurity').count(), 0);
  await again.close();
});

await run({
  async before() {
    demo = await startDemo({ tag: 'actions', adminPassword: ADMIN_PASSWORD,
                             samplePassword: SAMPLE_PASSWORD });
    browser = await launchBrowser();
  },
  async after() {
    if (browser) await browser.close();
    if (demo) await demo.stop();
  },
});
