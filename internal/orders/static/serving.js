// «Забрать» between page loads: asks what stands at the pass once a second and changes only its
// own parts — the button, the cards, the hall's table marks and, on a bill page, the dish marks
// and the bill's «Отнесли» — and sends «Отнесли» in the background. Without it the forms post.
(function () {
  "use strict";
  var root = document.querySelector("[data-pickup]");
  if (!root || root.dataset.live) return;
  root.dataset.live = "1";

  var NO_LINK = "Нет связи: «Забрать» не обновляется.";
  var pop = root.querySelector("[data-pickup-pop]");
  var button = root.querySelector("[data-pickup-button]");
  var tables = root.querySelector("[data-pickup-tables]");
  var list = root.querySelector("[data-pickup-cards]");
  var status = root.querySelector("[data-pickup-error]");
  var back = root.dataset.back || "/orders";
  var billList = document.querySelector("ul[data-bill]");
  var bill = billList && /^[0-9a-f-]{36}$/i.test(billList.dataset.bill) ? billList.dataset.bill : "";

  var timer = 0, began = 0, inFlight = null, sending = 0, shownUntil = 0, stopped = false, linked = true;

  // ---- the tone ----
  var heard = false, owed = false, audio = null, rang = [];
  try { rang = JSON.parse(sessionStorage.getItem("pass-rang") || "[]"); } catch (e) { rang = []; }
  function remember(key) {
    if (rang.indexOf(key) >= 0) return false;
    rang.push(key);
    if (rang.length > 500) rang = rang.slice(-500);
    try { sessionStorage.setItem("pass-rang", JSON.stringify(rang)); } catch (e) { /* a full store only forgets */ }
    return true;
  }
  function tone() {
    if (!heard) { owed = true; return; }
    try {
      audio = audio || new (window.AudioContext || window.webkitAudioContext)();
      var o = audio.createOscillator(), g = audio.createGain(), t = audio.currentTime;
      o.frequency.value = 880;
      g.gain.setValueAtTime(0.08, t);
      g.gain.exponentialRampToValueAtTime(0.001, t + 0.35);
      o.connect(g); g.connect(audio.destination);
      o.start(t); o.stop(t + 0.35);
    } catch (e) { /* no sound on this browser */ }
  }
  function touched() {
    heard = true;
    if (owed) { owed = false; tone(); }
  }
  document.addEventListener("pointerdown", touched, true);
  document.addEventListener("keydown", touched, true);

  // ---- drawing ----
  function el(tag, cls, text) {
    var e = document.createElement(tag);
    if (cls) e.className = cls;
    if (text !== undefined) e.textContent = text;
    return e;
  }
  function setText(e, text) { if (e.textContent !== text) e.textContent = text; }
  function cardTime(c) { return c.Late ? "ждёт " + c.Waited + " мин" : c.Waited > 0 ? c.Waited + " мин" : "сейчас"; }
  function dishWords(d) {
    return d.Name + (d.Quantity !== "1" ? " × " + d.Quantity : "") + (d.Words ? " (" + d.Words + ")" : "");
  }
  function hidden(name, value) {
    var i = el("input");
    i.type = "hidden"; i.name = name; i.value = value;
    return i;
  }
  // The form's hidden pairs, rewritten only when the dishes changed.
  function fill(form, dishes, to) {
    var sig = dishes.map(function (d) { return d.Item + ":" + d.Round; }).join(",") + "|" + to;
    if (form.dataset.sig === sig) return;
    form.dataset.sig = sig;
    Array.prototype.slice.call(form.querySelectorAll("input[type=hidden]")).forEach(function (i) { i.remove(); });
    var first = form.firstChild;
    dishes.forEach(function (d) {
      form.insertBefore(hidden("item", d.Item), first);
      form.insertBefore(hidden("round", String(d.Round)), first);
    });
    form.insertBefore(hidden("back", to), first);
  }
  function newCard(c) {
    var a = el("article", "pickup-card");
    a.dataset.card = c.Order + "|" + c.Place;
    var stand = el("a", "pickup-stand");
    stand.dataset.cardStand = "";
    a.appendChild(stand);
    var time = el("span", "pickup-time");
    time.dataset.cardTime = "";
    a.appendChild(time);
    var dishes = el("p", "pickup-dishes");
    dishes.dataset.cardDishes = "";
    a.appendChild(dishes);
    var form = el("form");
    form.method = "post";
    form.dataset.serve = "";
    var b = el("button", "btn btn--primary btn--sm", "Отнесли");
    b.type = "submit";
    form.appendChild(b);
    a.appendChild(form);
    return a;
  }
  function drawCard(a, c) {
    a.classList.toggle("pickup-card--late", !!c.Late);
    var stand = a.querySelector("[data-card-stand]");
    stand.setAttribute("href", "/orders/" + c.Order);
    setText(stand, c.Stand + " · " + c.From);
    setText(a.querySelector("[data-card-time]"), cardTime(c));
    setText(a.querySelector("[data-card-dishes]"), c.Dishes.map(dishWords).join(", "));
    var form = a.querySelector("form[data-serve]");
    form.setAttribute("action", "/orders/" + c.Order + "/serve");
    fill(form, c.Dishes, back);
  }
  // Cards gone from the pass leave before the rest are placed, so a card that stays is never moved
  // past them: a moved node loses the focus and the touch on its button.
  function drawCards(cards) {
    var have = {}, wanted = {};
    cards.forEach(function (c) { wanted[c.Order + "|" + c.Place] = true; });
    Array.prototype.forEach.call(list.querySelectorAll("[data-card]"), function (a) {
      if (wanted[a.dataset.card]) have[a.dataset.card] = a;
      else if (!a.classList.contains("sending")) a.remove();
    });
    var at = list.firstElementChild;
    cards.forEach(function (c) {
      var key = c.Order + "|" + c.Place, a = have[key];
      while (at && !wanted[at.dataset.card]) at = at.nextElementSibling;  // a gone card still being sent
      if (!a) a = newCard(c);
      if (!a.classList.contains("sending")) drawCard(a, c);
      if (a !== at) list.insertBefore(a, at); else at = at.nextElementSibling;
    });
  }
  function drawHall(cards) {
    var byTable = {};
    cards.forEach(function (c) {
      if (!c.Table) return;
      var t = byTable[c.Table] || (byTable[c.Table] = { late: false, waited: 0 });
      t.late = t.late || c.Late;
      t.waited = Math.max(t.waited, c.Waited);
    });
    Array.prototype.forEach.call(document.querySelectorAll("[data-ready-table]"), function (cell) {
      var seat = cell.querySelector(".seat"), mark = cell.querySelector("[data-ready]");
      if (!seat || !mark) return;
      var t = byTable[cell.dataset.readyTable];
      if (seat.dataset.alarm === undefined) seat.dataset.alarm = seat.classList.contains("seat--alarm") && !mark.classList.contains("seat-ready--late") ? "1" : "";
      var label = seat.getAttribute("aria-label") || "";
      if (seat.dataset.spoken === undefined) seat.dataset.spoken = label.replace(/, (забрать с раздачи|ждёт на раздаче \d+ мин)$/, "");
      mark.hidden = !t;
      mark.classList.toggle("seat-ready--late", !!(t && t.late));
      if (t) setText(mark, t.late ? "ждёт " + t.waited + "\u00a0мин" : "забрать");
      seat.classList.toggle("seat--alarm", !!(t && t.late) || seat.dataset.alarm === "1");
      var spoken = seat.dataset.spoken + (t ? (t.late ? ", ждёт на раздаче " + t.waited + " мин" : ", забрать с раздачи") : "");
      if (label && spoken !== label) seat.setAttribute("aria-label", spoken);
    });
  }
  function drawMarks(lines) {
    if (!bill || !lines) return;
    var carry = [];
    lines.forEach(function (d) {
      var row = document.getElementById("line-" + d.Item);
      if (!row) return;
      var mark = row.querySelector("[data-dish]");
      if (!mark) {
        mark = el("div", "dish-state");
        mark.dataset.dish = d.Item;
        var line = row.querySelector(".bill-line");
        row.insertBefore(mark, line ? line.nextSibling : row.firstChild);
      }
      if (mark.classList.contains("sending")) return;
      var atPass = d.Handed && !d.Served;
      if (atPass) carry.push(d);
      var words = d.Served ? "подано " + d.Served : atPass ? "на раздаче " + d.Handed + (d.Waited > 0 ? " · " + d.Waited + " мин" : "") : "готовится";
      // the mark keeps its node while it stays what it was, so the minutes ticking on never take
      // the focus or a touch from its button
      var b = mark.querySelector("button.dish-pass"), quiet = mark.querySelector(".dish-mark");
      if (atPass && b && b.form) {
        setText(b, words);
        b.classList.toggle("dish-pass--late", !!d.Late);
        fill(b.form, [d], "/orders/" + bill);
        return;
      }
      if (!atPass && quiet && !b) return setText(quiet, words);
      mark.textContent = "";
      if (!atPass) return mark.appendChild(el("span", "dish-mark", words));
      var form = el("form");
      form.method = "post";
      form.action = "/orders/" + bill + "/serve";
      form.dataset.serve = "";
      b = el("button", "dish-pass" + (d.Late ? " dish-pass--late" : ""), words);
      b.type = "submit";
      b.title = "Отнесли";
      form.appendChild(b);
      fill(form, [d], "/orders/" + bill);
      mark.appendChild(form);
    });
    var form = document.querySelector("form[data-carry]");
    if (form && !form.classList.contains("sending")) {
      form.hidden = carry.length === 0;
      fill(form, carry, "/orders/" + bill);
      var count = form.querySelector("[data-carry-count]");
      if (count) setText(count, String(carry.length));
    }
  }
  function disable(off) {
    Array.prototype.forEach.call(document.querySelectorAll("form[data-serve] button"), function (b) { b.disabled = off; });
  }
  function say(text, bad) {
    status.hidden = !text;
    status.classList.toggle("pickup-error--bad", !!bad);
    setText(status, text);
  }

  function draw(data) {
    var cards = data.Cards || [];
    var ring = false;
    cards.forEach(function (c) {
      c.Dishes.forEach(function (d) { if (remember(d.Item + ":" + d.Round)) ring = true; });
      if (c.Late && remember("late:" + c.Order + "|" + c.Place + ":" + c.Dishes.map(function (d) { return d.Item + d.Round; }).join())) ring = true;
    });
    pop.hidden = cards.length === 0;
    if (!cards.length) pop.open = false;
    setText(tables, "Забрать: " + data.Tables);
    button.classList.toggle("pickup-button--late", !!data.Late);
    drawCards(cards);
    drawHall(cards);
    drawMarks(data.Lines);
    if (ring) tone();
  }

  // ---- asking ----
  function later(ms) {
    clearTimeout(timer);
    if (!stopped) timer = setTimeout(ask, Math.max(0, ms));
  }
  function ask() {
    if (stopped) return;
    if (sending) return later(1000);
    if (inFlight) inFlight.abort();
    var ctl = new AbortController();
    inFlight = ctl;
    began = Date.now();
    var limit = setTimeout(function () { ctl.abort(); }, 1200);
    var url = root.dataset.pickup + "?look=1" + (bill ? "&order=" + bill : "");
    fetch(url, { signal: ctl.signal, credentials: "same-origin", headers: { Accept: "application/json" } })
      .then(function (r) {
        var type = r.headers.get("Content-Type") || "";
        if (r.redirected || !r.ok || type.indexOf("application/json") !== 0) throw new Error("no link");
        return r.json();
      })
      .then(function (data) {
        if (inFlight !== ctl) return;
        linked = true;
        if (Date.now() >= shownUntil) say("", false);
        disable(false);
        draw(data);
      })
      .catch(function () {
        if (inFlight !== ctl) return;
        linked = false;
        if (Date.now() >= shownUntil) say(NO_LINK, true);
        disable(true);
      })
      .finally(function () {
        clearTimeout(limit);
        if (inFlight !== ctl) return;
        inFlight = null;
        later(1000 - (Date.now() - began));
      });
  }

  // ---- «Отнесли» ----
  var NOT_MARKED = "Не удалось отметить. Дождитесь связи и посмотрите, ушёл ли стол из «Забрать», прежде чем нажать ещё раз.";
  var failTimer = 0;
  function failed(text) {
    shownUntil = Date.now() + 8000;
    say(text, true);
    clearTimeout(failTimer);
    failTimer = setTimeout(function () { shownUntil = 0; ask(); }, 8000);
  }
  document.addEventListener("submit", function (e) {
    var form = e.target;
    if (!(form instanceof HTMLFormElement) || form.dataset.serve === undefined) return;
    e.preventDefault();
    if (!linked) return;
    var part = form.closest("[data-card], [data-dish]") || form;
    part.classList.add("sending");
    sending++;
    if (inFlight) { inFlight.abort(); inFlight = null; }
    var ctl = new AbortController(), limit = setTimeout(function () { ctl.abort(); }, 10000);
    fetch(form.getAttribute("action"), {
      method: "POST", body: new URLSearchParams(new FormData(form)), signal: ctl.signal,
      credentials: "same-origin", headers: { "X-Serving": "1" }
    }).then(function (r) {
      if (r.redirected) return "Касса закрылась. Войдите и нажмите «Отнесли» ещё раз.";
      if (r.status === 204) return "";
      return r.text().then(function (t) { return t || NOT_MARKED; });
    }).catch(function () {
      // no answer, or one cut off while it was read: the press ends either way, or the till
      // would stop asking for good
      return NOT_MARKED;
    }).then(function (told) {
      clearTimeout(limit);
      sending--;
      part.classList.remove("sending");
      if (told) failed(told);
      ask();
    });
  });

  document.addEventListener("keydown", function (e) {
    if (e.key === "Escape" && pop.open) {
      pop.open = false;
      button.focus();
    }
  });
  document.addEventListener("visibilitychange", function () { if (!document.hidden) { stopped = false; ask(); } });
  // a fresh page has asked already; only a page brought back from the history asks again
  window.addEventListener("pageshow", function (e) { if (e.persisted) { stopped = false; ask(); } });
  window.addEventListener("pagehide", function () {
    stopped = true;
    clearTimeout(timer);
    if (inFlight) inFlight.abort();
  });
  ask();
})();
