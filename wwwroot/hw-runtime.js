// Client runtime of the page framework: sends browser events with the page's input values and
// applies the server's answer (changed controls, message boxes, start-up calls, page changes).
//
// Markup it relies on (rendered by the server) and states it sets for the style sheet:
//   #hw-page[data-hw-page]         the page; replaced whole on a page change
//   [data-hw-ev="click change exit keyup"]  events the server wants for a control
//   [data-hw-input]                input controls whose values go with every event
//   [data-hw-timer][data-enabled]  browser-side timers (interval in ms)
//   .hw-menubar [role=menuitem][aria-expanded] + ul[role=menu][hidden]   menus
//   [data-hw-tab], [role=tabpanel][hidden]     tab controls, switched here
//   [data-hw-items] a[data-hw-item] trees ([data-scroll-to], [data-hw-scroll] scroll once); [data-hw-rows] tr[data-hw-row] data grids
//   [data-hw-nav][data-confirm]    data navigator buttons, confirmed here
//   dialog#hw-message[role=alertdialog] (.hw-alert for errors)   message boxes
//   body.hw-busy                   while an event is on its way
//   [data-hw-link] .hw-pager [data-hw-page]  link cells and pager buttons of data grids
(function () {
  'use strict';

  // focusMoves counts the times the user put the focus into a box or list.
  var state = {
    token: '', page: 0, busy: false, queue: [], timers: {}, missedTicks: {}, ended: false, dialogs: [], focusMoves: 0
  };

  function pageRoot() { return document.getElementById('hw-page'); }

  function kinds(el) { return (el && el.getAttribute('data-hw-ev') || '').split(' '); }

  function wants(el, kind) { return kinds(el).indexOf(kind) >= 0; }

  // ---- values of the page's input controls

  function valueOf(el) {
    var kind = el.getAttribute('data-hw-input');
    if (kind === 'check') {
      var box = el.querySelector('input[type=checkbox]');
      return box && box.checked ? '1' : '0';
    }
    if (kind === 'radio') {
      var on = el.querySelector('input[type=radio]:checked');
      return on ? on.value : '-1';
    }
    if (kind === 'tabs') return el.getAttribute('data-active') || '0';
    if (el.tagName === 'SELECT') return el.selectedIndex < 0 ? '-1' : el.value;
    return el.value;
  }

  function collectValues() {
    var values = {};
    var root = pageRoot();
    if (!root) return values;
    var inputs = root.querySelectorAll('[data-hw-input]');
    for (var i = 0; i < inputs.length; i++) {
      var el = inputs[i];
      if (el.id && !el.disabled && !el.readOnly) values[el.id] = valueOf(el);
    }
    return values;
  }

  // ---- the round trip

  function send(source, kind, arg) {
    if (state.ended) return;
    state.queue.push({ source: source, kind: kind, arg: arg || '', focusMoves: state.focusMoves });
    pump();
  }

  function pump() {
    if (!state.busy && state.queue.length === 0) {
      Object.keys(state.missedTicks).forEach(function (id) {
        delete state.missedTicks[id];
        if (state.timers[id]) state.queue.push({ source: id, kind: 'timer', arg: '' });
      });
    }
    if (state.busy || state.queue.length === 0) return;
    var ev = state.queue.shift();
    state.busy = true;
    document.body.classList.add('hw-busy');
    var body = JSON.stringify({
      token: state.token, page: state.page, source: ev.source, kind: ev.kind, arg: ev.arg,
      values: collectValues()
    });
    fetch('/$/event', {
      method: 'POST', credentials: 'same-origin', body: body,
      headers: { 'Content-Type': 'application/json' }
    }).then(function (r) {
      if (r.status === 403) throw new Error('The request was refused.');
      if (!r.ok) throw new Error('The server answered with status ' + r.status + '.');
      return r.json();
    }).then(function (r) { apply(r, ev); }).catch(function (e) {
      showMessage(e && e.message ? e.message : 'The server cannot be reached.', true);
    }).then(function () {
      state.busy = false;
      document.body.classList.remove('hw-busy');
      pump();
    });
  }

  function fragment(html) {
    var t = document.createElement('template');
    t.innerHTML = html;
    return t.content;
  }

  function replaceElement(id, html) {
    var el = document.getElementById(id);
    if (!el) return;
    var focused = document.activeElement && document.activeElement.id;
    el.replaceWith(fragment(html));
    if (focused === id) {
      var again = document.getElementById(id);
      if (again && again.focus) again.focus();
    }
  }

  function apply(r, ev) {
    if (r.end !== undefined) {
      endSession(r.end);
      // What the last handler said (a refusal, a notice) is still shown over the end text.
      (r.messages || []).forEach(function (m) { showMessage(m, false); });
      return;
    }
    if (r.title !== undefined) document.title = r.title;
    if (r.navigate) {
      var root = pageRoot();
      if (root) root.replaceWith(fragment(r.navigate.html));
      document.title = r.navigate.title || document.title;
      state.page = r.navigate.page;
      state.queue = [];
      state.missedTicks = {};
    }
    (r.updates || []).forEach(function (u) { replaceElement(u.id, u.html); });
    afterRender();
    (r.scripts || []).forEach(function (c) {
      // The server's focus does not take away a box or list the user went to meanwhile.
      if (c.fn === 'Focus' && state.focusMoves !== ev.focusMoves) return;
      runCall(c);
    });
    (r.messages || []).forEach(function (m) { showMessage(m, false); });
    if (r.alert) showMessage(r.alert, true);
  }

  function endSession(text) {
    state.ended = true;
    state.queue = [];
    stopTimers();
    var main = document.createElement('main');
    main.id = 'hw-page';
    main.className = 'hw-ended';
    var p = document.createElement('p');
    p.id = 'hw-end';
    p.textContent = text;
    main.appendChild(p);
    var root = pageRoot();
    if (root) root.replaceWith(main); else document.body.appendChild(main);
  }

  // ---- start-up calls: the functions a page may ask for

  var calls = {
    NewWindow: function (url, name, options) {
      window.open(url, name || '_blank', options || '');
    },
    Focus: function (id) {
      var el = document.getElementById(id);
      if (el && el.focus) el.focus();
    }
  };

  function runCall(c) {
    var fn = Object.prototype.hasOwnProperty.call(calls, c.fn) ? calls[c.fn] : null;
    if (fn) fn.apply(null, c.args || []);
  }

  // ---- message boxes: modal, focused OK button, closed by Enter or Escape

  function showMessage(text, isAlert) {
    state.dialogs.push({ text: text, alert: isAlert });
    if (!document.getElementById('hw-message')) nextMessage();
  }

  function nextMessage() {
    var m = state.dialogs.shift();
    if (!m) return;
    var d = document.createElement('dialog');
    d.id = 'hw-message';
    d.setAttribute('role', 'alertdialog');
    d.setAttribute('aria-modal', 'true');
    d.setAttribute('aria-describedby', 'hw-message-text');
    if (m.alert) d.className = 'hw-alert';
    var p = document.createElement('p');
    p.id = 'hw-message-text';
    p.textContent = m.text;
    var ok = document.createElement('button');
    ok.type = 'button';
    ok.id = 'hw-message-ok';
    ok.textContent = 'OK';
    d.appendChild(p);
    d.appendChild(ok);
    document.body.appendChild(d);
    var done = false;
    var close = function () {
      if (done) return;
      done = true;
      if (d.open) d.close();
      d.remove();
      nextMessage();
    };
    ok.addEventListener('click', close);
    d.addEventListener('keydown', function (e) {
      if (e.key === 'Enter' || e.key === 'Escape') { e.preventDefault(); close(); }
    });
    d.addEventListener('cancel', function (e) { e.preventDefault(); close(); });
    d.addEventListener('close', close);
    if (d.showModal) d.showModal(); else d.setAttribute('open', '');
    ok.focus();
  }

  // ---- browser-side timers

  function stopTimers() {
    Object.keys(state.timers).forEach(function (id) { clearInterval(state.timers[id].handle); });
    state.timers = {};
  }

  function syncTimers() {
    var seen = {};
    var els = document.querySelectorAll('[data-hw-timer]');
    for (var i = 0; i < els.length; i++) {
      var el = els[i];
      var interval = parseInt(el.getAttribute('data-hw-timer'), 10);
      var on = el.getAttribute('data-enabled') === '1' && interval > 0;
      var key = el.id;
      var t = state.timers[key];
      if (t && (!on || t.interval !== interval || t.page !== state.page)) {
        clearInterval(t.handle);
        delete state.timers[key];
        t = null;
      }
      if (on && !t) {
        state.timers[key] = {
          interval: interval, page: state.page,
          handle: setInterval(function (id) {
            // A tick that finds the page busy waits and goes once the page is free again, so a
            // timer that fires once (the automatic punch-out) is never lost.
            if (state.busy) state.missedTicks[id] = true; else send(id, 'timer');
          }, interval, key)
        };
      }
      if (on) seen[key] = true;
    }
    Object.keys(state.timers).forEach(function (id) {
      if (!seen[id]) { clearInterval(state.timers[id].handle); delete state.timers[id]; }
    });
  }

  function afterRender() {
    syncTimers();
    // A tree scrolls to its item once per drawing: the mark is taken away once followed.
    var trees = document.querySelectorAll('[data-scroll-to]');
    for (var i = 0; i < trees.length; i++) {
      var item = document.getElementById(trees[i].getAttribute('data-scroll-to'));
      trees[i].removeAttribute('data-scroll-to');
      if (item && item.scrollIntoView) item.scrollIntoView({ block: 'nearest' });
    }
    var items = document.querySelectorAll('[data-hw-scroll]');
    for (var j = 0; j < items.length; j++) {
      items[j].removeAttribute('data-hw-scroll');
      if (items[j].scrollIntoView) items[j].scrollIntoView({ block: 'nearest' });
    }
  }

  // ---- event wiring (delegated, so replaced controls need no rebinding)

  function setMenuOpen(item, open) {
    item.setAttribute('aria-expanded', open ? 'true' : 'false');
    var sub = item.nextElementSibling;
    if (sub && sub.getAttribute('role') === 'menu') sub.hidden = !open;
  }

  // Closes every open menu except the chain of menus holding `keep`.
  function closeMenus(keep) {
    var open = document.querySelectorAll('.hw-menubar [aria-expanded=true]');
    for (var i = 0; i < open.length; i++) {
      var sub = open[i].nextElementSibling;
      if (keep && (open[i] === keep || (sub && sub.contains(keep)))) continue;
      setMenuOpen(open[i], false);
    }
  }

  function switchTab(button) {
    var tabs = button.closest('[data-hw-input=tabs]');
    if (!tabs) return;
    var index = button.getAttribute('data-hw-tab');
    tabs.setAttribute('data-active', index);
    var buttons = tabs.querySelectorAll(':scope > [role=tablist] > [role=tab]');
    for (var i = 0; i < buttons.length; i++) {
      var selected = buttons[i] === button;
      buttons[i].setAttribute('aria-selected', selected ? 'true' : 'false');
      var sheet = document.getElementById(buttons[i].getAttribute('aria-controls'));
      if (sheet) sheet.hidden = !selected;
    }
    if (wants(tabs, 'change')) send(tabs.id, 'change');
  }

  document.addEventListener('click', function (e) {
    var target = e.target;
    if (!(target instanceof Element) || !pageRoot() || !pageRoot().contains(target)) return;
    var menu = target.closest('[role=menuitem]');
    if (menu) {
      if (menu.getAttribute('aria-haspopup') === 'true') {
        var open = menu.getAttribute('aria-expanded') === 'true';
        closeMenus(menu);
        setMenuOpen(menu, !open);
        return;
      }
      closeMenus(null);
      if (!menu.disabled && wants(menu, 'click')) send(menu.id, 'click');
      return;
    }
    closeMenus(null);
    var tab = target.closest('[data-hw-tab]');
    if (tab) { switchTab(tab); return; }
    var item = target.closest('[data-hw-item]');
    if (item) {
      var tree = item.closest('[data-hw-items]');
      if (tree) {
        e.preventDefault();
        send(tree.id, 'item', item.getAttribute('data-hw-item'));
      }
      return;
    }
    var nav = target.closest('[data-hw-nav]');
    if (nav) {
      var question = nav.getAttribute('data-confirm');
      if (!nav.disabled && (!question || window.confirm(question))) {
        send(nav.closest('[id]').id, 'click', nav.getAttribute('data-hw-nav'));
      }
      return;
    }
    // The page root carries data-hw-page too: only a pager's buttons turn a grid's page.
    var pager = target.closest('.hw-pager [data-hw-page]');
    if (pager) {
      var paged = pager.closest('[data-hw-rows]');
      if (paged && !pager.disabled) send(paged.id, 'click', 'page:' + pager.getAttribute('data-hw-page'));
      return;
    }
    var link = target.closest('[data-hw-link]');
    if (link) {
      var linked = link.closest('[data-hw-rows]');
      if (linked) send(linked.id, 'click', 'link:' + link.getAttribute('data-hw-link'));
      return;
    }
    var row = target.closest('[data-hw-row]');
    // A click into a box of the row being edited is the box's, not a row choice.
    if (row && target.closest('input, select, textarea, label')) row = null;
    if (row) {
      var grid = row.closest('[data-hw-rows]');
      if (grid) send(grid.id, 'click', row.getAttribute('data-hw-row'));
      return;
    }
    var el = target.closest('[data-hw-ev]');
    if (el && !el.disabled && wants(el, 'click')) send(el.id, 'click');
  });

  document.addEventListener('change', function (e) {
    var el = e.target instanceof Element ? e.target.closest('[data-hw-ev]') : null;
    // A tab control changes when a tab is chosen, not when a box on one of its sheets does.
    if (el && el.getAttribute('data-hw-input') === 'tabs') return;
    if (el && wants(el, 'change')) send(el.id, 'change');
  });

  // The value a box had when it got the focus: its exit event says whether the user changed it.
  var focusValues = {};

  document.addEventListener('focusin', function (e) {
    var t = e.target;
    if (t instanceof Element && /^(INPUT|SELECT|TEXTAREA)$/.test(t.tagName)) state.focusMoves++;
    var el = e.target instanceof Element ? e.target.closest('[data-hw-ev]') : null;
    if (el && el.id && wants(el, 'exit') && !(el.id in focusValues)) focusValues[el.id] = valueOf(el);
  });

  document.addEventListener('focusout', function (e) {
    var el = e.target instanceof Element ? e.target.closest('[data-hw-ev]') : null;
    if (!el || !wants(el, 'exit') || el.contains(e.relatedTarget)) return;
    var changed = el.id in focusValues && focusValues[el.id] !== valueOf(el);
    delete focusValues[el.id];
    send(el.id, 'exit', changed ? 'changed' : '');
  });

  document.addEventListener('keyup', function (e) {
    var el = e.target instanceof Element ? e.target.closest('[data-hw-ev]') : null;
    if (el && wants(el, 'keyup')) send(el.id, 'keyup', e.key);
  });

  // Enter in a text box clicks the page's default button (class hw-default) when it has one. The
  // button takes the focus first, so the box's exit event reaches the server before the click.
  document.addEventListener('keydown', function (e) {
    if (e.key !== 'Enter' || e.isComposing || !(e.target instanceof HTMLInputElement)) return;
    var root = pageRoot();
    var button = root && root.contains(e.target) ? root.querySelector('.hw-default') : null;
    if (!button || button.disabled || button.hidden) return;
    e.preventDefault();
    button.focus();
    button.click();
  });

  // Menus by keyboard: Down opens a menu and moves through it, Up moves back, Escape closes.
  function menuItemsOf(list) {
    return Array.prototype.filter.call(list.children, function (li) { return !li.hidden; })
      .map(function (li) { return li.querySelector(':scope > [role=menuitem]'); })
      .filter(function (b) { return b && !b.disabled; });
  }

  document.addEventListener('keydown', function (e) {
    if (e.key === 'Escape') { closeMenus(null); return; }
    var item = e.target instanceof Element ? e.target.closest('.hw-menubar [role=menuitem]') : null;
    if (!item || (e.key !== 'ArrowDown' && e.key !== 'ArrowUp')) return;
    e.preventDefault();
    var sub = item.nextElementSibling;
    if (e.key === 'ArrowDown' && sub && sub.getAttribute('role') === 'menu' && sub.hidden) {
      closeMenus(item);
      setMenuOpen(item, true);
      var first = menuItemsOf(sub)[0];
      if (first) first.focus();
      return;
    }
    var list = item.closest('[role=menu]');
    if (!list) return;
    var items = menuItemsOf(list);
    var at = items.indexOf(item) + (e.key === 'ArrowDown' ? 1 : -1);
    if (at >= 0 && at < items.length) items[at].focus();
  });

  // ---- start

  function init() {
    var data = document.getElementById('hw-init');
    var init = {};
    try { init = data ? JSON.parse(data.textContent) : {}; } catch (err) { init = {}; }
    state.token = init.token || '';
    state.page = init.page || 0;
    afterRender();
    (init.scripts || []).forEach(runCall);
    (init.messages || []).forEach(function (m) { showMessage(m, false); });
  }

  window.HwRuntime = { send: send, showMessage: showMessage };

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', init);
  else init();
})();
