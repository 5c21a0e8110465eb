// SPDX-License-Identifier: Apache-2.0
// Runs axe-core (the npm package's own build) in a page and returns what it found.
//
//   import { axeViolations } from '../lib/axe.mjs';
//   const found = await axeViolations(page);   // [{ rule, impact, target, summary }]
//
// The pages allow scripts from their own origin only (CSP script-src 'self'), so axe is not added
// as a script tag: its source is evaluated through the DevTools protocol, which the page's policy
// does not govern. Only critical and serious findings are returned; `target` is axe's selector of
// the node ("#lbMessage").
import fs from 'node:fs';
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);
const source = fs.readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');

export async function axeViolations(page) {
  if (!(await page.evaluate(() => typeof window.axe === 'object'))) await page.evaluate(source);
  const result = await page.evaluate(() => window.axe.run(document, { resultTypes: ['violations'] }));
  const found = [];
  for (const v of result.violations) {
    if (v.impact !== 'critical' && v.impact !== 'serious') continue;
    for (const n of v.nodes) {
      found.push({ rule: v.id, impact: v.impact, target: n.target.join(' '),
                   summary: n.failureSummary });
    }
  }
  return found;
}

// Fails unless the page's findings are exactly the listed exceptions ("rule target" strings):
// a new finding fails, and so does an exception that no longer occurs (the list stays honest).
export async function expectOnlyExceptions(page, what, exceptions = []) {
  const found = await axeViolations(page);
  const keys = found.map((f) => `${f.rule} ${f.target}`);
  const unexpected = found.filter((f, i) => !exceptions.includes(keys[i]));
  const stale = exceptions.filter((e) => !keys.includes(e));
  if (unexpected.length || stale.length) {
    const lines = unexpected.map((f) => `  ${f.impact} ${f.rule} ${f.target}: ${f.summary}`);
    for (const s of stale) lines.push(`  listed but not found: ${s}`);
    throw new Error(`${what}: accessibility findings differ from the listed exceptions\n${lines.join('\n')}`);
  }
}
