// Two demo servers on one PostgreSQL behind nginx (scripts/cluster.sh), in Chromium: both servers
// come up although they started at the same moment on an empty database; sign-ins through the
// proxy all hold although the session id changes at sign-in (the KALVOSRV cookie routes); when
// server B dies its users are sent to the sign-in page while A's users go on; an event from an
// origin the servers were not told about is refused with a message, not a silent reload; while
// PostgreSQL is down a visitor reads a plain message that is gone once it is back.
import { spawnSync } from 'node:child_process';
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

function cluster_sh(...args) {
  const r = spawnSync('bash', [script, ...args], {
    encoding: 'utf8',
    timeout: 120000,
    env: {
      ...process.env,
      KALVO_ADMIN_PASSWORD: ADMIN_PASSWORD,
      KALVO_SAMPLE_PASSWORD: SAMPLE_PASSWORD,
      // The host-rewriting proxy of the origin test hands requests on under this name.
      KALVO_PUBLIC_HOSTS: 'kalvo-backend.internal',
    },
  });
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
  const logs = ['a', 'b'].map((n) => fs.readFileSync(path.join(dir, `${n}.log`), 'utf8'));
  // Exactly one of them created and seeded the database; neither reported an error.
  assert.equal(logs.filter((l) => l.includes('Created the demo database')).length, 1);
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

test('when server B dies its users get the sign-in page and A\'s users go on', async () => {
  const a = signedIn.filter((s) => s.server === 'a');
  const b = signedIn.filter((s) => s.server === 'b');
  assert.ok(a.length > 0 && b.length > 0);
  process.kill(Number(cluster.B_PID), 'SIGKILL');
  await until(() => {
    try { process.kill(Number(cluster.B_PID), 0); return false; } catch { return true; }
  }, { what: 'server B to end' });
  for (const s of b) {
    // The next event goes to A, which knows no such session and has the page reload.
    await s.page.click('#btChangePassword');
    await s.page.waitForSelector('#btSignIn', { timeout: 10000 });
    assert.equal(await serverOf(s.context), 'a');
  }
  for (const s of a) {
    await s.page.click('#btChangePassword');
    await s.page.waitForSelector('#edCurrentPassword');
    assert.equal(await s.page.locator('#btSignIn').count(), 0);
  }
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
    try {
      await page.fill('#edUserName', 'alice');
      await page.fill('#edPassword', SAMPLE_PASSWORD);
      await page.click('#btSignIn');
      const message = await page.waitForSelector('#IWMessage');
      assert.equal(await message.textContent(), 'The database is not available; try again later.');
      assert.ok(!(await page.content()).includes(dir), 'no socket path on the page');
    } finally {
      pg('resume');
    }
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
      try { cluster_sh('stop', dir); } finally { fs.rmSync(dir, { recursive: true, force: true }); }
    }
  },
});
