// The live recount of the tech card sheet: typing in a weight or the batch yield posts the whole
// sheet again after a pause, as Enter would, and lays the recounted cells around the field being
// typed in. A recount writes nothing; without the script Enter does the same.
"use strict";
(function () {
  const form = document.forms.paper;
  if (!form || !window.fetch || !window.DOMParser || !window.AbortController) return;
  const typed = new Set(["gross", "net", "output", "batch"]);
  let timer = null;
  let running = null;
  let serial = 0;

  function stop() {
    if (timer) clearTimeout(timer);
    timer = null;
    if (running) running.abort();
    running = null;
  }

  // The rows of a sheet, body and foot, as the recount compares them.
  function rowsOf(root) {
    return Array.from(root.querySelectorAll(".tc-table tbody > tr, .tc-table tfoot > tr"));
  }
  function itemOf(row) {
    const key = row.querySelector("input[name=item_id]");
    return key ? key.value : "";
  }
  function sameRows(mine, theirs) {
    if (mine.length !== theirs.length) return false;
    return mine.every((row, i) => row.cells.length === theirs[i].cells.length && itemOf(row) === itemOf(theirs[i]));
  }

  // Lays one answered cell over the one on screen; in the cell being typed in only what stands
  // around the field changes, so that the text and the cursor stay.
  function lay(cell, answer, field) {
    if (!field || !cell.contains(field)) {
      cell.replaceWith(answer);
      return;
    }
    const other = answer.querySelector("input[name='" + field.name + "']");
    if (!other) return;
    field.className = other.className;
    field.defaultValue = other.value;
    cell.className = answer.className;
    const box = field.parentElement, otherBox = other.parentElement;
    Array.from(box.childNodes).forEach((n) => { if (n !== field) n.remove(); });
    Array.from(otherBox.childNodes).forEach((n) => { if (n !== other) box.appendChild(n); });
    const top = box === cell ? field : box, otherTop = otherBox === answer ? other : otherBox;
    Array.from(cell.childNodes).forEach((n) => { if (n !== top) n.remove(); });
    Array.from(answer.childNodes).forEach((n) => { if (n !== otherTop) cell.appendChild(n); });
  }

  function replace(selector, doc) {
    const here = document.querySelector(selector), there = doc.querySelector(selector);
    if (here && there) here.replaceWith(there);
  }

  // Says on the form that an answer came and whether it was laid.
  function told(laid) {
    form.dispatchEvent(new CustomEvent("recounted", { detail: { laid } }));
  }

  async function recount() {
    timer = null;
    if (running) running.abort();
    const mine = ++serial;
    const control = new AbortController();
    running = control;
    const body = new URLSearchParams(new FormData(form));
    body.delete("network-press");
    body.set("do", "count");
    let html;
    try {
      const answer = await fetch(form.action, {
        method: "POST", body, credentials: "same-origin", signal: control.signal,
        headers: { "Content-Type": "application/x-www-form-urlencoded" },
      });
      if (!answer.ok) return told(false);
      html = await answer.text();
    } catch (e) {
      return;
    }
    if (mine !== serial || timer || running !== control) return told(false);
    running = null;
    const doc = new DOMParser().parseFromString(html, "text/html");
    const theirForm = doc.forms.paper;
    if (!theirForm) return told(false);
    const here = rowsOf(form), there = rowsOf(theirForm);
    if (!sameRows(here, there)) return told(false);
    const field = document.activeElement && form.contains(document.activeElement) ? document.activeElement : null;
    here.forEach((row, i) => {
      const theirs = there[i];
      row.className = theirs.className;
      for (let c = row.cells.length - 1; c >= 0; c--) {
        const cell = row.cells[c];
        if (cell.classList.contains("tc-item")) continue;
        lay(cell, theirs.cells[c], field);
      }
    });
    replace("[data-changes]", doc);
    replace("[data-figures]", doc);
    replace("[data-restore]", doc);
    replace("[data-views]", doc);
    if (theirForm.hasAttribute("data-unsaved")) form.setAttribute("data-unsaved", "");
    else form.removeAttribute("data-unsaved");
    told(true);
  }

  form.addEventListener("input", (e) => {
    if (!e.target || !typed.has(e.target.name)) return;
    if (timer) clearTimeout(timer);
    timer = setTimeout(recount, 350);
  });
  form.addEventListener("submit", stop);
  form.addEventListener("click", (e) => { if (e.target.closest("button[type=submit], button:not([type])")) stop(); });

  // The save button says the day it saves from.
  const words = { now: "Сохранить техкарту", tomorrow: "Сохранить техкарту с завтра", exact: "Сохранить техкарту с названного дня" };
  form.addEventListener("change", (e) => {
    if (e.target.name !== "when") return;
    const button = form.querySelector("[data-saving]");
    if (button && words[e.target.value]) button.textContent = words[e.target.value];
  });
})();
