// SPDX-License-Identifier: Apache-2.0
// How long a static file takes while writers wait on a locked SQLite database.
//
//   node e2e/load/locked-database.mjs --build build [--writers 8]
//
// Starts the demo on a temporary database, holds an exclusive lock on the file from the sqlite3
// command-line program, lets --writers sessions sign in at once (a sign-in writes the access
// count, so each waits for the lock), and times GET /files/iw.css meanwhile. Prints the figure.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startServer } from '../lib/server.mjs';

function option(name, fallback) {
  const i = process.argv.indexOf(`--${name}`);
  return i > 0 && i + 1 < process.argv.length ? process.argv[i + 1] : fallback;
}
const build = path.resolve(option('build', 'build'));
const writers = Number(option('writers', '8'));
const password = 'locked-db-admin-password';

function pageState(html) {
  const attr = (n) => (html.match(new RegExp(`${n}="([^"]*)"`)) || [])[1];
  return { csrf: attr('data-csrf'), page: Number(attr('data-page')), seq: Number(attr('data-seq')) };
}

async function signIn(url) {
  const get = await fetch(url);
  const html = await get.text();
  const cookie = ((get.headers.get('set-cookie') || '').match(/IWSESSION=[0-9a-f]+/) || [''])[0];
  const s = pageState(html);
  const origin = new URL(url).origin;
  const r = await fetch(`${origin}/$/event`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', Cookie: cookie, Origin: origin },
    body: JSON.stringify({
      csrf: s.csrf, page: s.page, seq: s.seq + 1, ev: { id: 'btSignIn', type: 'click' },
      values: { edUserName: 'admin', edPassword: password },
    }),
  });
  await r.text();
  return r.status;
}

const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kalvo-locked-'));
const db = path.join(dir, 'demo.db');
let server;
let locker;
try {
  server = await startServer({
    build, binary: 'apps/demo/kalvo-demo', args: ['--db', db],
    env: { KALVO_ADMIN_PASSWORD: password }, startTimeoutMs: 60000,
  });
  const origin = new URL(server.url).origin;
  await (await fetch(`${origin}/files/iw.css`)).text();
  locker = spawn('sqlite3', [db], { stdio: ['pipe', 'ignore', 'ignore'] });
  locker.stdin.write('BEGIN EXCLUSIVE;\nUPDATE users SET access_count = access_count;\n');
  await new Promise((r) => setTimeout(r, 300));
  const t0 = Date.now();
  const pending = Array.from({ length: writers }, () => signIn(server.url).catch(() => 0));
  await new Promise((r) => setTimeout(r, 500));  // the writers are waiting on the lock now
  const f0 = Date.now();
  const file = await fetch(`${origin}/files/iw.css`);
  await file.text();
  const fileMs = Date.now() - f0;
  locker.stdin.write('COMMIT;\n.quit\n');
  locker.stdin.end();
  const statuses = await Promise.all(pending);
  console.log(`${writers} sign-ins waiting on a locked database: answered ${JSON.stringify(statuses)} ` +
              `after ${((Date.now() - t0) / 1000).toFixed(1)} s`);
  console.log(`GET /files/iw.css meanwhile: ${file.status} in ${fileMs} ms`);
} finally {
  if (locker && locker.exitCode === null) locker.kill();
  if (server) await server.stop();
  fs.rmSync(dir, { recursive: true, force: true });
}
