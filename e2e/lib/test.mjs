// A minimal test harness for the browser test files.
//
//   import { test, assert, run } from '../lib/test.mjs';
//   test('name', async () => { ... assert.equal(a, b) ... });
//   await run();   // at the end of the file; runs the tests in order, exits non-zero on failure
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

export async function run({ before, after } = {}) {
  let failed = 0;
  try {
    if (before) await before();
    for (const t of tests) {
      const start = Date.now();
      try {
        await t.fn();
        console.log(`  ok   ${t.name} (${Date.now() - start} ms)`);
      } catch (e) {
        failed++;
        console.log(`  FAIL ${t.name}\n${e.stack || e}`);
      }
    }
  } catch (e) {
    failed++;
    console.log(`  FAIL setup\n${e.stack || e}`);
  } finally {
    if (after) await after();
  }
  process.exitCode = failed ? 1 : 0;
}
