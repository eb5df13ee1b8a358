// Loaded in the head of every till page: names an iPad to the server, moves an installed till into
// its app shell, and reloads a quiet screen when the program behind it has changed.
(function () {
  "use strict";

  // An iPad asks for desktop pages and calls itself a Mac; only its touch points give it away.
  if (navigator.maxTouchPoints > 1 && navigator.userAgent.indexOf("Macintosh") !== -1) {
    document.cookie = "device=ipad; path=/; max-age=34560000; samesite=lax";
  }

  function installed() {
    if (navigator.standalone === true) return true;
    if (!window.matchMedia) return false;
    return ["standalone", "fullscreen", "minimal-ui"].some(function (mode) {
      return window.matchMedia("(display-mode: " + mode + ")").matches;
    });
  }
  if (window.top === window && installed()) {
    location.replace("/static/app/till.html#" + location.pathname + location.search);
    return;
  }

  // The program's version, as this tab first heard it. The ping also tells the server the screen is open.
  var key = "kelmor-program";
  var known = null;
  var newer = null;
  function stored() {
    try {
      return window.sessionStorage.getItem(key);
    } catch (e) {
      return known;
    }
  }
  function store(version) {
    known = version;
    try {
      window.sessionStorage.setItem(key, version);
    } catch (e) { /* kept in this page only */ }
  }
  known = stored();

  function ping() {
    if (!window.fetch) return;
    fetch("/seen", { cache: "no-store", credentials: "same-origin" }).then(function (answer) {
      var version = answer.headers.get("X-Program");
      if (!version) return;
      var first = stored();
      if (!first) store(version);
      else if (first !== version) newer = version;
    }, function () { /* the server is away for a moment: the next ping tells */ });
  }
  if (!known) ping();
  setInterval(ping, 60000);

  // A new version is taken only by a screen nobody is using: no press for 20 seconds, no open
  // dialog, and no field holding the focus.
  var pressed = Date.now();
  ["pointerdown", "keydown", "input"].forEach(function (kind) {
    document.addEventListener(kind, function () { pressed = Date.now(); }, true);
  });
  function busy() {
    if (Date.now() - pressed <= 20000) return true;
    if (document.querySelector("dialog[open]")) return true;
    var focus = document.activeElement;
    if (!focus) return false;
    if (focus.isContentEditable) return true;
    return /^(INPUT|TEXTAREA|SELECT)$/.test(focus.tagName);
  }
  setInterval(function () {
    if (!newer || busy()) return;
    store(newer);
    location.reload();
  }, 5000);
})();
