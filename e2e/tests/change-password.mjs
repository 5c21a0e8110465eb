// SPDX-License-Identifier: Apache-2.0
// The demo's change password page in Chromium: the administrator signs in, opens Change Password,
// is refused with a wrong current password, changes it, signs out; the old password then fails
// and the new one works. Cancel changes nothing.
import { launchBrowser } from '../lib/browser.mjs';
import { startDemo } from '../lib/demo.mjs';
import { answered } from '../lib/page.mjs';
import { assert, run, test, until } from '../lib/test.mjs';

const OLD_PASSWORD = 'admin-e2e-password';
const NEW_PASSWORD = 'changed e2e pässword';
let demo;
let browser;

async function openSignIn(page) {
  await page.goto(demo.url);
  await page.waitForSelector('body[data-iw-ready="1"]');
  await page.waitForSelector('#btSignIn');
}

async function trySignIn(page, user, password) {
  await openSignIn(page);
  await page.fill('#edUserName', user);
  await page.fill('#edPassword', password);
  // A message left from an earlier try must not pass for this answer.
  await answered(page, () => page.click('#btSignIn'));
  return (await page.locator('#btSignOut').count()) > 0;
}

async function openChangePassword(page) {
  await page.click('#btChangePassword');
  await page.waitForSelector('#edCurrentPassword');
}

async function typePasswords(page, current, typed, confirm) {
  await page.fill('#edCurrentPassword', current);
  await page.fill('#edNewPassword', typed);
  await page.fill('#edConfirmPassword', confirm);
}

test('the page shows the dialog captions and Cancel changes nothing', async () => {
  const page = await browser.newPage();
  assert.equal(await trySignIn(page, 'admin', OLD_PASSWORD), true);
  await openChangePassword(page);
  assert.equal(await page.title(), 'Change Password');
  assert.equal(await page.locator('#lbFormPolicy').innerText(), 'Change Password');
  assert.equal(await page.locator('#lbCurrentPassword').innerText(), 'Current password:');
  assert.equal(await page.locator('#lbNewPassword').innerText(), 'New password:');
  assert.equal(await page.locator('#lbConfirmPassword').innerText(), 'Confirm password');
  for (const id of ['edCurrentPassword', 'edNewPassword', 'edConfirmPassword']) {
    assert.equal(await page.locator(`#${id}`).getAttribute('type'), 'password', id);
    assert.equal(await page.locator(`#${id}`).inputValue(), '', id);
  }
  const image = await page.evaluate(async () => {
    const img = document.querySelector('#IWImageFile1 img, img#IWImageFile1');
    const src = img ? img.getAttribute('src') : '';
    const r = await fetch(src);
    return { src, status: r.status, type: r.headers.get('content-type') };
  });
  assert.deepEqual(image, { src: '/files/permission.gif', status: 200, type: 'image/gif' });

  await typePasswords(page, OLD_PASSWORD, 'never stored 1', 'never stored 1');
  await page.click('#btCancel');
  await page.waitForSelector('#btSignOut');
  await page.click('#btSignOut');
  await page.waitForSelector('#btSignIn');
  assert.equal(await trySignIn(page, 'admin', 'never stored 1'), false);
  assert.equal(await trySignIn(page, 'admin', OLD_PASSWORD), true);
  await page.close();
});

test('a wrong current password is refused, the right one changes the password', async () => {
  const page = await browser.newPage();
  assert.equal(await trySignIn(page, 'admin', OLD_PASSWORD), true);
  await openChangePassword(page);

  await typePasswords(page, 'not the password', NEW_PASSWORD, NEW_PASSWORD);
  await page.click('#btOK');
  await until(async () => (await page.locator('#lbMessage').innerText()) !== '',
              { what: 'refusal message' });
  assert.equal(await page.locator('#lbMessage').innerText(), 'The current password is not correct.');
  for (const id of ['edCurrentPassword', 'edNewPassword', 'edConfirmPassword'])
    assert.equal(await page.locator(`#${id}`).inputValue(), '', id);

  await typePasswords(page, OLD_PASSWORD, NEW_PASSWORD, 'something else');
  await page.click('#btOK');
  await until(async () => (await page.locator('#lbMessage').innerText()).includes('confirmation'),
              { what: 'mismatch message' });
  assert.equal(await page.locator('#lbMessage').innerText(),
               'The new password and its confirmation are not the same.');

  await typePasswords(page, OLD_PASSWORD, NEW_PASSWORD, NEW_PASSWORD);
  await page.click('#btOK');
  await page.waitForSelector('#btSignOut');
  assert.equal(await page.locator('#edCurrentPassword').count(), 0);
  await page.click('#btSignOut');
  await page.waitForSelector('#btSignIn');

  assert.equal(await trySignIn(page, 'admin', OLD_PASSWORD), false);
  assert.equal(await page.locator('#lbMessage').innerText(),
               'The user name or password is not valid.');
  assert.equal(await trySignIn(page, 'admin', NEW_PASSWORD), true);
  assert.equal(await page.locator('#lbUser').innerText(), 'Signed in as admin.');
  await page.close();
});

test('a request over the body limit says so instead of reloading the page', async () => {
  const page = await browser.newPage();
  // The test before changed the password to NEW_PASSWORD.
  assert.equal(await trySignIn(page, 'admin', NEW_PASSWORD), true);
  await openChangePassword(page);
  const huge = 'x'.repeat(300 * 1024);  // over the server's 256 KiB body limit
  await typePasswords(page, NEW_PASSWORD, huge, huge);
  await page.evaluate(() => { window.kalvoNotReloaded = true; });
  await page.click('#btOK');
  await until(async () => (await page.locator('#IWMessage').count()) > 0, { what: 'message' });
  assert.equal(await page.locator('#IWMessage').innerText(),
               'The text you entered is too long to be sent. Please shorten it and try again.');
  assert.equal(await page.evaluate(() => window.kalvoNotReloaded === true), true);
  // The page still works once the text is shorter: Cancel goes back, the password is unchanged.
  await typePasswords(page, '', '', '');
  await page.click('#btCancel');
  await page.waitForSelector('#btSignOut');
  await page.click('#btSignOut');
  await page.waitForSelector('#btSignIn');
  assert.equal(await trySignIn(page, 'admin', NEW_PASSWORD), true);
  await page.close();
});

await run({
  async before() {
    demo = await startDemo({ tag: 'password', adminPassword: OLD_PASSWORD });
    browser = await launchBrowser();
  },
  async after() {
    if (browser) await browser.close();
    if (demo) await demo.stop();
  },
});
