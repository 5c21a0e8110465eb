// SPDX-License-Identifier: Apache-2.0
// Trees whose rows the browser builds from the tree's data: a large tree has only the rows of its
// viewport in the page and still scrolls, moves, expands and keeps the focus like a small one; the
// answer's `items` ops (whole data or what changed) update the rows in place, and an op that names
// an item the page does not have makes the page load afresh.
import { launchBrowser } from '../lib/browser.mjs';
import { rowsUnder, treeRows, treeText } from '../lib/page.mjs';
import { startServer } from '../lib/server.mjs';
import { assert, run, test, until } from '../lib/test.mjs';

const GROUPS = 2000;  // ten rows each, after the gallery's own six
const TOTAL = 6 + GROUPS * 10;
let large;
let small;
let browser;

const active = (page) => page.evaluate(() => document.activeElement && document.activeElement.id);
const ready = (page) => page.waitForSelector('body[data-iw-ready="1"]');
// Two animation frames of the page: a scroll's event is handled before the first one's callbacks.
const frames = (page) => page.evaluate(() =>
  new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));

// The caption of visible row `i` of the large gallery tree while everything is expanded.
const captionAt = (i) => {
  const fixed = ['Fruit', 'Fruit 1', 'Fruit 2', 'Tools', 'Tools 1', 'Tools 2'];
  if (i < 6) return fixed[i];
  const g = Math.floor((i - 6) / 10), k = (i - 6) % 10;
  return k === 0 ? `Group ${g}` : `Group ${g}.${k - 1}`;
};

// The tree's geometry and the rows in the page.
const state = (page) => page.evaluate(() => {
  const t = document.getElementById('tvItems');
  const rows = [...t.querySelectorAll('.iw-tree-item')];
  const h = rows[0].parentElement.getBoundingClientRect().height;
  const top = t.getBoundingClientRect().top + t.clientTop;
  // The row drawn at the top edge of the viewport.
  const first = rows.find((a) => {
    const rel = a.parentElement.getBoundingClientRect().top - top;
    return rel <= 0.5 && rel + h > 0.5;
  });
  return { rows: rows.length, h, scrollTop: t.scrollTop, scrollHeight: t.scrollHeight,
           clientHeight: t.clientHeight, first: first && first.textContent,
           ids: new Set(rows.map((a) => a.id)).size };
});

async function openLarge() {
  const page = await browser.newPage();
  await page.goto(large.url);
  await ready(page);
  return page;
}

test('a large tree has only the rows of its viewport in the page and scrolls through all', async () => {
  const page = await openLarge();
  let s = await state(page);
  assert.ok(s.rows > 5 && s.rows <= 40, `rows in the page: ${s.rows}`);
  assert.equal(s.ids, s.rows);
  assert.equal(s.scrollHeight, Math.round(TOTAL * s.h));
  assert.equal(s.first, 'Fruit');
  for (const at of [10000, 123, TOTAL - 5]) {
    await page.evaluate(([y]) => { document.getElementById('tvItems').scrollTop = y; }, [at * s.h]);
    await frames(page);
    s = await state(page);
    assert.ok(s.rows <= 42, `rows in the page at ${at}: ${s.rows}`);
    const shown = Math.round(s.scrollTop / s.h);
    assert.equal(s.first, captionAt(shown), `the row at the top after scrolling to ${at}`);
  }
  // The rows carry their place in the whole tree, not in the page.
  const last = (await treeRows(page, 'tvItems')).at(-1);
  assert.equal(last.text, captionAt(TOTAL - 1));
  assert.equal(await page.locator(`#${last.id}`).getAttribute('aria-posinset'), '9');
  assert.equal(await page.locator(`#${last.id}`).getAttribute('aria-setsize'), '9');
  await page.close();
});

test('keys move over all rows, and the focused row stays while scrolled away and back', async () => {
  const page = await openLarge();
  await page.focus('#tvItems0');
  await page.keyboard.press('End');
  assert.equal(await page.evaluate(() => document.activeElement.textContent), captionAt(TOTAL - 1));
  let s = await state(page);
  assert.equal(s.scrollTop, s.scrollHeight - s.clientHeight);
  await page.keyboard.press('Home');
  assert.equal(await active(page), 'tvItems0');
  assert.equal((await state(page)).scrollTop, 0);
  for (let i = 0; i < 3; i++) await page.keyboard.press('ArrowDown');
  assert.equal(await active(page), 'tvItems3');
  await page.evaluate(() => { document.getElementById('tvItems').scrollTop = 90000; });
  await frames(page);
  s = await state(page);
  assert.ok(s.rows <= 42, `rows: ${s.rows}`);
  assert.equal(await active(page), 'tvItems3', 'the focus stays on its row while it is away');
  await page.evaluate(() => { document.getElementById('tvItems').scrollTop = 0; });
  await frames(page);
  assert.equal(await active(page), 'tvItems3');
  assert.equal(await page.locator('#tvItems3').count(), 1);
  // The arrow keys go on from the focused row, bringing it back into view.
  await page.evaluate(() => { document.getElementById('tvItems').scrollTop = 50000; });
  await frames(page);
  await page.keyboard.press('ArrowDown');
  assert.equal(await active(page), 'tvItems4');
  s = await state(page);
  assert.ok(s.scrollTop <= 4 * s.h, `scrolled back to the row: ${s.scrollTop}`);
  await page.close();
});

test('collapsing in a large tree takes its rows out of the height', async () => {
  const page = await openLarge();
  const before = await state(page);
  await page.focus('#tvItems6');
  await page.keyboard.press('ArrowLeft');
  assert.equal(await page.locator('#tvItems6').getAttribute('aria-expanded'), 'false');
  const after = await state(page);
  assert.equal(before.scrollHeight - after.scrollHeight, Math.round(9 * before.h));
  await page.keyboard.press('ArrowDown');
  assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Group 1');
  await page.close();
});

test('a click far down selects the item and keeps the scroll position and the focus', async () => {
  const page = await openLarge();
  const h = (await state(page)).h;
  await page.evaluate(([y]) => { document.getElementById('tvItems').scrollTop = y; }, [15000 * h]);
  await frames(page);
  const target = (await treeRows(page, 'tvItems')).find((r) => r.text === captionAt(15004));
  await page.click(`#${target.id}`);
  await until(async () => (await page.locator(`#${target.id}`).getAttribute('aria-selected')) === 'true',
              { what: 'the far item selected', timeoutMs: 15000 });
  const s = await state(page);
  assert.equal(s.scrollTop, 15000 * h);
  assert.equal(await active(page), target.id);
  assert.equal(await page.locator(`#${target.id} > span[style="background-color:blue"]`).count(), 1);
  await page.close();
});

// Answers the next event with `answer` instead of the server, once.
async function answerNextEvent(page, answer) {
  let sent = null;
  await page.route('**/$/event', async (route) => {
    sent = JSON.parse(route.request().postData());
    await route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify(answer) });
  }, { times: 1 });
  return () => sent;
}

async function openSmall() {
  const page = await browser.newPage();
  await page.goto(small.url);
  await ready(page);
  return page;
}

test('an items op with what changed updates the rows in place, the focus kept', async () => {
  const page = await openSmall();
  assert.equal(await treeText(page, 'tvItems'), 'Fruit[Fruit 1,Fruit 2] Tools[Tools 1,Tools 2]');
  const sent = await answerNextEvent(page, { ops: [{
    op: 'items', id: 'tvItems', gen: 1,
    del: ['tvItems3'],
    set: [['tvItems1', 1, '<b>Changed</b>', 'color:#FF0000;', -1, -1, -1, 3]],
    add: [['tvItems0', ['new1', 1, 'Added one', '', -1, -1, -1, 1]],
          ['', ['new2', 0, 'Top new', '', 0, 0, 0, 1]],
          ['new2', ['new3', 1, 'Under new', '', -1, -1, -1, 1]]],
  }] });
  await page.evaluate(() => { document.getElementById('tvItems2').iwMark = 'kept'; });
  await page.click('#tvItems2');
  await until(async () => (await treeText(page, 'tvItems')) ===
    'Fruit[Changed,Fruit 2,Added one] Top new[Under new]', { what: 'the ops applied' });
  assert.deepEqual(sent().ev, { id: 'tvItems', type: 'itemclick', item: 'tvItems2' });
  assert.equal(await page.locator('#tvItems1').innerHTML(), '<b>Changed</b>');
  assert.equal(await page.locator('#tvItems1').getAttribute('aria-selected'), 'true');
  assert.equal(await page.locator('#tvItems1').evaluate((e) => getComputedStyle(e).color),
               'rgb(255, 0, 0)');
  assert.equal(await page.locator('#new1').getAttribute('aria-posinset'), '3');
  assert.equal(await page.locator('#new1').getAttribute('aria-setsize'), '3');
  assert.equal(await page.locator('#new2').getAttribute('aria-expanded'), 'true');
  assert.equal(await page.locator('#new2 > img').getAttribute('alt'), 'Group');
  assert.deepEqual(await rowsUnder(page, 'new2'), [{ id: 'new3', text: 'Under new' }]);
  // The clicked row is the same element, still focused.
  assert.equal(await active(page), 'tvItems2');
  assert.equal(await page.evaluate(() => document.getElementById('tvItems2').iwMark), 'kept');
  await page.close();
});

test('an items op with the whole data rebuilds the rows, keeping what the user collapsed', async () => {
  const page = await openSmall();
  await page.click('.iw-tree-node:has(> #tvItems0) > .iw-tree-toggle');
  assert.equal(await treeText(page, 'tvItems'), 'Fruit Tools[Tools 1,Tools 2]');
  const full = (gen) => ({ gen, indent: 16, img: [['/files/gallery.gif', 'Group']], items: [
    ['tvItems0', 0, 'Fruit', '', 0, 0, 0, 1], ['x1', 1, 'Kiwi', '', -1, -1, -1, 1],
    ['tvItems3', 0, 'Tools', '', 0, 0, 0, 0], ['x2', 1, 'Saw', '', -1, -1, -1, 1]] });
  await answerNextEvent(page, { ops: [{ op: 'items', id: 'tvItems', full: full(0) }] });
  await page.evaluate(() => { document.getElementById('tvItems3').iwMark = 'kept'; });
  await page.click('#tvItems3');
  // Fruit stays collapsed by the user; Tools comes collapsed by its data.
  await until(async () => (await treeText(page, 'tvItems')) === 'Fruit Tools',
              { what: 'the whole data applied' });
  // An item of the same name keeps its row element, and with it the focus.
  assert.equal(await page.evaluate(() => document.activeElement.iwMark), 'kept');
  await page.keyboard.press('ArrowRight');
  assert.equal(await treeText(page, 'tvItems'), 'Fruit Tools[Saw]');
  // Another generation: what the user did is forgotten, the data's states hold.
  await answerNextEvent(page, { ops: [{ op: 'items', id: 'tvItems', full: full(5) }] });
  await page.click('#tvItems3');
  await until(async () => (await treeText(page, 'tvItems')) === 'Fruit[Kiwi] Tools',
              { what: 'the new generation applied' });
  await page.close();
});

test('a new element of a tree that comes without data takes over the rows of the old one', async () => {
  const page = await openSmall();
  await page.click('.iw-tree-node:has(> #tvItems3) > .iw-tree-toggle');
  const shell = await page.evaluate(() => {
    const t = document.getElementById('tvItems');
    t.iwMark = 'old';
    const copy = t.cloneNode(false);
    copy.style.width = '180px';
    return copy.outerHTML;
  });
  await answerNextEvent(page, { ops: [{ op: 'replace', id: 'tvItems', html: shell }] });
  await page.click('#tvItems1');
  await until(async () => (await page.evaluate(() => document.getElementById('tvItems').style.width))
    === '180px', { what: 'the new element' });
  assert.equal(await page.evaluate(() => document.getElementById('tvItems').iwMark), undefined);
  assert.equal(await treeText(page, 'tvItems'), 'Fruit[Fruit 1,Fruit 2] Tools');
  assert.equal(await active(page), 'tvItems1');
  // It goes on working: a toggle and a key.
  await page.click('.iw-tree-node:has(> #tvItems3) > .iw-tree-toggle');
  await page.focus('#tvItems5');
  await page.keyboard.press('ArrowUp');
  assert.equal(await active(page), 'tvItems4');
  await page.close();
});

test('an items op that names an item the page does not have loads the page afresh', async () => {
  const page = await openSmall();
  await answerNextEvent(page, { ops: [{ op: 'items', id: 'tvItems', del: ['tvItems1'],
                                        set: [['nobody', 0, 'x', '', -1, -1, -1, 0]] }] });
  const loaded = page.waitForEvent('load');
  await page.click('#tvItems2');
  await loaded;
  await ready(page);
  assert.equal(await treeText(page, 'tvItems'), 'Fruit[Fruit 1,Fruit 2] Tools[Tools 1,Tools 2]');
  await page.close();
});

await run({
  async before() {
    large = await startServer({ build: process.env.KALVO_BUILD, binary: 'tests/web/web_gallery',
                                args: ['--groups', String(GROUPS)] });
    small = await startServer({ build: process.env.KALVO_BUILD, binary: 'tests/web/web_gallery' });
    browser = await launchBrowser();
  },
  async after() {
    if (browser) await browser.close();
    if (large) await large.stop();
    if (small) await small.stop();
  },
});
