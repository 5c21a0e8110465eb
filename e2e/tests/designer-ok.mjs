// SPDX-License-Identifier: Apache-2.0
// The form policy designer's OK in Chromium is all or nothing: two administrators have the designer
// open; the second stores a policy that the first one's page also holds, newly typed, after
// another new one. The first one's OK refuses with "... was changed by someone else; nothing was
// saved." and stores neither, not even the policy listed before the refused one; the name rule
// refuses a name with an invisible direction mark as soon as it is added.
import { launchBrowser } from '../lib/browser.mjs';
import { signIn as signInTo, startDemo } from '../lib/demo.mjs';
import { enabled, item, select, treeText } from '../lib/page.mjs';
import { assert, run, test, until } from '../lib/test.mjs';

const ADMIN_PASSWORD = 'admin-e2e-password';
const SAMPLE_PASSWORD = 'sample-e2e-password';
let demo;
let browser;

async function openDesigner(page) {
  await page.click('#btFormPolicy');
  await page.waitForSelector('#tvPolicies');
}

async function addPolicy(page, name) {
  await page.locator('#edAddPolicy').fill('');
  await page.locator('#edAddPolicy').pressSequentially(name);
  await until(() => enabled(page, 'btAddPolicy'), { what: 'Add Policy enabled' });
  await page.click('#btAddPolicy');
}

// Adds a policy, gives it a type and a control.
async function addTypedPolicy(page, name, type, control) {
  await addPolicy(page, name);
  await until(async () => (await item(page, 'tvPolicies', name).count()) === 1,
              { what: `the policy ${name}` });
  await item(page, 'tvPolicies', name).click();
  await until(() => enabled(page, `rgPolicyType_${type}`), { what: 'the policy types enabled' });
  await page.click(`#rgPolicyType_${type}`);
  await select(page, 'tvPolicies', name);
  await select(page, 'tvComponents', control);
  await page.click('#btAddComp');
  await until(async () => (await treeText(page, 'tvPolicies')).includes(`${name}[${control}]`),
              { what: `${control} under ${name}` });
}

async function administrator() {
  const context = await browser.newContext();
  const page = await context.newPage();
  await signInTo(page, demo.url, 'admin', ADMIN_PASSWORD);
  return page;
}

test('OK stores nothing when one policy changed since the page read it', async () => {
  const first = await administrator();
  const second = await administrator();
  await openDesigner(first);
  await openDesigner(second);

  await addTypedPolicy(first, 'Audit Reading', 1, 'btChangePassword');
  await addTypedPolicy(first, 'Password Rules', 0, 'lbUser');
  // Meanwhile the other administrator stores a policy of that name for the same page.
  await addTypedPolicy(second, 'Password Rules', 1, 'btChangePassword');
  await second.click('#btOK');
  await second.waitForSelector('#btFormPolicy');

  await first.click('#btOK');
  await until(async () => (await first.locator('#lbWarning').innerText()) ===
              'Policy \'Password Rules\' was changed by someone else; nothing was saved.',
              { what: 'the refusal' });
  assert.equal(await first.locator('#tvPolicies').count(), 1);  // the page stays open
  await first.click('#btCancel');
  await first.waitForSelector('#btFormPolicy');

  // What is stored: the other administrator's policy as they saved it, and nothing of the first
  // one's OK, not the policy it listed before the refused one either.
  await openDesigner(first);
  assert.equal(await treeText(first, 'tvPolicies'),
               'Security Administration[btSecurity,btFormPolicy,btImport] Password Rules[btChangePassword]');
  await first.click('#btCancel');
  await first.context().close();
  await second.context().close();
});

test('Add Policy refuses a name with an invisible direction mark in the core\'s words', async () => {
  const page = await administrator();
  await openDesigner(page);
  const before = await treeText(page, 'tvPolicies');
  await addPolicy(page, 'Orders\u202Ereversed');
  await until(async () => (await page.locator('#lbWarning').innerText()) ===
              'The policy name must not contain control characters or invisible direction marks.',
              { what: 'the name rule\'s message' });
  assert.equal(await treeText(page, 'tvPolicies'), before);
  assert.equal(await page.locator('#edAddPolicy').getAttribute('maxlength'), '150');
  await page.click('#btCancel');
  await page.context().close();
});

await run({
  async before() {
    demo = await startDemo({ tag: 'designer-ok', adminPassword: ADMIN_PASSWORD,
                             samplePassword: SAMPLE_PASSWORD });
    browser = await launchBrowser();
  },
  async after() {
    if (browser) await browser.close();
    if (demo) await demo.stop();
  },
});
