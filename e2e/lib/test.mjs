// SPDX-License-Identifier: Apache-2.0
// The browser test files' harness, on Node's own test runner (node:test, Node 18 and later):
//
//   import { test, assert, run } from '../lib/test.mjs';
//   test('name', async () => { ... assert.equal(a, b) ... });
//   await run({ before, after });   // at the end of the file: the tests, in order, between the hooks
//
// Each test has a time limit (KALVO_E2E_TEST_TIMEOUT_MS, default 120 s); node's
// --test-name-pattern picks tests by name (run.mjs --grep passes it on). A test that fails leaves
// a screenshot of every page still open in the file's browsers under <build>/e2e-failures/, named
// after the file and the test. The process exits non-zero when any test or hook failed.
import { after as nodeAfter, before as nodeBefore, describe, test as nodeTest } from 'node:test';
import fs from 'node:fs';
import path from 'node:path';
import { openPages } from './browser.mjs';

export { default as assert } from 'node:assert/strict';

const tests = [];
export function test(name, fn) { tests.push({ name, fn }); }

// Waits until fn() answers truthy (polls; for state that a request changes).
export async function until(fn, { timeoutMs = 5000, what = 'condition' } = {}) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const v = await fn();
    if (v) return v;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 25));
  }
}

const fileName = () => path.basename(process.argv[1] || 'e2e', '.mjs');
const slug = (s) => s.replace(/[^A-Za-z0-9]+/g, '-').replace(/^-|-$/g, '').slice(0, 80);

// Screenshots of the pages open now, for a failed test; a page that can't be taken is skipped.
async function screenshots(testName) {
  const pages = openPages();
  if (!pages.length) return;
  const dir = path.join(process.env.KALVO_BUILD || path.join(process.cwd(), 'build'), 'e2e-failures');
  fs.mkdirSync(dir, { recursive: true });
  let n = 0;
  for (const page of pages) {
    const file = path.join(dir, `${fileName()}--${slug(testName)}--${++n}.png`);
    try {
      await page.screenshot({ path: file, fullPage: true, timeout: 5000 });
      console.log(`# screenshot of the failure: ${file}`);
    } catch { /* a page that went away meanwhile */ }
  }
}

const timeout = Number(process.env.KALVO_E2E_TEST_TIMEOUT_MS) || 120000;

export async function run({ before, after } = {}) {
  describe(fileName(), () => {
    if (before) nodeBefore(before, { timeout });
    if (after) nodeAfter(after, { timeout });
    for (const t of tests) {
      nodeTest(t.name, { timeout }, async () => {
        try {
          await t.fn();
        } catch (e) {
          await screenshots(t.name);
          throw e;
        }
      });
    }
  });
}
