// SPDX-License-Identifier: Apache-2.0
// The administration page in Chromium at the 10,000-user model: the time from pressing
// the main page's Security Settings button to the page being interactive (ready, unlocked, a tree
// item there to click), the time from a click on a tree item to its highlight painted (with the
// tree's scroll position and the focus checked after each), and the page process's memory.
//
//   node bench/browser/admin-page.mjs [--build DIR] [--demo PATH] [--opens N] [--clicks N]
//
// DIR is the build folder (default build/): its kalvo-db makes the database, bench_model_db fills
// it, and its demo serves it unless --demo names another demo binary (an older build, for a
// before/after comparison). Needs e2e/node_modules (scripts/setup.sh) and Debian's chromium.
// Prints the median of each figure beside its goal. Not a test: nothing here fails on a figure.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { launchBrowser } from '../../e2e/lib/browser.mjs';
import { startServer } from '../../e2e/lib/server.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const args = process.argv.slice(2);
const option = (name, fallback) => {
  const at = args.indexOf(name);
  return at >= 0 && at + 1 < args.length ? args[at + 1] : fallback;
};
const build = path.resolve(option('--build', path.join(here, '..', '..', 'build')));
const demoBinary = path.resolve(option('--demo', path.join(build, 'apps/demo/kalvo-demo')));
const opens = Number(option('--opens', '3'));
const clicks = Number(option('--clicks', '10'));
const PASSWORD = 'bench-browser-admin';

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length ? (s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2) : NaN;
};

function run(file, argv, env = {}) {
  const r = spawnSync(file, argv, { env: { ...process.env, ...env }, encoding: 'utf8' });
  if (r.status !== 0) throw new Error(`${path.basename(file)} failed:\n${r.stdout}${r.stderr}`);
  return r.stdout.trim();
}

// The memory of the browser's renderer process (the page's; the largest when there are several),
// in bytes: its private resident memory (RssAnon: what the page itself holds, without the
// browser's code and shared files that every process maps).
function rendererResident(browserPid) {
  const children = new Map();
  for (const pid of fs.readdirSync('/proc').filter((d) => /^\d+$/.test(d))) {
    try {
      const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(pid));
    } catch { /* gone */ }
  }
  let most = 0;
  const walk = (pid) => {
    for (const c of children.get(pid) || []) {
      try {
        const cmd = fs.readFileSync(`/proc/${c}/cmdline`, 'utf8');
        if (cmd.includes('--type=renderer')) {
          const m = fs.readFileSync(`/proc/${c}/status`, 'utf8').match(/RssAnon:\s+(\d+) kB/);
          if (m) most = Math.max(most, Number(m[1]) * 1024);
        }
      } catch { /* gone */ }
      walk(c);
    }
  };
  walk(browserPid);
  return most;
}

// In the page: resolves with the milliseconds since t0 once `done()` holds and the frame that
// shows it has been painted. `done` is checked whenever the page changes; a callback queued from
// the next animation frame runs after that frame's paint.
const paintedWhen = (done, t0) => new Promise((resolve) => {
  let seen = false;
  const finish = () => {
    seen = true;
    observer.disconnect();
    requestAnimationFrame(() => {
      const ch = new MessageChannel();
      ch.port1.onmessage = () => resolve(performance.now() - t0);
      ch.port2.postMessage(0);
    });
  };
  const observer = new MutationObserver(() => { if (!seen && done()) finish(); });
  observer.observe(document.body, { subtree: true, childList: true, attributes: true, characterData: true });
});

// In the page: presses the button and waits for the administration page to be interactive
// (ready, unlocked, a users tree item there) and painted; returns the milliseconds.
const openTimed = () => {
  const install = new Function('return ' + window.__paintedWhen)();
  const t0 = performance.now();
  const p = install(() => {
    const lock = document.getElementById('IWLock');
    return !!document.querySelector('#tvUsers .iw-tree-item') &&
      document.body.getAttribute('data-iw-ready') === '1' && !(lock && lock.classList.contains('iw-locked'));
  }, t0);
  document.getElementById('btSecurity').click();
  return p;
};

// In the page: clicks the users tree item of that id and waits for its highlight to be painted;
// returns the milliseconds, the tree's scroll position and whether the item has the focus after.
// With `answer`, the event's answer is that text instead of the server's (the next fetch only).
const clickTimed = async ([id, answer]) => {
  const install = new Function('return ' + window.__paintedWhen)();
  const a = document.getElementById(id);
  if (!a) return { error: `no row ${id}` };
  if (answer) {
    const real = window.fetch;
    window.fetch = () => {
      window.fetch = real;
      return Promise.resolve(new Response(answer, { status: 200, headers: { 'Content-Type': 'application/json' } }));
    };
  }
  const t0 = performance.now();
  const p = install(() => {
    const now = document.getElementById(id);
    return !!(now && now.querySelector(':scope > span[style="background-color:blue"]'));
  }, t0);
  a.click();
  const ms = await p;
  const t = document.getElementById('tvUsers');
  return { ms, scrollTop: t.scrollTop, focused: !!document.activeElement && document.activeElement.id === id };
};

const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kalvo-bench-browser-'));
const db = path.join(dir, 'model.db');
let server;
let browser;
try {
  run(path.join(build, 'apps/kalvo-db/kalvo-db'), ['init', '--db', db], { KALVO_ADMIN_PASSWORD: PASSWORD });
  console.log(`model: ${run(path.join(build, 'bench/admin/bench_model_db'), ['--db', db])}`);
  server = await startServer({ build, binary: demoBinary, args: ['--db', db], startTimeoutMs: 60000 });
  browser = await launchBrowser();
  const browserPid = process.pid;  // the browser is a child of this process
  const page = await browser.newPage({ viewport: { width: 1100, height: 800 } });
  // The helper as text, for the timed functions to make in the page (each page load anew).
  await page.addInitScript(`window.__paintedWhen = ${JSON.stringify(paintedWhen.toString())};`);
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Performance.enable');
  page.setDefaultTimeout(120000);

  const openMs = [];
  for (let i = 0; i < opens; i++) {
    await page.goto(server.url);
    await page.waitForSelector('body[data-iw-ready="1"]');
    if (await page.locator('#edUserName').count()) {
      await page.fill('#edUserName', 'admin');
      await page.fill('#edPassword', PASSWORD);
      await page.click('#btSignIn');
    }
    await page.waitForSelector('#btSecurity');
    if (i === 0) {
      console.log(`main page: renderer private resident ${(rendererResident(browserPid) / 1e6).toFixed(1)} MB`);
    }
    openMs.push(await page.evaluate(openTimed));
    console.log(`open ${i + 1}: ${openMs.at(-1).toFixed(0)} ms, renderer private resident ` +
                `${(rendererResident(browserPid) / 1e6).toFixed(1)} MB`);
    if (i + 1 < opens) {
      await page.click('#btClose');
      await page.waitForSelector('#btSecurity');
    }
  }

  // Clicks down in the users tree, where a user of the middle is: the scroll position must stay.
  const target = await page.evaluate(() => {
    const t = document.getElementById('tvUsers');
    t.scrollTop = Math.floor(t.scrollHeight / 2);
    t.dispatchEvent(new Event('scroll'));
    return t.scrollTop;
  });
  await page.waitForTimeout(100);
  // Users whose rows are wholly in the tree's view (the browser scrolls a row that is cut into
  // view when it gets the focus).
  const users = await page.evaluate(() => {
    const t = document.getElementById('tvUsers').getBoundingClientRect();
    return [...document.querySelectorAll('#tvUsers .iw-tree-item')].filter((a) => {
      const r = a.getBoundingClientRect();
      return r.top >= t.top && r.bottom <= t.bottom - 20;
    }).map((a) => a.id);
  });
  const picks = users.slice(2, 4);
  // A demo whose trees are HTML (an older build) has no tree model to make items ops for.
  const legacy = await page.evaluate(() => !document.getElementById('tvUsers').iwTree);
  const clickMs = [];
  let scrollKept = 0, focusKept = 0;
  for (let i = 0; i < clicks && picks.length === 2; i++) {
    const r = await page.evaluate(clickTimed, [picks[i % 2], null]);
    if (r.error) { console.log(`click ${i + 1}: ${r.error}`); break; }
    clickMs.push(r.ms);
    if (Math.abs(r.scrollTop - target) <= 1) scrollKept++;
    if (r.focused) focusKept++;
    console.log(`click ${i + 1} (${picks[i % 2]}): ${r.ms.toFixed(0)} ms, scrollTop ${r.scrollTop}` +
                ` (was ${target}), focus ${r.focused ? 'kept' : 'lost'}`);
    // The previous click's rows back where they were, for the next one.
    if (r.scrollTop !== target) {
      await page.evaluate((y) => { document.getElementById('tvUsers').scrollTop = y; }, target);
      await page.waitForTimeout(50);
    }
  }

  // The same clicks answered the way partial answers do: an `items` op with the two items whose
  // highlight moved (made here from the tree's own data, as the server's change log would send
  // them). This is the browser's share of a click; the server's comes on top.
  const opMs = [];
  let opScrollKept = 0, opFocusKept = 0;
  if (!legacy) {
    let previous = null;
    for (let i = 0; i < clicks && picks.length === 2; i++) {
      const id = picks[i % 2];
      const set = await page.evaluate(([now, before]) => {
        const m = document.getElementById('tvUsers').iwTree;
        const rec = (name, on) => {
          const n = m.byName.get(name);
          const text = document.getElementById(name)?.textContent ??
            n.caption.replace(/<[^>]*>/g, '');
          return [name, n.level, on ? `<span style="background-color:blue">${text}</span>` : text,
                  on ? 'color:#FFFFFF;' : 'color:#0000FF;', n.leaf, n.exp, n.col,
                  (n.flags & 1) | (on ? 2 : 0)];
        };
        return [rec(now, true), ...(before ? [rec(before, false)] : [])];
      }, [id, previous]);
      const answer = JSON.stringify({ ops: [{ op: 'items', id: 'tvUsers', set }] });
      const r = await page.evaluate(clickTimed, [id, answer]);
      if (r.error) { console.log(`items-op click ${i + 1}: ${r.error}`); break; }
      opMs.push(r.ms);
      if (Math.abs(r.scrollTop - target) <= 1) opScrollKept++;
      if (r.focused) opFocusKept++;
      previous = id;
    }
  }

  await page.waitForTimeout(500);
  const metrics = Object.fromEntries((await cdp.send('Performance.getMetrics')).metrics
    .map((m) => [m.name, m.value]));
  const resident = rendererResident(browserPid);
  // What stays once the garbage of the answers is collected.
  await cdp.send('HeapProfiler.collectGarbage');
  await page.waitForTimeout(500);
  const settled = Object.fromEntries((await cdp.send('Performance.getMetrics')).metrics
    .map((m) => [m.name, m.value]));
  const residentSettled = rendererResident(browserPid);
  const mb = (b) => (b / 1e6).toFixed(1);
  console.log('');
  console.log(`Security Settings -> interactive: ${median(openMs).toFixed(0)} ms median of ${openMs.length} (goal <= 500)`);
  console.log(`tree click -> highlight painted: ${median(clickMs).toFixed(0)} ms median of ${clickMs.length} ` +
              `(goal <= 50); scroll kept ${scrollKept}/${clickMs.length}, focus kept ${focusKept}/${clickMs.length}`);
  if (opMs.length) {
    console.log(`tree click answered by an items op -> highlight painted: ${median(opMs).toFixed(1)} ms ` +
                `median of ${opMs.length}; scroll kept ${opScrollKept}/${opMs.length}, ` +
                `focus kept ${opFocusKept}/${opMs.length}`);
  }
  console.log(`page memory: JS heap ${mb(metrics.JSHeapUsedSize)} MB used of ${mb(metrics.JSHeapTotalSize)} MB, ` +
              `${metrics.Nodes} DOM nodes, renderer private resident ${mb(resident)} MB (goal <= 150 MB); ` +
              `after a garbage collection: JS heap ${mb(settled.JSHeapUsedSize)} MB, ` +
              `renderer private resident ${mb(residentSettled)} MB`);
} finally {
  if (browser) await browser.close();
  if (server) await server.stop();
  fs.rmSync(dir, { recursive: true, force: true });
}
