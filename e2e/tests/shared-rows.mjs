// SPDX-License-Identifier: Apache-2.0
// Two administrators' sessions with Security Settings open at once, on one server whose sessions
// share the rows they read: a grant made on one page shows on the other when that one is opened
// again, and a revoke made there shows back on the first; nothing either made is lost.
import { launchBrowser } from '../lib/browser.mjs';
import { signIn as signInTo, startDemo } from '../lib/demo.mjs';
import { confirmClick, item, select, treeText } from '../lib/page.mjs';
import { assert, run, test, until } from '../lib/test.mjs';

const ADMIN_PASSWORD = 'admin-e2e-password';
const SAMPLE_PASSWORD = 'sample-e2e-password';
const BOBS_GRANT = /bob\[[^\]]*View Stock/;  // bob holds Export Reports already
let demo;
let browser;

async function openSecurity() {
  const page = await browser.newPage();  // a context of its own: another browser session
  await signInTo(page, demo.url, 'admin', ADMIN_PASSWORD);
  await page.click('#btSecurity');
  await page.waitForSelector('#tvUsers');
  return page;
}

// The page builds its trees when it opens: closing and opening it again shows what is stored now.
async function reopen(page) {
  await page.click('#btClose');
  await page.waitForSelector('#btSecurity');
  await page.click('#btSecurity');
  await page.waitForSelector('#tvUsers');
}

test('a grant on one open page shows on the other when it opens again, and its revoke back', async () => {
  const first = await openSecurity();
  const second = await openSecurity();
  assert.equal(BOBS_GRANT.test(await treeText(second, 'tvUsers')), false);

  await select(first, 'tvUsers', 'bob');
  await select(first, 'tvPermissions', 'View Stock');
  await first.click('#btAddPermisson');
  await until(async () => BOBS_GRANT.test(await treeText(first, 'tvUsers')),
              { what: 'the grant under bob on the first page' });

  await reopen(second);
  assert.equal(BOBS_GRANT.test(await treeText(second, 'tvUsers')), true);
  const granted = await item(second, 'tvUsers', 'View Stock').getAttribute('id');
  await select(second, 'tvUsers', 'View Stock');
  await confirmClick(second, 'btRemovePermission', true);
  await until(async () => (await second.locator(`#${granted}`).count()) === 0,
              { what: 'the grant gone from the second page' });

  await reopen(first);
  assert.equal(BOBS_GRANT.test(await treeText(first, 'tvUsers')), false);
  // The first page's own tree still holds everything else it showed: bob is there.
  assert.equal(await item(first, 'tvUsers', 'bob').count() >= 1, true);
  await first.close();
  await second.close();
});

await run({
  async before() {
    demo = await startDemo({ tag: 'shared-rows', adminPassword: ADMIN_PASSWORD,
                             samplePassword: SAMPLE_PASSWORD });
    browser = await launchBrowser();
  },
  async after() {
    if (browser) await browser.close();
    if (demo) await demo.stop();
  },
});
