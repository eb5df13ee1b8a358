// Asks before a page with typed input that the bar does not have yet is left; the browser asks in
// its own words, this script only decides whether to ask. It also carries out the office's idle
// look when the office is open on a till computer. Without it every screen works; it only asks.
(function () {
  "use strict";
  var loaded = Date.now();
  window.addEventListener("load", function () { loaded = Date.now(); });

  var sending = null;  // the form being sent right now
  var dropping = null; // what the person chose to throw away: document (the page) or a window
  var forget = null;

  function remember(form, dropped) {
    sending = form;
    dropping = dropped;
    clearTimeout(forget);
    // A leave stopped halfway (a refused submit, a slow answer) must not silence the next one.
    forget = setTimeout(function () { sending = null; dropping = null; }, 2000);
  }
  window.addEventListener("pageshow", function (event) {
    if (event.persisted) {
      sending = null;
      dropping = null;
    }
  });

  var never = /^(hidden|search|submit|button|reset|image)$/;
  var withSeconds = /^(time|datetime-local)$/;

  // The value the server sent, as the browser spells it in a field of this type.
  function spelled(field) {
    var probe = document.createElement("input");
    try {
      probe.type = field.type;
    } catch (e) { /* an old browser: the type stays text */ }
    probe.value = field.defaultValue;
    return probe.value;
  }
  function shortened(type, value) {
    return withSeconds.test(type) ? value.replace(/:00(\.0+)?$/, "") : value;
  }

  function touched(field) {
    if (field.disabled || field.getAttribute("role") === "searchbox") return false;
    var tag = field.tagName;
    if (tag === "SELECT") {
      var options = Array.prototype.slice.call(field.options);
      if (field.multiple) return options.some(function (o) { return o.selected !== o.defaultSelected; });
      var arrived = options.filter(function (o) { return o.defaultSelected; })[0] ||
        options.filter(function (o) { return !o.disabled; })[0];
      return !!arrived && !arrived.selected;
    }
    if (tag === "TEXTAREA") return field.value !== field.defaultValue;
    if (tag !== "INPUT") return false;
    var type = (field.type || "text").toLowerCase();
    if (never.test(type)) return false;
    if (type === "checkbox" || type === "radio") return field.checked !== field.defaultChecked;
    if (type === "file") return !!(field.files && field.files.length);
    return shortened(type, field.value) !== shortened(type, spelled(field));
  }

  function holds(form) {
    if (form === sending) return false;
    if (dropping === document || (dropping && dropping.contains(form))) return false;
    if ((form.getAttribute("method") || "").toLowerCase() !== "post") return false;
    if (form.getAttribute("role") === "search" || form.closest('[role="search"], search')) return false;
    if (form.hasAttribute("data-unsaved")) return true;
    return Array.prototype.some.call(form.elements, touched);
  }

  function anyHeld() {
    return Array.prototype.some.call(document.forms, holds);
  }

  document.addEventListener("submit", function (event) {
    if (event.defaultPrevented) return;
    var form = event.target;
    if (form.hasAttribute("data-drop")) {
      remember(null, document);
      return;
    }
    // A button with its own address sends elsewhere, and that address does not read this form.
    var by = event.submitter;
    if (by && by.hasAttribute("formaction")) return;
    remember(form, null);
  });

  document.addEventListener("click", function (event) {
    if (event.button !== 0 || event.ctrlKey || event.metaKey || event.shiftKey || event.altKey) return;
    var link = event.target.closest ? event.target.closest("a[data-drop]") : null;
    if (!link) return;
    remember(null, link.closest(".window") || document);
  });

  // The till's idle refresh reloads the page on purpose; from a second before it on nothing is asked.
  function asleep() {
    var meta = document.querySelector('meta[http-equiv="refresh" i]');
    if (!meta) return false;
    var delay = parseFloat(meta.getAttribute("content") || "");
    if (isNaN(delay)) return false;
    return Date.now() >= loaded + delay * 1000 - 1000;
  }

  window.addEventListener("beforeunload", function (event) {
    if (asleep() || !anyHeld()) return;
    event.preventDefault();
    event.returnValue = "Набранное не сохранено";
    return "Набранное не сохранено";
  });

  // The office on a till computer: after its quiet seconds the page goes to its look address,
  // unless something typed would be lost (its own save then carries it through the office door).
  var quiet = document.querySelector('meta[name="quiet"]');
  if (quiet) {
    var content = quiet.getAttribute("content") || "";
    var seconds = parseFloat(content);
    var at = content.search(/;\s*url=/i);
    if (!isNaN(seconds) && at !== -1) {
      var look = null;
      try {
        look = new URL(content.slice(at).replace(/^;\s*url=/i, ""), location.href);
      } catch (e) { /* no address: the page stays */ }
      // Only an address of this site: the look address is built from the request's own path.
      if (look && look.origin === location.origin) {
        setTimeout(function () {
          if (!anyHeld()) location.replace(look.href);
        }, seconds * 1000);
      }
    }
  }
})();
