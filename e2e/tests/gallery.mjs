// SPDX-License-Identifier: Apache-2.0
// The web framework's gallery page in Chromium: events, confirmations, trees, tabs, key-ups,
// data-aware values and a second form.
import { launchBrowser } from '../lib/browser.mjs';
import { clickAnswered } from '../lib/page.mjs';
import { startServer } from '../lib/server.mjs';
import { assert, run, test, until } from '../lib/test.mjs';

let server;
let browser;
let page;
let events = 0;  // event requests the page sent

const text = (sel) => page.locator(sel).innerText();
const status = () => text('#lbStatus');

test('the page loads unlocked with the main form', async () => {
  await page.goto(server.url);
  await page.waitForSelector('body[data-iw-ready="1"]');
  assert.equal(await page.title(), 'Gallery');
  assert.equal(await page.locator('#IWLock').evaluate((e) => e.classList.contains('iw-locked')),
               false);
  assert.equal(await page.locator('#btInHiddenRegion').count(), 0);
});

test('a key-up enables a button whose click adds a tree item', async () => {
  assert.equal(await page.locator('#btAdd').isDisabled(), true);
  await page.locator('#edName').pressSequentially('Kiwi <i>');
  await until(async () => !(await page.locator('#btAdd').isDisabled()), { what: 'btAdd enabled' });
  await page.click('#btAdd');
  await until(async () => (await status()) === 'Added Kiwi <i>', { what: 'status' });
  assert.equal(await page.locator('#tvItems6').innerText(), 'Kiwi <i>');
});

test('a tree item click selects and highlights the item', async () => {
  await page.click('#tvItems1');
  await until(async () => (await status()) === 'Selected Fruit 1', { what: 'selection' });
  const html = await page.locator('#tvItems1').innerHTML();
  assert.equal(html, '<span style="background-color:blue">Fruit 1</span>');
  assert.equal(await page.locator('#tvItems1').evaluate((e) => getComputedStyle(e).color),
               'rgb(255, 255, 255)');
  await page.click('#tvItems2');
  await until(async () => (await status()) === 'Selected Fruit 2', { what: 'second selection' });
  assert.equal(await page.locator('#tvItems1').innerHTML(), 'Fruit 1');
});

test('a declined confirmation sends nothing', async () => {
  const before = events;
  let asked = '';
  page.once('dialog', (d) => { asked = d.message(); d.dismiss(); });
  await page.click('#btRemove');
  await until(() => asked !== '', { what: 'the confirmation' });
  assert.equal(asked, 'Remove the selected item?');
  await clickAnswered(page, '#tvItems2');  // the selected item again: the one event sent
  assert.equal(events, before + 1);
  assert.equal(await page.locator('#tvItems2').count(), 1);
});

test('an accepted confirmation sends the click', async () => {
  page.once('dialog', (d) => d.accept());
  await page.click('#btRemove');
  await until(async () => (await status()) === 'Removed Fruit 2', { what: 'removal' });
  assert.equal(await page.locator('#tvItems2').count(), 0);
});

test('tree items expand and collapse in the browser', async () => {
  const before = events;
  const toggle = page.locator('.iw-tree-node:has(> #tvItems3) > .iw-tree-toggle');
  assert.equal(await page.locator('#tvItems4').isVisible(), true);
  await toggle.click();
  assert.equal(await page.locator('#tvItems4').isVisible(), false);
  await toggle.click();
  assert.equal(await page.locator('#tvItems4').isVisible(), true);
  await toggle.click();
  assert.equal(events, before);
  // The collapsed state survives the next answer's re-render.
  await page.click('#btAlert').catch(() => {});
});

test('an alert from the server is shown after the answer', async () => {
  // (the previous test clicked Alert)
  await until(async () => alerts.length > 0, { what: 'alert' });
  assert.equal(alerts.shift(), 'Hello from the server');
  assert.equal(await page.locator('#tvItems4').isVisible(), false);
});

test('switching tabs happens in the browser and the server knows the active page', async () => {
  const before = events;
  assert.equal(await page.locator('#btInSecond').isVisible(), false);
  await page.click('#pgSecond_tab');
  assert.equal(await page.locator('#btInSecond').isVisible(), true);
  assert.equal(await page.locator('#rgChoice').isVisible(), false);
  assert.equal(events, before);
  // The answer replaces the tab control (its active page changed) and keeps the button in it:
  // the very element the user clicked stays, with the focus.
  await page.evaluate(() => { document.getElementById('btInSecond').kalvoMark = 1; });
  const answer = page.waitForResponse((r) => r.url().endsWith('/$/event'));
  await page.click('#btInSecond');
  const ops = (await (await answer).json()).ops;
  const tabs = ops.find((op) => op.op === 'replace' && op.id === 'tcMain');
  assert.ok(tabs && tabs.html.includes('<iw-keep data-id="btInSecond"></iw-keep>'), JSON.stringify(ops));
  await until(async () => (await status()) === 'Clicked btInSecond', { what: 'tab click' });
  assert.equal(await page.locator('#btInSecond').isVisible(), true);
  assert.deepEqual(await page.evaluate(() => [document.getElementById('btInSecond').kalvoMark,
    document.activeElement.id]), [1, 'btInSecond']);
  await page.click('#pgFirst_tab');
});

test('edit and check box values arrive in the dataset fields', async () => {
  await page.fill('#edDBName', 'Grace');
  await page.fill('#edDBPassword', 'typed-secret');
  await page.check('#cbDBActive_box');
  await page.check('#cbDBEnabled_box');
  await page.click('#btPost');
  await until(async () => (await status()) === 'Saved', { what: 'post' });
  assert.equal(await text('#lbRecord'), 'Name=Grace; Active=True; Enabled=yes');
  assert.equal(await text('#lbDBName'), 'Grace');
  assert.equal(await page.locator('#edDBPassword').inputValue(), '');
});

test('a second form is shown and released back', async () => {
  await page.click('#btShowSecond');
  await until(async () => (await page.title()) === 'Second', { what: 'second form' });
  assert.equal(await text('#lbSecond'), 'The second form');
  await page.click('#btBack');
  await until(async () => (await page.title()) === 'Gallery', { what: 'back' });
  assert.equal(await text('#lbRecord'), 'Name=Grace; Active=True; Enabled=yes');
});

test('a handler error shows on the page and the page keeps working', async () => {
  await page.click('#btFail');
  await until(async () => (await page.locator('#IWMessage').count()) === 1, { what: 'message' });
  assert.equal(await text('#IWMessage'), 'Something went wrong');
  await page.click('#btAlert');
  await until(async () => alerts.length > 0, { what: 'alert' });
  assert.equal(alerts.shift(), 'Hello from the server');
  assert.equal(await page.locator('#IWMessage').count(), 0);
});

test('an answer that names an element the page lacks reloads the page', async () => {
  // The page no longer fits what the server last sent: it cannot apply the status change.
  await page.evaluate(() => { document.getElementById('lbStatus').remove(); window.kalvoStale = true; });
  await page.click('#tvItems1');
  // (Polled across the navigation: an evaluation that the reload interrupts counts as not yet.)
  await until(async () => (await page.evaluate(() => window.kalvoStale === undefined &&
    document.body.getAttribute('data-iw-ready') === '1' &&
    document.getElementById('lbStatus') !== null).catch(() => false)),
  { what: 'the page loaded afresh' });
  assert.equal(await status(), 'Selected Fruit 1');
});

const alerts = [];
await run({
  async before() {
    server = await startServer({ build: process.env.KALVO_BUILD, binary: 'tests/web/web_gallery' });
    browser = await launchBrowser();
    page = await browser.newPage();
    page.on('request', (r) => { if (r.url().endsWith('/$/event')) events++; });
    page.on('dialog', (d) => { if (d.type() === 'alert') { alerts.push(d.message()); d.accept(); } });
    page.on('pageerror', (e) => console.log(`page error: ${e.message}`));
  },
  async after() {
    if (browser) await browser.close();
    if (server) await server.stop();
  },
});
