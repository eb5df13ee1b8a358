// Brings a person back to the row of an office list they left: the first row in sight is kept per
// browser tab, and coming back to the same list scrolls to it again, loading more rows if needed.
(function () {
  "use strict";
  var main = document.getElementById("main") || document.querySelector("main");

  function inSight(el, frame) {
    var box = el.getBoundingClientRect();
    var top = 0;
    var bottom = window.innerHeight;
    if (frame) {
      var f = frame.getBoundingClientRect();
      top = Math.max(top, f.top);
      bottom = Math.min(bottom, f.bottom);
    }
    return box.bottom > top && box.top < bottom;
  }

  // A field that asks for the focus is brought to the middle when the page opened scrolled away from it.
  var focused = document.activeElement;
  if (main && focused && focused !== document.body && main.contains(focused) &&
      focused.hasAttribute("autofocus") && !inSight(focused, main)) {
    focused.scrollIntoView({ block: "center" });
  }

  var path = location.pathname;
  var paper = /[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}/i.test(path) || /\/new$/i.test(path);
  if (paper || location.hash || !main) return;
  var store;
  try {
    store = window.sessionStorage;
    store.setItem("place:", "1");
    store.removeItem("place:");
  } catch (e) {
    return;
  }

  // One record per list view; the one-shot and form-state names do not make another view.
  var query = new URLSearchParams(location.search);
  ["done", "wrong", "saved", "new"].forEach(function (name) { query.delete(name); });
  query.sort();
  var key = "place:" + path + "?" + query.toString();

  function scrolls(el) {
    var overflow = getComputedStyle(el).overflowY;
    return (overflow === "auto" || overflow === "scroll") && el.scrollHeight > el.clientHeight;
  }
  function frame() {
    return scrolls(main) ? main : null;
  }
  function scrollTop(f) {
    return f ? f.scrollTop : window.pageYOffset || document.documentElement.scrollTop;
  }
  function scrollTo(f, top) {
    if (f) f.scrollTop = top;
    else window.scrollTo(0, top);
  }
  function edge(f) {
    return f ? f.getBoundingClientRect().top : 0;
  }

  function rowPath(row) {
    var link = row.querySelector("a[href]");
    if (!link) return null;
    try {
      return new URL(link.getAttribute("href"), location.href).pathname;
    } catch (e) {
      return null;
    }
  }
  function rows() {
    return Array.prototype.filter.call(main.querySelectorAll("tr, li"), function (row) {
      return !!row.querySelector("a[href]");
    });
  }
  function rowAt(anchor) {
    var all = rows();
    for (var i = 0; i < all.length; i++) if (rowPath(all[i]) === anchor) return all[i];
    return null;
  }

  function save() {
    var f = frame();
    var top = scrollTop(f);
    if (top <= 0) {
      store.removeItem(key);
      return;
    }
    var line = edge(f);
    var all = rows();
    for (var i = 0; i < all.length; i++) {
      var box = all[i].getBoundingClientRect();
      if (box.bottom > line) {
        var anchor = rowPath(all[i]);
        if (!anchor) continue;
        store.setItem(key, JSON.stringify({ top: top, anchor: anchor, offset: box.top - line }));
        return;
      }
    }
    store.setItem(key, JSON.stringify({ top: top, anchor: "", offset: 0 }));
  }
  window.addEventListener("pagehide", save);
  document.addEventListener("visibilitychange", function () {
    if (document.visibilityState === "hidden") save();
  });

  function recalled() {
    try {
      var kept = JSON.parse(store.getItem(key) || "null");
      return kept && typeof kept.top === "number" ? kept : null;
    } catch (e) {
      return null;
    }
  }

  function usable(control) {
    return !!control && !control.hidden && !control.closest("[hidden]") && !control.disabled;
  }
  function moreControl() {
    var control = main.querySelector("[data-more]");
    return control && !control.hidden && !control.closest("[hidden]") ? control : null;
  }

  function restore() {
    var kept = recalled();
    if (!kept || kept.top <= 0) return;
    function standAt(row) {
      var f = frame();
      scrollTo(f, scrollTop(f) + row.getBoundingClientRect().top - edge(f) - (kept.offset || 0));
    }
    function back() {
      scrollTo(frame(), kept.top);
    }
    function stands(row) {
      return Math.abs(row.getBoundingClientRect().top - edge(frame()) - (kept.offset || 0)) <= 1;
    }
    function settle() {
      // Web fonts change row heights slightly once they are in.
      if (document.fonts && document.fonts.ready) {
        document.fonts.ready.then(function () {
          var again = rowAt(kept.anchor);
          if (again) standAt(again);
        });
      }
    }

    if (!kept.anchor) return back();
    // Lists load their rows in batches: press "Показать ещё" until the row is there and the list
    // below it is long enough to stand it where it stood, 20 presses at most.
    var presses = 0;
    var watcher = null;
    function done() {
      if (watcher) watcher.disconnect();
      watcher = null;
    }
    function step() {
      var row = rowAt(kept.anchor);
      var control = moreControl();
      var spent = !control || (usable(control) && presses >= 20);
      if (row) {
        standAt(row);
        if (stands(row) || spent) {
          done();
          settle();
          return;
        }
      } else if (spent) {
        done();
        back();
        return;
      }
      if (usable(control)) {
        presses++;
        control.click();
      }
    }
    watcher = new MutationObserver(step);
    watcher.observe(main, { childList: true, subtree: true, attributes: true, attributeFilter: ["disabled", "hidden"] });
    step();
  }

  if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", restore);
  else restore();
})();
