// SPDX-License-Identifier: Apache-2.0
// cluster-load.mjs --url http://127.0.0.1:PORT/ --password PW [--sessions 64] [--grants 20]
//                  [--seconds 60] [--clients 4] [--connections 48] [--accept-encoding VALUE]
//                  [--record FILE] [--server-pid PID] [--goal-rate N] [--goal-p99 MS]
// Drives the administration page the way browsers do (the page's own event protocol, cookies
// kept per session) with many sessions at once: each signs in as "admin", opens Security
// Settings and grants the permissions "Load Permission 01", "02", ... to its own user "loadNN",
// one grant after another, all sessions starting their grants together once every one of them
// is on the page. Bounded: at most --grants grants per session and --seconds in all;
// loopback addresses only. Prints saved grants per second and the latency of a grant (its three
// requests: pick the user, pick the permission, Add) and of the saving request alone. The
// sessions are shared out over --clients processes, so that the client (which reads every
// answer's page) is not what limits the figures.
// Connections: the sessions share keep-alive connections, --connections of them at most over all
// client processes (default 48: under the server's cap of 64 per client address, with room for a
// browser beside), as a proxy or many tabs of one browser would. Answers are asked for and read
// compressed, as browsers do (--accept-encoding, default "gzip, deflate"; "identity" for none).
// With --record, every grant the page reported saved is written to FILE, one "user<TAB>permission"
// a line, for a check against the database.
// With --server-pid, the server's processor time while granting is printed beside the clients';
// --goal-rate and --goal-p99 print the figures against those goals.
// With --kill-pid PID --kill-after SECONDS --victim NAME (a server's instance name, as in its
// KALVOSRV cookie), that server is killed with SIGKILL so many seconds into the grants. A session
// whose page is then rebuilt elsewhere (the answer says "reload") loads the page again, checks it
// is still signed in, opens Security Settings again and goes on; a request of the victim's users
// that was on the victim when it died is counted apart (its answer is lost) and the session goes
// on the same way. Every other failed request fails the run, the other servers' users' above all.
// The users and permissions must exist (scripts/cluster-load.sh makes them).
import { fork } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import zlib from 'node:zlib';
import { fileURLToPath } from 'node:url';

const args = process.argv.slice(2);
const opt = { sessions: 64, grants: 20, seconds: 60, clients: 4, connections: 48,
  'accept-encoding': 'gzip, deflate' };
for (let i = 0; i < args.length; i++) {
  const k = args[i].replace(/^--/, '');
  opt[k] = args[++i];
}
const base = new URL(opt.url || '');
if (base.hostname !== '127.0.0.1' && base.hostname !== 'localhost') {
  console.error('cluster-load: loopback addresses only');
  process.exit(2);
}
const sessions = Math.min(Number(opt.sessions), 256);
const grants = Math.min(Number(opt.grants), 99);
const deadline = Number(opt.deadline) || Date.now() + Math.min(Number(opt.seconds), 600) * 1000;
const clients = Math.max(1, Math.min(Number(opt.clients), 16));
const connections = Math.max(1, Math.min(Number(opt.connections), 1024));
// This process's share of the connections (a child is told its share).
const sockets = Number(opt.sockets) || Math.max(1, Math.floor(connections / clients));
const victim = opt.victim || '';
// Set in each client process once the victim was killed (the parent says so).
let killed = false;
const agent = new http.Agent({ keepAlive: true, maxSockets: sockets, maxFreeSockets: sockets });

// One request on the shared connections; the answer's body decompressed.
function request(url, { method = 'GET', headers = {}, body } = {}) {
  return new Promise((resolve, reject) => {
    const h = { 'accept-encoding': opt['accept-encoding'], ...headers };
    if (body !== undefined) h['content-length'] = Buffer.byteLength(body);
    const req = http.request(url, { method, headers: h, agent }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('error', reject);
      res.on('end', () => {
        let data = Buffer.concat(chunks);
        try {
          const coding = res.headers['content-encoding'];
          if (coding === 'gzip') data = zlib.gunzipSync(data);
          else if (coding === 'deflate') data = zlib.inflateSync(data);
          else if (coding) throw new Error(`unknown coding ${coding}`);
        } catch (e) {
          return reject(e);
        }
        resolve({ status: res.statusCode, cookies: res.headers['set-cookie'] || [],
          text: data.toString('utf8') });
      });
    });
    req.setTimeout(60000, () => req.destroy(new Error(`${method} ${url} timed out`)));
    req.on('error', reject);
    req.end(body);
  });
}

// The answer asked the page to load again: the session now lives on another server.
class Moved extends Error {}

class Session {
  constructor() { this.cookies = new Map(); this.state = null; this.trees = new Map(); this.next = 0; }
  cookieHeader() { return [...this.cookies].map(([k, v]) => `${k}=${v}`).join('; '); }
  keep(r) {
    for (const c of r.cookies) {
      const [pair] = c.split(';');
      const i = pair.indexOf('=');
      this.cookies.set(pair.slice(0, i).trim(), pair.slice(i + 1).trim());
    }
  }
  async get() {
    const r = await request(base, { headers: { cookie: this.cookieHeader() } });
    this.keep(r);
    const html = r.text;
    if (r.status !== 200) throw new Error(`GET / answered ${r.status}`);
    const m = /data-csrf="([^"]+)" data-page="(\d+)" data-seq="(\d+)"/.exec(html);
    if (!m) throw new Error('no page state in the answer');
    this.state = { csrf: m[1], page: Number(m[2]), seq: Number(m[3]) };
    this.html = this.adopt(html);
  }
  // Markup as it arrived, with each tree's data block parsed once and kept beside the page: the
  // page holds a token in its place, so that applying an answer or finding an item never parses
  // or writes a tree's whole data again (a tree of 10,000 users is megabytes of JSON).
  adopt(markup) {
    let out = '';
    let from = 0;
    for (let at = markup.indexOf(DATA_OPEN); at >= 0; at = markup.indexOf(DATA_OPEN, from)) {
      const open = at + DATA_OPEN.length;
      const close = markup.indexOf('</script>', open);
      const token = `@${this.next++}`;
      this.trees.set(token, { data: JSON.parse(markup.slice(open, close)), captions: null });
      out += markup.slice(from, open) + token;
      from = close;
    }
    return from ? out + markup.slice(from) : markup;
  }
  // The kept data of the tree `id` in the page, or null.
  tree(id) {
    const b = dataBlock(this.html, id);
    return b ? this.trees.get(this.html.slice(b[0], b[1])) || null : null;
  }
  // Drops the data of trees the page no longer shows.
  forget() {
    const live = new Set(this.html.match(/iw-tree-data">@\d+/g)?.map((t) => t.slice(t.indexOf('@'))));
    for (const k of this.trees.keys()) if (!live.has(k)) this.trees.delete(k);
  }
  async event(ev, values = {}) {
    const body = JSON.stringify({ ...this.state, seq: this.state.seq + 1, ev, values });
    const r = await request(new URL('/$/event', base), {
      method: 'POST',
      headers: { 'content-type': 'application/json', origin: base.origin, cookie: this.cookieHeader() },
      body,
    });
    this.keep(r);
    if (r.status !== 200) throw new Error(`event ${ev.id} answered ${r.status} ${r.text}`);
    const a = JSON.parse(r.text);
    if (a.csrf) this.state.csrf = a.csrf;
    this.state.page = a.page;
    this.state.seq = a.seq;
    if ((a.ops || []).some((o) => o.op === 'reload')) throw new Moved(`event ${ev.id}: reload`);
    // An answer carries only what changed: applied to the page as the browser applies it.
    let replaced = false;
    for (const op of a.ops || []) {
      if (op.op === 'replace') {
        this.html = replaceElement(this.html, op.id, this.adopt(op.html));
        replaced = true;
      } else if (op.op === 'items') {
        const t = this.tree(op.id);
        if (!t) throw new Error(`the answer changes the items of ${op.id}, which the page lacks`);
        applyItems(t, op);
      }
    }
    if (replaced) this.forget();
    return a;
  }
  // The id of the item of `tree` whose caption is exactly `caption` (items as data or as HTML).
  item(tree, caption) {
    const t = this.tree(tree);
    const name = t && itemInData(t, caption);
    if (name) return name;
    const re = new RegExp(`id="(${tree}\\d+)"[^>]*>(?:<[^>]*>)*${caption}<`);
    const m = re.exec(this.html);
    if (!m) {
      const i = this.html.indexOf(`>${caption}<`);
      throw new Error(`no item ${caption} in ${tree}: ${this.message() || this.html.slice(Math.max(0, i - 300), i + 50)}`);
    }
    return m[1];
  }
  message() {
    const m = /id="IWMessage"[^>]*>([^<]*)</.exec(this.html);
    return m ? m[1] : '';
  }
}

// --- the page as the browser has it: element replacement with kept elements, tree data ops

// [start, end) of the element whose own id is `id`, and where its open tag ends; null if none.
function findElement(html, id) {
  const key = ` id="${id}"`;
  for (let at = html.indexOf(key); at >= 0; at = html.indexOf(key, at + 1)) {
    const open = html.lastIndexOf('<', at);
    const close = html.indexOf('>', open);
    if (open < 0 || close < at) continue;
    const name = /^<([a-zA-Z0-9-]+)/.exec(html.slice(open))[1];
    if (['input', 'img', 'br', 'hr', 'meta', 'link'].includes(name)) return [open, close + 1, close];
    let depth = 1;
    const tag = new RegExp(`<(/?)${name}[ >]`, 'g');
    tag.lastIndex = close;
    for (let m = tag.exec(html); m; m = tag.exec(html)) {
      depth += m[1] ? -1 : 1;
      if (depth === 0) return [open, m.index + name.length + 3, close];
    }
  }
  return null;
}

function replaceElement(html, id, markup) {
  const resolved = markup.replace(/<iw-keep data-id="([^"]+)"><\/iw-keep>/g, (_, k) => {
    const r = findElement(html, k);
    if (!r) throw new Error(`the answer keeps ${k}, which the page does not have`);
    return html.slice(r[0], r[1]);
  });
  if (id === 'IWForm') return resolved;
  const r = findElement(html, id);
  if (!r) throw new Error(`the answer replaces ${id}, which the page does not have`);
  return html.slice(0, r[0]) + resolved + html.slice(r[1]);
}

const DATA_OPEN = '<script type="application/json" class="iw-tree-data">';

// The tree's data block: [start, end) of its JSON text, or null.
function dataBlock(html, tree) {
  const r = findElement(html, tree);
  const at = r ? html.indexOf(DATA_OPEN, r[2]) : -1;
  if (at < 0 || at > r[1]) return null;
  const from = at + DATA_OPEN.length;
  return [from, html.indexOf('</script>', from)];
}

// Applies an `items` op to a tree's kept data as the browser applies it.
function applyItems(t, op) {
  if (op.full) {
    t.data = op.full;
    t.captions = null;
    return;
  }
  const data = t.data;
  const items = data.items;
  const at = (name) => {
    const i = items.findIndex((r) => r[0] === name);
    if (i < 0) throw new Error(`tree ${op.id} has no item ${name}`);
    return i;
  };
  const end = (i) => { let j = i + 1; while (j < items.length && items[j][1] > items[i][1]) j++; return j; };
  if (op.img) data.img = op.img;
  if (op.gen !== undefined) data.gen = op.gen;
  if ((op.del || []).length) t.captions = null;
  for (const name of op.del || []) { const i = at(name); items.splice(i, end(i) - i); }
  for (const rec of op.set || []) {
    const i = at(rec[0]);
    if (t.captions && plain(items[i][2]) !== plain(rec[2])) t.captions = null;
    items[i] = [rec[0], items[i][1], ...rec.slice(2)];
  }
  for (const [parent, rec] of op.add || []) {
    if (t.captions && !t.captions.has(plain(rec[2]))) t.captions.set(plain(rec[2]), rec[0]);
    if (!parent) { items.push([rec[0], 0, ...rec.slice(2)]); continue; }
    const p = at(parent);
    items.splice(end(p), 0, [rec[0], items[p][1] + 1, ...rec.slice(2)]);
  }
}

const plain = (caption) => caption.replace(/<[^>]*>/g, '');

// The name of the item whose caption (without its markup) is `caption`, from a tree's kept data;
// the first such item, as a search of the list would find it.
function itemInData(t, caption) {
  if (!t.captions) {
    t.captions = new Map();
    for (const r of t.data.items) {
      const c = plain(r[2]);
      if (!t.captions.has(c)) t.captions.set(c, r[0]);
    }
  }
  return t.captions.get(caption) || null;
}

const pad = (n) => String(n).padStart(2, '0');
let firstGrant = Infinity;
let lastGrant = 0;
const grantTimes = [];
const saveTimes = [];
let saved = 0;
const savedGrants = [];
let refused = 0;
const errors = [];
// Sessions whose page was rebuilt on another server, and requests lost with the victim.
let moved = 0;
let lostWithVictim = 0;
let signInsAgain = 0;
const movedSignedIn = new Set();

// Resolves when every session of every client process has signed in and opened the page: the
// grants then start together, so that the granting phase measures all the sessions at once rather
// than the sign-ins trickling in (which hash passwords) beside the first sessions' grants.
let go;
// This process's processor time from the start of the grants, to tell the client's cost.
let cpuAtGo = process.cpuUsage();
const allOnPage = new Promise((resolve) => { go = resolve; });

async function openSecurity(s) {
  const opened = await s.event({ id: 'btSecurity', type: 'click' });
  if (!s.html.includes('id="tvUsers"'))
    throw new Error(`Security Settings did not open: ${JSON.stringify(opened).slice(0, 400)}`);
}

async function drive(k, ready) {
  const s = new Session();
  // A session not signed in yet lives on its server only: when the proxy sends its sign-in to
  // another one (just after a restart nginx may still avoid the server), the answer reloads the
  // page, and the browser signs in again there.
  for (let attempt = 1; ; attempt++) {
    await s.get();
    try {
      await s.event({ id: 'btSignIn', type: 'click' },
        { edUserName: 'admin', edPassword: opt.password });
      break;
    } catch (e) {
      if (!(e instanceof Moved) || attempt === 3) throw e;
      signInsAgain++;
    }
  }
  if (!s.html.includes('id="btSecurity"')) {
    const m = /id="lbMessage"[^>]*>([^<]*)</.exec(s.html);
    throw new Error(`sign-in failed: ${s.message() || (m && m[1]) || 'no message'}`);
  }
  await openSecurity(s);
  const user = `load${pad(k + 1)}`;
  const home = s.cookies.get('KALVOSRV') || '';
  ready();
  await allOnPage;
  for (let g = 1; g <= grants && Date.now() < deadline; g++) {
    const t0 = performance.timeOrigin + performance.now();
    firstGrant = Math.min(firstGrant, t0);
    let t1;
    try {
      await s.event({ id: 'tvUsers', type: 'itemclick', item: s.item('tvUsers', user) });
      await s.event({ id: 'tvPermissions', type: 'itemclick',
        item: s.item('tvPermissions', `Load Permission ${pad(g)}`) });
      t1 = performance.timeOrigin + performance.now();
      await s.event({ id: 'btAddPermisson', type: 'click' });
    } catch (e) {
      // Only the victim's users may lose a request, and only once it was killed; they then go on
      // wherever the proxy sends them, as a browser would after loading the page again.
      const onVictim = victim && home === victim && killed;
      if (!(e instanceof Moved) && !onVictim) throw e;
      if (e instanceof Moved) moved++; else lostWithVictim++;
      await s.get();
      if (!s.html.includes('id="btSignOut"'))
        throw new Error(`${user}'s session was signed out when it moved`);
      movedSignedIn.add(k);
      await openSecurity(s);
      g--;  // the same grant again (a lost one may have been saved: then it is refused)
      continue;
    }
    const t2 = performance.timeOrigin + performance.now();
    lastGrant = Math.max(lastGrant, t2);
    if (s.message()) { refused++; continue; }
    saved++;
    savedGrants.push(`${user}\tLoad Permission ${pad(g)}`);
    grantTimes.push(t2 - t0);
    saveTimes.push(t2 - t1);
  }
  return home;
}

const pct = (xs, p) => {
  if (!xs.length) return NaN;
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor((p / 100) * s.length))];
};

// One client process: its share of the sessions, the raw figures back to the parent as JSON.
async function runSlice(from, to) {
  const readies = [];
  const results = [...Array(to - from).keys()].map(async (j) => {
    let ready;
    readies.push(new Promise((r) => { ready = r; }));
    // Sign-ins are spread over the first second, as browsers would arrive.
    await new Promise((r) => setTimeout(r, ((from + j) * 1000) / sessions));
    try {
      return await drive(from + j, ready);
    } finally {
      ready();  // a session that failed before granting holds nobody up
    }
  });
  const settled = Promise.allSettled(results);  // taken now: a failure is a figure, not a crash
  await Promise.all(readies);
  process.send({ ready: true });
  const homes = {};
  for (const r of await settled) {
    if (r.status === 'rejected') errors.push(String(r.reason?.message || r.reason));
    else homes[r.value] = (homes[r.value] || 0) + 1;
  }
  const cpu = process.cpuUsage(cpuAtGo);
  return { grantTimes, saveTimes, saved, savedGrants, refused, errors, firstGrant, lastGrant,
    cpuMs: (cpu.user + cpu.system) / 1000, moved, lostWithVictim, movedSignedIn: movedSignedIn.size,
    signInsAgain,
    homes };
}

if (opt.slice) {
  const [from, to] = opt.slice.split(':').map(Number);
  process.on('message', (m) => {
    if (m && m.go) {
      cpuAtGo = process.cpuUsage();
      go();
    }
    if (m && m.killed) killed = true;
  });
  process.send(await runSlice(from, to));
  process.exit(0);
}

// The server's processor time so far (user and system, ms) when --server-pid names it, else NaN.
function serverCpuMs() {
  if (!opt['server-pid']) return NaN;
  try {
    const stat = readFileSync(`/proc/${Number(opt['server-pid'])}/stat`, 'utf8');
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    return ((Number(fields[11]) + Number(fields[12])) * 1000) / 100;  // clock ticks of 10 ms
  } catch {
    return NaN;
  }
}
let serverAtGo = NaN;
let killedAt = 0;
const start = Date.now();
const per = Math.ceil(sessions / clients);
const children = [];
let readyChildren = 0;
const parts = await Promise.all([...Array(clients).keys()].map((c) => new Promise((resolve) => {
  const from = Math.min(c * per, sessions);
  const to = Math.min(from + per, sessions);
  const child = fork(fileURLToPath(import.meta.url), [
    '--url', base.href, '--password', opt.password, '--sessions', String(sessions),
    '--grants', String(grants), '--deadline', String(deadline), '--slice', `${from}:${to}`,
    '--sockets', String(Math.max(1, Math.floor(connections / clients))),
    '--accept-encoding', opt['accept-encoding'], '--victim', victim,
  ]);
  children.push(child);
  let got = null;
  let ready = false;
  // Once every client process has its sessions on the page (or has ended), they all start granting.
  const arrived = () => {
    if (ready) return;
    ready = true;
    if (++readyChildren === clients) {
      serverAtGo = serverCpuMs();
      for (const ch of children) if (ch.connected) ch.send({ go: true });
      console.log('every session is on the page: granting');
      if (opt['kill-pid']) {
        setTimeout(() => {
          // The children are told first: a request failing at the kill is then counted as lost
          // with the victim, never as the others' failure.
          for (const ch of children) if (ch.connected) ch.send({ killed: true });
          setTimeout(() => {
            try { process.kill(Number(opt['kill-pid']), 'SIGKILL'); } catch {}
            killedAt = Date.now();
          }, 50);
        }, Number(opt['kill-after'] || 3) * 1000);
      }
    }
  };
  child.on('message', (m) => {
    if (m.ready) arrived();
    else got = m;
  });
  child.on('exit', () => arrived());
  child.on('exit', () => resolve(got || { grantTimes: [], saveTimes: [], saved: 0,
    savedGrants: [], refused: 0, errors: ['a client process ended without figures'],
    firstGrant: Infinity, lastGrant: 0 }));
})));
const all = {
  grantTimes: parts.flatMap((p) => p.grantTimes),
  saveTimes: parts.flatMap((p) => p.saveTimes),
  saved: parts.reduce((n, p) => n + p.saved, 0),
  savedGrants: parts.flatMap((p) => p.savedGrants),
  refused: parts.reduce((n, p) => n + p.refused, 0),
  errors: parts.flatMap((p) => p.errors),
  firstGrant: Math.min(...parts.map((p) => p.firstGrant ?? Infinity)),
  lastGrant: Math.max(...parts.map((p) => p.lastGrant)),
  moved: parts.reduce((n, p) => n + (p.moved || 0), 0),
  lostWithVictim: parts.reduce((n, p) => n + (p.lostWithVictim || 0), 0),
  signInsAgain: parts.reduce((n, p) => n + (p.signInsAgain || 0), 0),
  movedSignedIn: parts.reduce((n, p) => n + (p.movedSignedIn || 0), 0),
  homes: parts.reduce((h, p) => {
    for (const [k, v] of Object.entries(p.homes || {})) h[k] = (h[k] || 0) + v;
    return h;
  }, {}),
};
const serverMs = serverCpuMs() - serverAtGo;
const clientMs = parts.reduce((n, p) => n + (p.cpuMs || 0), 0);
const seconds = (Date.now() - start) / 1000;
// Throughput over the granting phase (from the first grant's start to the last one's end): the
// sign-ins before it hash passwords and say nothing about saving grants; all the sessions start
// granting together.
const granting = Math.max(all.lastGrant - all.firstGrant, 1) / 1000;
const f = (x) => x.toFixed(1);
console.log(`sessions ${sessions} in ${clients} client processes over at most ${connections} ` +
            `connections, saved grants ${all.saved}, ` +
            `refused ${all.refused}, failed sessions ${all.errors.length}, ${f(seconds)} s in all, ` +
            `${f(granting)} s granting`);
console.log(`saved grants per second ${f(all.saved / granting)}`);
console.log(`grant (3 requests) p50 ${f(pct(all.grantTimes, 50))} ms, ` +
            `p99 ${f(pct(all.grantTimes, 99))} ms`);
console.log(`save request      p50 ${f(pct(all.saveTimes, 50))} ms, ` +
            `p99 ${f(pct(all.saveTimes, 99))} ms`);
// Processor time from the start of the grants to the end of the run, as a share of one core:
// the client processes' together and the server's, and the server's per saved grant, which the
// machine's other load disturbs far less than the rates.
const share = (ms) => `${((100 * ms) / 1000 / granting).toFixed(0)} %`;
console.log(`processor while granting: client processes ${share(clientMs)} (${clients} of them), ` +
            `server ${Number.isNaN(serverMs) ? 'not measured' : share(serverMs)}` +
            (Number.isNaN(serverMs) || !all.saved ? '' :
              `, server ${(serverMs / all.saved).toFixed(2)} ms per saved grant`));
const rate = all.saved / granting;
const p99 = pct(all.grantTimes, 99);
if (opt['goal-rate'])
  console.log(`goal: saved grants per second ${f(rate)} (goal >= ${opt['goal-rate']}): ` +
              `${rate >= Number(opt['goal-rate']) ? 'met' : 'not met'}`);
if (opt['goal-p99'])
  console.log(`goal: grant p99 ${f(p99)} ms (goal <= ${opt['goal-p99']} ms): ` +
              `${p99 <= Number(opt['goal-p99']) ? 'met' : 'not met'}`);
if (all.signInsAgain) console.log(`sign-ins done again after a reload: ${all.signInsAgain}`);
if (opt['kill-pid']) {
  const homes = Object.entries(all.homes).map(([k, v]) => `${v} on ${k || '?'}`).join(', ');
  console.log(`kill -9 of ${victim || 'a server'} ${killedAt ? 'done' : 'NOT done'}: sessions ` +
              `${homes}; ${all.movedSignedIn} sessions moved still signed in (${all.moved} ` +
              `pages rebuilt), ${all.lostWithVictim} requests lost with the victim, ` +
              `${all.errors.length} sessions failed`);
  if (!killedAt) all.errors.push('the victim was not killed (the run ended first)');
}
if (all.errors.length) console.log(`first failure: ${all.errors[0]}`);
if (opt.record) writeFileSync(opt.record, all.savedGrants.map((g) => `${g}\n`).join(''));
process.exitCode = all.errors.length ? 1 : 0;
