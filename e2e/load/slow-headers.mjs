// SPDX-License-Identifier: Apache-2.0
// Slow clients from a few addresses against a demo on a fresh temporary database, and how often a
// fresh visitor is served meanwhile.
//
//   node e2e/load/slow-headers.mjs --build build [--demo PATH] [--seconds 60] [--addresses 8]
//                                  [--per-address 64] [--goal 95]
//
// Each of --addresses loopback addresses (127.0.77.1, ...) holds --per-address connections that
// send a request line and then one header line a second, never ending the header; a connection
// that the server closes is opened again at once. Meanwhile a visitor from 127.0.78.1 asks for the
// sign-in page on a new connection every half second; a try counts as served when the page comes
// within 2 s. Loopback only, bounded in time (--seconds, at most 300) and in connections.
// Exits 1 when fewer than --goal percent of the visitor's tries were served.
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { startServer } from '../lib/server.mjs';

function option(name, fallback) {
  const i = process.argv.indexOf(`--${name}`);
  return i > 0 && i + 1 < process.argv.length ? process.argv[i + 1] : fallback;
}

const build = path.resolve(option('build', 'build'));
const demo = option('demo', path.join(build, 'apps/demo/kalvo-demo'));
const seconds = Math.min(Number(option('seconds', '60')), 300);
const addresses = Math.min(Number(option('addresses', '8')), 64);
const perAddress = Math.min(Number(option('per-address', '64')), 256);
const goal = Number(option('goal', '95'));

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function visit(url, localAddress) {
  return new Promise((resolve) => {
    const req = http.get(url, { localAddress, agent: false, timeout: 2000 }, (res) => {
      res.resume();
      res.on('end', () => resolve(res.statusCode === 200));
      res.on('error', () => resolve(false));
    });
    req.on('timeout', () => { req.destroy(); resolve(false); });
    req.on('error', () => resolve(false));
  });
}

const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kalvo-slow-'));
let server;
let failed = false;
const sockets = new Set();
let running = true;
try {
  server = await startServer({
    build, binary: demo, args: ['--db', path.join(dir, 'demo.db')],
    env: { KALVO_ADMIN_PASSWORD: 'load-test-admin-password' }, startTimeoutMs: 60000,
  });
  const { hostname, port } = new URL(server.url);
  let opened = 0;
  let closedByServer = 0;
  const open = (address) => {
    if (!running) return;
    const s = net.connect({ host: hostname, port: Number(port), localAddress: address });
    ++opened;
    sockets.add(s);
    let timer = null;
    s.on('connect', () => {
      s.write(`GET / HTTP/1.1\r\nHost: ${hostname}:${port}\r\n`);
      let n = 0;
      timer = setInterval(() => { if (!s.destroyed) s.write(`X-Slow-${n++}: x\r\n`); }, 1000);
    });
    s.on('error', () => {});
    s.on('close', () => {
      clearInterval(timer);
      sockets.delete(s);
      if (running) { ++closedByServer; setTimeout(() => open(address), 10); }
    });
  };
  for (let a = 1; a <= addresses; ++a)
    for (let i = 0; i < perAddress; ++i) open(`127.0.77.${a}`);
  await sleep(3000);  // let them fill the server
  const t0 = Date.now();
  let tries = 0;
  let served = 0;
  while (Date.now() - t0 < seconds * 1000) {
    ++tries;
    if (await visit(server.url, '127.0.78.1')) ++served;
    await sleep(500);
  }
  running = false;
  const share = tries ? (100 * served) / tries : 0;
  console.log(`slow-header clients: ${addresses} addresses x ${perAddress} connections, ` +
              `${opened} opened, ${closedByServer} closed by the server in ${seconds + 3} s`);
  console.log(`fresh visitor served: ${served} of ${tries} tries (${share.toFixed(1)} %, goal >= ${goal} %)`);
  failed = share < goal;
  console.log(failed ? 'load test: FAILED' : 'load test: passed');
} finally {
  running = false;
  for (const s of sockets) s.destroy();
  if (server) await server.stop();
  fs.rmSync(dir, { recursive: true, force: true });
}
process.exit(failed ? 1 : 0);
