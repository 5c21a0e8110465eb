// SPDX-License-Identifier: Apache-2.0
// The browser side of the web framework: sends events as JSON and applies the answer's operations.
// It never evaluates text from the server; a control's confirmation comes as data-iw-confirm.
(function () {
  'use strict';

  var body = document.body;
  var state = {
    csrf: body.getAttribute('data-csrf'),
    page: Number(body.getAttribute('data-page')),
    seq: Number(body.getAttribute('data-seq')),
  };
  var inFlight = false;
  var queue = [];
  function form() { return document.getElementById('IWForm'); }
  function lock(on) {
    var l = document.getElementById('IWLock');
    var f = form();
    if (!l) return;
    var want = on && f && f.getAttribute('data-lock-submit') === '1';
    l.classList.toggle('iw-locked', !!want);
  }

  function isDisabled(el) {
    if (el.hasAttribute('disabled')) return true;
    if (el.closest('.iw-hidden')) return true;
    return false;
  }

  // The current value of every control that takes one, as the server expects its type.
  function collectValues() {
    var values = {};
    var f = form();
    if (!f) return values;
    f.querySelectorAll('[data-iw-value]').forEach(function (el) {
      if (isDisabled(el)) return;
      var kind = el.getAttribute('data-iw-value');
      if (kind === 'text') {
        values[el.id] = el.value;
      } else if (kind === 'check') {
        var box = el.querySelector('input[type=checkbox]');
        if (box && !box.disabled) values[el.id] = box.checked;
      } else if (kind === 'radio') {
        var inputs = el.querySelectorAll('input[type=radio]');
        if (inputs.length && inputs[0].disabled) return;
        var index = -1;
        inputs.forEach(function (r, i) { if (r.checked) index = i; });
        values[el.id] = index;
      } else if (kind === 'tab') {
        values[el.id] = Number(el.getAttribute('data-active'));
      }
    });
    return values;
  }

  function send(ev) {
    if (reloading) return;
    if (inFlight) {
      // Key-ups of one control collapse into the latest; the text is read when it is sent.
      if (ev.type === 'keyup') {
        for (var i = 0; i < queue.length; i++) {
          if (queue[i].type === 'keyup' && queue[i].id === ev.id) return;
        }
      }
      queue.push(ev);
      return;
    }
    inFlight = true;
    lock(true);
    sentFrom = ev.id;
    var files = ev.files;
    var json = JSON.stringify({
      csrf: state.csrf, page: state.page, seq: state.seq + 1,
      ev: files ? { id: ev.id, type: ev.type } : ev, values: collectValues(),
    });
    if (!files) { post('/$/event', json, 1); return; }
    // An upload: the same event, with the chosen files beside it in one multipart body.
    var data = new FormData();
    data.append('event', json);
    for (var i = 0; i < files.length; i++) data.append('file', files[i], files[i].name);
    post('/$/upload', data, 1);
  }

  function post(url, payload, retries) {
    var init = { method: 'POST', credentials: 'same-origin', body: payload };
    // A multipart body gets its Content-Type (with the boundary) from the browser.
    if (typeof payload === 'string') init.headers = { 'Content-Type': 'application/json' };
    fetch(url, init).then(function (r) {
      // Over the server's body limit nothing ran: say so, and keep what the user typed. An
      // upload's refusal says the limit itself.
      if (r.status === 413) {
        if (typeof payload === 'string') { showMessage(TOO_LONG); return null; }
        return r.text().then(function (text) { showMessage(text); return null; });
      }
      if (r.status === 403) {
        return r.text().then(function (text) {
          if (text !== 'Origin not allowed') { location.reload(); return null; }
          // Reloading would only be refused again: this address is not one the server accepts.
          showRefusal('The server refused this action: this page was opened through an address ' +
            'it does not accept. Open it through the address the operator published.');
          return null;
        });
      }
      if (r.status !== 200) { location.reload(); return null; }
      return r.json();
    }).then(function (answer) {
      if (answer) apply(answer);
      done();
    }).catch(function () {
      // The same sequence number again: the server replays its answer if it already ran.
      if (retries > 0) { post(url, payload, retries - 1); return; }
      done();
    });
  }

  var TOO_LONG = 'The text you entered is too long to be sent. Please shorten it and try again.';

  // The page message element, as the server renders it, with this text.
  function showMessage(text) {
    var f = form();
    if (!f) { window.alert(text); return; }
    var m = document.getElementById('IWMessage');
    if (!m) {
      m = document.createElement('div');
      m.id = 'IWMessage';
      m.className = 'iw-message';
      m.setAttribute('role', 'alert');
      f.insertBefore(m, f.firstChild);
    }
    // Said by this page, not by the server: the next answer takes it away (the server does not
    // know to).
    m.setAttribute('data-iw-local', '1');
    m.textContent = text;
  }

  // A banner at the top of the page; kept until the page is reloaded.
  function showRefusal(text) {
    var el = document.getElementById('IWRefused');
    if (!el) {
      el = document.createElement('div');
      el.id = 'IWRefused';
      el.className = 'iw-refused';
      el.setAttribute('role', 'alert');
      document.body.insertBefore(el, document.body.firstChild);
    }
    el.textContent = text;
  }

  function done() {
    inFlight = false;
    lock(false);
    if (queue.length) send(queue.shift());
    else schedulePoll();
  }

  // A control that asks to be polled (a progress bar of a running task) is sent "poll" that long
  // after the last answer: one timer, never a request beside another.
  var pollTimer = null;
  function schedulePoll() {
    if (pollTimer) clearTimeout(pollTimer);
    pollTimer = null;
    var f = form();
    var el = f && f.querySelector('[data-iw-poll]');
    if (!el || !handles(el, 'poll')) return;
    var wait = Math.max(100, Number(el.getAttribute('data-iw-poll')) || 0);
    var id = el.id;
    pollTimer = setTimeout(function () {
      pollTimer = null;
      if (inFlight || reloading || !document.getElementById(id)) return;
      send({ id: id, type: 'poll' });
    }, wait);
  }

  // The page is loaded afresh; nothing more is sent from this one.
  var reloading = false;
  function reloadPage() {
    reloading = true;
    queue = [];
    location.reload();
  }

  // The page's status line says what the last event did; screen readers announce it (its
  // element stays while forms come and go). Text only, never markup.
  function setStatus(text) {
    var line = document.getElementById('IWStatus');
    if (line) line.textContent = text;
  }

  function apply(answer) {
    // A new page generation is another form: it gets the focus a page gets when it opens.
    var opened = typeof answer.page === 'number' && answer.page !== state.page;
    var left = opened ? formPlace() : null;
    if (answer.csrf) state.csrf = answer.csrf;
    if (typeof answer.page === 'number') state.page = answer.page;
    if (typeof answer.seq === 'number') state.seq = answer.seq;
    var local = document.querySelector('#IWMessage[data-iw-local]');
    if (local) local.remove();
    var alerts = [];
    var stale = false;
    // What was done on another page is no news on this one.
    if (opened) setStatus('');
    (answer.ops || []).forEach(function (op) {
      if (stale) return;
      if (op.op === 'replace') {
        // An answer that does not fit what this page shows: a fresh page is always right.
        if (!replaceElement(op.id, op.html, opened)) stale = reloadStale();
      } else if (op.op === 'items') {
        if (!applyItems(op)) stale = reloadStale();
      } else if (op.op === 'title') {
        document.title = op.text;
      } else if (op.op === 'focus') {
        var f = document.getElementById(op.id);
        if (f) focusControl(f);
      } else if (op.op === 'alert') {
        alerts.push(op.text);
      } else if (op.op === 'status') {
        setStatus(op.text);
      } else if (op.op === 'download') {
        startDownload(op.url);
      } else if (op.op === 'reload') {
        reloadPage();
      }
    });
    if (stale) return;
    if (opened) returnFocus(left, sentFrom);
    // Counted for whoever watches the page (a browser test): an answer that changed nothing
    // visible has still come.
    body.setAttribute('data-iw-answers', String(Number(body.getAttribute('data-iw-answers') || 0) + 1));
    alerts.forEach(function (t) { window.alert(t); });
  }

  // The server's one-time address of a file offered to this session; it answers as an
  // attachment, so the page stays.
  function startDownload(url) {
    if (typeof url !== 'string' || url.indexOf('/$/download?') !== 0) return;
    var a = document.createElement('a');
    a.href = url;
    a.setAttribute('download', '');
    a.style.display = 'none';
    document.body.appendChild(a);
    a.click();
    a.remove();
  }

  function reloadStale() {
    reloadPage();
    return true;
  }

  // --- replacing an element, keeping the live elements the answer names

  // Replaces the element `id` by html, each <iw-keep data-id="X"> in it standing for element X
  // as the page has it now: that element is moved into the new markup, so that it keeps its
  // state (a tree its rows, expansion and scroll; a field what is typed into it). False, with
  // nothing changed, when the page lacks the element or one it is to keep.
  function replaceElement(id, html, opened) {
    var el = document.getElementById(id);
    if (!el) return false;
    var tpl = document.createElement('template');
    tpl.innerHTML = html;
    var keeps = tpl.content.querySelectorAll('iw-keep');
    var live = [];
    for (var i = 0; i < keeps.length; i++) {
      var k = document.getElementById(keeps[i].getAttribute('data-id'));
      if (!k || k === el || k.contains(el)) return false;
      live.push(k);
    }
    // What the user is typing right now wins over the server's echo of an older value.
    var typing = document.activeElement;
    var keep = typing && typing.classList && typing.classList.contains('iw-edit') && el.contains(typing)
      ? { id: typing.id, value: typing.value, start: typing.selectionStart, end: typing.selectionEnd }
      : null;
    var before = focusState();
    for (var j = 0; j < keeps.length; j++) keeps[j].replaceWith(live[j]);
    el.replaceWith(tpl.content);
    restoreTrees();
    fixTabStops();
    if (keep) {
      var again = document.getElementById(keep.id);
      if (again && again.classList.contains('iw-edit') && !again.disabled) {
        again.value = keep.value;
        again.focus();
        try { again.setSelectionRange(keep.start, keep.end); } catch (e) { /* not a text input */ }
      }
    }
    if (opened) focusFirst(); else restoreFocus(before);
    return true;
  }

  // --- trees: the rows are built here from the tree's data (its data block, then `items` ops);
  // only the rows the viewport shows are in the page, so that a tree of a hundred thousand items
  // costs what a few dozen rows cost. A tree's model lives on its element (el.iwTree), so that an
  // element moved into new markup keeps its rows, expansion and scroll position.

  var OVERSCAN = 10;   // rows rendered beyond each edge of the viewport
  var WHOLE = 300;     // a tree with no more visible rows than this has them all in the page
  // Per tree id, across re-renders of the form: the items the user expanded or collapsed, by name,
  // for as long as the tree's generation stays (once items were removed a name may stand for
  // another item, and a collapsed state must not move to it).
  var treeMemory = {};

  function memoryOf(id, gen) {
    var mem = treeMemory[id];
    if (!mem || mem.gen !== gen) mem = treeMemory[id] = { gen: gen, toggled: {} };
    return mem;
  }

  function treeOf(el) { return el && el.iwTree && el.iwTree.el === el ? el.iwTree : null; }

  function newNode(rec, parent) {
    return {
      name: rec[0], caption: rec[2], css: rec[3], leaf: rec[4], exp: rec[5], col: rec[6],
      flags: rec[7], parent: parent, level: parent ? parent.level + 1 : 0, kids: null,
      open: (rec[7] & 1) !== 0, user: false, ver: 0, seen: 0, vis: 0, pos: 1, size: 1,
    };
  }

  function attach(m, node) {
    var list = node.parent ? (node.parent.kids || (node.parent.kids = [])) : m.roots;
    list.push(node);
    m.byName.set(node.name, node);
    if (node.flags & 2) m.selected = node;
  }

  // The model from a data block's object; the user's expand states are kept within one `gen`.
  function fillTree(m, data) {
    m.gen = String(data.gen);
    m.indent = Number(data.indent) || 0;
    m.img = data.img || [];
    m.roots = [];
    m.byName = new Map();
    m.selected = null;
    var stack = [];
    var items = data.items || [];
    for (var i = 0; i < items.length; i++) {
      var rec = items[i];
      var level = Math.min(rec[1], stack.length);
      var node = newNode(rec, level > 0 ? stack[level - 1] : null);
      attach(m, node);
      stack[node.level] = node;
      stack.length = node.level + 1;
    }
    var mem = memoryOf(m.el.id, m.gen);
    Object.keys(mem.toggled).forEach(function (name) {
      var node = m.byName.get(name);
      if (node) { node.open = mem.toggled[name]; node.user = true; }
      else delete mem.toggled[name];
    });
    layoutTree(m);
  }

  // The visible rows in order (children of open items only), with each one's place among its
  // siblings for aria-posinset/aria-setsize.
  function layoutTree(m) {
    var vis = [];
    var seen = (m.seen || 0) + 1;
    m.seen = seen;
    (function walk(list) {
      for (var i = 0; i < list.length; i++) {
        var n = list[i];
        n.pos = i + 1;
        n.size = list.length;
        n.vis = vis.length;
        n.seen = seen;
        vis.push(n);
        if (n.kids && n.kids.length && n.open) walk(n.kids);
      }
    })(m.roots);
    m.vis = vis;
  }

  function isShown(m, node) { return node.seen === m.seen; }
  function hasKids(node) { return !!(node.kids && node.kids.length); }

  // The one row that is a Tab stop: the one the user moved to, else the selected item, else the
  // first; an item inside a collapsed one hands it to the collapsed one.
  function stopNode(m) {
    var n = (m.stop && m.byName.get(m.stop)) || m.selected || m.vis[0] || null;
    while (n && !isShown(m, n)) n = n.parent;
    return n || m.vis[0] || null;
  }

  // The last model of each tree id, so that a new element of a tree that comes without data (its
  // items did not change) takes over the rows of the element it replaces.
  var treeModels = {};

  function newModel(el) {
    var m = { el: el, rows: new Map(), box: null, rowH: 0, stop: null, scroll: [0, 0] };
    el.iwTree = m;
    treeModels[el.id] = m;
    return m;
  }

  // Builds a tree element's model from its data block, once per element; an element without one
  // keeps its model, or takes over the one its tree id had on a detached element. Null: no model.
  function buildTree(el) {
    var script = el.querySelector(':scope > script.iw-tree-data');
    if (!script) {
      var own = treeOf(el);
      if (own) return own;
      var old = treeModels[el.id];
      if (!old || document.contains(old.el)) return null;
      old.el = el;
      old.box = null;  // renderRows moves the rows into the new element
      el.iwTree = old;
      return old;
    }
    var data;
    try { data = JSON.parse(script.textContent); } catch (e) { data = { gen: 0, items: [] }; }
    script.remove();  // the model has it; a large tree's text would only hold memory
    var m = treeOf(el) || newModel(el);
    fillTree(m, data);
    renderRows(m);
    return m;
  }

  function rowHeight(m) {
    if (m.rowH) return m.rowH;
    var first = m.box && m.box.firstChild;
    var h = first ? first.offsetHeight : 0;
    if (h > 0) m.rowH = h;  // measured once, from a row as the styles lay it out
    return h > 0 ? h : 18;
  }

  function newRow() {
    var row = document.createElement('div');
    row.setAttribute('role', 'none');
    var toggle = document.createElement('span');
    toggle.setAttribute('aria-hidden', 'true');
    var a = document.createElement('a');
    a.className = 'iw-tree-item';
    a.setAttribute('role', 'treeitem');
    row.appendChild(toggle);
    row.appendChild(a);
    return row;
  }

  function imageOf(m, node) {
    var i = !hasKids(node) ? node.leaf : node.open ? node.exp : node.col;
    return i >= 0 && i < m.img.length ? m.img[i] : null;
  }

  // Brings one row up to date with its item; only what changed is touched, so that a row keeps
  // its element (and the focus) across answers.
  function paintRow(m, row, node, isStop, h) {
    var kids = hasKids(node);
    var image = imageOf(m, node);
    var key = [node.vis, node.level, kids, node.open, isStop, node.pos, node.size, h, m.indent].join();
    var content = [node.ver, image ? image[0] + '\n' + image[1] : ''].join('\n');
    if (row.iwNode === node && row.iwKey === key && row.iwContent === content) return;
    var a = row.lastChild;
    if (row.iwNode !== node) {
      a.id = node.name;
      a.setAttribute('data-iw-item', node.name);
      row.iwNode = node;
      row.iwContent = null;
    }
    row.className = kids && !node.open ? 'iw-tree-node iw-collapsed' : 'iw-tree-node';
    row.style.top = node.vis * h + 'px';
    row.style.paddingLeft = node.level * m.indent + 'px';
    row.firstChild.className = kids ? 'iw-tree-toggle' : 'iw-tree-spacer';
    a.setAttribute('aria-level', String(node.level + 1));
    if (kids) a.setAttribute('aria-expanded', node.open ? 'true' : 'false');
    else a.removeAttribute('aria-expanded');
    a.setAttribute('aria-setsize', String(node.size));
    a.setAttribute('aria-posinset', String(node.pos));
    a.setAttribute('tabindex', isStop ? '0' : '-1');
    row.iwKey = key;
    if (row.iwContent === content) return;
    row.iwContent = content;
    if (node.flags & 2) a.setAttribute('aria-selected', 'true');
    else a.removeAttribute('aria-selected');
    if (node.css) a.setAttribute('style', node.css); else a.removeAttribute('style');
    a.textContent = '';
    if (image) {
      // Inside the item, so that what the icon tells (a user, a group, ...) is part of its name.
      var img = document.createElement('img');
      img.className = 'iw-tree-img';
      img.width = 16;
      img.height = 16;
      img.alt = image[1] || '';
      img.src = image[0];
      a.appendChild(img);
    }
    a.insertAdjacentHTML('beforeend', node.caption);  // HTML by the tree's contract
  }

  // Puts the rows of the viewport (and the Tab stop's) into the page, in row order.
  function renderRows(m) {
    var el = m.el;
    if (!m.box || m.box.parentNode !== el) {
      m.box = document.createElement('div');
      m.box.className = 'iw-tree-rows';
      m.box.setAttribute('role', 'none');
      el.appendChild(m.box);
      m.rows.forEach(function (row) { m.box.appendChild(row); });
    }
    var n = m.vis.length;
    var h = rowHeight(m);
    var first = 0, last = n;
    if (n > WHOLE) {
      var view = el.clientHeight || 600;
      first = Math.max(0, Math.floor(el.scrollTop / h) - OVERSCAN);
      last = Math.min(n, Math.ceil((el.scrollTop + view) / h) + OVERSCAN);
    }
    var stop = stopNode(m);
    var want = [];
    if (stop && stop.vis < first) want.push(stop);
    for (var i = first; i < last; i++) want.push(m.vis[i]);
    if (stop && stop.vis >= last) want.push(stop);
    // By name: a rebuilt model's item keeps the row (and the focus) its name had.
    var keep = new Set(want.map(function (node) { return node.name; }));
    m.rows.forEach(function (row, name) {
      if (!keep.has(name)) { row.remove(); m.rows.delete(name); }
    });
    var active = document.activeElement;
    var cursor = m.box.firstChild;
    want.forEach(function (node) {
      var row = m.rows.get(node.name);
      if (!row) { row = newRow(); m.rows.set(node.name, row); }
      paintRow(m, row, node, node === stop, h);
      if (row === cursor) { cursor = cursor.nextSibling; return; }
      var had = active && row.contains(active);
      m.box.insertBefore(row, cursor);
      if (had) active.focus({ preventScroll: true });
    });
    m.box.style.height = n * h + 'px';
    if (!m.rowH && m.box.firstChild && rowHeight(m) !== h) renderRows(m);
  }

  // Every tree of the form built from its data block (a new element without one takes over the
  // model and rows of the element it replaced) and its rows up to date.
  function restoreTrees() {
    var f = form();
    if (!f) return;
    f.querySelectorAll('.iw-tree').forEach(function (el) {
      var m = buildTree(el);
      if (!m) return;
      // A moved element starts at the top again: put it back where the user left it.
      if (el.scrollTop !== m.scroll[0] || el.scrollLeft !== m.scroll[1]) {
        el.scrollTop = m.scroll[0];
        el.scrollLeft = m.scroll[1];
      }
      renderRows(m);
    });
    // Trees that left the page (another form) are let go.
    Object.keys(treeModels).forEach(function (id) {
      if (!document.contains(treeModels[id].el)) delete treeModels[id];
    });
  }

  function setOpen(m, node, open) {
    if (!hasKids(node) || node.open === open) return;
    var active = document.activeElement;
    var hadFocus = active && m.el.contains(active);
    node.open = open;
    node.user = true;
    memoryOf(m.el.id, m.gen).toggled[node.name] = open;
    layoutTree(m);
    // The Tab stop never hides inside a collapsed item: it moves up to the item.
    var stop = m.stop && m.byName.get(m.stop);
    if (stop && !isShown(m, stop)) m.stop = node.name;
    renderRows(m);
    if (hadFocus && !m.el.contains(document.activeElement)) focusNode(m, node);
  }

  // The item's row, rendered when it was not; null for an item hidden in a collapsed one.
  function rowItem(m, node) {
    if (!isShown(m, node)) return null;
    var row = m.rows.get(node.name);
    if (!row) {
      var old = m.stop;
      m.stop = node.name;
      renderRows(m);
      row = m.rows.get(node.name);
      if (old !== null) m.stop = old;
    }
    return row ? row.lastChild : null;
  }

  // Makes the item the Tab stop, scrolls it into the tree's view and focuses it.
  function focusNode(m, node) {
    if (!node) return;
    m.stop = node.name;
    var el = m.el;
    var h = rowHeight(m);
    var top = node.vis * h;
    if (top < el.scrollTop) el.scrollTop = top;
    else if (top + h > el.scrollTop + el.clientHeight) el.scrollTop = top + h - el.clientHeight;
    m.scroll = [el.scrollTop, el.scrollLeft];
    renderRows(m);
    var a = rowItem(m, node);
    if (a) a.focus({ preventScroll: true });
  }

  function nodeOfItem(item) {
    var m = treeOf(item.closest('.iw-tree'));
    var node = m && m.byName.get(item.id);
    return node ? { m: m, node: node } : null;
  }

  // The row of an item named `id` in any tree of the form, rendered when it was scrolled away.
  function treeItemElement(id) {
    var f = form();
    if (!f) return null;
    var trees = f.querySelectorAll('.iw-tree');
    for (var i = 0; i < trees.length; i++) {
      var m = treeOf(trees[i]);
      var node = m && m.byName.get(id);
      if (node) return rowItem(m, node);
    }
    return null;
  }

  function tabStop(tree) {
    var m = treeOf(tree);
    if (!m) return null;
    renderRows(m);
    var stop = stopNode(m);
    return stop ? rowItem(m, stop) : null;
  }
  function setTabStop(item) {
    var found = nodeOfItem(item);
    if (!found) return;
    found.m.stop = found.node.name;
    renderRows(found.m);
  }
  function moveTo(item) {
    var found = item && nodeOfItem(item);
    if (found) focusNode(found.m, found.node);
  }

  // Every tree has one Tab stop on a visible row.
  function fixTabStops() {
    var f = form();
    if (!f) return;
    f.querySelectorAll('.iw-tree').forEach(function (tree) {
      var m = treeOf(tree);
      if (m) renderRows(m);
    });
  }

  // Arrow keys as in a desktop tree; Enter and Space select (the click's event). False when the
  // key is not the tree's.
  function treeKey(e, item) {
    var found = nodeOfItem(item);
    if (!found) return false;
    var m = found.m, node = found.node;
    var to = null;
    switch (e.key) {
      case 'ArrowDown': to = m.vis[node.vis + 1] || null; break;
      case 'ArrowUp': to = node.vis > 0 ? m.vis[node.vis - 1] : null; break;
      case 'Home': to = m.vis[0] || null; break;
      case 'End': to = m.vis[m.vis.length - 1] || null; break;
      case 'ArrowRight':
        if (hasKids(node) && !node.open) setOpen(m, node, true);
        else if (hasKids(node)) to = node.kids[0];
        break;
      case 'ArrowLeft':
        if (hasKids(node) && node.open) setOpen(m, node, false);
        else to = node.parent;
        break;
      case 'Enter':
      case ' ':
        item.click();
        break;
      default:
        return false;
    }
    e.preventDefault();
    if (to) focusNode(m, to);
    return true;
  }

  function toggleClicked(toggle) {
    var row = toggle.parentElement;
    var found = row && row.lastChild && nodeOfItem(row.lastChild);
    if (found) setOpen(found.m, found.node, !found.node.open);
  }

  function treeScrolled(el) {
    var m = treeOf(el);
    if (!m) return;
    m.scroll = [el.scrollTop, el.scrollLeft];
    if (m.vis.length > WHOLE) renderRows(m);
  }

  // An `items` op: the tree's data whole (`full`) or what changed (del, set, add, in this order).
  // False when it names a tree or an item this page does not have: the answer does not fit what
  // the page shows.
  function applyItems(op) {
    var el = document.getElementById(op.id);
    if (!el || !el.classList.contains('iw-tree')) return false;
    var m = buildTree(el);
    if (op.full !== undefined) {
      var data = typeof op.full === 'string' ? JSON.parse(op.full) : op.full;
      if (!m) m = newModel(el);
      if (String(data.gen) !== m.gen) m.stop = null;
      fillTree(m, data);
      el.setAttribute('data-iw-gen', String(data.gen));
      renderRows(m);
      return true;
    }
    if (!m) return false;
    var mem = memoryOf(el.id, m.gen);
    if (op.img) m.img = op.img;
    var del = op.del || [], set = op.set || [], add = op.add || [];
    var i, node;
    for (i = 0; i < del.length; i++) {
      node = m.byName.get(del[i]);
      if (!node) return false;
      var list = node.parent ? node.parent.kids : m.roots;
      list.splice(list.indexOf(node), 1);
      (function drop(n) {
        m.byName.delete(n.name);
        delete mem.toggled[n.name];
        if (m.selected === n) m.selected = null;
        if (n.kids) n.kids.forEach(drop);
      })(node);
    }
    for (i = 0; i < set.length; i++) {
      var rec = set[i];
      node = m.byName.get(rec[0]);
      if (!node) return false;
      node.caption = rec[2];
      node.css = rec[3];
      node.leaf = rec[4];
      node.exp = rec[5];
      node.col = rec[6];
      node.flags = rec[7];
      node.ver++;
      if (!node.user) node.open = (rec[7] & 1) !== 0;
      if (rec[7] & 2) m.selected = node;
      else if (m.selected === node) m.selected = null;
    }
    for (i = 0; i < add.length; i++) {
      var parent = add[i][0] === '' ? null : m.byName.get(add[i][0]);
      if (add[i][0] !== '' && !parent) return false;
      if (m.byName.has(add[i][1][0])) return false;
      attach(m, newNode(add[i][1], parent));
    }
    if (op.gen !== undefined && String(op.gen) !== m.gen) {
      // The items that went took their states with them; the others are still the same items.
      m.gen = String(op.gen);
      treeMemory[el.id] = { gen: m.gen, toggled: mem.toggled };
    }
    // The element says the generation its rows are of, as a fresh rendering of the page would.
    if (op.gen !== undefined) el.setAttribute('data-iw-gen', String(op.gen));
    layoutTree(m);
    renderRows(m);
    return true;
  }

  // --- focus: kept across answers; the first field when a page opens

  var TAB_STOPS = 'input, button, [tabindex="0"]';

  function shown(el) { return el.getClientRects().length > 0 && !el.closest('.iw-hidden'); }
  function canFocus(el) {
    return !!el && !el.disabled && shown(el) && (el.tabIndex >= 0 || el.id === 'IWTitle');
  }

  // Gives a control's focus to the element that takes it: a tree's Tab stop, a check box's box.
  function focusControl(el, keepScroll) {
    if (el.classList.contains('iw-tree')) el = tabStop(el);
    else if (!canFocus(el) && el.querySelector) el = el.querySelector('input:not([disabled])');
    if (!canFocus(el)) return false;
    if (el.classList.contains('iw-tree-item')) setTabStop(el);
    el.focus({ preventScroll: !!keepScroll });
    return true;
  }

  // What has the focus, by id, followed by the Tab stops after it as stand-ins when it is gone or
  // disabled after the answer; and the scroll positions of the trees and the window.
  function focusState() {
    var s = { ids: [], trees: {}, x: window.scrollX, y: window.scrollY };
    var f = form();
    if (!f) return s;
    f.querySelectorAll('.iw-tree').forEach(function (t) {
      if (t.id) s.trees[t.id] = [t.scrollTop, t.scrollLeft];
    });
    var active = document.activeElement;
    if (!active || active === body || !f.contains(active) || !active.id) return s;
    s.ids.push(active.id);
    var tree = active.closest('.iw-tree');
    if (tree && tree.id) s.ids.push(tree.id);
    var stops = f.querySelectorAll(TAB_STOPS);
    var after = false;
    for (var i = 0; i < stops.length && s.ids.length < 24; i++) {
      if (stops[i] === active) after = true;
      else if (after && stops[i].id) s.ids.push(stops[i].id);
    }
    return s;
  }

  function restoreFocus(s) {
    Object.keys(s.trees).forEach(function (id) {
      var t = document.getElementById(id);
      if (t) { t.scrollTop = s.trees[id][0]; t.scrollLeft = s.trees[id][1]; treeScrolled(t); }
    });
    for (var i = 0; i < s.ids.length; i++) {
      var el = document.getElementById(s.ids[i]) || treeItemElement(s.ids[i]);
      if (el && focusControl(el, true)) break;
    }
    if (window.scrollX !== s.x || window.scrollY !== s.y) window.scrollTo(s.x, s.y);
  }

  // The first field that can be typed into, else the page's heading.
  function focusFirst() {
    var f = form();
    if (!f) return;
    var inputs = f.querySelectorAll('input');
    for (var i = 0; i < inputs.length; i++) {
      if (canFocus(inputs[i]) && !inputs[i].readOnly) { inputs[i].focus(); return; }
    }
    var title = document.getElementById('IWTitle');
    if (title) title.focus({ preventScroll: true });
  }

  // --- focus back to the opener: a page shown again after the page it opened is closed gives
  // the focus to the control that opened that page, as a desktop dialog does; keyboard users
  // go on where they were instead of at the first field.

  var sentFrom = null;  // the control of the event whose answer is awaited
  var openers = [];     // { form, depth, id }: the pages still open under this one, bottom first

  // The form shown and how many shown forms it lies over and above (0: not said).
  function formPlace() {
    var f = form();
    return f ? { form: f.getAttribute('data-form') || '', depth: Number(f.getAttribute('data-depth') || 0) }
             : { form: '', depth: 0 };
  }

  function returnFocus(left, openerId) {
    var now = formPlace();
    // Only what lies under the page shown now can be returned to.
    var back = null;
    while (openers.length && openers[openers.length - 1].depth >= now.depth) back = openers.pop();
    if (left.depth && now.depth > left.depth && openerId) {
      openers.push({ form: left.form, depth: left.depth, id: openerId });
    } else if (back && back.depth === now.depth && back.form === now.form) {
      // Gone or disabled meanwhile: the page keeps the focus a page gets when it opens.
      var el = document.getElementById(back.id);
      if (el) focusControl(el);
    }
  }

  // --- the page's default (Enter in a field) and cancel (Esc) buttons

  function pressButton(kind) {
    var f = form();
    if (!f) return false;
    var list = f.querySelectorAll('button.iw-button[data-iw-' + kind + ']');
    for (var i = 0; i < list.length; i++) {
      if (!list[i].disabled && shown(list[i])) { list[i].click(); return true; }
    }
    return false;
  }

  // --- tabs: switch in the browser, report the active page with the next event

  function switchTab(tabs, index) {
    tabs.setAttribute('data-active', String(index));
    var on = tabs.getAttribute('data-style-active') || '';
    var off = tabs.getAttribute('data-style-inactive') || '';
    tabs.querySelectorAll(':scope > .iw-tabbar > .iw-tab').forEach(function (b) {
      var active = Number(b.getAttribute('data-page')) === index;
      b.classList.toggle('iw-tab-active', active);
      b.setAttribute('style', active ? on : off);
      b.setAttribute('aria-selected', active ? 'true' : 'false');
      b.setAttribute('tabindex', active ? '0' : '-1');
    });
    tabs.querySelectorAll(':scope > .iw-tabpage').forEach(function (p) {
      p.hidden = Number(p.getAttribute('data-page')) !== index;
    });
    // A tree that was hidden had no size to measure its rows by, nor a viewport.
    tabs.querySelectorAll('.iw-tree').forEach(function (el) {
      var m = treeOf(el);
      if (m && !el.hidden) renderRows(m);
    });
  }

  // Left and Right (Home, End) move to the neighbouring tab and show it. False for other keys.
  function tabKey(e, tab) {
    var tabs = Array.prototype.slice.call(tab.parentElement.querySelectorAll(':scope > .iw-tab'));
    var i = tabs.indexOf(tab);
    var n = tabs.length;
    var j;
    if (e.key === 'ArrowRight') j = (i + 1) % n;
    else if (e.key === 'ArrowLeft') j = (i - 1 + n) % n;
    else if (e.key === 'Home') j = 0;
    else if (e.key === 'End') j = n - 1;
    else return false;
    e.preventDefault();
    tabs[j].click();
    tabs[j].focus();
    return true;
  }

  function handles(el, type) {
    var list = (el.getAttribute('data-iw-events') || '').split(' ');
    return list.indexOf(type) >= 0;
  }

  function confirmed(el) {
    if (!el.hasAttribute('data-iw-confirm')) return true;
    return window.confirm(el.getAttribute('data-iw-confirm'));
  }

  document.addEventListener('click', function (e) {
    var t = e.target;
    if (!(t instanceof Element)) return;
    var toggle = t.closest('.iw-tree-toggle');
    if (toggle) {
      toggleClicked(toggle);
      return;
    }
    var tab = t.closest('.iw-tab');
    if (tab) {
      switchTab(tab.closest('.iw-tabs'), Number(tab.getAttribute('data-page')));
      return;
    }
    var item = t.closest('.iw-tree-item');
    if (item) {
      e.preventDefault();
      if (document.activeElement !== item) moveTo(item);
      var tree = item.closest('.iw-tree');
      if (!tree || tree.hasAttribute('data-iw-disabled') || !handles(tree, 'itemclick')) return;
      send({ id: tree.id, type: 'itemclick', item: item.id });
      return;
    }
    var sort = t.closest('button.iw-grid-sort');
    if (sort) {
      var grid = sort.closest('.iw-grid');
      if (sort.disabled || !grid || !handles(grid, 'sort')) return;
      send({ id: grid.id, type: 'sort' });
      return;
    }
    var button = t.closest('button.iw-button');
    if (button) {
      if (button.disabled || !handles(button, 'click')) return;
      if (!confirmed(button)) return;
      send({ id: button.id, type: 'click' });
    }
  });

  // A row focused by the mouse (rows are focusable) is the tree's Tab stop from then on.
  document.addEventListener('focusin', function (e) {
    var t = e.target;
    if (!(t instanceof Element) || !t.classList.contains('iw-tree-item')) return;
    var found = nodeOfItem(t);
    if (found && found.m.stop !== found.node.name) setTabStop(t);
  });

  // Scrolling does not bubble: a tree's is seen on the way down.
  document.addEventListener('scroll', function (e) {
    var t = e.target;
    if (t instanceof Element && t.classList.contains('iw-tree')) treeScrolled(t);
  }, true);

  document.addEventListener('change', function (e) {
    var t = e.target;
    if (!(t instanceof Element)) return;
    var upload = t.closest('.iw-upload');
    if (upload) {
      if (t.disabled || !handles(upload, 'upload') || !t.files || !t.files.length) return;
      var chosen = Array.prototype.slice.call(t.files);
      // Cleared, so that choosing the same file again is a change too.
      t.value = '';
      send({ id: upload.id, type: 'upload', files: chosen });
      return;
    }
    var holder = t.closest('.iw-checkbox, .iw-radiogroup');
    if (!holder || !handles(holder, 'click')) return;
    if (!confirmed(holder)) return;
    send({ id: holder.id, type: 'click' });
  });

  document.addEventListener('keydown', function (e) {
    var t = e.target;
    if (!(t instanceof Element) || e.altKey || e.ctrlKey || e.metaKey || e.isComposing) return;
    var item = t.closest('.iw-tree-item');
    if (item && treeKey(e, item)) return;
    var tab = t.closest('.iw-tab');
    if (tab && tabKey(e, tab)) return;
    if (e.key === 'Enter' && t.tagName === 'INPUT') {
      if (pressButton('default')) e.preventDefault();
    } else if (e.key === 'Escape') {
      if (pressButton('cancel')) e.preventDefault();
    }
  });

  document.addEventListener('keyup', function (e) {
    var t = e.target;
    if (!(t instanceof Element) || !t.classList.contains('iw-edit')) return;
    if (t.disabled || !handles(t, 'keyup')) return;
    send({ id: t.id, type: 'keyup' });
  });

  document.addEventListener('change', function (e) {
    var t = e.target;
    if (!(t instanceof Element) || !t.classList.contains('iw-edit')) return;
    if (t.disabled || !handles(t, 'change')) return;
    send({ id: t.id, type: 'change' });
  });

  // The page is usable from here on.
  restoreTrees();
  fixTabStops();
  lock(false);
  schedulePoll();
  body.setAttribute('data-iw-ready', '1');
  if (!document.activeElement || document.activeElement === body) focusFirst();
})();
