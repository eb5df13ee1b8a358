// Keeps the bill's list in place across presses: every press redraws the page, and the anchor of
// the pressed line alone would move the whole list. Loaded right after the list, before the
// browser goes to the anchor.
(function () {
  "use strict";
  var list = document.querySelector(".bill-lines");
  var bill = document.body.getAttribute("data-bill") || (list && list.getAttribute("data-bill"));
  if (!list || !bill) return;
  var store;
  try {
    store = window.sessionStorage;
  } catch (e) {
    return;
  }
  if (!store) return;

  var pressed = null;
  document.addEventListener("click", function (e) {
    var row = e.target.closest && e.target.closest(".bill-row, .line-more");
    if (row && row.closest(".bill-row")) pressed = row.closest(".bill-row");
  }, true);
  window.addEventListener("pagehide", function () {
    var kept = { bill: bill, top: list.scrollTop, at: Date.now() };
    if (pressed && pressed.id) {
      kept.line = pressed.id;
      kept.offset = pressed.getBoundingClientRect().top - list.getBoundingClientRect().top;
    }
    try {
      store.setItem("bill-top", JSON.stringify(kept));
    } catch (e) {}
  });

  var kept = null;
  try {
    kept = JSON.parse(store.getItem("bill-top") || "null");
    store.removeItem("bill-top");
  } catch (e) {}
  if (!kept || kept.bill !== bill || !(Date.now() - kept.at < 10000)) return;

  var line = kept.line && document.getElementById(kept.line);
  var anchored = null;
  if (location.hash.indexOf("#line-") === 0) {
    anchored = document.getElementById(location.hash.slice(1));
    history.replaceState(history.state, "", location.pathname + location.search);
    if (anchored) {
      // without its id the browser has nothing to jump to; it gets it back at once
      var id = anchored.id;
      anchored.removeAttribute("id");
      requestAnimationFrame(function () { anchored.id = id; });
    }
  }
  if (line) list.scrollTop += line.getBoundingClientRect().top - list.getBoundingClientRect().top - kept.offset;
  else list.scrollTop = kept.top;
  if (!anchored) return;

  // only as much as brings the anchored line and its open part into view, never its top out
  window.addEventListener("load", function () {
    var box = list.getBoundingClientRect(), at = anchored.getBoundingClientRect(), by = 0;
    if (at.top < box.top) by = at.top - box.top;
    else if (at.bottom > box.bottom) by = Math.min(at.bottom - box.bottom, at.top - box.top);
    if (!by) return;
    var quiet = document.hidden || (window.matchMedia && window.matchMedia("(prefers-reduced-motion: reduce)").matches);
    list.scrollBy({ top: by, behavior: quiet ? "auto" : "smooth" });
  });
})();
