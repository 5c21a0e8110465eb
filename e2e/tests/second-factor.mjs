// SPDX-License-Identifier: Apache-2.0
// The second factor in Chromium, with Debian's oathtool as the authenticator app: the
// administrator (a holder of "Security Administration", for whom the demo requires one) is taken
// to the Second Factor page at sign-in, sets it up from the secret the page shows (its QR code
// drawn as SVG under the pages' Content-Security-Policy), and then signs in with a code; and the
// change password page names a weak password as soon as the box is left, before OK.
import { execFileSync } from 'node:child_process';
import { expectOnlyExceptions } from '../lib/axe.mjs';
import { launchBrowser } from '../lib/browser.mjs';
import { signIn, startDemo } from '../lib/demo.mjs';
import { answered } from '../lib/page.mjs';
import { assert, run, test, until } from '../lib/test.mjs';

const ADMIN_PASSWORD = 'admin-e2e-password';
const SAMPLE_PASSWORD = 'sample-e2e-password';
let demo;
let browser;

// The code an authenticator app shows `ahead` seconds from now.
function oathtool(secret, ahead = 0) {
  const when = `@${Math.floor(Date.now() / 1000) + ahead}`;
  return execFileSync('oathtool', ['--totp', '-b', '-N', when, secret], { encoding: 'utf8' }).trim();
}

async function password(page, user, typed) {
  await page.goto(demo.url);
  await page.waitForSelector('body[data-iw-ready="1"]');
  await page.fill('#edUserName', user);
  await page.fill('#edPassword', typed);
  await answered(page, () => page.click('#btSignIn'));
}

test('an administrator sets up the second factor with an app, then signs in with a code', async () => {
  const page = await browser.newPage();
  const refusals = [];
  page.on('console', (m) => { if (/Content.Security.Policy/i.test(m.text())) refusals.push(m.text()); });
  await password(page, 'admin', ADMIN_PASSWORD);
  await page.waitForSelector('#btConfirm');
  assert.equal(await page.locator('#btSecurity').count(), 0, 'the main page is not reachable');
  assert.equal(await page.locator('#btClose').count(), 0);
  assert.equal((await page.textContent('#lbMessage')).trim(),
               'Your account needs a second factor. Set it up to go on.');
  const qr = page.locator('#lbQr svg');
  assert.equal(await qr.getAttribute('aria-label'), "QR code of the second factor's secret");
  const box = await qr.boundingBox();
  assert.ok(box && box.width === 180 && box.height === 180, `the QR code is drawn (${JSON.stringify(box)})`);
  await expectOnlyExceptions(page, 'second factor');

  const secret = (await page.textContent('#lbSecret')).replace(/\s/g, '');
  assert.match(secret, /^[A-Z2-7]{32}$/);
  await page.fill('#edCode', oathtool(secret));
  await answered(page, () => page.click('#btConfirm'));
  await page.waitForSelector('#lbRecovery');
  const recovery = (await page.textContent('#lbRecovery')).trim().split(/\s+/);
  assert.equal(recovery.length, 10);
  await expectOnlyExceptions(page, 'second factor with its recovery codes');
  assert.equal(await page.locator('#lbSecret').count(), 0, 'the secret left the page');
  await answered(page, () => page.click('#btClose'));
  await page.waitForSelector('#btSecurity');
  await answered(page, () => page.click('#btSignOut'));

  // Next time: the password, then the code page; a wrong code is refused with the page's text.
  await password(page, 'admin', ADMIN_PASSWORD);
  await page.waitForSelector('#edCode');
  await expectOnlyExceptions(page, 'second factor code');
  await page.fill('#edCode', '000000' === oathtool(secret, 30) ? '111111' : '000000');
  await answered(page, () => page.click('#btSignIn'));
  await until(async () => (await page.textContent('#lbMessage')).trim() === 'The code is not valid.',
              { what: 'the refusal of a wrong code' });
  // The next step's code (one step of skew is allowed): the confirmation used this step's.
  await page.fill('#edCode', oathtool(secret, 30));
  await answered(page, () => page.click('#btSignIn'));
  await page.waitForSelector('#btSecurity');
  assert.deepEqual(refusals, []);
  await page.close();
});

test('the change password page names a weak password before OK', async () => {
  const page = await browser.newPage();
  await signIn(page, demo.url, 'alice', SAMPLE_PASSWORD);
  await answered(page, () => page.click('#btChangePassword'));
  await page.waitForSelector('#edNewPassword');
  await page.fill('#edNewPassword', 'password1');
  await answered(page, () => page.press('#edNewPassword', 'Tab'));
  await until(async () => (await page.textContent('#lbMessage')).trim() ===
                'The password fails the dictionary check - it is based on a dictionary word.',
              { what: "pwquality's reason on the page" });
  assert.equal(await page.locator('#edNewPassword').inputValue(), 'password1', 'the typed text stays');
  await page.fill('#edNewPassword', 'a fine new password');
  await answered(page, () => page.press('#edNewPassword', 'Tab'));
  await until(async () => (await page.textContent('#lbMessage')).trim() === '',
              { what: 'the reason gone for a good password' });
  await page.close();
});

await run({
  async before() {
    demo = await startDemo({
      tag: 'second-factor', adminPassword: ADMIN_PASSWORD, samplePassword: SAMPLE_PASSWORD,
      args: ['--require-second-factor', 'Security Administration'],
    });
    browser = await launchBrowser();
  },
  async after() {
    if (browser) await browser.close();
    if (demo) await demo.stop();
  },
});
