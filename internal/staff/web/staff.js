// The person card's comforts: the "?" buttons open their notes, and Escape closes the list of
// what to do or, with none open, the topmost window over the card (dropping what was typed).
"use strict";

document.addEventListener("click", (e) => {
  if (e.defaultPrevented) return;
  const button = e.target.closest("button.help-btn[aria-controls]");
  if (!button) return;
  const note = document.getElementById(button.getAttribute("aria-controls"));
  if (!note) return;
  e.preventDefault();
  const open = button.getAttribute("aria-expanded") !== "true";
  button.setAttribute("aria-expanded", String(open));
  note.hidden = !open;
});

document.addEventListener("keydown", (e) => {
  if (e.key !== "Escape" || e.defaultPrevented) return;
  const gaps = document.querySelector("details.gaps[open]");
  if (gaps) {
    e.preventDefault();
    gaps.open = false;
    gaps.querySelector("summary").focus();
    return;
  }
  const windows = document.querySelectorAll(".veil .window");
  if (!windows.length) return;
  const close = windows[windows.length - 1].querySelector(".window-head [data-drop], .window-head button[value='-1']");
  if (!close) return;
  e.preventDefault();
  close.click();
});
