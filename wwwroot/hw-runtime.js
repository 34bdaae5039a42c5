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
//   [data-hw-busy] #hw-progress    a control disabled and a progress note while its event runs
//   [data-hw-default]              the button that Enter in a one-line box presses
//   #hw-page[data-hw-focus]        the control that gets the focus when the page is drawn
//   input[data-hw-enter]           Enter in the box clicks the control it names
//   input[data-hw-running]         a running time, counted on here every second (also in the title)
//   [accesskey] in the menu bar, [data-hw-key] in its menus   Alt+letter opens, letter picks
//   [data-hw-link] .hw-pager [data-hw-page]  link cells and pager buttons of data grids
(function () {
  'use strict';

  // focusMoves counts the times the user put the focus into a box or list; sent counts the
  // requests sent, and edited holds, per box or list the user changed, that count at the change.
  var state = {
    token: '', page: 0, busy: false, queue: [], timers: {}, missedTicks: {}, ended: false, dialogs: [],
    title: document.title, focus: null, focusMoves: 0, sent: 0, edited: {}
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
    if (kind === 'tree') {
      var open = el.querySelectorAll('details[open] > summary > [data-hw-item]');
      return Array.prototype.map.call(open, function (a) { return a.getAttribute('data-hw-item'); }).join(',');
    }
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

  // A control with data-hw-busy is disabled while its event is on its way, and its text shows as
  // a progress note with the seconds that have passed.
  function startProgress(source) {
    var el = document.getElementById(source);
    var text = el && el.getAttribute('data-hw-busy');
    if (!text) return null;
    el.disabled = true;
    el.setAttribute('aria-busy', 'true');
    var note = document.createElement('div');
    note.id = 'hw-progress';
    note.setAttribute('role', 'status');
    note.setAttribute('aria-live', 'polite');
    var started = Date.now();
    var show = function () {
      var s = Math.floor((Date.now() - started) / 1000);
      note.textContent = s > 0 ? text + ' ' + s + ' s' : text;
    };
    show();
    document.body.appendChild(note);
    var tick = setInterval(show, 1000);
    return function () {
      clearInterval(tick);
      note.remove();
      var again = document.getElementById(source);
      if (again === el) { el.disabled = false; el.removeAttribute('aria-busy'); }
    };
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
    ev.sendNo = ++state.sent;
    state.busy = true;
    document.body.classList.add('hw-busy');
    var stopProgress = ev.kind === 'click' ? startProgress(ev.source) : null;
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
      if (stopProgress) stopProgress();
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

  // The focus is given after the messages are shown, so that it waits for them to be closed.
  function apply(r, ev) {
    if (r.end !== undefined) {
      endSession(r.end);
      // What the last handler said (a refusal, a notice) is still shown over the end text.
      (r.messages || []).forEach(function (m) { showMessage(m, false); });
      focusLater('hw-signin');
      return;
    }
    if (r.token) state.token = r.token;
    var focus = r.focus;
    if (r.title !== undefined) setTitle(r.title);
    if (r.navigate) {
      var root = pageRoot();
      if (root) root.replaceWith(fragment(r.navigate.html));
      setTitle(r.navigate.title || state.title);
      state.page = r.navigate.page;
      state.queue = [];
      state.missedTicks = {};
      focus = focus || (pageRoot() && pageRoot().getAttribute('data-hw-focus'));
    }
    var kept = r.navigate ? {} : editsAfter(ev);
    (r.updates || []).forEach(function (u) { replaceElement(u.id, u.html); });
    restoreEdits(kept, ev);
    afterRender();
    (r.scripts || []).forEach(function (c) {
      // The server's focus does not take away a box or list the user went to meanwhile.
      if (c.fn === 'Focus' && state.focusMoves !== ev.focusMoves) return;
      runCall(c);
    });
    (r.messages || []).forEach(function (m) { showMessage(m, false); });
    if (r.alert) showMessage(r.alert, true);
    focusLater(focus);
  }

  // A box or list the user changed while a request was on its way keeps the user's value when
  // the answer draws it anew from what the request carried: the change's own event follows and
  // carries the new value.
  function editsAfter(ev) {
    var kept = {};
    Object.keys(state.edited).forEach(function (id) {
      var el = document.getElementById(id);
      if (state.edited[id] >= ev.sendNo && el && /^(INPUT|SELECT|TEXTAREA)$/.test(el.tagName) &&
          el.type !== 'checkbox' && el.type !== 'radio') {
        kept[id] = el.value;
      }
    });
    return kept;
  }

  function restoreEdits(kept, ev) {
    Object.keys(kept).forEach(function (id) {
      var el = document.getElementById(id);
      if (!el || el.value === kept[id]) return;
      if (el.tagName === 'SELECT') {
        var has = Array.prototype.some.call(el.options, function (o) { return o.value === kept[id]; });
        if (has) el.value = kept[id];
      } else {
        el.value = kept[id];
      }
    });
    Object.keys(state.edited).forEach(function (id) {
      if (state.edited[id] < ev.sendNo) delete state.edited[id];
    });
  }

  function endSession(text) {
    state.ended = true;
    state.queue = [];
    stopTimers();
    var main = document.createElement('main');
    main.id = 'hw-page';
    main.className = 'hw-ended';
    var card = document.createElement('div');
    card.className = 'hw-end-card';
    var p = document.createElement('p');
    p.id = 'hw-end';
    p.textContent = text;
    var again = document.createElement('a');
    again.id = 'hw-signin';
    again.href = '/$/start';
    again.textContent = 'Sign in again';
    card.appendChild(p);
    card.appendChild(again);
    main.appendChild(card);
    setTitle(state.title);
    var root = pageRoot();
    if (root) root.replaceWith(main); else document.body.appendChild(main);
  }

  // ---- focus: given once no message box is open

  function focusLater(id) {
    if (!id) return;
    state.focus = id;
    if (!document.getElementById('hw-message')) focusNow();
  }

  function focusNow() {
    var el = state.focus && document.getElementById(state.focus);
    state.focus = null;
    if (!el || el.disabled || !el.focus) return;
    // A box that already holds the focus when a modal message closes takes no typing in Chromium
    // until it is focused anew.
    if (el === document.activeElement) el.blur();
    el.focus();
  }

  // ---- the window title and running times

  function setTitle(title) {
    state.title = title;
    tick();
  }

  function two(n) { return (n < 10 ? '0' : '') + n; }

  function tick() {
    var running = document.querySelectorAll('input[data-hw-running]');
    var shown = null;
    for (var i = 0; i < running.length; i++) {
      var el = running[i];
      // A newly drawn box starts counting from the figure the server gave it.
      if (el.hwSince === undefined) {
        el.hwSince = Date.now();
        el.hwBase = parseInt(el.getAttribute('data-hw-running'), 10) || 0;
        var m = /[^0-9]/.exec(el.value);
        el.hwSep = m ? m[0] : ':';
      }
      var s = el.hwBase + Math.floor((Date.now() - el.hwSince) / 1000);
      var text = two(Math.floor(s / 3600)) + el.hwSep + two(Math.floor(s / 60) % 60) + el.hwSep + two(s % 60);
      if (el.value !== text) el.value = text;
      if (shown === null) shown = text;
    }
    var title = shown === null ? state.title : shown + ' \u2013 ' + state.title;
    if (document.title !== title) document.title = title;
  }

  // ---- start-up calls: the functions a page may ask for

  var calls = {
    Focus: function (id) {
      // The answer's message boxes come after its calls: the focus waits until they are closed.
      state.focusAfter = id;
      setTimeout(function () { if (!document.getElementById('hw-message')) focusPending(); }, 0);
    },
    NewWindow: function (url, name, options) {
      var w = window.open(url, name || '_blank', options || '');
      // A window the browser blocked (the answer came long after the click) opens from a link.
      if (!w) {
        state.dialogs.push({ text: 'The browser did not open the new window.', alert: false, link: url });
        if (!document.getElementById('hw-message')) nextMessage();
      }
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

  function focusPending() {
    var el = state.focusAfter && document.getElementById(state.focusAfter);
    state.focusAfter = null;
    if (el && el.focus) el.focus();
  }

  function nextMessage() {
    var m = state.dialogs.shift();
    if (!m) { focusPending(); return; }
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
    if (m.link) {
      var a = document.createElement('a');
      a.id = 'hw-message-link';
      a.href = m.link;
      a.target = '_blank';
      a.textContent = 'Open it';
      a.addEventListener('click', function () { setTimeout(close, 0); });
      var lp = document.createElement('p');
      lp.appendChild(a);
      d.appendChild(lp);
    }
    d.appendChild(ok);
    document.body.appendChild(d);
    var done = false;
    var close = function () {
      if (done) return;
      done = true;
      if (d.open) d.close();
      d.remove();
      nextMessage();
      if (!document.getElementById('hw-message')) focusNow();
    };
    ok.addEventListener('click', close);
    d.addEventListener('keydown', function (e) {
      if (e.key === 'Enter' && e.target.id === 'hw-message-link') return;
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
    tick();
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
        if (item.parentElement && item.parentElement.tagName === 'SUMMARY') {
          // A folder opens or closes first, so the event carries its new state.
          setTimeout(function () { send(tree.id, 'item', item.getAttribute('data-hw-item')); }, 0);
        } else {
          e.preventDefault();
          send(tree.id, 'item', item.getAttribute('data-hw-item'));
        }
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

  function noteEdit(e) {
    var t = e.target;
    if (t instanceof Element && t.id && /^(INPUT|SELECT|TEXTAREA)$/.test(t.tagName)) state.edited[t.id] = state.sent;
  }
  document.addEventListener('input', noteEdit, true);
  document.addEventListener('change', noteEdit, true);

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

  function openMenuOf(item) {
    closeMenus(item);
    setMenuOpen(item, true);
    var first = menuItemsOf(item.nextElementSibling)[0];
    if (first) first.focus();
  }

  // Alt with a menu's letter opens that menu; in an open menu its items' letters pick them.
  function accelerator(e) {
    if (e.ctrlKey || e.metaKey || !e.key || e.key.length !== 1) return false;
    var key = e.key.toLowerCase();
    var open = document.querySelector('.hw-menubar [aria-expanded=true] + [role=menu]');
    if (open) {
      var items = menuItemsOf(open).filter(function (b) { return b.getAttribute('data-hw-key') === key; });
      if (items.length) {
        var item = items[0];
        if (item.getAttribute('aria-haspopup') === 'true') { openMenuOf(item); return true; }
        closeMenus(null);
        if (wants(item, 'click')) send(item.id, 'click');
        return true;
      }
    }
    if (!e.altKey) return false;
    var menus = document.querySelectorAll('.hw-menubar > ul > li > [role=menuitem][accesskey]');
    for (var i = 0; i < menus.length; i++) {
      if (menus[i].getAttribute('accesskey') === key && !menus[i].disabled) {
        if (menus[i].getAttribute('aria-haspopup') === 'true') openMenuOf(menus[i]);
        else if (wants(menus[i], 'click')) send(menus[i].id, 'click');
        return true;
      }
    }
    return false;
  }

  document.addEventListener('keydown', function (e) {
    if (document.getElementById('hw-message')) return;
    if (accelerator(e)) { e.preventDefault(); return; }
    if (e.key === 'Enter' && e.target instanceof Element && e.target.hasAttribute('data-hw-enter')) {
      var button = document.getElementById(e.target.getAttribute('data-hw-enter'));
      e.preventDefault();
      if (button && !button.disabled) send(button.id, 'click');
      return;
    }
    if (e.key === 'Escape') { closeMenus(null); return; }
    if (e.key === 'Enter' && e.target instanceof Element && !e.defaultPrevented) {
      // A tree leaf chosen by keyboard, or the page's default button pressed from a box.
      var leaf = e.target.closest('[data-hw-item][tabindex]');
      if (leaf) { e.preventDefault(); leaf.click(); return; }
      if (e.target.matches('input[type=text], input[type=password], input:not([type])')) {
        var root = pageRoot();
        var def = root && root.querySelector('[data-hw-default]');
        if (def && !def.disabled && !def.hidden && !root.querySelector('#hw-message')) {
          e.preventDefault();
          // The box's value and its exit go first, as if the button had been clicked.
          e.target.blur();
          def.click();
          return;
        }
      }
    }
    var item = e.target instanceof Element ? e.target.closest('.hw-menubar [role=menuitem]') : null;
    if (!item || (e.key !== 'ArrowDown' && e.key !== 'ArrowUp')) return;
    e.preventDefault();
    var sub = item.nextElementSibling;
    if (e.key === 'ArrowDown' && sub && sub.getAttribute('role') === 'menu' && sub.hidden) {
      openMenuOf(item);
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
    state.title = document.title;
    keepInApplication();
    afterRender();
    setInterval(tick, 1000);
    (init.scripts || []).forEach(runCall);
    (init.messages || []).forEach(function (m) { showMessage(m, false); });
    focusLater(document.getElementById('hw-end') ? 'hw-signin'
      : pageRoot() && pageRoot().getAttribute('data-hw-focus'));
  }

  // While the session lives, a reload asks for its current page (not a new session) and Back
  // stays here: the page sits on a second history entry that Back returns to.
  function keepInApplication() {
    if (!state.page || !window.history || !history.replaceState) return;
    if (!(history.state && history.state.hw === 'page')) {
      history.replaceState({ hw: 'base' }, '', '/$/page');
      history.pushState({ hw: 'page' }, '', '/$/page');
    }
    window.addEventListener('popstate', function () {
      if (!state.ended) history.pushState({ hw: 'page' }, '', '/$/page');
    });
  }

  window.HwRuntime = { send: send, showMessage: showMessage };

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', init);
  else init();
})();
