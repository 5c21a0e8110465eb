// SPDX-License-Identifier: Apache-2.0
// The Who Has Access page in Chromium: an administrator opens it from the main page, picks a
// permission and sees every holder with the chain it comes through (a grant with an end time made
// by kalvo-db grant --until shows it), picks a control of the main page and sees its state per
// user with the deciding policy; a user without the administration permission has no button.
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { launchBrowser } from '../lib/browser.mjs';
import { signIn, startDemo } from '../lib/demo.mjs';
import { item } from '../lib/page.mjs';
import { assert, run, test, until } from '../lib/test.mjs';

const ADMIN = 'the who-has-access admin password';
const SAMPLE = 'the who-has-access sample password';
let demo;
let browser;

const rows = (page, tree) => page.evaluate((id) =>
  [...document.querySelectorAll(`#${id} .iw-tree-item`)].map((a) => a.textContent), tree);

async function pick(page, text, result) {
  await item(page, 'tvPick', text).click();
  try {
    await until(async () => (await page.textContent('#lbResult')) === result,
                { what: `"${result}" after picking ${text}` });
  } catch (e) {
    throw new Error(`${e.message}; the page says "${await page.textContent('#lbResult')}"`);
  }
}

test('an administrator sees who holds a permission and what a control is to each user', async () => {
  const tool = path.join(process.env.KALVO_BUILD, 'apps/kalvo-db/kalvo-db');
  const out = execFileSync(tool, ['grant', '--db', path.join(demo.dir, 'demo.db'), '--user',
                                  'mallory', 'Export Reports', '--until', '2099-03-04T05:06Z'],
                           { encoding: 'utf8' });
  assert.equal(out, "Granted 'Export Reports' to 'mallory' until 2099-03-04T05:06:00Z.\n");

  const page = await browser.newPage();
  await signIn(page, demo.url, 'admin', ADMIN);
  await page.click('#btWhoHasAccess');
  await page.waitForSelector('#tvPick');
  assert.equal(await page.textContent('#lbResult'), 'Pick a permission, or a control of a form.');

  await pick(page, 'Export Reports', 'Who holds Export Reports: 5 users.');
  assert.deepEqual(await rows(page, 'tvAccess'), [
    'bob: direct',
    'carol: through group Accounting',
    'grace: through group Accounting',
    'judy: direct; through group Accounting',
    'mallory: direct (until 4 Mar 2099 05:06)',
  ]);

  await pick(page, 'btSecurity', 'btSecurity on DemoMainForm: usable by 2 of 12 users.');
  const states = await rows(page, 'tvAccess');
  assert.equal(states.length, 12);
  assert.ok(states.includes('admin: visible, enabled'), states.join(' | '));
  assert.ok(states.includes('heidi: visible, enabled'), states.join(' | '));
  assert.ok(states.includes('alice: hidden (policy Security Administration)'), states.join(' | '));

  await page.click('#btClose');
  await page.waitForSelector('#btWhoHasAccess');
  await page.close();
});

test('a user without the administration permission has no Who Has Access button', async () => {
  const page = await browser.newPage();
  await signIn(page, demo.url, 'bob', SAMPLE);
  assert.equal(await page.locator('#btWhoHasAccess').count(), 0);
  assert.equal(await page.locator('#btSecurity').count(), 0);
  await page.close();
});

await run({
  async before() {
    demo = await startDemo({ tag: 'who-has-access', adminPassword: ADMIN, samplePassword: SAMPLE });
    browser = await launchBrowser();
  },
  async after() {
    if (browser) await browser.close();
    if (demo) await demo.stop();
  },
});
