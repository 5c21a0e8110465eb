// SPDX-License-Identifier: Apache-2.0
// Group managers in the browser: an administrator names alice a manager of Sales on the Edit
// Group page; alice then finds Security Settings on her main page, and the administration page
// shows her Sales alone with everything outside it read-only; removed as manager, she loses
// Sales at her next request.
import { launchBrowser } from '../lib/browser.mjs';
import { signIn as signInTo, startDemo } from '../lib/demo.mjs';
import { assert, run, test, until } from '../lib/test.mjs';

const ADMIN_PASSWORD = 'admin-e2e-password';
const SAMPLE_PASSWORD = 'sample-e2e-password';
let demo;
let browser;

const signIn = (page, user, password) => signInTo(page, demo.url, user, password);

const highlighted = (page, id) =>
  page.locator(`#${id} > span[style="background-color:blue"]`).count();

async function selectItem(page, tree, caption) {
  const id = await page.locator(`#${tree} a`, { hasText: caption }).first().getAttribute('id');
  await page.click(`#${id}`);
  await until(async () => (await highlighted(page, id)) === 1, { what: `${caption} selected` });
}

async function tab(page, name) {
  await page.getByText(name, { exact: true }).first().click();
}

// The administrator's Edit Group page for Sales.
async function editSales(admin) {
  await admin.click('#btSecurity');
  await admin.waitForSelector('#tvUsers');
  await tab(admin, 'Groups');
  await admin.waitForSelector('#tvGroups0', { state: 'visible' });
  await selectItem(admin, 'tvGroups', 'Sales');
  await admin.click('#btEditGroup');
  await admin.waitForSelector('#tvManagers');
}

test('a manager sees only the groups she manages, and loses them when removed', async () => {
  const admin = await browser.newPage();
  const alice = await browser.newPage();
  await signIn(alice, 'alice', SAMPLE_PASSWORD);
  assert.equal(await alice.locator('#btSecurity').count(), 0);

  await signIn(admin, 'admin', ADMIN_PASSWORD);
  await editSales(admin);
  await admin.fill('#edManager', 'alice');
  await admin.click('#btAddManager');
  await until(async () => (await admin.locator('#tvManagers a', { hasText: 'alice' }).count()) === 1,
              { what: 'alice listed as a manager' });

  // Her next request offers Security Settings; the page opens in her scope.
  await alice.reload();
  await alice.waitForSelector('#btSecurity');
  await alice.click('#btSecurity');
  await alice.waitForSelector('#tvUsers');
  assert.equal(await alice.title(), 'Security Settings');
  for (const id of ['btAddUser', 'btEditUser', 'btRemove', 'btAddGroup', 'btRemoveGroup',
                    'btEditGroup', 'btAuditLog', 'btLockOuts'])
    assert.equal(await alice.locator(`#${id}`).isDisabled(), true, `${id} disabled`);
  await tab(alice, 'Groups');
  await alice.waitForSelector('#tvGroups0', { state: 'visible' });
  const groups = await alice.locator('#tvGroups a').evaluateAll((as) =>
    as.map((a) => a.textContent.trim()));
  assert.ok(groups.includes('Sales'), `Sales shown: ${groups}`);
  for (const other of ['Administrators', 'Accounting', 'Warehouse'])
    assert.ok(!groups.includes(other), `${other} not shown: ${groups}`);
  await tab(alice, 'Membership');
  await alice.waitForSelector('#tvGroupMembers0', { state: 'visible' });
  const memberGroups = await alice.locator('#tvGroupMembers a').evaluateAll((as) => as.map((a) => a.textContent.trim()));
  assert.ok(!memberGroups.includes('Administrators'), `no Administrators: ${memberGroups}`);

  // Removed as manager: Sales is gone from her page at her next request.
  await selectItem(admin, 'tvManagers', 'alice');
  await admin.click('#btRemoveManager');
  await until(async () => (await admin.locator('#tvManagers a', { hasText: 'alice' }).count()) === 0,
              { what: 'alice no longer listed' });
  await alice.reload();
  await alice.waitForSelector('#tvUsers');
  await tab(alice, 'Groups');
  await until(async () => (await alice.locator('#tvGroups a', { hasText: 'Sales' }).count()) === 0,
              { what: 'Sales gone from her page' });
  await admin.close();
  await alice.close();
});

await run({
  async before() {
    demo = await startDemo({ tag: 'managers', adminPassword: ADMIN_PASSWORD,
                             samplePassword: SAMPLE_PASSWORD });
    browser = await launchBrowser();
  },
  async after() {
    if (browser) await browser.close();
    if (demo) await demo.stop();
  },
});
