// SPDX-License-Identifier: Apache-2.0
// A sign-in flood against a demo on a fresh temporary SQLite database, with what it costs the
// audit log: rows added (written, plus the counted buckets still waiting for their minute to end)
// and rows per minute of flood.
//
//   node e2e/load/audit-flood.mjs --build build [--count 2000] [--addresses 8] [--concurrency 16]
//                                 [--max-rows 48]
//
// Each attempt is one failed sign-in from a fresh anonymous session (GET /, then the sign-in
// button with a wrong password), from one of --addresses loopback addresses (127.0.1.1, ...):
// every third tries the real account "admin", the others a name of their own. Loopback only,
// bounded by --count. Exits 1 when the log grew by more than --max-rows.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { startServer } from '../lib/server.mjs';

function option(name, fallback) {
  const i = process.argv.indexOf(`--${name}`);
  return i > 0 && i + 1 < process.argv.length ? process.argv[i + 1] : fallback;
}

const build = path.resolve(option('build', 'build'));
const count = Number(option('count', '2000'));
const addresses = Number(option('addresses', '8'));
const concurrency = Number(option('concurrency', '16'));
const maxRows = Number(option('max-rows', '48'));

function request(url, { method = 'GET', body, headers = {}, localAddress }) {
  return new Promise((resolve, reject) => {
    const req = http.request(url, { method, headers, localAddress, agent: false }, (res) => {
      let data = '';
      res.on('data', (c) => { data += c; });
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body: data }));
    });
    req.on('error', reject);
    req.setTimeout(30000, () => req.destroy(new Error('timeout')));
    if (body) req.write(body);
    req.end();
  });
}

function pageState(html) {
  const attr = (n) => (html.match(new RegExp(`${n}="([^"]*)"`)) || [])[1];
  return { csrf: attr('data-csrf'), page: Number(attr('data-page')), seq: Number(attr('data-seq')) };
}

async function attempt(url, i, tally) {
  const localAddress = `127.0.1.${(i % addresses) + 1}`;
  const get = await request(url, { localAddress });
  if (get.status !== 200) {
    tally[`GET ${get.status}`] = (tally[`GET ${get.status}`] || 0) + 1;
    return;
  }
  const cookie = ((get.headers['set-cookie'] || []).join(';').match(/IWSESSION=[0-9a-f]+/) || [''])[0];
  const s = pageState(get.body);
  const name = i % 3 === 0 ? 'admin' : `guess-${i}`;
  const body = JSON.stringify({
    csrf: s.csrf, page: s.page, seq: s.seq + 1, ev: { id: 'btSignIn', type: 'click' },
    values: { edUserName: name, edPassword: 'not-the-password' },
  });
  const origin = new URL(url).origin;
  const post = await request(`${origin}/$/event`, {
    method: 'POST', body, localAddress,
    headers: { 'Content-Type': 'application/json', Cookie: cookie, Origin: origin },
  });
  tally[`POST ${post.status}`] = (tally[`POST ${post.status}`] || 0) + 1;
}

function logRows(db) {
  const q = (sql) => Number(execFileSync('sqlite3', [db, sql]).toString().trim() || '0');
  const tables = execFileSync('sqlite3', [db, "SELECT name FROM sqlite_master WHERE type = 'table'"])
    .toString().split('\n');
  const waiting = tables.includes('audit_sign_in_counts') ? q('SELECT count(*) FROM audit_sign_in_counts') : 0;
  return q('SELECT count(*) FROM audit_log') + waiting;
}

const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kalvo-audit-flood-'));
const db = path.join(dir, 'demo.db');
let server;
let failed = false;
try {
  server = await startServer({
    build, binary: 'apps/demo/kalvo-demo', args: ['--db', db],
    env: { KALVO_ADMIN_PASSWORD: 'audit-flood-admin-password' }, startTimeoutMs: 60000,
  });
  const before = logRows(db);
  const tally = {};
  let next = 0;
  let errors = 0;
  const t0 = Date.now();
  await Promise.all(Array.from({ length: concurrency }, async () => {
    while (next < count) {
      const i = next++;
      try { await attempt(server.url, i, tally); } catch { ++errors; }
    }
  }));
  const seconds = (Date.now() - t0) / 1000;
  const added = logRows(db) - before;
  const perMinute = added / Math.max(seconds / 60, 1 / 60);
  console.log(`attempts: ${count} from ${addresses} addresses (${concurrency} at a time) in ${seconds.toFixed(1)} s`);
  console.log(`answers: ${JSON.stringify(tally)}, transport errors: ${errors}`);
  console.log(`audit rows added: ${added} (${(added / seconds).toFixed(1)} rows/s, ` +
              `${perMinute.toFixed(0)} rows per minute of flood; goal <= ${maxRows} in all)`);
  failed = added > maxRows;
  console.log(failed ? 'audit flood: FAILED' : 'audit flood: passed');
} finally {
  if (server) await server.stop();
  fs.rmSync(dir, { recursive: true, force: true });
}
process.exit(failed ? 1 : 0);
