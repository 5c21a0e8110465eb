// SPDX-License-Identifier: Apache-2.0
// Rights that change while a user is signed in, in two browsers at once: an administrator takes
// another administrator out of Administrators while her Security Settings page is open, and
// grants a user the administration permission while he looks at the main page.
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

// Clicks the tree item with that caption and waits for its highlight (the server's answer).
async function selectItem(page, tree, caption) {
  const id = await page.locator(`#${tree} a`, { hasText: caption }).first().getAttribute('id');
  await page.click(`#${id}`);
  await until(async () => (await highlighted(page, id)) === 1, { what: `${caption} selected` });
}

// The administrator's Membership tab with a user selected on the left and an item on the right.
async function openMembership(page) {
  page.on('dialog', (d) => d.accept());  // the remove buttons ask first
  await page.click('#btSecurity');
  await page.waitForSelector('#tvUsers');
  await page.getByText('Membership', { exact: true }).first().click();
  await page.waitForSelector('#tvGroupMembers0', { state: 'visible' });
}

test('heidi\'s next click after losing Administrators is refused and her page closes', async () => {
  const heidi = await browser.newPage();
  const admin = await browser.newPage();
  await signIn(heidi, 'heidi', SAMPLE_PASSWORD);
  await heidi.click('#btSecurity');
  await heidi.waitForSelector('#tvUsers');

  await signIn(admin, 'admin', ADMIN_PASSWORD);
  await openMembership(admin);
  await selectItem(admin, 'tvGroupMembers', 'heidi');
  await admin.click('#btRemovePermMembers');
  await until(async () => (await admin.locator('#tvGroupMembers a', { hasText: 'heidi' }).count()) === 0,
              { what: 'heidi gone from Administrators' });

  // Her page still shows Security Settings; the next click is the server's to judge.
  assert.equal(await heidi.title(), 'Security Settings');
  await heidi.click('#btAddUser');
  await heidi.waitForSelector('#btSignOut');
  assert.equal(await heidi.locator('#IWMessage').innerText(),
               'You no longer hold the permission "Security Administration"; the page was closed.');
  assert.equal(await heidi.locator('#btSecurity').count(), 0);
  assert.equal(await heidi.locator('#edUserName').count(), 0);  // no edit user page either
  await heidi.close();
  await admin.close();
});

test('a granted permission shows the button at the user\'s next request', async () => {
  const bob = await browser.newPage();
  const admin = await browser.newPage();
  await signIn(bob, 'bob', SAMPLE_PASSWORD);
  assert.equal(await bob.locator('#btSecurity').count(), 0);

  await signIn(admin, 'admin', ADMIN_PASSWORD);
  await openMembership(admin);
  await selectItem(admin, 'tvUserMembers', 'bob');
  await selectItem(admin, 'tvGroupMembers', 'Administrators');
  // The membership is stored once the server has answered the click (bob may show in the tree
  // under another group already, so the tree alone doesn't tell).
  const answered = admin.waitForResponse((r) => r.url().endsWith('/$/event'));
  await admin.click('#btAddPermMembers');
  await answered;
  await until(async () => (await admin.locator('#tvGroupMembers a', { hasText: 'bob' }).count()) > 0,
              { what: 'bob in Administrators' });

  await bob.reload();
  await bob.waitForSelector('#btSecurity');
  await bob.click('#btSecurity');
  await bob.waitForSelector('#tvUsers');
  assert.equal(await bob.title(), 'Security Settings');
  await bob.close();
  await admin.close();
});

await run({
  async before() {
    demo = await startDemo({ tag: 'live', adminPassword: ADMIN_PASSWORD,
                             samplePassword: SAMPLE_PASSWORD });
    browser = await launchBrowser();
  },
  async after() {
    if (browser) await browser.close();
    if (demo) await demo.stop();
  },
});
