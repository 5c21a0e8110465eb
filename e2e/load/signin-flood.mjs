// SPDX-License-Identifier: Apache-2.0
// The global sign-in limit as a lever: failed sign-ins on unknown names from many addresses
// against a demo on a fresh temporary database, while the administrator signs in now and then,
// once from a browser that signed in before the flood (its device cookie) and once from a new one.
//
//   node e2e/load/signin-flood.mjs --build build [--demo PATH] [--count 1300] [--addresses 80]
//                                  [--concurrency 32] [--goal 95]
//
// Each failed sign-in is a new session from one of --addresses loopback addresses (127.0.80.1,
// ...) with a distinct made-up name. Every half second during the flood and for the rest of its
// minute, the administrator signs in from 127.0.78.1 in a new session of the known browser, and
// from 127.0.78.2 in a browser without cookies; a try is served when the main page comes.
// Loopback only, bounded (--count at most 5000, the whole run at most about 90 s).
// Exits 1 when fewer than --goal percent of the known browser's tries were served.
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
const count = Math.min(Number(option('count', '1300')), 5000);
const addresses = Math.min(Number(option('addresses', '80')), 250);
const concurrency = Number(option('concurrency', '32'));
const goal = Number(option('goal', '95'));
const adminPassword = 'load-test-admin-password';
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kalvo-signins-'));
let server;
let failed = false;
try {
  server = await startServer({
    build, binary: demo, args: ['--db', path.join(dir, 'demo.db')],
    env: { KALVO_ADMIN_PASSWORD: adminPassword }, startTimeoutMs: 60000,
  });
  // The administrator's browser signs in once before: it keeps whatever cookies it was given.
  const known = new Client(server.url, '127.0.78.1');
  await known.open();
  if (!(await known.signIn('admin', adminPassword))) throw new Error('the first sign-in failed');

  const tally = {};
  let next = 0;
  let flooding = true;
  const t0 = Date.now();
  const flood = Promise.all(Array.from({ length: concurrency }, async () => {
    while (next < count) {
      const i = next++;
      const c = new Client(server.url, `127.0.80.${1 + (i % addresses)}`);
      const key = (await c.open()) !== 200 ? 'no page'
        : (await c.signIn(`nobody-${i}-${Math.random().toString(36).slice(2)}`, 'wrong'))
          ? 'signed in' : 'not signed in';
      tally[key] = (tally[key] || 0) + 1;
    }
  })).then(() => { flooding = false; });
  const tries = { known: 0, knownServed: 0, fresh: 0, freshServed: 0 };
  // During the flood and until the minute it started in is surely over.
  while (flooding || Date.now() - t0 < 62000) {
    await known.open();
    ++tries.known;
    if (await known.signIn('admin', adminPassword)) ++tries.knownServed;
    const fresh = new Client(server.url, '127.0.78.2');
    await fresh.open();
    ++tries.fresh;
    if (await fresh.signIn('admin', adminPassword)) ++tries.freshServed;
    await sleep(500);
    if (Date.now() - t0 > 90000) break;
  }
  await flood;
  const floodSeconds = (Date.now() - t0) / 1000;
  const share = (100 * tries.knownServed) / tries.known;
  console.log(`failed sign-ins on unknown names: ${count} from ${addresses} addresses: ` +
              `${JSON.stringify(tally)} (run ${floodSeconds.toFixed(1)} s)`);
  console.log(`administrator served, known browser: ${tries.knownServed} of ${tries.known} ` +
              `(${share.toFixed(1)} %, goal >= ${goal} %)`);
  console.log(`administrator served, new browser: ${tries.freshServed} of ${tries.fresh} ` +
              `(${((100 * tries.freshServed) / tries.fresh).toFixed(1)} %)`);
  failed = share < goal;
  console.log(failed ? 'load test: FAILED' : 'load test: passed');
} finally {
  if (server) await server.stop();
  fs.rmSync(dir, { recursive: true, force: true });
}
process.exit(failed ? 1 : 0);
