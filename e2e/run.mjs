// SPDX-License-Identifier: Apache-2.0
// Runs every browser test file (e2e/tests/*.mjs), each in its own node process under node:test
// (lib/test.mjs):
//   node e2e/run.mjs --build <build dir> [--grep <test-name pattern>] [file-name filter]
// A test file reads the build dir from process.env.KALVO_BUILD and starts the servers it needs
// (lib/server.mjs). --grep runs only the tests whose names match the pattern (node's
// --test-name-pattern; the files' hooks still run). A failed test leaves screenshots under
// <build>/e2e-failures/. Exits non-zero when any file fails.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const args = process.argv.slice(2);
let build = path.join(here, '..', 'build');
let filter = '';
// Node's own reporter: a line a test on a terminal, TAP in a log, each failure's details in both.
const nodeArgs = [];
for (let i = 0; i < args.length; i++) {
  if (args[i] === '--build') build = path.resolve(args[++i]);
  else if (args[i] === '--grep') nodeArgs.push(`--test-name-pattern=${args[++i]}`);
  else filter = args[i];
}
const dir = path.join(here, 'tests');
const files = fs.readdirSync(dir).filter((f) => f.endsWith('.mjs') && f.includes(filter)).sort();
let failed = 0;
for (const f of files) {
  console.log(`e2e: ${f}`);
  const r = spawnSync(process.execPath, [...nodeArgs, path.join(dir, f)], {
    stdio: 'inherit',
    env: { ...process.env, KALVO_BUILD: build },
    timeout: 5 * 60 * 1000,
  });
  if (r.status !== 0) { failed++; console.log(`e2e: ${f} FAILED`); }
}
console.log(`e2e: ${files.length - failed} of ${files.length} files passed`);
process.exit(failed ? 1 : 0);
