// SPDX-License-Identifier: Apache-2.0
// How the demo's pages look in Chromium with the fonts a Debian machine has: no caption is cut
// by its box and no two texts of one container touch, on every page; no request is answered
// 404 (the favicon included); the main page's hint about Security Settings shows only to those
// who see the button; and a tree's collapsed item stays with that item, not with its element id.
import { launchBrowser } from '../lib/browser.mjs';
import { signIn as signInTo, startDemo } from '../lib/demo.mjs';
import { assert, run, test, until } from '../lib/test.mjs';

const ADMIN_PASSWORD = 'admin-look-password';
const SAMPLE_PASSWORD = 'sample-look-password';
let demo;
let browser;

// Every 404 a page's requests got, with its URL.
function watchMisses(page) {
  const misses = [];
  page.on('response', (r) => { if (r.status() === 404) misses.push(r.url()); });
  return misses;
}

// The layout faults of what the page shows now, as readable lines (none: []).
// - clipped: a control whose content is larger than its box (its scroll size exceeds its client
//   size), so that a caption is cut or spills out;
// - touching: two visible controls of one container whose drawn parts meet: a text control
//   (label, check box) by the box of its text, any other control by its box.
function layoutFaults(page) {
  return page.evaluate(() => {
    const faults = [];
    const shown = (el) => el.getClientRects().length > 0 && getComputedStyle(el).visibility !== 'hidden';
    const containers = ['iw-region', 'iw-tabs', 'iw-tabpage'];
    const isContainer = (el) => containers.some((c) => el.classList.contains(c));
    const controls = [...document.querySelectorAll('#IWForm [id]')].filter((el) =>
      shown(el) && el.parentElement && (el.parentElement.id === 'IWForm' ||
        containers.some((c) => el.parentElement.classList.contains(c))) &&
      /\biw-(label|button|edit|checkbox|tree|image|radiogroup)\b/.test(el.className));
    for (const el of controls) {
      if (el.classList.contains('iw-tree')) continue;  // a tree scrolls by design
      if (el.scrollWidth > el.clientWidth + 0 || el.scrollHeight > el.clientHeight + 0)
        faults.push(`clipped ${el.id} "${el.innerText.trim()}": content ${el.scrollWidth}x${el.scrollHeight}` +
                    ` in ${el.clientWidth}x${el.clientHeight}`);
    }
    const drawn = (el) => {
      if (el.classList.contains('iw-label') || el.classList.contains('iw-checkbox')) {
        const r = document.createRange();
        r.selectNodeContents(el);
        const b = r.getBoundingClientRect();
        if (b.width > 0) return b;
      }
      return el.getBoundingClientRect();
    };
    const leaves = controls.filter((el) => !isContainer(el));
    for (let i = 0; i < leaves.length; i++) {
      for (let j = i + 1; j < leaves.length; j++) {
        const a = leaves[i], b = leaves[j];
        if (a.parentElement !== b.parentElement) continue;
        const p = drawn(a), q = drawn(b);
        // Meeting edges count: two texts need at least a pixel between them.
        if (p.left < q.right + 1 && q.left < p.right + 1 && p.top < q.bottom + 1 && q.top < p.bottom + 1)
          faults.push(`touching ${a.id} "${a.innerText.trim()}" [${Math.round(p.left)},${Math.round(p.top)},` +
                      `${Math.round(p.right)},${Math.round(p.bottom)}] and ${b.id} "${b.innerText.trim()}" ` +
                      `[${Math.round(q.left)},${Math.round(q.top)},${Math.round(q.right)},${Math.round(q.bottom)}]`);
      }
    }
    return faults;
  });
}

// Collects the faults of each page, so that one run names all of them.
const found = [];
async function assertLooksFinished(page, what) {
  for (const f of await layoutFaults(page)) found.push(`${what}: ${f}`);
}

const openTab = async (page, title, probe) => {
  await page.getByText(title, { exact: true }).first().click();
  await page.waitForSelector(`#${probe}`, { state: 'visible' });
};

test('no caption is clipped and no two texts touch on any page, and nothing is missing', async () => {
  const page = await browser.newPage();
  const misses = watchMisses(page);
  await page.goto(demo.url);
  await page.waitForSelector('body[data-iw-ready="1"]');
  await assertLooksFinished(page, 'sign-in');
  await signInTo(page, demo.url, 'admin', ADMIN_PASSWORD);
  await assertLooksFinished(page, 'main');

  await page.click('#btSecurity');
  await page.waitForSelector('#tvUsers');
  await assertLooksFinished(page, 'Users tab');
  await openTab(page, 'Groups', 'tvGroups');
  await assertLooksFinished(page, 'Groups tab');
  await openTab(page, 'Membership', 'tvGroupMembers');
  await assertLooksFinished(page, 'Membership tab');

  await openTab(page, 'Users', 'tvUsers');
  await page.click('#tvUsers0');
  await until(async () => !(await page.locator('#btEditUser').isDisabled()), { what: 'Edit User' });
  await page.click('#btEditUser');
  await page.waitForSelector('#edUserName');
  await assertLooksFinished(page, 'edit user');
  await page.click('#btCancel');
  await page.waitForSelector('#tvUsers');

  await openTab(page, 'Groups', 'tvGroups');
  await page.click('#btAddGroup');
  await page.waitForSelector('#edGroupName');
  await assertLooksFinished(page, 'edit group');
  await page.click('#btCancel');
  await page.waitForSelector('#tvGroups', { state: 'visible' });
  await page.click('#btCloseGroup');
  await page.waitForSelector('#btChangePassword');

  await page.click('#btFormPolicy');
  await page.waitForSelector('#tvPolicies');
  await assertLooksFinished(page, 'form policy designer');
  // With its warning showing, beside the name it refuses.
  await page.locator('#edAddPolicy').pressSequentially('Security Administration');
  await until(async () => !(await page.locator('#btAddPolicy').isDisabled()), { what: 'Add Policy' });
  await page.click('#btAddPolicy');
  await until(async () => (await page.locator('#lbWarning').innerText()) ===
                          'Policyname already exists.', { what: 'warning' });
  await assertLooksFinished(page, 'form policy designer with its warning');
  await page.click('#btCancel');
  await page.waitForSelector('#btChangePassword');

  await page.click('#btChangePassword');
  await page.waitForSelector('#edCurrentPassword');
  await assertLooksFinished(page, 'change password');
  assert.deepEqual(found, []);
  assert.deepEqual(misses, []);
  // Browsers ask for the icon outside the page's requests, which the watch above does not see.
  const icon = await page.request.get(new URL('/favicon.ico', demo.url).href);
  assert.equal(icon.status(), 200);
  assert.equal(icon.headers()['content-type'], 'image/x-icon');
  assert.deepEqual([...(await icon.body()).subarray(0, 4)], [0, 0, 1, 0]);
  await page.close();
});

test('the hint about Security Settings shows only with its button', async () => {
  for (const [user, password, shown] of [['admin', ADMIN_PASSWORD, true],
                                         ['bob', SAMPLE_PASSWORD, false]]) {
    const page = await browser.newPage();
    await signInTo(page, demo.url, user, password);
    assert.equal(await page.locator('#btSecurity').isVisible(), shown, `${user}: button`);
    assert.equal(await page.locator('#lbHint').isVisible(), shown, `${user}: hint`);
    await page.close();
  }
});

// Groups tab: collapse a group, remove the group before it; the items move up, and the element id
// the collapsed group had now names another item, which must not show collapsed.
test('a collapsed state does not move to another item when the tree is rebuilt', async () => {
  const page = await browser.newPage();
  await signInTo(page, demo.url, 'admin', ADMIN_PASSWORD);
  await page.click('#btSecurity');
  await page.waitForSelector('#tvUsers');
  await openTab(page, 'Groups', 'tvGroups');
  // Every group is expanded: the rows under a top-level row are its children.
  const groups = await page.evaluate(() => {
    const out = [];
    for (const a of document.querySelectorAll('#tvGroups .iw-tree-item')) {
      if (a.getAttribute('aria-level') === '1') out.push({ id: a.id, name: a.textContent, children: 0 });
      else out[out.length - 1].children++;
    }
    return out;
  });
  // Not the administrators' own group: that would take the administration permission away.
  const v = groups.findIndex((g, i) => g.name !== 'Administrators' && g.children > 0 &&
                                       groups.slice(i + 1).some((h) => h.children > 0));
  assert.ok(v >= 0, JSON.stringify(groups));
  const victim = groups[v];
  const collapsed = groups.slice(v + 1).find((g) => g.children > 0);
  const node = (id) => page.locator(`#${id}`).locator('xpath=..');
  await node(collapsed.id).locator(':scope > .iw-tree-toggle').click();
  assert.equal(await node(collapsed.id).getAttribute('class'), 'iw-tree-node iw-collapsed');

  page.on('dialog', (d) => d.accept());
  await page.click(`#${victim.id}`);
  await until(async () => !(await page.locator('#btRemoveGroup').isDisabled()), { what: 'Remove Group' });
  await page.click('#btRemoveGroup');
  await until(async () => (await page.locator('#tvGroups a', { hasText: victim.name }).count()) === 0,
              { what: 'group removed' });
  assert.equal(await page.locator(`#${collapsed.id}`).count(), 1, 'the old id names an item again');
  const collapsedNow = await page.evaluate(() =>
    [...document.querySelectorAll('#tvGroups .iw-tree-node.iw-collapsed > .iw-tree-item')]
      .map((a) => a.textContent));
  assert.deepEqual(collapsedNow, []);
  await page.close();
});

await run({
  before: async () => {
    demo = await startDemo({ tag: 'look', adminPassword: ADMIN_PASSWORD, samplePassword: SAMPLE_PASSWORD });
    browser = await launchBrowser();
  },
  after: async () => {
    if (browser) await browser.close();
    if (demo) await demo.stop();
  },
});
