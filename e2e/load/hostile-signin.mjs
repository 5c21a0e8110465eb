// SPDX-License-Identifier: Apache-2.0
// Hostile sign-ins against a demo on a fresh temporary database, with the figures that tell whether
// the server holds: its resident memory before and after, the answers it gave, and whether a new
// visitor still gets the sign-in page.
//
//   node e2e/load/hostile-signin.mjs --build build [--count 10000] [--concurrency 16]
//                                    [--name-bytes 204800]
//
// Each attempt is one failed sign-in from a fresh anonymous session: GET / (a new session), then
// one click on the sign-in button with a distinct user name of --name-bytes bytes (default 200 KiB)
// and a wrong password.
// Exits 1 when a new visitor is not answered 200 afterwards or the memory grew by more than
// --max-growth-mb (default 64).
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startServer } from '../lib/server.mjs';

function option(name, fallback) {
  const i = process.argv.indexOf(`--${name}`);
  return i > 0 && i + 1 < process.argv.length ? process.argv[i + 1] : fallback;
}

const build = path.resolve(option('build', 'build'));
const count = Number(option('count', '10000'));
const concurrency = Number(option('concurrency', '16'));
const nameBytes = Number(option('name-bytes', String(200 * 1024)));
const maxGrowthMB = Number(option('max-growth-mb', '64'));

function rssKiB(pid) {
  const status = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
  const m = status.match(/VmRSS:\s+(\d+) kB/);
  return m ? Number(m[1]) : NaN;
}

function pageState(html) {
  const attr = (n) => (html.match(new RegExp(`${n}="([^"]*)"`)) || [])[1];
  return { csrf: attr('data-csrf'), page: Number(attr('data-page')), seq: Number(attr('data-seq')) };
}

function sessionCookie(res) {
  const c = res.headers.get('set-cookie') || '';
  const m = c.match(/IWSESSION=([0-9a-f]+)/);
  return m ? `IWSESSION=${m[1]}` : '';
}

const filler = 'x'.repeat(nameBytes);

async function attempt(url, i, tally) {
  const get = await fetch(url, { redirect: 'manual' });
  const html = await get.text();
  tally[`GET ${get.status}`] = (tally[`GET ${get.status}`] || 0) + 1;
  if (get.status !== 200) return;
  const cookie = sessionCookie(get);
  const s = pageState(html);
  const name = `${i}-${filler}`.slice(0, Math.max(nameBytes, String(i).length + 1));
  const body = JSON.stringify({
    csrf: s.csrf, page: s.page, seq: s.seq + 1, ev: { id: 'btSignIn', type: 'click' },
    values: { edUserName: name, edPassword: 'not-the-password' },
  });
  const origin = new URL(url).origin;
  const post = await fetch(`${origin}/$/event`, {
    method: 'POST', body,
    headers: { 'Content-Type': 'application/json', Cookie: cookie, Origin: origin },
  });
  await post.arrayBuffer();
  tally[`POST ${post.status}`] = (tally[`POST ${post.status}`] || 0) + 1;
}

const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kalvo-load-'));
let server;
let failed = false;
try {
  server = await startServer({
    build, binary: 'apps/demo/kalvo-demo', args: ['--db', path.join(dir, 'demo.db')],
    env: { KALVO_ADMIN_PASSWORD: 'load-test-admin-password' }, startTimeoutMs: 60000,
  });
  // Idle: the sign-in page served once, so that the first page's allocations count as idle.
  await (await fetch(server.url)).text();
  const idle = rssKiB(server.pid);
  const tally = {};
  const t0 = Date.now();
  let next = 0;
  let errors = 0;
  let peak = idle;
  const workers = Array.from({ length: concurrency }, async () => {
    while (next < count) {
      const i = next++;
      try {
        await attempt(server.url, i, tally);
      } catch {
        ++errors;
      }
      if (i % 500 === 0) peak = Math.max(peak, rssKiB(server.pid));
    }
  });
  await Promise.all(workers);
  const seconds = (Date.now() - t0) / 1000;
  const after = rssKiB(server.pid);
  peak = Math.max(peak, after);
  const visitor = await fetch(server.url);
  await visitor.text();
  const growthMB = (after - idle) / 1024;
  console.log(`attempts: ${count} (${nameBytes}-byte names, ${concurrency} at a time) in ${seconds.toFixed(1)} s`);
  console.log(`answers: ${JSON.stringify(tally)}, transport errors: ${errors}`);
  console.log(`server RSS: idle ${(idle / 1024).toFixed(1)} MB, after ${(after / 1024).toFixed(1)} MB, ` +
              `peak seen ${(peak / 1024).toFixed(1)} MB, growth ${growthMB.toFixed(1)} MB (goal <= ${maxGrowthMB})`);
  console.log(`new visitor: GET / -> ${visitor.status}`);
  failed = visitor.status !== 200 || growthMB > maxGrowthMB;
  console.log(failed ? 'load test: FAILED' : 'load test: passed');
} finally {
  if (server) await server.stop();
  fs.rmSync(dir, { recursive: true, force: true });
}
process.exit(failed ? 1 : 0);
