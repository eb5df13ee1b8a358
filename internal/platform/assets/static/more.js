// Office lists that extend themselves: the next page's rows are fetched and appended as the end of
// the list comes near, or on "Показать ещё". Without the script the bar of pages stays as it is.
(function () {
  "use strict";
  if (!window.fetch || !window.AbortController || !window.IntersectionObserver) return;
  if (document.querySelector(".veil")) return; // a window over the list: the list stays as drawn

  var wait = 15000;

  function pageOf(href) {
    var n = parseInt(new URL(href, location.href).searchParams.get("page") || "1", 10);
    return isNaN(n) ? 1 : n;
  }

  // The page bar that follows a block.
  function barAfter(block) {
    for (var el = block.nextElementSibling; el; el = el.nextElementSibling) {
      if (el.hasAttribute("data-more-pages")) return el;
    }
    return null;
  }

  function nextOf(bar) {
    var link = bar && bar.querySelector('a[rel~="next"][href]');
    return link ? link.href : null;
  }

  // The rows' scrolling frame: the nearest ancestor that really scrolls, else the window.
  function scroller(el) {
    for (var up = el.parentElement; up && up !== document.body && up !== document.documentElement; up = up.parentElement) {
      var overflow = getComputedStyle(up).overflowY;
      if ((overflow === "auto" || overflow === "scroll") && up.scrollHeight > up.clientHeight) return up;
    }
    return null;
  }

  function start(block) {
    if (block.moreStarted) return;
    block.moreStarted = true;
    var rowsId = block.getAttribute("data-more-rows");
    var rows = rowsId ? document.getElementById(rowsId) : null;
    var bar = barAfter(block);
    var button = block.querySelector("[data-more]");
    var status = block.querySelector('[role="status"]');
    var next = nextOf(bar);
    if (!rows || !bar || !button || !status || !next) return;

    var items = block.getAttribute("data-more-items") || "";
    var key = block.getAttribute("data-more-key") || "";
    if (key && key.indexOf("data-") !== 0) key = "data-" + key;
    var firstPage = pageOf(location.href) === 1;
    var busy = false;

    function named() {
      var seen = {};
      Array.prototype.forEach.call(rows.children, function (row) {
        var name = row.getAttribute(key);
        if (name) seen[name] = true;
      });
      return seen;
    }
    function count() {
      return key ? Object.keys(named()).length : rows.children.length;
    }
    function lastDay() {
      var days = rows.querySelectorAll(":scope > [data-more-day]");
      return days.length ? days[days.length - 1].getAttribute("data-more-day") : null;
    }
    // The back address the list's own rows carry, so that new rows lead back to the list as opened.
    function ownBack() {
      var links = rows.querySelectorAll('a[href*="back="]');
      for (var i = 0; i < links.length; i++) {
        var back = new URL(links[i].href).searchParams.get("back");
        if (back !== null) return back;
      }
      return null;
    }

    block.hidden = false;
    bar.hidden = true;
    var watcher = new IntersectionObserver(function (seen) {
      if (seen.some(function (one) { return one.isIntersecting; })) load();
    }, { root: scroller(block), rootMargin: "400px" });
    watcher.observe(block);
    button.addEventListener("click", function (event) {
      event.preventDefault();
      load();
    });

    function taken(page, html, asked) {
      var doc = new DOMParser().parseFromString(html, "text/html");
      var fresh = doc.getElementById(rowsId);
      if (!fresh || !fresh.firstElementChild) return null;
      var blockThere = doc.querySelector('[data-more-rows="' + CSS.escape(rowsId) + '"]');
      var barThere = blockThere ? barAfter(blockThere) : doc.querySelector("[data-more-pages]");
      var link = barThere && barThere.querySelector('a[rel~="next"][href]');
      var after = null;
      if (link) {
        var to = new URL(link.getAttribute("href"), asked);
        var here = new URL(asked);
        if (to.origin !== here.origin || to.pathname !== here.pathname || pageOf(to.href) <= page) return null;
        after = to.href;
      }
      return { rows: fresh, bar: barThere, next: after };
    }

    function append(fresh) {
      var back = ownBack();
      var seen = key ? named() : null;
      var day = lastDay();
      var dayChecked = false;
      Array.prototype.slice.call(fresh.children).forEach(function (row) {
        if (!dayChecked && row.hasAttribute("data-more-day")) {
          dayChecked = true;
          if (day !== null && row.getAttribute("data-more-day") === day) return;
        }
        if (seen) {
          var name = row.getAttribute(key);
          if (name && seen[name]) return;
          if (name) seen[name] = true;
        }
        if (back !== null) {
          Array.prototype.forEach.call(row.querySelectorAll('a[href*="back="]'), function (a) {
            var to = new URL(a.getAttribute("href"), location.href);
            if (!to.searchParams.has("back")) return;
            to.searchParams.set("back", back);
            a.setAttribute("href", to.origin === location.origin ? to.pathname + to.search + to.hash : to.href);
          });
        }
        rows.appendChild(document.importNode(row, true));
      });
    }

    function load() {
      if (busy || !next) return;
      busy = true;
      watcher.unobserve(block);
      var asked = next;
      var page = pageOf(asked);
      button.disabled = true;
      rows.setAttribute("aria-busy", "true");
      status.textContent = "Загружаем " + items + "…";
      var stop = new AbortController();
      var timer = setTimeout(function () { stop.abort(); }, wait);
      fetch(asked, { credentials: "same-origin", signal: stop.signal }).then(function (answer) {
        if (!answer.ok || answer.redirected) throw new Error("answer " + answer.status);
        return answer.text();
      }).then(function (html) {
        var got = taken(page, html, asked);
        if (!got) throw new Error("no rows");
        append(got.rows);
        if (got.bar) bar.innerHTML = got.bar.innerHTML;
        next = got.next;
        if (next) status.textContent = "На экране: " + count() + ".";
        else if (firstPage) status.textContent = "Все " + items + " загружены.";
        else status.textContent = "Конец списка.";
        button.textContent = "Показать ещё";
        button.hidden = !next;
        rows.dispatchEvent(new CustomEvent("more:done", { bubbles: true, detail: page }));
        return true;
      }).catch(function () {
        status.textContent = "Не удалось загрузить " + items + ". Повторите попытку или перейдите к следующей странице.";
        button.textContent = "Повторить загрузку";
        bar.hidden = false;
        return false;
      }).then(function (ok) {
        clearTimeout(timer);
        busy = false;
        button.disabled = false;
        rows.removeAttribute("aria-busy");
        if (ok && next) watcher.observe(block);
      });
    }
  }

  Array.prototype.forEach.call(document.querySelectorAll("[data-more-rows]"), start);
})();
