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
  // Trees keep their expanded/collapsed state across re-renders of the form, per tree and item id,
  // for as long as the tree's generation stays: once items were removed an id may name another
  // item, and a collapsed state must not move to it.
  var toggled = {};

  function generation(tree) { return tree.getAttribute('data-iw-gen') || '0'; }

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
    var payload = JSON.stringify({
      csrf: state.csrf, page: state.page, seq: state.seq + 1, ev: ev, values: collectValues(),
    });
    post(payload, 1);
  }

  function post(payload, retries) {
    fetch('/$/event', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      credentials: 'same-origin',
      body: payload,
    }).then(function (r) {
      // Over the server's body limit nothing ran: say so, and keep what the user typed.
      if (r.status === 413) { showMessage(TOO_LONG); return null; }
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
      if (retries > 0) { post(payload, retries - 1); return; }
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
  }

  function apply(answer) {
    // A new page generation is another form: it gets the focus a page gets when it opens.
    var opened = typeof answer.page === 'number' && answer.page !== state.page;
    if (answer.csrf) state.csrf = answer.csrf;
    if (typeof answer.page === 'number') state.page = answer.page;
    if (typeof answer.seq === 'number') state.seq = answer.seq;
    var local = document.querySelector('#IWMessage[data-iw-local]');
    if (local) local.remove();
    var alerts = [];
    var stale = false;
    (answer.ops || []).forEach(function (op) {
      if (stale) return;
      if (op.op === 'replace') {
        // An answer that does not fit what this page shows: a fresh page is always right.
        if (!replaceElement(op.id, op.html, opened)) stale = reloadStale();
      } else if (op.op === 'title') {
        document.title = op.text;
      } else if (op.op === 'focus') {
        var f = document.getElementById(op.id);
        if (f) focusControl(f);
      } else if (op.op === 'alert') {
        alerts.push(op.text);
      } else if (op.op === 'reload') {
        queue = [];
        location.reload();
      }
    });
    if (stale) return;
    // Counted for whoever watches the page (a browser test): an answer that changed nothing
    // visible has still come.
    body.setAttribute('data-iw-answers', String(Number(body.getAttribute('data-iw-answers') || 0) + 1));
    alerts.forEach(function (t) { window.alert(t); });
  }

  function reloadStale() {
    queue = [];
    location.reload();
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

  // --- trees: expand and collapse in the browser

  function setExpanded(li, expanded) {
    li.classList.toggle('iw-collapsed', !expanded);
    var toggle = li.querySelector(':scope > .iw-tree-toggle');
    var item = nodeItem(li);
    var img = item && item.querySelector(':scope > .iw-tree-img');
    if (toggle && img) {
      var src = toggle.getAttribute(expanded ? 'data-img-expanded' : 'data-img-collapsed');
      if (src) img.setAttribute('src', src);
    }
    if (item) item.setAttribute('aria-expanded', expanded ? 'true' : 'false');
    // The Tab stop never hides inside a collapsed item: it moves up to the item.
    var tree = li.closest('.iw-tree');
    var stop = !expanded && tree && item && tabStop(tree);
    var list = subList(li);
    if (stop && list && list.contains(stop)) {
      var had = document.activeElement === stop;
      setTabStop(item);
      if (had) item.focus();
    }
  }

  function restoreTrees() {
    Object.keys(toggled).forEach(function (treeId) {
      var tree = document.getElementById(treeId);
      var kept = toggled[treeId];
      if (!tree) return;
      if (generation(tree) !== kept.gen) {
        delete toggled[treeId];
        return;
      }
      Object.keys(kept.items).forEach(function (id) {
        var a = document.getElementById(id);
        if (a && a.parentElement && tree.contains(a)) setExpanded(a.parentElement, kept.items[id]);
      });
    });
  }

  // --- trees: one Tab stop per tree, moved with the arrow keys (the visible items in order)

  function nodeItem(li) { return li ? li.querySelector(':scope > .iw-tree-item') : null; }
  function subList(li) { return li.querySelector(':scope > .iw-tree-list'); }
  function isOpen(li) {
    var list = subList(li);
    return !!(list && list.firstElementChild) && !li.classList.contains('iw-collapsed');
  }
  function parentNode(li) {
    var list = li.parentElement;
    return list && !list.classList.contains('iw-tree-root') ? list.parentElement : null;
  }
  function lastVisible(li) {
    while (li && isOpen(li)) li = subList(li).lastElementChild;
    return li;
  }
  function nextNode(li) {
    if (isOpen(li)) return subList(li).firstElementChild;
    for (var n = li; n; n = parentNode(n)) if (n.nextElementSibling) return n.nextElementSibling;
    return null;
  }
  function prevNode(li) {
    return li.previousElementSibling ? lastVisible(li.previousElementSibling) : parentNode(li);
  }

  function tabStop(tree) { return tree.querySelector('.iw-tree-item[tabindex="0"]'); }
  function setTabStop(item) {
    var tree = item.closest('.iw-tree');
    var old = tree && tabStop(tree);
    item.setAttribute('tabindex', '0');
    if (old && old !== item) old.setAttribute('tabindex', '-1');
  }
  function moveTo(item) {
    if (!item) return;
    setTabStop(item);
    item.focus();
  }

  // Every tree has one Tab stop on a visible item (the server marks the selected one; a collapsed
  // ancestor in the browser hides it).
  function fixTabStops() {
    var f = form();
    if (!f) return;
    f.querySelectorAll('.iw-tree').forEach(function (tree) {
      var stop = tabStop(tree) || tree.querySelector('.iw-tree-item');
      if (!stop) return;
      var shown = stop.parentElement;
      for (var n = parentNode(shown); n; n = parentNode(n)) {
        if (n.classList.contains('iw-collapsed')) shown = n;
      }
      setTabStop(nodeItem(shown));
    });
  }

  function toggleNode(li) {
    var toggle = li.querySelector(':scope > .iw-tree-toggle');
    if (toggle) toggle.click();  // what a click does, the expanded state remembered with it
  }

  // Arrow keys as in a desktop tree; Enter and Space select (the click's event). False when the
  // key is not the tree's.
  function treeKey(e, item) {
    var li = item.parentElement;
    var tree = item.closest('.iw-tree');
    var root = tree && tree.querySelector('.iw-tree-root');
    if (!root) return false;
    var to = null;
    switch (e.key) {
      case 'ArrowDown': to = nextNode(li); break;
      case 'ArrowUp': to = prevNode(li); break;
      case 'Home': to = root.firstElementChild; break;
      case 'End': to = lastVisible(root.lastElementChild); break;
      case 'ArrowRight':
        if (li.classList.contains('iw-collapsed')) toggleNode(li);
        else if (isOpen(li)) to = subList(li).firstElementChild;
        break;
      case 'ArrowLeft':
        if (isOpen(li)) toggleNode(li);
        else to = parentNode(li);
        break;
      case 'Enter':
      case ' ':
        item.click();
        break;
      default:
        return false;
    }
    e.preventDefault();
    if (to) moveTo(nodeItem(to));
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
      if (t) { t.scrollTop = s.trees[id][0]; t.scrollLeft = s.trees[id][1]; }
    });
    for (var i = 0; i < s.ids.length; i++) {
      var el = document.getElementById(s.ids[i]);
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
      var li = toggle.parentElement;
      var expanded = li.classList.contains('iw-collapsed');
      setExpanded(li, expanded);
      var a = li.querySelector(':scope > .iw-tree-item');
      var tree = li.closest('.iw-tree');
      if (a && tree) {
        var kept = toggled[tree.id];
        if (!kept || kept.gen !== generation(tree)) kept = toggled[tree.id] = { gen: generation(tree), items: {} };
        kept.items[a.id] = expanded;
      }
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
    var button = t.closest('button.iw-button');
    if (button) {
      if (button.disabled || !handles(button, 'click')) return;
      if (!confirmed(button)) return;
      send({ id: button.id, type: 'click' });
    }
  });

  document.addEventListener('change', function (e) {
    var t = e.target;
    if (!(t instanceof Element)) return;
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

  // The page is usable from here on.
  fixTabStops();
  lock(false);
  body.setAttribute('data-iw-ready', '1');
  if (!document.activeElement || document.activeElement === body) focusFirst();
})();
