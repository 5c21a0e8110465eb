// SPDX-License-Identifier: Apache-2.0
// The administration pages from the keyboard in Chromium: every page opened from Security
// Settings closes on Esc, Enter in an audit filter applies it, and a closed page gives the focus
// back to the control that opened it.
import { launchBrowser } from '../lib/browser.mjs';
import { signIn, startDemo } from '../lib/demo.mjs';
import { assert, run, test, until } from '../lib/test.mjs';

const ADMIN_PASSWORD = 'keyboard-e2e-password';
let demo;
let browser;

const active = (page) => page.evaluate(() => document.activeElement && document.activeElement.id);
const focused = (page, id) => until(async () => (await active(page)) === id,
                                    { what: `the focus back on ${id}` });

async function openSecurity() {
  const page = await browser.newPage({ viewport: { width: 900, height: 600 } });
  await signIn(page, demo.url, 'admin', ADMIN_PASSWORD);
  await page.focus('#btSecurity');
  await page.keyboard.press('Enter');
  await page.waitForSelector('#tvUsers');
  return page;
}

// Opens a page with the keyboard from the control `opener` and waits for `shown` on it.
async function openWith(page, opener, shown) {
  await until(async () => !(await page.locator(`#${opener}`).isDisabled()), { what: `${opener} enabled` });
  await page.focus(`#${opener}`);
  await page.keyboard.press('Enter');
  await page.waitForSelector(`#${shown}`);
}

test('each page opened from Security Settings closes on Esc, the focus back on its opener', async () => {
  const page = await openSecurity();
  await page.click('#tvUsers a:text-is("alice")');
  const cases = [
    ['btUserRights', 'tvRights', 'User Rights'],
    ['btAuditLog', 'grEntries', 'Audit Log'],
    ['btLockOuts', 'tvLocked', 'Locked Accounts'],
    ['btAddUser', 'edUserName', 'Add User'],
    ['btEditUser', 'edUserName', 'Edit User'],
  ];
  for (const [opener, shown, title] of cases) {
    await openWith(page, opener, shown);
    assert.equal(await page.title(), title, opener);
    await page.keyboard.press('Escape');
    await page.waitForSelector('#tvUsers');
    await focused(page, opener);
  }
  // A button on another tab than the first gets it back too.
  await page.click('#tabPermissions .iw-tab[data-page="1"]');
  await openWith(page, 'btAddGroup', 'edGroupName');
  await page.keyboard.press('Escape');
  await page.waitForSelector('#tvGroups');
  await focused(page, 'btAddGroup');
  // Esc on Security Settings itself returns to the main page, to the button that opened it.
  await page.keyboard.press('Escape');
  await page.waitForSelector('#btSignOut');
  await focused(page, 'btSecurity');
  await page.close();
});

test('Enter in an audit filter applies the filters', async () => {
  const page = await openSecurity();
  await openWith(page, 'btAuditLog', 'grEntries');
  const entries = () => page.locator('#grEntries tbody tr').allInnerTexts();
  assert.ok((await entries()).some((e) => /user added/.test(e)));  // unfiltered at first
  await page.fill('#edAction', 'sign-in');
  await page.focus('#edAction');
  await page.keyboard.press('Enter');
  await until(async () => (await entries()).every((e) => /sign-in succeeded/.test(e)),
              { what: 'only the sign-ins' });
  assert.ok((await entries()).length >= 1);
  await page.keyboard.press('Escape');
  await page.waitForSelector('#tvUsers');
  await focused(page, 'btAuditLog');
  await page.close();
});

await run({
  async before() {
    demo = await startDemo({ tag: 'keyboard', adminPassword: ADMIN_PASSWORD });
    browser = await launchBrowser();
  },
  async after() {
    if (browser) await browser.close();
    if (demo) await demo.stop();
  },
});
