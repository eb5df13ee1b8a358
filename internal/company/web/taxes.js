// The taxes page's comforts: the "?" buttons open their help boxes; Escape closes the window on
// top by its close link; the year of the catering relief shows at once when chosen; in the
// new-tax window, a VAT answer that takes or drops the relief leaves only quarter starts among
// the offered months, and a regime whose family cannot have the checked VAT checks the first one
// it can have. Without the script the server refuses such a day or VAT and says what is allowed.
"use strict";

(() => {
  for (const button of document.querySelectorAll(".help-btn[aria-controls]")) {
    const box = document.getElementById(button.getAttribute("aria-controls"));
    if (!box) continue;
    button.addEventListener("click", () => {
      box.hidden = !box.hidden;
      button.setAttribute("aria-expanded", String(!box.hidden));
    });
  }

  document.addEventListener("keydown", (e) => {
    if (e.key !== "Escape" || e.defaultPrevented) return;
    const windows = document.querySelectorAll(".veil .window");
    const top = windows[windows.length - 1];
    const close = top && top.querySelector("a[data-drop][href]");
    if (!close) return;
    e.preventDefault();
    close.click();
  });

  for (const list of document.querySelectorAll("select[data-auto]")) {
    const form = list.form;
    if (!form) continue;
    for (const b of form.querySelectorAll("[data-auto-hide]")) b.hidden = true;
    list.addEventListener("change", () => form.submit());
  }

  const form = document.querySelector("form.tax-form");
  if (!form) return;
  const months = form.querySelector("select[name=since_month]");
  const checked = (name) => form.querySelector("input[name=" + name + "]:checked");

  function quarterDays() {
    if (!months) return;
    const vat = checked("vat");
    const quarter = !!(vat && vat.hasAttribute("data-quarter"));
    const options = Array.from(months.options);
    for (const o of options) o.disabled = quarter && !o.hasAttribute("data-quarter-start");
    const at = months.selectedIndex;
    if (at < 0 || !options[at].disabled) return;
    const next = options.slice(at + 1).find((o) => !o.disabled) || options.find((o) => !o.disabled);
    if (next) next.selected = true;
  }

  function fitVat() {
    const regime = checked("regime");
    if (!regime) return;
    const kind = regime.getAttribute("data-kind");
    const fits = (input) => (input.getAttribute("data-fits") || "").split(" ").includes(kind);
    const vat = checked("vat");
    if (vat && fits(vat)) return;
    const first = Array.from(form.querySelectorAll("input[name=vat]")).find(fits);
    if (first) first.checked = true;
  }

  for (const input of form.querySelectorAll("input[name=regime]")) {
    input.addEventListener("change", () => { fitVat(); quarterDays(); });
  }
  for (const input of form.querySelectorAll("input[name=vat]")) input.addEventListener("change", quarterDays);
  quarterDays();
})();
