// SPDX-License-Identifier: Apache-2.0
// One ordinary account fills the session table? Signs in as one low-privilege sample user many
// times from a few addresses against a demo on a fresh temporary database, then asks whether
// newcomers (a visitor and the administrator) are still served.
//
//   node e2e/load/session-flood.mjs --build build [--demo PATH] [--count 1000] [--addresses 10]
//                                   [--concurrency 16] [--tries 20] [--goal 95]
//
// Each sign-in is a new session from one of --addresses loopback addresses (127.0.79.1, ...): the
// sign-in page, then the sign-in as "mallory" (the sample password). Afterwards a visitor from
// 127.0.78.1 opens a new session --tries times (served: the sign-in page, 200) and the
// administrator signs in. (The flood's sessions stay until their idle timeout, 20 minutes: what
// newcomers meet afterwards is what they meet for that long. No visitor comes during the flood,
// since the anonymous sessions it would leave behind make room for the newcomers after it.) Loopback only, bounded (--count at most 5000).
// Exits 1 when fewer than --goal percent of the visitor's tries were served or the administrator
// could not sign in.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startServer } from '../lib/server.mjs';
import { Client } from './client.mjs';

function option(name, fallback) {
  const i = process.argv.indexOf(`--${name}`);
  return i > 0 && i + 1 < process.argv.length ? process.argv[i + 1] : fallback;
}

const build = path.resolve(option('build', 'build'));
const demo = option('demo', path.join(build, 'apps/demo/kalvo-demo'));
const count = Math.min(Number(option('count', '1000')), 5000);
const addresses = Math.min(Number(option('addresses', '10')), 64);
const concurrency = Number(option('concurrency', '16'));
const tries = Number(option('tries', '20'));
const goal = Number(option('goal', '95'));
const adminPassword = 'load-test-admin-password';
const samplePassword = 'load-test-sample-password';

const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kalvo-sessions-'));
let server;
let failed = false;
try {
  server = await startServer({
    build, binary: demo, args: ['--db', path.join(dir, 'demo.db')],
    env: { KALVO_ADMIN_PASSWORD: adminPassword, KALVO_SAMPLE_PASSWORD: samplePassword },
    startTimeoutMs: 60000,
  });
  const tally = {};
  let next = 0;
  const t0 = Date.now();
  await Promise.all(Array.from({ length: concurrency }, async () => {
    while (next < count) {
      const i = next++;
      const c = new Client(server.url, `127.0.79.${1 + (i % addresses)}`);
      const status = await c.open();
      const key = status !== 200 ? `page ${status}` : (await c.signIn('mallory', samplePassword))
        ? 'signed in' : 'not signed in';
      tally[key] = (tally[key] || 0) + 1;
    }
  }));
  const floodSeconds = (Date.now() - t0) / 1000;
  let served = 0;
  for (let i = 0; i < tries; ++i) {
    const c = new Client(server.url, '127.0.78.1');
    if ((await c.open()) === 200) ++served;
  }
  const admin = new Client(server.url, '127.0.78.2');
  const adminPage = await admin.open();
  const adminIn = adminPage === 200 && (await admin.signIn('admin', adminPassword));
  const share = (100 * served) / tries;
  console.log(`sign-ins as mallory: ${count} from ${addresses} addresses in ` +
              `${floodSeconds.toFixed(1)} s: ${JSON.stringify(tally)}`);
  console.log(`fresh visitor served: ${served} of ${tries} tries (${share.toFixed(1)} %, goal >= ${goal} %)`);
  console.log(`administrator: sign-in page ${adminPage}, signed in: ${adminIn}`);
  failed = share < goal || !adminIn;
  console.log(failed ? 'load test: FAILED' : 'load test: passed');
} finally {
  if (server) await server.stop();
  fs.rmSync(dir, { recursive: true, force: true });
}
process.exit(failed ? 1 : 0);
