// SPDX-License-Identifier: Apache-2.0
// Every page of the demo and of the gallery under axe-core (no critical or serious finding, the
// colour contrast of the active tab and of the messages included), and the demo worked with the
// keyboard alone: sign in, open Security Settings, select a user and a permission with the
// arrow keys, grant, close, sign out.
import { launchBrowser } from '../lib/browser.mjs';
import { expectOnlyExceptions } from '../lib/axe.mjs';
import { signIn as signInTo, startDemo } from '../lib/demo.mjs';
import { startServer } from '../lib/server.mjs';
import { enabled, rowsUnder, treeRows } from '../lib/page.mjs';
import { assert, run, test, until } from '../lib/test.mjs';

const ADMIN_PASSWORD = 'admin-a11y-password';
let demo;
let gallery;
let browser;

const active = (page) => page.evaluate(() => document.activeElement && document.activeElement.id);
const ready = (page) => page.waitForSelector('body[data-iw-ready="1"]');

// Presses Tab (Shift+Tab when back) until the focus is on an element that `matches`; returns the
// ids passed on the way. Fails after `max` presses.
async function tabTo(page, matches, { back = false, max = 30 } = {}) {
  const seen = [];
  for (let i = 0; i < max; i++) {
    await page.keyboard.press(back ? 'Shift+Tab' : 'Tab');
    const id = await active(page);
    seen.push(id);
    if (await page.evaluate(matches)) return seen;
  }
  throw new Error(`Tab never reached the element; passed ${seen.join(', ')}`);
}

// Presses ArrowDown in the focused tree until the focused item's text is `text`.
async function arrowTo(page, text, max = 60) {
  for (let i = 0; i < max; i++) {
    const now = await page.evaluate(() => document.activeElement.textContent);
    if (now === text) return;
    await page.keyboard.press('ArrowDown');
  }
  throw new Error(`ArrowDown never reached "${text}"`);
}

const inTree = (tree) => new Function(
  `return !!document.activeElement && !!document.activeElement.closest('#${tree}') && ` +
  `document.activeElement.classList.contains('iw-tree-item');`);
const isId = (id) => new Function(`return !!document.activeElement && document.activeElement.id === '${id}';`);

test('the demo pages have no critical or serious findings', async () => {
  const page = await browser.newPage();
  await page.goto(demo.url);
  await ready(page);
  await expectOnlyExceptions(page, 'sign-in');
  await page.fill('#edUserName', 'admin');
  await page.fill('#edPassword', 'wrong');
  await page.click('#btSignIn');
  await until(async () => (await page.locator('#lbMessage').innerText()) !== '', { what: 'message' });
  await expectOnlyExceptions(page, 'sign-in with its message');

  await signInTo(page, demo.url, 'admin', ADMIN_PASSWORD);
  await expectOnlyExceptions(page, 'main');

  await page.click('#btSecurity');
  await page.waitForSelector('#tvUsers');
  await expectOnlyExceptions(page, 'Security Settings, Users');
  await page.click('#IWTabControl1Page1_tab');
  await expectOnlyExceptions(page, 'Security Settings, Groups');
  await page.click('#IWTabControl1Page2_tab');
  await expectOnlyExceptions(page, 'Security Settings, Membership');

  await page.click('#IWTabControl1Page0_tab');
  await page.click('#btAddUser');
  await page.waitForSelector('#edVerify');
  await expectOnlyExceptions(page, 'edit user (new)');
  await page.click('#btCancel');
  await page.waitForSelector('#tvUsers');
  await page.click('#tvUsers0');
  await until(() => enabled(page, 'btEditUser'), { what: 'Edit User enabled' });
  await page.click('#btEditUser');
  await page.waitForSelector('#edVerify');
  await expectOnlyExceptions(page, 'edit user');
  await page.click('#btCancel');
  await page.waitForSelector('#tvUsers');

  await page.click('#IWTabControl1Page1_tab');
  await page.click('#btAddGroup');
  await page.waitForSelector('#edGroupName');
  await expectOnlyExceptions(page, 'edit group');
  await page.click('#btCancel');
  await page.waitForSelector('#tvGroups');
  await page.click('#btCloseGroup');
  await page.waitForSelector('#btSignOut');

  await page.click('#btFormPolicy');
  await page.waitForSelector('#tvPolicies');
  await expectOnlyExceptions(page, 'form policy designer');
  await page.click('#btCancel');
  await page.waitForSelector('#btSignOut');

  await page.click('#btChangePassword');
  await page.waitForSelector('#edCurrentPassword');
  await expectOnlyExceptions(page, 'change password');
  await page.fill('#edCurrentPassword', 'not-the-password');
  await page.fill('#edNewPassword', 'a-new-password-1');
  await page.fill('#edConfirmPassword', 'a-new-password-1');
  await page.click('#btOK');
  await until(async () => (await page.locator('#lbMessage').innerText()) !== '', { what: 'refusal' });
  await expectOnlyExceptions(page, 'change password with its message');
  await page.close();
});

test('the gallery pages have no critical or serious findings', async () => {
  const page = await browser.newPage();
  await page.goto(gallery.url);
  await ready(page);
  await expectOnlyExceptions(page, 'gallery');
  await page.click('#btShowSecond');
  await until(async () => (await page.title()) === 'Second', { what: 'second form' });
  await expectOnlyExceptions(page, 'gallery second form');
  await page.close();
});

// The rows the browser builds from a tree's data: treeitems with their level, expanded state (an
// item with children), selected state and place among their siblings; exactly one Tab stop, the
// first item until one is selected, then the selected one; the icon's description in the name.
test('a tree is one Tab stop over treeitems with their level, state and place', async () => {
  const page = await browser.newPage();
  await page.goto(gallery.url);
  await ready(page);
  assert.equal(await page.locator('#tvItems').getAttribute('role'), 'tree');
  const shape = async () => (await treeRows(page, 'tvItems')).map((r) =>
    `${r.id} ${r.level} ${r.expanded} ${r.selected ? 'selected' : '-'} ${r.tabindex}`);
  assert.deepEqual(await shape(), [
    'tvItems0 1 true - 0', 'tvItems1 2 null - -1', 'tvItems2 2 null - -1',
    'tvItems3 1 true - -1', 'tvItems4 2 null - -1', 'tvItems5 2 null - -1']);
  const places = () => page.evaluate(() => [...document.querySelectorAll('#tvItems .iw-tree-item')]
    .map((a) => `${a.getAttribute('aria-posinset')}/${a.getAttribute('aria-setsize')}`));
  assert.deepEqual(await places(), ['1/2', '1/2', '2/2', '2/2', '1/2', '2/2']);
  assert.equal(await page.locator('#tvItems3 > img').getAttribute('alt'), 'Group');
  assert.equal(await page.locator('#tvItems4 > img').count(), 0);
  await page.click('#tvItems4');
  await until(async () => (await page.locator('#tvItems4').getAttribute('aria-selected')) === 'true',
              { what: 'Tools 1 selected' });
  assert.deepEqual(await shape(), [
    'tvItems0 1 true - -1', 'tvItems1 2 null - -1', 'tvItems2 2 null - -1',
    'tvItems3 1 true - -1', 'tvItems4 2 null selected 0', 'tvItems5 2 null - -1']);
  // From outside, Tab comes back into the tree on its one stop.
  await page.focus('#edName');
  await tabTo(page, inTree('tvItems'));
  assert.equal(await active(page), 'tvItems4');
  await page.keyboard.press('Tab');
  assert.equal(await page.evaluate(() => !!document.activeElement.closest('#tvItems')), false);
  await page.close();
});

test('keyboard only: sign in, grant a permission with the arrow keys, close, sign out', async () => {
  const page = await browser.newPage();
  await page.goto(demo.url);
  await ready(page);
  // The first field has the focus; Enter in the password presses Sign In.
  assert.equal(await active(page), 'edUserName');
  await page.keyboard.type('admin');
  await page.keyboard.press('Tab');
  assert.equal(await active(page), 'edPassword');
  await page.keyboard.type(ADMIN_PASSWORD);
  await page.keyboard.press('Enter');
  await page.waitForSelector('#btSignOut');
  // A page without fields opens with its heading focused: the title, for a screen reader.
  assert.equal(await active(page), 'IWTitle');
  assert.equal(await page.locator('main h1#IWTitle').innerText(), 'Kalvo IW Security');
  assert.deepEqual(await tabTo(page, isId('btSecurity')), ['btSecurity']);
  await page.keyboard.press('Enter');
  await page.waitForSelector('#tvUsers');

  // The page opens on its first field, the Users tree's filter box; the tree is the next Tab stop.
  assert.equal(await active(page), 'edFilterUsers');
  assert.deepEqual(await tabTo(page, inTree('tvUsers')),
                   [await page.evaluate(() => document.activeElement.id)]);
  assert.equal(await page.evaluate(() => document.activeElement.textContent), 'admin');
  await arrowTo(page, 'bob');
  const bob = await active(page);
  await page.keyboard.press('Enter');
  await until(async () => (await page.locator(`#${bob}`).getAttribute('aria-selected')) === 'true',
              { what: 'bob selected' });
  // The answer replaced the page; the focus is where it was.
  assert.equal(await active(page), bob);

  // Tab leaves the tree at once (the disabled buttons are skipped) for the "Until" box beside
  // them, the permissions tree's filter box, then the tree.
  const passed = await tabTo(page, inTree('tvPermissions'));
  assert.deepEqual(passed.slice(0, -1), ['edUntilUsers', 'edFilterPermissions']);
  await arrowTo(page, 'View Stock');
  const permission = await active(page);
  await page.keyboard.press('Enter');
  await until(async () =>
    (await page.locator(`#${permission}`).getAttribute('aria-selected')) === 'true',
  { what: 'permission selected' });
  assert.equal(await active(page), permission);

  // Back to Add Permisson (before the tree in the Tab order) and grant.
  await tabTo(page, isId('btAddPermisson'), { back: true });
  await page.keyboard.press('Enter');
  await until(async () => (await rowsUnder(page, bob)).filter((r) => r.text === 'View Stock')
    .length === 1, { what: 'the grant under bob' });
  assert.equal(await active(page), 'btAddPermisson');

  await tabTo(page, isId('btClose'));
  await page.keyboard.press('Enter');
  await page.waitForSelector('#btSignOut');
  await tabTo(page, isId('btSignOut'));
  await page.keyboard.press('Enter');
  await page.waitForSelector('#btSignIn');
  assert.equal(await active(page), 'edUserName');
  await page.close();
});

test('trees: arrows expand, collapse and move; tabs: arrows switch', async () => {
  const page = await browser.newPage();
  await signInTo(page, demo.url, 'admin', ADMIN_PASSWORD);
  await page.click('#btSecurity');
  await page.waitForSelector('#tvUsers');
  await tabTo(page, inTree('tvUsers'));
  await arrowTo(page, 'alice');
  const alice = await active(page);
  const child = page.locator(`#${(await rowsUnder(page, alice))[0].id}`);
  assert.equal(await page.locator(`#${alice}`).getAttribute('aria-expanded'), 'true');
  await page.keyboard.press('ArrowLeft');
  assert.equal(await page.locator(`#${alice}`).getAttribute('aria-expanded'), 'false');
  assert.equal(await child.isVisible(), false);
  assert.equal(await active(page), alice);
  await page.keyboard.press('ArrowRight');
  assert.equal(await child.isVisible(), true);
  await page.keyboard.press('ArrowRight');
  assert.equal(await active(page), await child.getAttribute('id'));
  assert.equal(await child.getAttribute('aria-level'), '2');
  await page.keyboard.press('ArrowLeft');
  assert.equal(await active(page), alice);
  // The item's kind is part of its name: the icon's text alternative.
  assert.equal(await page.locator(`#${alice} img`).getAttribute('alt'), 'User');
  assert.equal(await child.locator('img').getAttribute('alt'), 'Permission');
  // Space selects as Enter and a click do.
  await page.keyboard.press(' ');
  await until(async () => (await page.locator(`#${alice}`).getAttribute('aria-selected')) === 'true',
              { what: 'alice selected' });

  await page.focus('#IWTabControl1Page0_tab');
  await page.keyboard.press('ArrowRight');
  assert.equal(await active(page), 'IWTabControl1Page1_tab');
  assert.equal(await page.locator('#IWTabControl1Page1_tab').getAttribute('aria-selected'), 'true');
  assert.equal(await page.locator('#tvGroups').isVisible(), true);
  await page.keyboard.press('ArrowLeft');
  await page.keyboard.press('ArrowLeft');
  assert.equal(await active(page), 'IWTabControl1Page2_tab');
  // Esc presses the page's cancel button, the Close of the page that shows.
  await page.keyboard.press('Escape');
  await page.waitForSelector('#btSignOut');
  await page.close();
});

test('edit pages: Tab follows the reading order, Esc cancels, Enter presses OK', async () => {
  const page = await browser.newPage();
  await signInTo(page, demo.url, 'admin', ADMIN_PASSWORD);
  await page.click('#btSecurity');
  await page.waitForSelector('#tvUsers');
  await page.click('#btAddUser');
  await page.waitForSelector('#edVerify');
  assert.equal(await active(page), 'edUserName');
  const order = [await active(page)];
  for (let i = 0; i < 7; i++) {
    await page.keyboard.press('Tab');
    order.push(await active(page));
  }
  assert.deepEqual(order, ['edUserName', 'edFullName', 'edPassword', 'edVerify',
                           'cbMustChange_box', 'cbEnabled_box', 'cbOK', 'btCancel']);
  assert.equal(await page.locator('label[for="edVerify"]').innerText(), 'Verify Password');
  await page.keyboard.press('Escape');
  await page.waitForSelector('#tvUsers');

  await page.click('#btClose');
  await page.waitForSelector('#btSignOut');
  await page.click('#btChangePassword');
  await page.waitForSelector('#edCurrentPassword');
  assert.equal(await active(page), 'edCurrentPassword');
  await page.keyboard.type('not-the-password');
  await page.keyboard.press('Enter');
  await until(async () => (await page.locator('#lbMessage').innerText()) !== '', { what: 'refusal' });
  assert.equal(await page.locator('#lbMessage').getAttribute('role'), 'alert');
  assert.equal(await active(page), 'edCurrentPassword');
  await page.close();
});

test('form policy designer: Tab follows the reading order, Enter adds the typed policy, Esc cancels',
     async () => {
  const page = await browser.newPage();
  await signInTo(page, demo.url, 'admin', ADMIN_PASSWORD);
  await page.click('#btFormPolicy');
  await page.waitForSelector('#tvPolicies');
  assert.equal(await active(page), 'edAddPolicy');
  assert.equal(await page.locator('label[for="edAddPolicy"]').innerText(), 'New policy name');
  await page.keyboard.type('Own Password');
  await until(() => enabled(page, 'btAddPolicy'), { what: 'Add Policy enabled' });
  // The name field's Enter is Add Policy: OK would store and close with the name left behind.
  await page.keyboard.press('Enter');
  await page.waitForSelector('#tvPolicies a.iw-tree-item >> text=Own Password');
  assert.equal(await page.title(), 'Form Policy');
  // Picked, the policy opens the type choice.
  await page.locator('#tvPolicies a.iw-tree-item', { hasText: 'Own Password' }).click();
  await until(() => enabled(page, 'rgPolicyType_0'), { what: 'the types enabled' });
  await page.focus('#edAddPolicy');
  const order = [await active(page)];
  for (let i = 0; i < 7; i++) {
    await page.keyboard.press('Tab');
    order.push(await active(page));
  }
  // The trees are one stop each (an item), the radio group one (its checked type); the component
  // buttons wait for a component.
  assert.deepEqual(order.map((id) => id.replace(/^tvPolicies\d+$/, 'tvPolicies item')
                                        .replace(/^li\d+$/, 'tvComponents item')
                                        .replace(/^rgPolicyType_\d$/, 'rgPolicyType')),
                   ['edAddPolicy', 'btAddPolicy', 'btDelPolicy', 'tvPolicies item', 'rgPolicyType',
                    'tvComponents item', 'btOK', 'btCancel']);
  assert.equal(await page.locator('#lbWarning').getAttribute('role'), 'alert');
  await page.keyboard.press('Escape');
  await page.waitForSelector('#btSignOut');
  await page.close();
});

test('a tree keeps its scroll position across an answer', async () => {
  // A window no taller than the page's design size: the demo's users overflow their tree.
  const page = await browser.newPage({ viewport: { width: 1000, height: 420 } });
  await signInTo(page, demo.url, 'admin', ADMIN_PASSWORD);
  await page.click('#btSecurity');
  await page.waitForSelector('#tvUsers');
  const max = await page.evaluate(() => {
    const t = document.getElementById('tvUsers');
    return t.scrollHeight - t.clientHeight;
  });
  assert.ok(max > 20, `the Users tree scrolls (${max})`);
  await page.evaluate((y) => { document.getElementById('tvUsers').scrollTop = y; }, max);
  const last = page.locator('#tvUsers a.iw-tree-item').last();
  await last.click();
  await until(async () => (await last.getAttribute('aria-selected')) === 'true', { what: 'selected' });
  assert.equal(await page.evaluate(() => document.getElementById('tvUsers').scrollTop), max);
  await page.close();
});

const alerts = [];
await run({
  async before() {
    demo = await startDemo({ tag: 'a11y', adminPassword: ADMIN_PASSWORD });
    gallery = await startServer({ build: process.env.KALVO_BUILD, binary: 'tests/web/web_gallery' });
    browser = await launchBrowser();
  },
  async after() {
    if (browser) await browser.close();
    if (gallery) await gallery.stop();
    if (demo) await demo.stop();
  },
});
