// Hints under the item fields of office document sheets, and the stock window's quick search.
// Everything here only helps: the magnifier beside every field does the same through the server.
(function () {
  "use strict";

  var WAIT = 120;   // ms of quiet typing before asking
  var WIDEN = 400;  // ms of quiet in the stock window before asking the server for more
  var open = null;  // the one list open on the page: {field, list, hints, at, text}

  function trim(s) {
    return (s || "").replace(/^\s+|\s+$/g, "");
  }
  // A plain barcode (8 or 12 to 14 digits) or a marking code; its code, else "".
  function scanned(text) {
    if (/^(\d{8}|\d{12,14})$/.test(text)) return text;
    var m = /^\(?01\)?(\d{14})\S+$/.exec(text);
    return m ? m[1] : "";
  }
  function formOf(field) {
    return field.form || field.closest("form");
  }
  function neighbour(field) {
    var name = field.getAttribute("data-with");
    var form = formOf(field);
    if (!name || !form) return null;
    var el = form.elements.namedItem(name);
    return el && el.length !== undefined && !el.tagName ? el[0] : el;
  }
  function keyField(field) {
    var name = field.getAttribute("data-key") || "item_id";
    var cell = field.closest(".slot") || field;
    for (var el = cell.previousElementSibling; el; el = el.previousElementSibling) {
      if (el.matches && el.matches('input[name="' + name + '"]')) return el;
    }
    var box = cell.parentElement;
    return box ? box.querySelector('input[name="' + name + '"]') : null;
  }
  function listOf(field) {
    var id = field.getAttribute("aria-controls");
    return id ? document.getElementById(id) : null;
  }
  function magnifier(field) {
    var cell = field.closest(".slot") || field.parentElement;
    return cell ? cell.querySelector('button[name="pick"]') : null;
  }
  function item(h) {
    return !!h.key && !h.note && !h.spend && !h.whole && !h["new"];
  }

  function hide() {
    if (!open) return;
    open.list.hidden = true;
    open.list.textContent = "";
    open.field.setAttribute("aria-expanded", "false");
    open.field.removeAttribute("aria-activedescendant");
    open = null;
  }

  function place(field, list) {
    var frame = field.closest(".slot--field") || field;
    var r = frame.getBoundingClientRect();
    list.style.position = "fixed";
    list.style.left = r.left + "px";
    list.style.minWidth = r.width + "px";
    list.style.top = r.bottom + 2 + "px";
    list.style.bottom = "";
    var h = list.getBoundingClientRect().height;
    if (r.bottom + 2 + h > window.innerHeight && r.top - 2 - h >= 0) {
      list.style.top = r.top - 2 - h + "px";
    }
  }

  function mark(at) {
    if (!open) return;
    open.at = at;
    var buttons = open.list.querySelectorAll("button[data-hint]");
    buttons.forEach(function (b, i) {
      var on = i === at;
      b.classList.toggle("on", on);
      b.setAttribute("aria-selected", on ? "true" : "false");
      if (on) {
        open.field.setAttribute("aria-activedescendant", b.id);
        b.scrollIntoView({ block: "nearest" });
      }
    });
    if (at < 0) open.field.removeAttribute("aria-activedescendant");
  }

  function draw(field, hints, text) {
    hide();
    var list = listOf(field);
    if (!list || !hints.length) return;
    var group = null, row = list;
    hints.forEach(function (h, i) {
      if ((h.group || "") !== group) {
        group = h.group || "";
        row = list;
        if (group) {
          var cap = document.createElement("li");
          cap.className = "hints-group";
          cap.setAttribute("role", "presentation");
          cap.textContent = group;
          list.appendChild(cap);
          if (h.spend) {
            var li = document.createElement("li");
            li.className = "hints-row";
            li.setAttribute("role", "presentation");
            list.appendChild(li);
            row = li;
          }
        }
      }
      var b = document.createElement("button");
      b.type = "button";
      b.tabIndex = -1;
      b.id = list.id + "-" + i;
      b.setAttribute("role", "option");
      b.setAttribute("data-hint", String(i));
      if (h.note) b.classList.add("hint--note");
      if (h.image) {
        var img = document.createElement("img");
        img.src = h.image;
        img.alt = "";
        b.appendChild(img);
      }
      var name = document.createElement("b");
      name.textContent = h.name || "";
      b.appendChild(name);
      if (h.kind) {
        var kind = document.createElement("span");
        kind.className = "note";
        kind.textContent = h.kind;
        b.appendChild(kind);
      }
      if (h.left) {
        var left = document.createElement("span");
        left.className = "num";
        left.textContent = h.left;
        b.appendChild(left);
      }
      if (h.badge) {
        var badge = document.createElement("span");
        badge.className = "badge";
        badge.textContent = h.badge;
        b.appendChild(badge);
      }
      if (row === list) {
        var wrap = document.createElement("li");
        wrap.setAttribute("role", "presentation");
        wrap.appendChild(b);
        list.appendChild(wrap);
      } else {
        row.appendChild(b);
      }
    });
    list.hidden = false;
    field.setAttribute("aria-expanded", "true");
    open = { field: field, list: list, hints: hints, at: -1, text: text };
    place(field, list);
    var first = hints[0];
    var firstWay = field.getAttribute("data-first");
    var many = scanned(text) && hints.filter(item).length > 1;
    var lit = !(first["new"] || first.spend || first.whole || many || firstWay === "none" || (firstWay === "exact" && !first.exact));
    mark(lit ? 0 : -1);
  }

  function address(field, text, alone) {
    var url = (field.getAttribute("data-from") || "/office/paper/hints") + "?q=" + encodeURIComponent(text);
    var fit = field.getAttribute("data-fit");
    if (fit) url += "&" + fit;
    if (alone) return url;
    if (field.hasAttribute("data-new-item")) url += "&new_item=1";
    var n = neighbour(field);
    if (n) url += "&" + encodeURIComponent(n.name) + "=" + encodeURIComponent(trim(n.value));
    return url;
  }

  function fetchHints(url) {
    return fetch(url, { headers: { Accept: "application/json" }, credentials: "same-origin" })
      .then(function (r) {
        return r.ok ? r.json() : [];
      })
      .then(function (list) {
        return Array.isArray(list) ? list : [];
      })
      .catch(function () {
        return [];
      });
  }

  function ask(field) {
    var text = trim(field.value);
    var n = neighbour(field);
    var words = n ? trim(n.value) : "";
    if (!text && field.hasAttribute("data-under")) words = "";
    if (text.length < 2 && words.length < 2) {
      if (open && open.field === field) hide();
      return;
    }
    fetchHints(address(field, text, false)).then(function (hints) {
      if (document.activeElement !== field || trim(field.value) !== text) return;
      draw(field, hints, text);
    });
  }

  function submit(field, fields, word) {
    var form = formOf(field);
    if (!form) return;
    Object.keys(fields).forEach(function (name) {
      var input = document.createElement("input");
      input.type = "hidden";
      input.name = name;
      input.value = fields[name];
      form.appendChild(input);
    });
    var button = document.createElement("button");
    button.type = "submit";
    button.name = "do";
    button.value = word;
    button.formNoValidate = true;
    button.hidden = true;
    form.appendChild(button);
    if (form.requestSubmit) form.requestSubmit(button);
    else button.click();
  }

  function press(button) {
    if (!button) return;
    button.formNoValidate = true;
    button.click();
  }

  function take(field, h) {
    var at = field.getAttribute("data-hints");
    if (h.note) {
      hide();
      field.select();
      return;
    }
    if (h.whole) {
      hide();
      press(magnifier(field));
      return;
    }
    var key = keyField(field);
    var text = trim(field.value);
    if (h.spend) {
      if (key) key.value = "";
      field.value = "";
    } else if (!h["new"]) {
      if (key) key.value = h.key || "";
      field.value = h.name || "";
    }
    hide();
    var fields = {};
    if (h["new"]) {
      fields.pick = at;
      fields.q = text;
    } else {
      fields.focus = at;
    }
    if (h.spend) fields.spend = at + " " + h.spend;
    submit(field, fields, h["new"] ? "new_item" : "line");
  }

  function lookUp(field, code) {
    hide();
    var url = address(field, code, true);
    fetchHints(url).then(function (hints) {
      var items = hints.filter(item);
      if (items.length === 1) {
        take(field, items[0]);
      } else if (items.length > 1) {
        press(magnifier(field));
      } else {
        field.value = field.defaultValue;
        var note = hints.filter(function (h) { return h.note; });
        if (note.length && document.activeElement === field) draw(field, note, code);
        field.select();
      }
    });
  }

  function hintField(field) {
    var timer = 0;
    field.addEventListener("input", function () {
      clearTimeout(timer);
      timer = setTimeout(function () { ask(field); }, WAIT);
    });
    field.addEventListener("focus", function () {
      if (!trim(field.value) && field.hasAttribute("data-with")) ask(field);
    });
    field.addEventListener("blur", function (e) {
      if (open && open.field === field && !(e.relatedTarget && open.list.contains(e.relatedTarget))) hide();
    });
    field.addEventListener("keydown", function (e) {
      var mine = open && open.field === field;
      var count = mine ? open.list.querySelectorAll("button[data-hint]").length : 0;
      if (e.key === "ArrowDown" || e.key === "ArrowUp") {
        e.preventDefault();
        if (!mine) {
          if (e.key === "ArrowDown") ask(field);
          return;
        }
        // Through every hint and one place with none lit, round and round.
        var at = open.at + (e.key === "ArrowDown" ? 1 : -1);
        if (at >= count) at = -1;
        else if (at < -1) at = count - 1;
        mark(at);
      } else if (e.key === "Escape") {
        if (mine) {
          e.preventDefault();
          hide();
        }
      } else if (e.key === "Enter") {
        clearTimeout(timer); // what Enter does stands; a late ask must not undo it
        var text = trim(field.value);
        if (mine && open.at >= 0) {
          e.preventDefault();
          take(field, open.hints[open.at]);
          return;
        }
        if (mine) hide();
        var code = scanned(text);
        if (code && !field.hasAttribute("data-from")) {
          e.preventDefault();
          lookUp(field, code);
          return;
        }
        if (field.hasAttribute("data-new-item") && text) {
          var key = keyField(field);
          var holds = key && key.value && field.value === field.defaultValue;
          if (!holds) {
            e.preventDefault();
            press(magnifier(field));
            return;
          }
        }
        if (mine) e.preventDefault();
      }
    });
  }

  document.addEventListener("mousedown", function (e) {
    if (!open) return;
    var b = e.target.closest && e.target.closest("button[data-hint]");
    if (!b || !open.list.contains(b)) return;
    e.preventDefault();
    take(open.field, open.hints[+b.getAttribute("data-hint")]);
  });
  window.addEventListener(
    "scroll",
    function (e) {
      if (open && !(e.target && e.target.nodeType === 1 && open.list.contains(e.target))) hide();
    },
    true
  );

  function shelf(box) {
    var seek = box.querySelector("[data-shelf-seek]");
    var find = box.querySelector("[data-shelf-find]");
    var count = box.querySelector("[data-shelf-count]");
    if (!seek || !find) return;
    var drawn = trim(seek.defaultValue).toLowerCase();
    var timer = 0;
    function narrow() {
      var text = trim(seek.value);
      var words = text.toLowerCase();
      var rows = box.querySelectorAll("tr[data-shelf-row]");
      var shown = 0;
      if (!scanned(text)) {
        rows.forEach(function (row) {
          var name = row.querySelector("[data-shelf-name]");
          var fits = !words || (name && name.textContent.toLowerCase().indexOf(words) >= 0);
          row.hidden = !fits;
          if (fits) shown++;
          else {
            var dot = row.querySelector('input[type="radio"]:checked');
            if (dot) dot.checked = false;
          }
        });
        box.querySelectorAll("tr.part").forEach(function (head) {
          var next = head.nextElementSibling, any = false;
          while (next && !next.classList.contains("part")) {
            if (next.hasAttribute("data-shelf-row") && !next.hidden) any = true;
            next = next.nextElementSibling;
          }
          head.hidden = !any;
        });
        if (count) count.textContent = shown + " из " + count.getAttribute("data-whole");
      } else {
        shown = rows.length;
      }
      clearTimeout(timer);
      if (words.indexOf(drawn) !== 0 || (shown === 0 && box.hasAttribute("data-more"))) {
        timer = setTimeout(function () { press(find); }, WIDEN);
      }
    }
    seek.addEventListener("input", narrow);
    seek.addEventListener("keydown", function (e) {
      if (e.key !== "Enter") return;
      e.preventDefault();
      clearTimeout(timer);
      press(find);
    });
    var dot = box.querySelector('input[type="radio"][name="take"]:checked');
    if (dot) {
      var row = dot.closest("tr");
      if (row) row.scrollIntoView({ block: "center" });
    }
  }

  function caretAtEnd(el) {
    try {
      var n = el.value.length;
      el.setSelectionRange(n, n);
    } catch (err) {
      // fields of some types keep no selection
    }
  }

  function start() {
    document.querySelectorAll("input[data-hints]").forEach(hintField);
    document.querySelectorAll(".shelf").forEach(shelf);
    var first = document.querySelector("[autofocus]");
    if (first) {
      if (first.getAttribute("inputmode") === "decimal") first.select();
      else if (first.type === "search" || first.hasAttribute("data-hints")) caretAtEnd(first);
    }
  }

  if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", start);
  else start();
})();
