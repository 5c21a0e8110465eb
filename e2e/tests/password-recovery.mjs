// SPDX-License-Identifier: Apache-2.0
// A forgotten administrator password recovered with kalvo-db set-password while the demo runs:
// the new password signs in through the sign-in page in Chromium, the forgotten one no longer
// does, and a session signed in before the change is sent back to the sign-in page.
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { launchBrowser } from '../lib/browser.mjs';
import { startDemo } from '../lib/demo.mjs';
import { answered } from '../lib/page.mjs';
import { assert, run, test, until } from '../lib/test.mjs';

const FORGOTTEN = 'a password nobody remembers';
const RECOVERED = 'the recovered password';
let demo;
let browser;

async function trySignIn(page, user, password) {
  await page.goto(demo.url);
  await page.waitForSelector('body[data-iw-ready="1"]');
  await page.fill('#edUserName', user);
  await page.fill('#edPassword', password);
  await answered(page, () => page.click('#btSignIn'));
  return (await page.locator('#btSignOut').count()) > 0;
}

test('set-password lets the administrator in again with the new password only', async () => {
  const before = await browser.newPage();
  assert.equal(await trySignIn(before, 'admin', FORGOTTEN), true);

  const tool = path.join(process.env.KALVO_BUILD, 'apps/kalvo-db/kalvo-db');
  const out = execFileSync(tool, ['set-password', '--db', path.join(demo.dir, 'demo.db'), 'admin'],
                           { input: `${RECOVERED}\n`, encoding: 'utf8' });
  assert.equal(out, "Set the password of 'admin'.\n");

  const page = await browser.newPage();
  assert.equal(await trySignIn(page, 'admin', FORGOTTEN), false);
  assert.equal(await trySignIn(page, 'admin', RECOVERED), true);
  await page.close();

  // The session of the old password ends at its next request.
  await before.reload();
  await until(async () => (await before.locator('#btSignIn').count()) > 0,
              { what: 'the older session back at the sign-in page' });
  await before.close();
});

await run({
  async before() {
    demo = await startDemo({ tag: 'recovery', adminPassword: FORGOTTEN });
    browser = await launchBrowser();
  },
  async after() {
    if (browser) await browser.close();
    if (demo) await demo.stop();
  },
});
