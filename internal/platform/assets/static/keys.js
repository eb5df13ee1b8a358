// The till's number keys: a form marked data-keys types its on-screen digits into one field instead
// of sending them. Without this script every key is a submit button and the server types the digit.
(function () {
  "use strict";
  var longest = 9;

  function fieldOf(form) {
    var name = form.getAttribute("data-keys") || "quantity";
    var field = form.elements.namedItem(name);
    return field && field.tagName === "INPUT" ? field : null;
  }

  function typedOf(form) {
    var typed = form.elements.namedItem("typed");
    return typed && typed.tagName === "INPUT" ? typed : null;
  }

  // The number shown beside the keys: inside the form when it has such places, else anywhere.
  function show(form, text) {
    var places = form.querySelectorAll("[data-typed]");
    if (!places.length) places = document.querySelectorAll("[data-typed]");
    Array.prototype.forEach.call(places, function (place) {
      while (place.firstChild) place.removeChild(place.firstChild);
      var comma = text.indexOf(",");
      if (place.hasAttribute("data-quiet") && comma !== -1) {
        place.appendChild(document.createTextNode(text.slice(0, comma)));
        var kop = document.createElement("span");
        kop.className = "kop";
        kop.textContent = text.slice(comma);
        place.appendChild(kop);
      } else {
        place.appendChild(document.createTextNode(text));
      }
      var unit = place.getAttribute("data-unit");
      if (text !== "" && unit) place.appendChild(document.createTextNode(" " + unit));
    });
  }

  function next(form, field, key) {
    var typed = typedOf(form);
    var text = field.value;
    if (key === "erase") return text.slice(0, -1);
    // The first key replaces the number the screen came with (the 1 of a freshly chosen position).
    if (typed && typed.value === "") text = "";
    if (key === ",") {
      if (text.indexOf(",") !== -1) return text;
      if (text === "" && !form.hasAttribute("data-comma-first")) return text;
    }
    var limit = field.maxLength > 0 ? field.maxLength : longest;
    return text.length < limit ? text + key : text;
  }

  document.addEventListener("click", function (event) {
    var button = event.target.closest ? event.target.closest("button") : null;
    if (!button || (button.name !== "digit" && button.name !== "erase")) return;
    var form = button.form;
    if (!form || !form.hasAttribute("data-keys")) return;
    var field = fieldOf(form);
    if (!field) return;
    if (button.name === "digit" && button.value === "") return; // Enter: the form is sent as it is
    event.preventDefault();
    field.value = next(form, field, button.name === "erase" ? "erase" : button.value);
    var typed = typedOf(form);
    if (typed) typed.value = "1";
    show(form, field.value);
  });

  document.addEventListener("input", function (event) {
    var field = event.target;
    var form = field.form;
    if (!form || !form.hasAttribute("data-keys") || fieldOf(form) !== field) return;
    var typed = typedOf(form);
    if (typed) typed.value = "1";
    show(form, field.value);
  });
})();
