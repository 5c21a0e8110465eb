// SPDX-License-Identifier: Apache-2.0
// A policy saved with the design tool reaches the running demo: the tool's form policy designer,
// worked through its script options on a copy of the main page's form file and the demo's own
// database, ties Change Password to a show/hide policy; a user without the permission then finds
// the button gone from the main page, and finds it there once the permission is granted.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { launchBrowser } from '../lib/browser.mjs';
import { signIn as signInTo, startDemo } from '../lib/demo.mjs';
import { assert, run, test } from '../lib/test.mjs';

const ADMIN_PASSWORD = 'admin-e2e-password';
const SAMPLE_PASSWORD = 'sample-e2e-password';
const POLICY = 'Password Changing';
const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
let demo;
let browser;

// The design tool on the demo's database; its output, which names the dialog and how it ended.
function designTool(args) {
  return execFileSync(path.join(process.env.KALVO_BUILD, 'apps/kalvo-design/kalvo-design'), args,
                      { env: { ...process.env, QT_QPA_PLATFORM: 'offscreen' }, encoding: 'utf8' });
}

// Signs in as alice in a fresh session and answers whether the main page shows Change Password.
async function aliceSeesChangePassword() {
  const context = await browser.newContext();
  try {
    const page = await context.newPage();
    await signInTo(page, demo.url, 'alice', SAMPLE_PASSWORD);
    return (await page.locator('#btChangePassword').count()) === 1;
  } finally {
    await context.close();
  }
}

test('a policy saved with the design tool hides its control in the running demo', async () => {
  assert.equal(await aliceSeesChangePassword(), true);
  // A copy: the tool writes the collection into the form file, which stays as it is here.
  const form = path.join(demo.dir, 'TDemoMainForm.form');
  fs.copyFileSync(path.join(repo, 'apps/demo/forms/TDemoMainForm.form'), form);
  const db = path.join(demo.dir, 'demo.db');
  const out = designTool(['verb', form, 'FormPolicy', '0', '--db', db, '--answer', 'ok',
                          '--type', `edPolicyName=${POLICY}`, '--click', 'btAddPolicy',
                          '--type', 'cbPolicyType=Show/Hide', '--pick', 'tvComponents=btChangePassword',
                          '--click', 'btAddComponent']);
  assert.equal(out.trim(), 'Form Policy: ok');
  assert.match(fs.readFileSync(form, 'utf8'), new RegExp(`Name = '${POLICY}'`));
  assert.equal(await aliceSeesChangePassword(), false);

  // Granted to her in the design tool's permissions dialog, the button is back.
  const granted = designTool(['verb', form, 'SecurityManager', '0', '--db', db, '--answer', 'ok',
                              '--pick', 'tvUsers=alice', '--pick', `tvPermissions=${POLICY}`,
                              '--click', 'btGrantUser']);
  assert.equal(granted.trim(), 'Permissions: ok');
  assert.equal(await aliceSeesChangePassword(), true);
});

await run({
  async before() {
    demo = await startDemo({ tag: 'design', adminPassword: ADMIN_PASSWORD,
                             samplePassword: SAMPLE_PASSWORD });
    browser = await launchBrowser();
  },
  async after() {
    if (browser) await browser.close();
    if (demo) await demo.stop();
  },
});
