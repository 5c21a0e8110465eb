// SPDX-License-Identifier: Apache-2.0
// Compressed answers in Chromium: the page, the client's script and event answers arrive with
// gzip (Chromium asks for it), and the page works on them as on uncompressed ones.
import { launchBrowser } from '../lib/browser.mjs';
import { startServer } from '../lib/server.mjs';
import { assert, run, test, until } from '../lib/test.mjs';

let server;
let browser;
let page;
const codings = new Map();  // path -> Content-Encoding of its last answer ('' for none)

test('the page and its script arrive compressed and the page comes up', async () => {
  await page.goto(server.url);
  await page.waitForSelector('body[data-iw-ready="1"]');
  await until(async () => codings.has('/files/gallery.gif'), { what: 'the answers seen' });
  assert.equal(await page.title(), 'Gallery');
  assert.equal(codings.get('/'), 'gzip');
  assert.equal(codings.get('/files/iw.js'), 'gzip');
  assert.equal(codings.get('/files/gallery.gif'), '');  // an image goes as it is
});

test('an event answer arrives compressed when it is not tiny, and is applied', async () => {
  const [answer] = await Promise.all([
    page.waitForResponse((r) => r.url().endsWith('/$/event')),
    page.click('#tvItems1'),
  ]);
  await until(async () => (await page.locator('#lbStatus').innerText()) === 'Selected Fruit 1',
              { what: 'selection' });
  const coding = (await answer.allHeaders())['content-encoding'] || '';
  // Answers under 1,400 bytes go as they are (one packet either way).
  assert.equal(coding, (await answer.body()).length >= 1400 ? 'gzip' : '');
});

await run({
  async before() {
    server = await startServer({ build: process.env.KALVO_BUILD, binary: 'tests/web/web_gallery' });
    browser = await launchBrowser();
    page = await browser.newPage();
    page.on('response', async (r) => {
      const headers = await r.allHeaders();
      codings.set(new URL(r.url()).pathname, headers['content-encoding'] || '');
    });
    page.on('pageerror', (e) => console.log(`page error: ${e.message}`));
  },
  async after() {
    if (browser) await browser.close();
    if (server) await server.stop();
  },
});
