// The till's app shell: the screens run inside the frame "screen"; the shell keeps the window in
// full screen and keeps the shown screen's address after its own "#", so a reload reopens it.
(function () {
  "use strict";
  var frame = document.getElementById("screen");
  if (!frame) return;
  var fallback = "kelmor";

  // The screen to open: "#/orders?table=3" opens /orders?table=3 of this same site. The shell's
  // own folder is refused so that the shell never frames itself.
  var wanted = location.hash.slice(1);
  if (wanted.charAt(0) === "/") {
    try {
      var to = new URL(wanted, location.origin);
      if (to.origin === location.origin && to.pathname.indexOf("/static/app/") !== 0) {
        frame.contentWindow.location.replace(to.pathname + to.search);
      }
    } catch (e) { /* a malformed address keeps the start screen */ }
  }

  try {
    window.moveTo(screen.availLeft || 0, screen.availTop || 0);
    window.resizeTo(screen.availWidth, screen.availHeight);
  } catch (e) { /* most browsers refuse to move a window they did not open */ }

  // Full screen is asked for once per opening of the shell: a person who left it with Esc stays out.
  var got = false;
  function isFull() {
    return !!(document.fullscreenElement || document.webkitFullscreenElement);
  }
  function full() {
    if (got || isFull()) return;
    var activation = navigator.userActivation;
    if (activation && !activation.isActive) return;
    var root = document.documentElement;
    var ask = root.requestFullscreen || root.webkitRequestFullscreen;
    if (!ask) return;
    got = true;
    try {
      var asked = ask.call(root);
      if (asked && typeof asked.then === "function") {
        asked.then(null, function () { got = false; });
      }
    } catch (e) {
      got = false;
    }
  }
  window.addEventListener("keydown", full, true);

  frame.addEventListener("load", function () {
    var inner, doc, path, query;
    try {
      inner = frame.contentWindow;
      doc = frame.contentDocument;
      path = inner.location.pathname;
      query = inner.location.search;
    } catch (e) {
      return; // another site: nothing of it can be read
    }
    if (!doc || !path || path.charAt(0) !== "/") return;

    ["pointerdown", "pointerup", "keydown"].forEach(function (kind) {
      doc.addEventListener(kind, full, true);
    });

    function titled() {
      var title = doc.title || fallback;
      if (document.title !== title) document.title = title;
      if (frame.title !== title) frame.title = title;
    }
    titled();
    if (doc.head && window.MutationObserver) {
      new MutationObserver(titled).observe(doc.head, { childList: true, subtree: true, characterData: true });
    }

    try {
      history.replaceState(history.state, "", "#" + path + query);
    } catch (e) { /* the address stays as it was */ }
    frame.focus();
  });
})();
