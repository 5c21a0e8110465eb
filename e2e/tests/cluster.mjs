// SPDX-License-Identifier: Apache-2.0
// Two demo servers on one PostgreSQL behind nginx (scripts/cluster.sh, with deploy/nginx/), in
// Chromium: both servers come up although they started at the same moment on an empty database;
// sign-ins through the proxy all hold although the session id changes at sign-in (the KALVOSRV
// cookie routes); the probes create no session and /metrics stays off the proxy; a rolling
// restart of both servers signs out nobody and loses no answer; SIGTERM during clicks drops no
// answer (any 5xx a page sees fails them); a frozen server keeps new visitors waiting at most 2 s;
// when server B is killed its users carry on signed in on A while A's users go on; a server back
// from a crash takes all its users back at once while the other one goes away; /readyz follows PostgreSQL; an event from an
// origin the servers were not told about is refused with a message, not a silent reload; while
// PostgreSQL is down a visitor reads a plain message that is gone once it is back; every log record
// is a JSON line naming its request; the systemd unit's command line tells systemd READY and
// STOPPING.
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { launchBrowser } from '../lib/browser.mjs';
import { signIn } from '../lib/demo.mjs';
import { answered, childrenOf, rowId } from '../lib/page.mjs';
import { assert, run, test, until } from '../lib/test.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const script = path.join(here, '..', '..', 'scripts', 'cluster.sh');
const ADMIN_PASSWORD = 'cluster-admin-e2e';
const SAMPLE_PASSWORD = 'cluster-sample-e2e';
const USERS = ['alice', 'bob', 'carol', 'dave', 'erin', 'frank', 'grace', 'heidi', 'ivan', 'judy'];

let dir;
let cluster;  // the settings of DIR/cluster.env
let browser;
const signedIn = [];  // { context, page, server } of the sign-ins test, for the tests after it

function clusterEnv() {
  return {
    ...process.env,
    KALVO_ADMIN_PASSWORD: ADMIN_PASSWORD,
    KALVO_SAMPLE_PASSWORD: SAMPLE_PASSWORD,
    // The host-rewriting proxy of the origin test hands requests on under this name.
    KALVO_PUBLIC_HOSTS: 'kalvo-backend.internal',
    // The grant loads sign in twice 64 sessions of the administrator, all from nginx's address.
    KALVO_SERVER_ARGS: '--max-sessions-per-account 200 --max-sessions-per-address 400',
  };
}

function cluster_sh(...args) {
  const r = spawnSync('bash', [script, ...args], { encoding: 'utf8', timeout: 120000, env: clusterEnv() });
  if (r.status !== 0) throw new Error(`cluster.sh ${args[0]} failed:\n${r.stdout}\n${r.stderr}`);
  return r.stdout;
}

function readEnv(file) {
  const out = {};
  for (const line of fs.readFileSync(file, 'utf8').split('\n')) {
    const m = /^([A-Z_]+)=(.*)$/.exec(line);
    if (m) out[m[1]] = m[2].replace(/^'|'$/g, '');
  }
  return out;
}

const proxyUrl = () => `http://127.0.0.1:${cluster.PROXY_PORT}/`;

async function serverOf(context) {
  const c = (await context.cookies(proxyUrl())).find((k) => k.name === 'KALVOSRV');
  return c ? c.value : '';
}

test('both servers started at the same moment on an empty database come up', async () => {
  assert.match(cluster.A_PORT, /^\d+$/);
  assert.match(cluster.B_PORT, /^\d+$/);
  for (const port of [cluster.A_PORT, cluster.B_PORT]) {
    const r = await fetch(`http://127.0.0.1:${port}/`);
    assert.equal(r.status, 200);
    assert.match(await r.text(), /id="btSignIn"/);
  }
  const outs = ['a', 'b'].map((n) => fs.readFileSync(path.join(dir, `${n}.out`), 'utf8'));
  const logs = ['a', 'b'].map((n) => fs.readFileSync(path.join(dir, `${n}.log`), 'utf8'));
  // Exactly one of them created and seeded the database; neither reported an error.
  assert.equal(outs.filter((l) => l.includes('Created the demo database')).length, 1);
  for (const l of logs) assert.doesNotMatch(l, /kalvo-demo: /);
});

test('20 sign-ins through the proxy all work and stay on their server', async () => {
  for (let i = 0; i < 20; i++) {
    const context = await browser.newContext();
    const page = await context.newPage();
    const user = USERS[i % USERS.length];
    await signIn(page, proxyUrl(), user, SAMPLE_PASSWORD);
    const server = await serverOf(context);
    assert.ok(server === 'a' || server === 'b', `sign-in ${i} has the routing cookie (${server})`);
    // The session id changed at sign-in; the next request still reaches the same server.
    await page.reload();
    await page.waitForSelector('body[data-iw-ready="1"]');
    assert.equal(await page.locator('#btSignOut').count(), 1, `sign-in ${i} (${user}) holds`);
    assert.equal(await page.textContent('#lbUser'), `Signed in as ${user}.`);
    signedIn.push({ context, page, server });
  }
  const onA = signedIn.filter((s) => s.server === 'a').length;
  assert.ok(onA > 0 && onA < 20, `both servers got sign-ins (${onA} of 20 on a)`);
  // Twenty signed-in sessions hold no server connection between their requests (one connection
  // per session would make 20 here); each server's pool is at most 10 in any case.
  const r = spawnSync('psql', [cluster.KALVO_PG_DSN, '-At', '-c',
    "SELECT count(*) FROM pg_stat_activity WHERE usename = 'kalvo' AND pid <> pg_backend_pid()"],
  { encoding: 'utf8' });
  assert.equal(r.status, 0, r.stderr);
  assert.ok(Number(r.stdout.trim()) < 20, `${r.stdout.trim()} server connections`);
  console.log(`  (${r.stdout.trim()} PostgreSQL connections for 20 signed-in sessions)`);
});

// A fresh browser context whose first answer came from `server`.
async function contextOn(server) {
  for (let i = 0; i < 20; i++) {
    const context = await browser.newContext();
    const page = await context.newPage();
    await page.goto(proxyUrl());
    await page.waitForSelector('body[data-iw-ready="1"]');
    if (await serverOf(context) === server) return { context, page };
    await context.close();
  }
  throw new Error(`no first answer from server ${server} in 20 tries`);
}

// Clicks the item of `tree` captioned `text` (under the top-level item `parent` when given).
async function select(page, tree, text, parent = null) {
  const id = await rowId(page, tree, text, parent);
  assert.ok(id, `${text} in ${tree}`);
  await page.click(`#${id}`);
  await until(async () => (await page.locator(`#${id} > span[style="background-color:blue"]`)
    .count()) === 1, { what: `${text} selected in ${tree}` });
}

test('a right revoked on A is gone for the user on B at the next request', async () => {
    const admin = await contextOn('a');
    await signIn(admin.page, proxyUrl(), 'admin', ADMIN_PASSWORD);
    await admin.page.click('#btSecurity');
    await admin.page.waitForSelector('#tvUsers');
    await select(admin.page, 'tvUsers', 'alice');
    await select(admin.page, 'tvPermissions', 'Security Administration');
    await admin.page.click('#btAddPermisson');
    await until(async () => (await childrenOf(admin.page, 'tvUsers', 'alice'))
      .includes('Security Administration'), { what: 'the grant in the tree' });
    const user = await contextOn('b');
    await signIn(user.page, proxyUrl(), 'alice', SAMPLE_PASSWORD);
    assert.equal(await user.page.locator('#btSecurity').count(), 1);
    await select(admin.page, 'tvUsers', 'Security Administration', 'alice');
    admin.page.once('dialog', (d) => d.accept());  // "Are you sure ...?"
    await admin.page.click('#btRemovePermission');
    await until(async () => !(await childrenOf(admin.page, 'tvUsers', 'alice'))
      .includes('Security Administration'), { what: 'the grant gone from the tree' });
    await user.page.reload();
    await user.page.waitForSelector('#btSignOut');
    assert.equal(await user.page.locator('#btSecurity').count(), 0);
    await admin.context.close();
    await user.context.close();
});

// Three failures on A and two on B: neither server would lock on its own count.
test('five failed sign-ins spread over both servers lock the account on both', async () => {
  const on = { a: await contextOn('a'), b: await contextOn('b') };
  const attempt = async (server, password) => {
    const { page } = on[server];
    await page.goto(proxyUrl());
    await page.waitForSelector('#btSignIn');
    await page.fill('#edUserName', 'erin');
    await page.fill('#edPassword', password);
    // The message of the previous try must not pass for this one's answer.
    await answered(page, () => page.click('#btSignIn'));
    return (await page.locator('#btSignOut').count()) > 0;
  };
  for (const server of ['a', 'b', 'a', 'b', 'a']) {
    assert.equal(await attempt(server, 'not the password'), false);
  }
  assert.equal(await attempt('a', SAMPLE_PASSWORD), false);
  assert.equal(await attempt('b', SAMPLE_PASSWORD), false);
  await on.a.context.close();
  await on.b.context.close();
});

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// One plain request (no browser): status and milliseconds.
function timedGet(url, headers = {}) {
  const t0 = Date.now();
  return new Promise((resolve) => {
    const req = http.get(url, { headers, agent: false }, (res) => {
      res.resume();
      res.on('end', () => resolve({ status: res.statusCode, ms: Date.now() - t0 }));
    });
    req.on('error', (e) => resolve({ status: 0, ms: Date.now() - t0, error: e.message }));
    req.setTimeout(10000, () => req.destroy(new Error('no answer in 10 s')));
  });
}

async function metrics(port) {
  return (await fetch(`http://127.0.0.1:${port}/metrics`)).text();
}

test('when server B is killed its users carry on signed in on A and A\'s users go on', async () => {
  for (const s of signedIn) s.server = await serverOf(s.context);
  const a = signedIn.filter((s) => s.server === 'a');
  const b = signedIn.filter((s) => s.server === 'b');
  assert.ok(a.length > 0 && b.length > 0, `${a.length} on a, ${b.length} on b`);
  let done = false;
  const loopA = clickLoop(a, () => done);
  await sleep(300);
  process.kill(Number(cluster.B_PID), 'SIGKILL');
  await until(() => {
    try { process.kill(Number(cluster.B_PID), 0); return false; } catch { return true; }
  }, { what: 'server B to end' });
  const moved = [];
  for (const s of b) {
    const t0 = Date.now();
    // The next event goes to A, which has the page reload and takes the session over.
    await s.page.click('#btChangePassword');
    await s.page.waitForSelector('#btSignOut, #btSignIn', { timeout: 10000 });
    await s.page.waitForSelector('body[data-iw-ready="1"]');
    assert.equal(await s.page.locator('#btSignIn').count(), 0, 'still signed in');
    assert.match(await s.page.textContent('#lbUser'), /^Signed in as \w+\.$/);
    assert.equal(await serverOf(s.context), 'a');
    moved.push(Date.now() - t0);
  }
  await sleep(300);
  done = true;
  const { failures, clicks } = await loopA;
  console.log(`  (kill -9 of b: ${b.length} sessions moved to a signed in, in ${moved.join(', ')} ms;`
    + ` a's ${a.length} sessions made ${clicks} rounds of clicks, ${failures.length} failed)`);
  assert.deepEqual(failures, []);
  await restart('b');
  cluster = readEnv(path.join(dir, 'cluster.env'));
});

test('the probes make no session and /metrics is not served through the proxy', async () => {
  const sessions = (text) => Number(/^kalvo_sessions\{kind="anonymous"\} (\d+)$/m.exec(text)[1]);
  const before = sessions(await metrics(cluster.A_PORT));
  for (let i = 0; i < 20; i++) {
    assert.equal((await fetch(`http://127.0.0.1:${cluster.A_PORT}/healthz`)).status, 200);
    assert.equal((await fetch(`http://127.0.0.1:${cluster.A_PORT}/readyz`)).status, 200);
  }
  const text = await metrics(cluster.A_PORT);
  assert.equal(sessions(text), before);
  for (const name of ['kalvo_http_requests_total', 'kalvo_http_request_duration_seconds_bucket',
    'kalvo_sessions', 'kalvo_sign_ins_total', 'kalvo_db_pool_connections']) {
    assert.match(text, new RegExp(`^${name}[{ ]`, 'm'), name);
  }
  assert.match(text, /^kalvo_sign_ins_total\{outcome="succeeded"\} \d+$/m);
  for (const p of ['metrics', 'healthz', 'readyz']) {
    assert.equal((await fetch(`${proxyUrl()}${p}`)).status, 404, `/${p} through the proxy`);
  }
});

const ended = (pid) => () => {
  try { process.kill(pid, 0); return false; } catch { return true; }
};

// nginx keeps a server that failed marked down until a request to it succeeds, and lets one
// request at a time try it: a server back from a crash whose users had all moved away got only
// the first of them back when they returned together, the rest went to the other server alone.
// When that one was going away at that moment, they got 502 from nginx although a server served.
test('a server back from a crash takes all its users back at once while the other one goes away', async () => {
  const asB = { cookie: 'KALVOSRV=b' };  // files: no session, routed like B's users
  const file = `${proxyUrl()}files/iw.js`;
  process.kill(Number(cluster.B_PID), 'SIGKILL');
  await until(ended(Number(cluster.B_PID)), { what: 'server B to end' });
  assert.equal((await timedGet(file, asB)).status, 200);  // A served it; nginx marks B down
  const marked = Date.now();
  await restart('b');
  cluster = readEnv(path.join(dir, 'cluster.env'));
  // Past fail_timeout (2 s, counted in whole seconds): nginx would try B again.
  await sleep(Math.max(0, 3200 - (Date.now() - marked)));
  process.kill(Number(cluster.A_PID), 'SIGKILL');
  await until(ended(Number(cluster.A_PID)), { what: 'server A to end' });
  const answers = await Promise.all(Array.from({ length: 40 }, () => timedGet(file, asB)));
  await restart('a');
  cluster = readEnv(path.join(dir, 'cluster.env'));
  const failed = answers.filter((r) => r.status !== 200).map((r) => r.status || r.error);
  console.log(`  (40 requests of B's users together as A went away: ${failed.length} failed)`);
  assert.deepEqual(failed, []);
});

function psql(sql) {
  const r = spawnSync('psql', [cluster.KALVO_PG_DSN, '-At', '-F', '\t', '-v', 'ON_ERROR_STOP=1',
    '-c', sql], { encoding: 'utf8' });
  assert.equal(r.status, 0, r.stderr);
  return r.stdout;
}

// scripts/cluster-load.mjs through the proxy with 64 sessions of at most `grants` grants each,
// beside the browser (a synchronous child would stall this process): its status and output.
// `granting` resolves once every session is on the page and the grants start.
function grantLoad(grants, record, extra) {
  let started;
  const granting = new Promise((r) => { started = r; });
  const done = new Promise((resolve) => {
    const child = spawn(process.execPath, [path.join(here, '..', '..', 'scripts', 'cluster-load.mjs'),
      '--url', proxyUrl(), '--password', ADMIN_PASSWORD, '--sessions', '64', '--grants',
      String(grants), '--seconds', '90', '--record', record, ...extra],
    { stdio: ['ignore', 'pipe', 'pipe'] });
    let text = '';
    child.stdout.on('data', (d) => {
      text += d;
      if (text.includes('every session is on the page: granting')) started();
    });
    child.stderr.on('data', (d) => { text += d; });
    child.on('exit', (status) => {
      started();
      resolve({ status, text });
    });
  });
  return Object.assign(done, { granting });
}

// Every grant the load reported saved is stored.
function assertStored(record) {
  const stored = new Set(psql(`SELECT user_name, permission_name FROM user_permissions
                               WHERE user_name LIKE 'load%'`).split('\n').filter(Boolean));
  const saved = fs.readFileSync(record, 'utf8').split('\n').filter(Boolean);
  assert.ok(saved.length > 0);
  assert.deepEqual(saved.filter((g) => !stored.has(g)), []);
}

// The grant load of scripts/cluster-load.mjs (the page's own event protocol, as browsers send it):
// 64 sessions of the administrator each grant permissions to a user of their own, and B is killed
// 1.5 s into the grants. B's users load the page again on A, still signed in, and go on; only the
// requests that were on B when it died are lost; A's users see no failed request at all, and
// every grant a page reported saved is stored.
test('kill -9 of B under 64 granting sessions: A\'s users see no failure, B\'s go on signed in on A', async () => {
  psql(`INSERT INTO users (user_name, full_name, enabled)
          SELECT 'load' || lpad(i::text, 2, '0'), 'Load user ' || i, true
          FROM generate_series(1, 64) AS i ON CONFLICT DO NOTHING;
        INSERT INTO permissions (permission_name)
          SELECT 'Load Permission ' || lpad(i::text, 2, '0') FROM generate_series(1, 40) AS i
          ON CONFLICT DO NOTHING`);
  const record = path.join(dir, 'saved-grants.txt');
  const victimPid = Number(cluster.B_PID);
  const r = await grantLoad(40, record, ['--kill-pid', String(victimPid), '--kill-after', '1.5',
    '--victim', 'b']);
  const out = r.text;
  await until(ended(victimPid), { what: 'server B to end' });
  await restart('b');
  cluster = readEnv(path.join(dir, 'cluster.env'));
  const m = /kill -9 of b done: sessions (\d+) on (\w), (\d+) on (\w); (\d+) sessions moved still signed in \((\d+) pages rebuilt\), (\d+) requests lost with the victim, (\d+) sessions failed/.exec(out);
  assert.ok(m, out);
  const on = { [m[2]]: Number(m[1]), [m[4]]: Number(m[3]) };
  const rate = /saved grants per second ([\d.]+)/.exec(out)[1];
  console.log(`  (64 granting sessions, ${on.a} on a and ${on.b} on b; b killed: ${m[5]} moved to a` +
    ` still signed in, ${m[7]} requests lost with b, ${m[8]} sessions failed; ${rate} grants/s)`);
  assert.equal(r.status, 0, out);
  assert.equal(Number(m[8]), 0, out);
  assert.ok(on.a > 0 && on.b > 0, out);
  assert.equal(Number(m[5]), on.b, out);  // every one of B's sessions moved, none signed out
  assertStored(record);
});

// A rolling restart of both servers while 64 sessions grant: sessions move (their pages are
// rebuilt, still signed in) and no request fails at all, so no answer is lost.
test('a rolling restart under 64 granting sessions fails no request', async () => {
  psql(`INSERT INTO permissions (permission_name)
          SELECT 'Load Permission ' || lpad(i::text, 2, '0') FROM generate_series(41, 99) AS i
          ON CONFLICT DO NOTHING`);
  const record = path.join(dir, 'saved-grants-rolling.txt');
  const load = grantLoad(99, record, []);
  await load.granting;  // a session not signed in yet does not outlive its server
  await sleep(500);
  const t0 = Date.now();
  await restart('a');
  await restart('b');
  const took = Date.now() - t0;
  cluster = readEnv(path.join(dir, 'cluster.env'));
  const r = await load;
  const m = /saved grants (\d+), refused (\d+), failed sessions (\d+)/.exec(r.text);
  assert.ok(m, r.text);
  const again = /sign-ins done again after a reload: (\d+)/.exec(r.text);
  console.log(`  (rolling restart in ${took} ms under 64 granting sessions: ${m[1]} grants saved,` +
    ` ${m[3]} sessions failed, ${again ? again[1] : 0} sign-in forms reloaded once)`);
  assert.equal(r.status, 0, r.text);
  assert.equal(Number(m[3]), 0, r.text);
  assertStored(record);
  const drained = ['a', 'b'].map((n) => [...fs.readFileSync(path.join(dir, `${n}.log`), 'utf8')
    .matchAll(/drained: (\d+) requests finished after the signal/g)].pop()[1]);
  assert.ok(drained.every((n) => Number(n) > 0), `${drained}`);  // both went while requests ran
});

// Clicks Change Password and Cancel on every page again and again until `stop()`. A click whose
// session moved to the other server is answered by a fresh main page (the page is rebuilt there,
// still signed in) instead of its form: counted as moved. Answers the failures (a 5xx, no answer,
// a page signed out) and the counts.
async function clickLoop(sessions, stop) {
  const failures = [];
  let clicks = 0;
  let moved = 0;
  await Promise.all(sessions.map(async (s, n) => {
    const bad = (r) => {
      if (r.status() >= 500) failures.push(`session ${n}: ${r.status()} ${r.url()}`);
    };
    s.page.on('response', bad);
    // Waits for `selector`, or for the page to load afresh (the session moved): true when moved.
    const answered = async (action, selector) => {
      const loaded = s.page.waitForEvent('load', { timeout: 10000 }).then(() => true);
      const shown = s.page.waitForSelector(selector, { timeout: 10000 }).then(() => false);
      loaded.catch(() => {});
      shown.catch(() => {});
      await action();
      const reloaded = await Promise.race([loaded, shown]);
      if (reloaded) await s.page.waitForSelector('body[data-iw-ready="1"]', { timeout: 10000 });
      return reloaded;
    };
    let step = '';
    try {
      while (!stop()) {
        step = 'signed in';
        if (await s.page.locator('#btSignIn').count()) throw new Error('signed out');
        step = 'Change Password';
        if (await answered(() => s.page.click('#btChangePassword', { timeout: 10000 }),
          '#edCurrentPassword')) { moved++; continue; }
        step = 'Cancel';
        if (await answered(() => s.page.click('#btCancel', { timeout: 10000 }),
          '#btSignOut')) { moved++; continue; }
        clicks++;
      }
    } catch (e) {
      failures.push(`session ${n} (${step}): ${e.message.split('\n')[0]}`);
    } finally {
      s.page.off('response', bad);
    }
  }));
  return { failures, clicks, moved };
}

async function allSignedIn(sessions) {
  for (const s of sessions) {
    await s.page.reload();
    await s.page.waitForSelector('body[data-iw-ready="1"]');
    const text = await s.page.textContent('#lbUser').catch(() => '');
    assert.match(text, /^Signed in as \w+\.$/, `still signed in (${await serverOf(s.context)})`);
  }
}

function restart(name) {
  return new Promise((resolve, reject) => {
    const child = spawn('bash', [script, 'restart', dir, name], { stdio: ['ignore', 'pipe', 'pipe'],
      env: clusterEnv() });
    let err = '';
    child.stderr.on('data', (d) => { err += d; });
    child.on('exit', (code) => (code === 0 ? resolve() : reject(new Error(`restart ${name}: ${err}`))));
  });
}

test('a rolling restart of both servers under clicks signs out nobody and loses no answer', async () => {
  let done = false;
  const loop = clickLoop(signedIn, () => done);
  const t0 = Date.now();
  await restart('a');
  await restart('b');
  const took = Date.now() - t0;
  done = true;
  const { failures, clicks, moved } = await loop;
  cluster = readEnv(path.join(dir, 'cluster.env'));
  console.log(`  (rolling restart in ${took} ms: ${clicks} rounds of clicks by ${signedIn.length}`
    + ` sessions, ${moved} pages rebuilt on the other server, ${failures.length} failed)`);
  assert.deepEqual(failures, []);
  await allSignedIn(signedIn);
  for (const n of ['a', 'b']) {
    assert.match(fs.readFileSync(path.join(dir, `${n}.log`), 'utf8'),
      /"msg":"drained: \d+ requests finished after the signal"/);
  }
});

test('SIGTERM while requests run drops no answer in flight', async () => {
  for (const s of signedIn) s.server = await serverOf(s.context);
  const onA = signedIn.filter((s) => s.server === 'a').length;
  const victim = onA >= signedIn.length - onA ? 'a' : 'b';
  let done = false;
  const loop = clickLoop(signedIn, () => done);
  await sleep(500);
  await restart(victim);  // SIGTERM, drain, start again
  await sleep(500);
  done = true;
  const { failures, clicks, moved } = await loop;
  cluster = readEnv(path.join(dir, 'cluster.env'));
  const log = fs.readFileSync(path.join(dir, `${victim}.log`), 'utf8');
  const drained = [...log.matchAll(/drained: (\d+) requests finished after the signal/g)].pop();
  console.log(`  (${clicks} rounds of clicks, ${moved} pages rebuilt on the other server;`
    + ` ${victim} finished ${drained[1]} requests after SIGTERM)`);
  assert.deepEqual(failures, []);
  await allSignedIn(signedIn);
});

test('a frozen server keeps new visitors waiting at most 2 s', async () => {
  const pid = Number(cluster.A_PID);
  process.kill(pid, 'SIGSTOP');
  const waits = [];
  try {
    for (let i = 0; i < 8; i++) {
      const r = await timedGet(proxyUrl());
      assert.equal(r.status, 200, r.error);
      waits.push(r.ms);
    }
  } finally {
    process.kill(pid, 'SIGCONT');
  }
  console.log(`  (new visitors waited ${waits.join(', ')} ms while a was stopped)`);
  assert.ok(Math.max(...waits) <= 2000, `waits ${waits}`);
});

function pg(command) {
  const r = spawnSync('bash', [path.join(here, '..', '..', 'scripts', 'pg-server.sh'), command,
    path.join(dir, 'pg')], { encoding: 'utf8', timeout: 120000 });
  if (r.status !== 0) throw new Error(`pg-server.sh ${command} failed:\n${r.stdout}\n${r.stderr}`);
}

test('while PostgreSQL is down a visitor reads a plain message, gone once it is back', async () => {
  const context = await browser.newContext();
  try {
    const page = await context.newPage();
    await page.goto(proxyUrl());
    await page.waitForSelector('body[data-iw-ready="1"]');
    pg('stop');
    let back;
    try {
      await until(async () => (await timedGet(`http://127.0.0.1:${cluster.A_PORT}/readyz`)).status === 503,
        { what: '/readyz 503 with PostgreSQL stopped' });
      assert.equal((await timedGet(`http://127.0.0.1:${cluster.A_PORT}/healthz`)).status, 200);
      await page.fill('#edUserName', 'alice');
      await page.fill('#edPassword', SAMPLE_PASSWORD);
      await page.click('#btSignIn');
      const message = await page.waitForSelector('#IWMessage');
      assert.equal(await message.textContent(), 'The database is not available; try again later.');
      assert.ok(!(await page.content()).includes(dir), 'no socket path on the page');
    } finally {
      pg('resume');
      back = Date.now();
    }
    await until(async () => (await timedGet(`http://127.0.0.1:${cluster.A_PORT}/readyz`)).status === 200,
      { what: '/readyz 200 again', timeoutMs: 5000 });
    const readyAfter = Date.now() - back;
    console.log(`  (/readyz 200 ${readyAfter} ms after PostgreSQL was back)`);
    assert.ok(readyAfter <= 1000, `${readyAfter} ms`);
    await page.reload();
    await page.waitForSelector('body[data-iw-ready="1"]');
    assert.equal(await page.locator('#IWMessage').count(), 0);
    await signIn(page, proxyUrl(), 'alice', SAMPLE_PASSWORD);
  } finally {
    await context.close();
  }
});

// A proxy in front of nginx that, like many, hands requests on under a Host of its own: the page's
// origin then matches neither the Host the server sees nor an --origin it was given.
function hostRewritingProxy(target) {
  const server = http.createServer((req, res) => {
    const up = http.request({
      host: '127.0.0.1', port: target, method: req.method, path: req.url,
      headers: { ...req.headers, host: 'kalvo-backend.internal' },
    }, (r) => { res.writeHead(r.statusCode, r.headers); r.pipe(res); });
    up.on('error', () => { res.writeHead(502); res.end(); });
    req.pipe(up);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

test('an event refused for its origin shows a message instead of reloading', async () => {
  const proxy = await hostRewritingProxy(Number(cluster.PROXY_PORT));
  const context = await browser.newContext();
  try {
    const page = await context.newPage();
    await page.goto(`http://127.0.0.1:${proxy.address().port}/`);
    await page.waitForSelector('body[data-iw-ready="1"]');
    await page.fill('#edUserName', 'alice');
    await page.fill('#edPassword', SAMPLE_PASSWORD);
    await page.click('#btSignIn');
    const banner = await page.waitForSelector('#IWRefused');
    assert.match(await banner.textContent(), /^The server refused this action: this page was opened/);
    assert.equal(await page.locator('#btSignIn').count(), 1);  // not reloaded, nobody signed in
  } finally {
    await context.close();
    await new Promise((r) => proxy.close(r));
  }
});

test('every log record is a JSON line, and each request\'s names it', async () => {
  let lines = 0;
  let requests = 0;
  const ids = new Set();
  for (const n of ['a', 'b']) {
    for (const line of fs.readFileSync(path.join(dir, `${n}.log`), 'utf8').split('\n')) {
      if (!line) continue;
      const j = JSON.parse(line);  // throws on a line that is not one record
      lines++;
      assert.match(j.time, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
      assert.ok(['info', 'warn', 'error'].includes(j.level), line);
      assert.equal(j.instance, n);
      assert.equal(typeof j.msg, 'string');
      if (j.status !== undefined) {
        requests++;
        assert.equal(typeof j.request, 'string', line);
        assert.ok(j.request.length > 0, line);
        assert.equal(typeof j.client, 'string', line);
        assert.ok(['none', 'anonymous', 'signed-in'].includes(j.session), line);
        assert.equal(typeof j.ms, 'number', line);
        ids.add(j.request);
      } else {
        assert.ok(j.request === null || typeof j.request === 'string', line);
      }
    }
  }
  // The servers took nginx's request ids: its access log and theirs name the same requests.
  const access = fs.readFileSync(path.join(dir, 'nginx-access.log'), 'utf8');
  const shared = [...ids].filter((id) => access.includes(` ${id} `)).length;
  console.log(`  (${lines} records, ${requests} of requests, ${shared} ids also in nginx's log)`);
  assert.ok(requests > 100 && shared > requests / 2, `${shared} of ${requests}`);
});

// The example upstreams of deploy/nginx/ (the cluster writes its own with the ports it chose)
// with the proxy part the cluster ran on: a configuration nginx accepts.
test('the deployed nginx files make a configuration nginx accepts', async () => {
  const root = path.join(here, '..', '..');
  const conf = path.join(dir, 'deploy-check');
  fs.mkdirSync(conf, { recursive: true });
  for (const f of ['kalvo-upstreams.conf', 'kalvo-proxy.conf', 'kalvo-upstream-headers.conf']) {
    fs.copyFileSync(path.join(root, 'deploy', 'nginx', f), path.join(conf, f));
  }
  const temp = ['client_body', 'proxy', 'fastcgi', 'uwsgi', 'scgi']
    .map((t) => `${t}_temp_path ${conf}/${t};`).join(' ');
  fs.writeFileSync(path.join(conf, 'nginx.conf'), `pid ${conf}/nginx.pid; error_log ${conf}/error.log;
events { worker_connections 64; }
http { access_log off; ${temp} include kalvo-upstreams.conf;
  server { listen 127.0.0.1:${Number(cluster.PROXY_PORT) + 4}; include kalvo-proxy.conf; } }
`);
  const nginx = fs.existsSync('/usr/sbin/nginx') ? '/usr/sbin/nginx' : 'nginx';
  const r = spawnSync(nginx, ['-t', '-e', `${conf}/error.log`, '-p', conf, '-c', `${conf}/nginx.conf`],
    { encoding: 'utf8' });
  assert.equal(r.status, 0, r.stderr);
  assert.match(r.stderr, /test is successful/);
});

// The unit's ExecStart as systemd would run it (its variables from the example environment file,
// the database and port of this cluster), with a notify socket of our own: the server says READY=1
// once it listens and STOPPING=1 when SIGTERM (the unit's ExecReload and stop) starts its drain.
test('the systemd unit starts a server that tells systemd READY and STOPPING', async () => {
  const root = path.join(here, '..', '..');
  const unit = fs.readFileSync(path.join(root, 'deploy', 'kalvo-demo@.service'), 'utf8');
  // ExecStart= and its continuation lines (ending in a backslash).
  const lines = unit.split('\n');
  let at = lines.findIndex((l) => l.startsWith('ExecStart='));
  let exec = lines[at].slice('ExecStart='.length);
  while (exec.endsWith('\\')) exec = exec.slice(0, -1) + ' ' + lines[++at];
  assert.match(unit, /^Type=notify$/m);
  assert.match(unit, /^ExecReload=\/bin\/kill -TERM \$MAINPID$/m);
  const vars = {
    KALVO_PG: cluster.KALVO_PG_DSN, KALVO_PORT: String(Number(cluster.PROXY_PORT) + 3),
    KALVO_PUBLIC_HOST: 'kalvo.example.org', KALVO_ORIGIN: 'https://kalvo.example.org',
  };
  const args = exec.trim().split(/\s+/).map((w) => w.replace(/\$\{(\w+)\}/g, (_, v) => {
    assert.ok(v in vars, v);
    return vars[v];
  }).replace('%i', 'u'));
  assert.equal(args[0], '/usr/bin/kalvo-demo');
  // Split before the variables are put in: systemd passes ${VAR} as one word, spaces and all.
  const argv = args.slice(1);
  const sock = path.join(dir, 'notify.sock');
  const got = path.join(dir, 'notify.txt');
  const listener = spawn('perl', ['-MIO::Socket::UNIX', '-MSocket', '-e', `
    my $s = IO::Socket::UNIX->new(Type => SOCK_DGRAM, Local => $ARGV[0]) or die "socket: $!";
    open(my $out, '>>', $ARGV[1]) or die; $out->autoflush(1);
    while (1) { my $m; $s->recv($m, 4096); print $out "$m\\n--\\n"; }`, sock, got],
  { stdio: 'ignore' });
  try {
    await until(() => fs.existsSync(sock), { what: 'the notify socket' });
    const binary = path.join(process.env.KALVO_BUILD || path.join(root, 'build'), 'apps/demo/kalvo-demo');
    const server = spawn(binary, argv, { env: { ...process.env, NOTIFY_SOCKET: sock },
      stdio: ['ignore', 'ignore', 'pipe'] });
    let stderr = '';
    server.stderr.on('data', (d) => { stderr += d; });
    let exited = null;
    const ended = new Promise((resolve) => server.on('exit', (code) => { exited = code; resolve(code); }));
    try {
      await until(() => {
        if (exited !== null) throw new Error(`the server ended (${exited}) before READY: ${stderr}`);
        return fs.existsSync(got) && fs.readFileSync(got, 'utf8').includes('READY=1');
      }, { what: 'READY=1', timeoutMs: 30000 });
      const r = await timedGet(`http://127.0.0.1:${vars.KALVO_PORT}/readyz`);
      assert.equal(r.status, 200);
      server.kill('SIGTERM');
      assert.equal(await ended, 0, stderr);
    } finally {
      server.kill('SIGKILL');
    }
    const messages = fs.readFileSync(got, 'utf8');
    assert.match(messages, /READY=1\nSTATUS=Listening on http:\/\/127\.0\.0\.1:\d+\/\nMAINPID=\d+/);
    assert.match(messages, /STOPPING=1/);
    for (const line of stderr.split('\n').filter(Boolean)) JSON.parse(line);
  } finally {
    listener.kill('SIGKILL');
  }
});

await run({
  async before() {
    dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kalvo-e2e-cluster-'));
    const out = cluster_sh('start', dir);
    assert.match(out, /Proxy on http:\/\/127\.0\.0\.1:\d+\/\n$/);
    cluster = readEnv(path.join(dir, 'cluster.env'));
    browser = await launchBrowser();
  },
  async after() {
    if (browser) await browser.close();
    if (dir) {
      // KALVO_CLUSTER_KEEP_LOGS=DIR keeps the servers' and nginx's logs of the run there.
      const keep = process.env.KALVO_CLUSTER_KEEP_LOGS;
      if (keep) {
        fs.mkdirSync(keep, { recursive: true });
        for (const f of fs.readdirSync(dir).filter((n) => /\.(log|out)$/.test(n))) {
          fs.copyFileSync(path.join(dir, f), path.join(keep, f));
        }
      }
      try { cluster_sh('stop', dir); } finally { fs.rmSync(dir, { recursive: true, force: true }); }
    }
  },
});
