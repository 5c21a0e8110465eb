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
  // Trees keep their expanded/collapsed state across re-renders of the form.
  var toggled = {};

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
    if (answer.csrf) state.csrf = answer.csrf;
    if (typeof answer.page === 'number') state.page = answer.page;
    if (typeof answer.seq === 'number') state.seq = answer.seq;
    var alerts = [];
    (answer.ops || []).forEach(function (op) {
      if (op.op === 'replace') {
        var el = document.getElementById(op.id);
        if (el) {
          // What the user is typing right now wins over the server's echo of an older value.
          var typing = document.activeElement;
          var keep = typing && typing.classList && typing.classList.contains('iw-edit') && el.contains(typing)
            ? { id: typing.id, value: typing.value, start: typing.selectionStart, end: typing.selectionEnd }
            : null;
          var tpl = document.createElement('template');
          tpl.innerHTML = op.html;
          el.replaceWith(tpl.content);
          restoreTrees();
          if (keep) {
            var again = document.getElementById(keep.id);
            if (again && again.classList.contains('iw-edit') && !again.disabled) {
              again.value = keep.value;
              again.focus();
              try { again.setSelectionRange(keep.start, keep.end); } catch (e) { /* not a text input */ }
            }
          }
        }
      } else if (op.op === 'title') {
        document.title = op.text;
      } else if (op.op === 'focus') {
        var f = document.getElementById(op.id);
        if (f && f.focus) f.focus();
      } else if (op.op === 'alert') {
        alerts.push(op.text);
      } else if (op.op === 'reload') {
        queue = [];
        location.reload();
      }
    });
    alerts.forEach(function (t) { window.alert(t); });
  }

  // --- trees: expand and collapse in the browser

  function setExpanded(li, expanded) {
    li.classList.toggle('iw-collapsed', !expanded);
    var toggle = li.querySelector(':scope > .iw-tree-toggle');
    var img = li.querySelector(':scope > .iw-tree-img');
    if (toggle && img) {
      var src = toggle.getAttribute(expanded ? 'data-img-expanded' : 'data-img-collapsed');
      if (src) img.setAttribute('src', src);
    }
  }

  function restoreTrees() {
    Object.keys(toggled).forEach(function (id) {
      var a = document.getElementById(id);
      if (a && a.parentElement) setExpanded(a.parentElement, toggled[id]);
    });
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
    });
    tabs.querySelectorAll(':scope > .iw-tabpage').forEach(function (p) {
      p.hidden = Number(p.getAttribute('data-page')) !== index;
    });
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
      if (a) toggled[a.id] = expanded;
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

  document.addEventListener('keyup', function (e) {
    var t = e.target;
    if (!(t instanceof Element) || !t.classList.contains('iw-edit')) return;
    if (t.disabled || !handles(t, 'keyup')) return;
    send({ id: t.id, type: 'keyup' });
  });

  // The page is usable from here on.
  lock(false);
  body.setAttribute('data-iw-ready', '1');
})();
