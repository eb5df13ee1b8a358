// The period picker's calendar: two months side by side (one on narrow screens) for picking a
// first and a last day. Without this script the plain date fields of the form still work.
(function () {
  "use strict";

  var MONTHS = ["Январь", "Февраль", "Март", "Апрель", "Май", "Июнь", "Июль", "Август", "Сентябрь", "Октябрь", "Ноябрь", "Декабрь"];
  var WEEKDAYS = ["Пн", "Вт", "Ср", "Чт", "Пт", "Сб", "Вс"];
  var FIRST_YEAR = 1;
  var LAST_YEAR = 9998;
  var DAY = 86400000;

  // Days are dates at noon UTC, so no time zone ever moves one.
  function made(y, m, d) {
    var t = new Date(Date.UTC(2000, 0, 1, 12));
    t.setUTCFullYear(y, m, d); // years below 100 too, with month and day overflow carried
    return t;
  }
  function parse(text) {
    var m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text || "");
    if (!m) return null;
    var t = made(+m[1], +m[2] - 1, +m[3]);
    return t.getUTCMonth() === +m[2] - 1 ? t : null;
  }
  function pad(n, w) {
    var s = String(n);
    while (s.length < w) s = "0" + s;
    return s;
  }
  function iso(t) {
    return pad(t.getUTCFullYear(), 4) + "-" + pad(t.getUTCMonth() + 1, 2) + "-" + pad(t.getUTCDate(), 2);
  }
  function dotted(t) {
    return pad(t.getUTCDate(), 2) + "." + pad(t.getUTCMonth() + 1, 2) + "." + pad(t.getUTCFullYear(), 4);
  }
  function same(a, b) {
    return !!a && !!b && a.getTime() === b.getTime();
  }
  function daysIn(y, m) {
    return made(y, m + 1, 0).getUTCDate();
  }
  function within(t) {
    var y = t.getUTCFullYear();
    return y >= FIRST_YEAR && y <= LAST_YEAR;
  }
  function option(value, text) {
    var o = document.createElement("option");
    o.value = String(value);
    o.textContent = text;
    return o;
  }

  function start(control) {
    var calendar = control.querySelector(".period-calendar");
    var manual = control.querySelector(".date-manual");
    var fromInput = control.querySelector("[data-period-from]");
    var toInput = control.querySelector("[data-period-to]");
    var months = control.querySelector(".date-months");
    var status = control.querySelector(".period-status");
    var apply = control.querySelector("[data-date-apply]");
    var cancel = control.querySelector("[data-date-cancel]");
    var monthSelect = control.querySelector("[data-month-select]");
    var yearSelect = control.querySelector("[data-year-select]");
    var steps = control.querySelectorAll("[data-month-step]");
    var today = parse(control.getAttribute("data-today")) || parse(iso(new Date()));
    var narrow = window.matchMedia ? window.matchMedia("(max-width: 899px)") : null;

    var first, last, view, focusDay, opened;

    function read() {
      first = parse(fromInput.value);
      last = parse(toInput.value);
      if (first && last && last < first) {
        var t = first;
        first = last;
        last = t;
      }
      var at = first || last || today;
      view = { y: at.getUTCFullYear(), m: at.getUTCMonth() };
      focusDay = at;
    }

    function shown() {
      return narrow && narrow.matches ? 1 : 2;
    }

    function say() {
      if (!first) status.textContent = "Выберите первый день";
      else if (!last) status.textContent = dotted(first) + " — выберите последний день";
      else if (same(first, last)) status.textContent = dotted(first);
      else status.textContent = dotted(first) + " — " + dotted(last);
      apply.disabled = !(first && last);
    }

    function fillSelects() {
      monthSelect.textContent = "";
      MONTHS.forEach(function (name, i) {
        monthSelect.appendChild(option(i, name));
      });
      monthSelect.value = String(view.m);
      var current = today.getUTCFullYear();
      var from = Math.max(FIRST_YEAR, Math.min(view.y - 5, current - 20));
      var to = Math.min(LAST_YEAR, Math.max(view.y + 5, current + 1));
      yearSelect.textContent = "";
      for (var y = from; y <= to; y++) yearSelect.appendChild(option(y, String(y)));
      yearSelect.value = String(view.y);
      steps.forEach(function (b) {
        var back = b.getAttribute("data-month-step") === "-1";
        b.disabled = back ? view.y <= FIRST_YEAR && view.m === 0 : view.y >= LAST_YEAR && view.m === 11;
      });
    }

    function month(y, m) {
      var box = document.createElement("div");
      box.className = "calendar";
      var head = document.createElement("div");
      head.className = "calendar-head";
      head.textContent = MONTHS[m] + " " + y;
      box.appendChild(head);
      var table = document.createElement("table");
      table.setAttribute("role", "grid");
      table.setAttribute("aria-label", MONTHS[m] + " " + y);
      var tr = document.createElement("tr");
      WEEKDAYS.forEach(function (w) {
        var th = document.createElement("th");
        th.scope = "col";
        th.textContent = w;
        tr.appendChild(th);
      });
      var thead = document.createElement("thead");
      thead.appendChild(tr);
      table.appendChild(thead);
      var body = document.createElement("tbody");
      var lead = (made(y, m, 1).getUTCDay() + 6) % 7;
      var count = daysIn(y, m);
      tr = document.createElement("tr");
      for (var i = 0; i < lead; i++) tr.appendChild(document.createElement("td"));
      for (var d = 1; d <= count; d++) {
        if (tr.children.length === 7) {
          body.appendChild(tr);
          tr = document.createElement("tr");
        }
        var t = made(y, m, d);
        var td = document.createElement("td");
        var b = document.createElement("button");
        b.type = "button";
        b.className = "day";
        b.textContent = String(d);
        b.setAttribute("data-day", iso(t));
        b.setAttribute("aria-label", dotted(t));
        b.tabIndex = same(t, focusDay) ? 0 : -1;
        if (same(t, first) || same(t, last)) {
          b.classList.add("day--on");
          b.setAttribute("aria-pressed", "true");
        } else if (first && last && t > first && t < last) {
          b.classList.add("day--in");
        }
        if (same(t, today)) b.classList.add("day--now");
        td.appendChild(b);
        tr.appendChild(td);
      }
      while (tr.children.length < 7) tr.appendChild(document.createElement("td"));
      body.appendChild(tr);
      table.appendChild(body);
      box.appendChild(table);
      return box;
    }

    function draw(focus) {
      months.textContent = "";
      var y = view.y, m = view.m;
      for (var i = 0; i < shown(); i++) {
        if (y > LAST_YEAR) break;
        months.appendChild(month(y, m));
        m++;
        if (m > 11) {
          m = 0;
          y++;
        }
      }
      if (!months.querySelector('[tabindex="0"]')) {
        var any = months.querySelector(".day");
        if (any) any.tabIndex = 0;
      }
      fillSelects();
      say();
      if (focus) {
        var f = months.querySelector('[data-day="' + iso(focusDay) + '"]');
        if (f) f.focus();
      }
    }

    function visible(t) {
      var k = (t.getUTCFullYear() - view.y) * 12 + t.getUTCMonth() - view.m;
      return k >= 0 && k < shown();
    }

    function moveTo(t) {
      if (!within(t)) return;
      focusDay = t;
      if (!visible(t)) view = { y: t.getUTCFullYear(), m: t.getUTCMonth() };
      draw(true);
    }

    function press(t) {
      if (!first || (first && last)) {
        first = t;
        last = null;
      } else {
        last = t;
        if (last < first) {
          var s = first;
          first = last;
          last = s;
        }
      }
      focusDay = t;
      draw(true);
    }

    function close() {
      fromInput.value = opened.from;
      toInput.value = opened.to;
      control.open = false;
    }

    months.addEventListener("click", function (e) {
      var b = e.target.closest("[data-day]");
      if (b) press(parse(b.getAttribute("data-day")));
    });

    months.addEventListener("keydown", function (e) {
      var b = e.target.closest("[data-day]");
      if (!b) return;
      var t = parse(b.getAttribute("data-day"));
      var wd = (t.getUTCDay() + 6) % 7;
      var next = null;
      switch (e.key) {
        case "ArrowLeft": next = new Date(t.getTime() - DAY); break;
        case "ArrowRight": next = new Date(t.getTime() + DAY); break;
        case "ArrowUp": next = new Date(t.getTime() - 7 * DAY); break;
        case "ArrowDown": next = new Date(t.getTime() + 7 * DAY); break;
        case "Home": next = new Date(t.getTime() - wd * DAY); break;
        case "End": next = new Date(t.getTime() + (6 - wd) * DAY); break;
        case "PageUp":
        case "PageDown": {
          var y = t.getUTCFullYear(), m = t.getUTCMonth() + (e.key === "PageUp" ? -1 : 1);
          if (m < 0) { m = 11; y--; }
          if (m > 11) { m = 0; y++; }
          next = made(y, m, Math.min(t.getUTCDate(), daysIn(y, m)));
          break;
        }
        default: return;
      }
      e.preventDefault();
      moveTo(next);
    });

    steps.forEach(function (b) {
      b.addEventListener("click", function () {
        var m = view.m + (b.getAttribute("data-month-step") === "-1" ? -1 : 1), y = view.y;
        if (m < 0) { m = 11; y--; }
        if (m > 11) { m = 0; y++; }
        if (y < FIRST_YEAR || y > LAST_YEAR) return;
        view = { y: y, m: m };
        draw(false);
      });
    });
    monthSelect.addEventListener("change", function () {
      view.m = +monthSelect.value;
      draw(false);
    });
    yearSelect.addEventListener("change", function () {
      view.y = +yearSelect.value;
      draw(false);
    });

    apply.addEventListener("click", function () {
      if (!(first && last)) return;
      fromInput.value = iso(first);
      toInput.value = iso(last);
    });
    cancel.addEventListener("click", function () {
      close();
      control.querySelector("summary").focus();
    });
    control.addEventListener("keydown", function (e) {
      if (e.key === "Escape" && control.open) {
        e.preventDefault();
        close();
        control.querySelector("summary").focus();
      }
    });
    document.addEventListener("click", function (e) {
      // The path as it was when pressed: a day pressed is redrawn away before this runs.
      var path = e.composedPath ? e.composedPath() : [e.target];
      if (control.open && path.indexOf(control) < 0) close();
    });
    control.addEventListener("toggle", function () {
      if (!control.open) return;
      opened = { from: fromInput.value, to: toInput.value };
      read();
      manual.open = false;
      draw(false);
    });
    if (narrow && narrow.addEventListener) {
      narrow.addEventListener("change", function () {
        if (control.open) draw(false);
      });
    }

    opened = { from: fromInput.value, to: toInput.value };
    read();
    draw(false);
    manual.open = false;
    calendar.hidden = false;
    control.classList.add("period-control--ready");
  }

  function startAll() {
    document.querySelectorAll("[data-period]").forEach(function (control) {
      if (control.hasAttribute("data-period-started")) return;
      control.setAttribute("data-period-started", "");
      try {
        start(control);
      } catch (err) {
        // The plain date fields always work: show them instead of a half-made calendar.
        var calendar = control.querySelector(".period-calendar");
        var manual = control.querySelector(".date-manual");
        if (calendar) calendar.hidden = true;
        if (manual) manual.open = true;
        control.classList.remove("period-control--ready");
      }
    });
  }

  if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", startAll);
  else startAll();
})();
