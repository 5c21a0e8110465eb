// What the page tests read and do on the framework's pages: tree items by caption, a tree's
// captions, a control's enabled state, selecting an item, a click behind a confirmation.
import { until } from './test.mjs';

const escapeRe = (s) => s.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

// The item of a tree whose caption is exactly `text` (the first one, in list order).
export const item = (page, tree, text) =>
  page.locator(`#${tree} a.iw-tree-item`).filter({ hasText: new RegExp(`^${escapeRe(text)}$`) })
    .first();

// Captions of the tree's top-level items, each followed by its children in brackets.
export const treeText = (page, tree) => page.evaluate((id) => {
  const root = document.querySelector(`#${id} > ul`);
  if (!root) return '';
  return [...root.children].map((li) => {
    const own = li.querySelector(':scope > a').textContent;
    const kids = [...li.querySelectorAll(':scope ul a')].map((a) => a.textContent);
    return kids.length ? `${own}[${kids.join(',')}]` : own;
  }).join(' ');
}, tree);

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
