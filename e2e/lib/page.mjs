// SPDX-License-Identifier: Apache-2.0
// What the page tests read and do on the framework's pages: tree items by caption, a tree's
// captions and rows, a control's enabled state, selecting an item, a click behind a confirmation,
// a click whose answer is awaited.
import { until } from './test.mjs';

const escapeRe = (s) => s.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

// The item of a tree whose caption is exactly `text` (the first one, in list order).
export const item = (page, tree, text) =>
  page.locator(`#${tree} a.iw-tree-item`).filter({ hasText: new RegExp(`^${escapeRe(text)}$`) })
    .first();

// Captions of the tree's top-level rows, each followed by the rows shown under it in brackets
// (the rows in the page, in their order; a small tree has all its visible rows there).
export const treeText = (page, tree) => page.evaluate((id) => {
  const groups = [];
  for (const a of document.querySelectorAll(`#${id} .iw-tree-item`)) {
    if (a.getAttribute('aria-level') === '1') groups.push({ own: a.textContent, kids: [] });
    else if (groups.length) groups[groups.length - 1].kids.push(a.textContent);
  }
  return groups.map((g) => (g.kids.length ? `${g.own}[${g.kids.join(',')}]` : g.own)).join(' ');
}, tree);

// The rows of a tree in the page as the user and a screen reader meet them, in order.
export const treeRows = (page, tree) => page.evaluate((id) =>
  [...document.querySelectorAll(`#${id} .iw-tree-item`)].map((a) => ({
    id: a.id,
    text: a.textContent,
    level: Number(a.getAttribute('aria-level')),
    expanded: a.getAttribute('aria-expanded'),
    selected: a.getAttribute('aria-selected') === 'true',
    tabindex: a.getAttribute('tabindex'),
    top: Math.round(a.getBoundingClientRect().top),
  })), tree);

// The toggle of the row of item `id`.
export const toggleOf = (page, id) => page.locator(`.iw-tree-node:has(> #${id}) > .iw-tree-toggle`);

export const enabled = async (page, id) => !(await page.locator(`#${id}`).isDisabled());

// Clicks a tree item and waits until the answer shows it highlighted.
export async function select(page, tree, text) {
  const a = item(page, tree, text);
  const id = await a.getAttribute('id');
  await a.click();
  await until(async () => (await page.locator(`#${id} > span[style="background-color:blue"]`)
    .count()) === 1, { what: `${text} selected in ${tree}` });
}

// Clicks a button whose click asks for a confirmation, answers it, and returns its question.
export async function confirmClick(page, id, accept) {
  let asked = '';
  page.once('dialog', (d) => { asked = d.message(); accept ? d.accept() : d.dismiss(); });
  await page.click(`#${id}`);
  await until(async () => asked !== '', { what: `confirmation of ${id}` });
  return asked;
}

// Clicks `selector` (an element whose click sends an event) and waits for that event's answer. A
// barrier after an action that must have sent nothing: the page sends its events one at a time,
// in order, so a request the earlier action made would have gone (and been seen) before this one.
export async function clickAnswered(page, selector) {
  const answered = page.waitForResponse((r) => r.url().includes('/$/event'));
  await page.click(selector);
  await answered;
}

// The rows shown under the row of item `id` (its visible descendants), in order: id and text.
export const rowsUnder = (page, id) => page.evaluate((itemId) => {
  const own = document.getElementById(itemId);
  const tree = own && own.closest('.iw-tree');
  if (!tree) return [];
  const rows = [...tree.querySelectorAll('.iw-tree-item')];
  const level = Number(own.getAttribute('aria-level'));
  const out = [];
  for (let i = rows.indexOf(own) + 1; i < rows.length; i++) {
    if (Number(rows[i].getAttribute('aria-level')) <= level) break;
    out.push({ id: rows[i].id, text: rows[i].textContent });
  }
  return out;
}, id);

// The id of the row captioned `text`: a top-level one, or one under the top-level row `parent`.
export const rowId = (page, tree, text, parent = null) => page.evaluate(([t, x, p]) => {
  let under = null;
  for (const a of document.querySelectorAll(`#${t} .iw-tree-item`)) {
    const top = a.getAttribute('aria-level') === '1';
    if (top) under = a.textContent;
    if (p ? !top && under === p && a.textContent === x : top && a.textContent === x) return a.id;
  }
  return null;
}, [tree, text, parent]);

// The captions of the rows shown under the top-level row captioned `parent`.
export const childrenOf = (page, tree, parent) => page.evaluate(([t, p]) => {
  const out = [];
  let under = null;
  for (const a of document.querySelectorAll(`#${t} .iw-tree-item`)) {
    if (a.getAttribute('aria-level') === '1') under = a.textContent;
    else if (under === p) out.push(a.textContent);
  }
  return out;
}, [tree, parent]);
// Runs action (a click, say) and waits until the page has applied the answer to the event it
// sent (the client counts the answers it applied on the body). An answer sends only what
// changed, so a text that stays the same is no sign that the answer came.
export async function answered(page, action) {
  const count = () => page.evaluate(() => Number(document.body.getAttribute('data-iw-answers') || 0));
  const before = await count();
  await action();
  await page.waitForFunction((n) =>
    Number(document.body.getAttribute('data-iw-answers') || 0) > n, before);
}
