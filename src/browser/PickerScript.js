// The element picker's page side: outlines the element under the pointer, and a click (or Enter)
// picks it. In "list" mode the pick is widened to every element of the same kind in the same list;
// in "field" mode it is the shortest selector of that one element. Each pick is reported on the
// console as "gleaner-pick:" + JSON, which the picker window reads. Esc drops the pick; the arrow
// keys move to the parent (up) or the first child (down).
(function () {
  if (window.__gleanerPicker) return;
  var picker = window.__gleanerPicker = {mode: 'list', picks: []};
  var MARK = '__gleaner_sel';
  var style = document.createElement('style');
  style.textContent = '.' + MARK + '{outline:2px solid #1e88e5 !important;outline-offset:-1px;}';
  (document.head || document.documentElement).appendChild(style);
  var box = document.createElement('div');
  box.style.cssText = 'position:fixed;pointer-events:none;z-index:2147483647;outline:2px solid #e53935;' +
      'background:rgba(229,57,53,0.12);display:none;';
  document.documentElement.appendChild(box);
  var current = null;

  function report(kind, data) { console.log('gleaner-' + kind + ':' + JSON.stringify(data || {})); }

  // Class names and ids a build tool made up: they change from one build of the site to the next.
  function generated(name) {
    return /\d{3,}/.test(name) || /^(css|jsx|sc|emotion|svelte|styled)-/i.test(name) ||
        (/\d/.test(name) && /[a-z]/i.test(name) && name.length >= 6 && !/[-_]/.test(name)) ||
        name === MARK || !/^[A-Za-z_][-\w]*$/.test(name);
  }
  function classes(e) {
    var out = [];
    for (var i = 0; i < e.classList.length; ++i) if (!generated(e.classList[i])) out.push(e.classList[i]);
    return out;
  }
  function sig(e) {
    var c = classes(e);
    return e.tagName.toLowerCase() + (c.length ? '.' + c.join('.') : '');
  }
  function usableId(e) { return e.id && !generated(e.id) && document.querySelectorAll('#' + e.id).length === 1; }
  function count(selector) { try { return document.querySelectorAll(selector).length; } catch (x) { return -1; } }
  function sameSig(a, b) { return a.tagName === b.tagName && sig(a) === sig(b); }

  // The steps from `top` (exclusive) down to e, each by its signature.
  function pathBelow(top, e) {
    var steps = [];
    for (var n = e; n && n !== top; n = n.parentElement) steps.unshift(sig(n));
    return steps.join(' > ');
  }
  // The shortest way to name `e` from the nearest ancestor with an id (or the document).
  function anchorOf(e) {
    var steps = [sig(e)];
    for (var n = e.parentElement; n && n !== document.documentElement; n = n.parentElement) {
      if (usableId(n)) return '#' + n.id + ' ' + steps.join(' > ');
      if (count(steps.join(' > ')) === 1) break;
      steps.unshift(sig(n));
    }
    return steps.join(' > ');
  }
  // The repeated item the element belongs to: the lowest of e and its ancestors whose parent holds
  // siblings of the same kind.
  function repeated(e) {
    for (var n = e; n && n.parentElement && n !== document.body; n = n.parentElement) {
      var same = 0, kids = n.parentElement.children;
      for (var i = 0; i < kids.length && same < 2; ++i) if (sameSig(kids[i], n)) ++same;
      if (same >= 2) return n;
    }
    return null;
  }
  function listSelector(e) {
    var item = repeated(e);
    if (!item) return fieldSelector(e);
    var selector = anchorOf(item.parentElement) + ' > ' + sig(item);
    if (item !== e) selector += ' > ' + pathBelow(item, e);
    return selector;
  }
  function fieldSelector(e) {
    if (usableId(e)) return '#' + e.id;
    if (count(sig(e)) === 1) return sig(e);
    var selector = anchorOf(e);
    if (count(selector) === 1) return selector;
    // Still several: the element's place among its siblings of the same tag.
    var nth = 1;
    for (var s = e.previousElementSibling; s; s = s.previousElementSibling) if (s.tagName === e.tagName) ++nth;
    return selector + ':nth-of-type(' + nth + ')';
  }
  function joined() {
    var seen = {}, out = [];
    for (var i = 0; i < picker.picks.length; ++i)
      if (!seen[picker.picks[i]]) { seen[picker.picks[i]] = 1; out.push(picker.picks[i]); }
    return out.join(', ');
  }
  function unmark() {
    var marked = document.querySelectorAll('.' + MARK);
    for (var i = 0; i < marked.length; ++i) marked[i].classList.remove(MARK);
  }
  function show(selector) {
    unmark();
    var found = selector ? document.querySelectorAll(selector) : [];
    var texts = [], href = '';
    for (var i = 0; i < found.length; ++i) {
      if (i < 2000) found[i].classList.add(MARK); // enough to see; a page of 100,000 stays quick
      if (texts.length < 5) texts.push((found[i].textContent || '').replace(/\s+/g, ' ').trim().slice(0, 80));
      if (!href) {
        var link = found[i].closest('a[href]') || found[i].querySelector('a[href]');
        if (link) href = link.href;
      }
    }
    report('pick', {selector: selector, count: found.length, texts: texts, href: href, mode: picker.mode});
  }
  function pick(e) {
    if (!e || e === box) return;
    if (e.tagName === 'IFRAME' || e.tagName === 'FRAME') { report('frame'); return; }
    var selector = picker.mode === 'list' ? listSelector(e) : fieldSelector(e);
    // A click on an element already picked narrows the pick to the others' kind again; a second
    // item of another kind widens it.
    if (picker.mode === 'list' && e.classList.contains(MARK) && picker.picks.length > 1) {
      picker.picks = picker.picks.filter(function (s) { return !e.matches(s); });
    } else if (picker.mode === 'list') {
      if (picker.picks.indexOf(selector) < 0) picker.picks.push(selector);
    } else {
      picker.picks = [selector];
    }
    show(joined());
  }
  function outline(e) {
    current = e;
    if (!e) { box.style.display = 'none'; return; }
    var r = e.getBoundingClientRect();
    box.style.left = r.left + 'px'; box.style.top = r.top + 'px';
    box.style.width = r.width + 'px'; box.style.height = r.height + 'px';
    box.style.display = 'block';
  }
  picker.setMode = function (mode) { picker.mode = mode; picker.picks = []; unmark(); };
  picker.pickAt = function (selector, index) { pick(document.querySelectorAll(selector)[index || 0]); };
  picker.clear = function () { picker.picks = []; unmark(); report('cancel'); };

  document.addEventListener('mousemove', function (ev) { outline(ev.target); }, true);
  document.addEventListener('click', function (ev) {
    ev.preventDefault();
    ev.stopPropagation();
    pick(ev.target);
  }, true);
  document.addEventListener('keydown', function (ev) {
    if (ev.key === 'Escape') { picker.clear(); outline(null); }
    else if (ev.key === 'ArrowUp' && current && current.parentElement && current !== document.body) outline(current.parentElement);
    else if (ev.key === 'ArrowDown' && current && current.firstElementChild) outline(current.firstElementChild);
    else if (ev.key === 'Enter' && current) pick(current);
    else return;
    ev.preventDefault();
  }, true);
  report('ready', {url: location.href});
})();
