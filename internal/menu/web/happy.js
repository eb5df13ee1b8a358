// Happy hours' window: a ticked group ticks and locks what it covers, "Выбрано" follows the
// boxes as the server writes it, a changed field drops its refusal mark, the search box filters
// the choice, and Escape closes the window.
(function () {
  "use strict";
  var form = document.querySelector(".happy-form");
  if (!form) return;
  var choice = form.querySelector("[data-choice]");
  var picked = form.querySelector("[data-picked]");
  var blocks = choice ? Array.prototype.slice.call(choice.querySelectorAll(".happy-block")) : [];

  function nameOf(box) {
    var n = box.parentNode.querySelector("[data-name]");
    return n ? n.textContent : "";
  }

  function cover(groupBox) {
    var key = groupBox.value;
    blocks.forEach(function (b) {
      var keys = (b.getAttribute("data-in") || "").split(" ");
      var own = keys[keys.length - 1] === key;
      if (keys.indexOf(key) < 0) return;
      b.querySelectorAll("input[type=checkbox]").forEach(function (box) {
        if (own && box === groupBox) return;
        box.checked = groupBox.checked;
        box.disabled = groupBox.checked;
      });
    });
  }

  function sayPicked() {
    if (!picked) return;
    var words = [];
    choice.querySelectorAll("input[name=group]:checked:not(:disabled)").forEach(function (b) {
      words.push(nameOf(b) + " — вся группа");
    });
    choice.querySelectorAll("input[name=product]:checked:not(:disabled)").forEach(function (b) {
      words.push(nameOf(b));
    });
    picked.textContent = words.length ? words.join(", ") : "ничего";
  }

  if (choice) {
    choice.addEventListener("change", function (e) {
      var box = e.target;
      if (box.name === "group") cover(box);
      sayPicked();
    });
  }

  function unmark(e) {
    var f = e.target;
    if (f.getAttribute && f.getAttribute("aria-invalid") === "true") f.removeAttribute("aria-invalid");
    if (choice && choice.contains(f)) {
      choice.classList.remove("happy-choice--wrong");
      var first = choice.querySelector("[aria-invalid]");
      if (first) first.removeAttribute("aria-invalid");
    }
    if (f.name === "day") form.querySelectorAll("input[name=day][aria-invalid]").forEach(function (d) {
      d.removeAttribute("aria-invalid");
    });
  }
  form.addEventListener("change", unmark);
  form.addEventListener("input", unmark);

  var seek = form.querySelector("[data-seek]");
  var none = form.querySelector("[data-none]");
  if (seek) {
    seek.parentNode.hidden = false;
    seek.addEventListener("keydown", function (e) {
      if (e.key === "Enter") e.preventDefault();
    });
    seek.addEventListener("input", function () {
      var word = seek.value.trim().toLowerCase();
      var shown = 0;
      blocks.forEach(function (b) {
        var group = b.querySelector(".happy-group");
        var whole = !word || group.textContent.toLowerCase().indexOf(word) >= 0;
        var any = whole;
        b.querySelectorAll(".happy-item").forEach(function (item) {
          var hit = whole || item.textContent.toLowerCase().indexOf(word) >= 0;
          item.hidden = !hit;
          any = any || hit;
        });
        b.hidden = !any;
        if (any) shown++;
      });
      if (none) none.hidden = shown > 0 || blocks.length === 0;
    });
  }

  document.addEventListener("keydown", function (e) {
    if (e.key !== "Escape" || e.defaultPrevented) return;
    var veils = document.querySelectorAll(".veil");
    var top = veils[veils.length - 1];
    var close = top && top.querySelector("a.veil-off");
    if (close) {
      e.preventDefault();
      window.location.href = close.href;
    }
  });
})();
