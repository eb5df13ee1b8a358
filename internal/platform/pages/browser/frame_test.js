// The page frame in a real browser: one office page and one till page drawn through the whole
// frame by frame_show, checked in headless Chromium. Exits 77 (skipped) when Chromium or the
// node_modules are missing.
"use strict";

const { spawn } = require("child_process");
const path = require("path");
const readline = require("readline");

const { runChecks } = require(path.join(__dirname, "browser.js"));
const program = process.argv[2];
if (!program) {
  console.error("usage: node frame_test.js <frame_show program>");
  process.exit(2);
}

function startServer() {
  return new Promise((resolve, reject) => {
    const child = spawn(program, [], { stdio: ["pipe", "pipe", "inherit"] });
    child.on("error", reject);
    child.on("exit", (code) => reject(new Error("frame_show ended with " + code)));
    readline.createInterface({ input: child.stdout }).on("line", (line) => {
      const m = /^listening (\d+)$/.exec(line);
      if (m) resolve({ child, base: "http://127.0.0.1:" + m[1] });
    });
  });
}

const checks = [];
function check(name, fn) {
  checks.push({ name, fn });
}
function assert(ok, what) {
  if (!ok) throw new Error(what);
}

// The fonts the frame preloads and the icon sprite arrive, and the page is set in Geist.
async function assetsOf(page, url) {
  const got = {};
  page.on("response", (r) => {
    const p = new URL(r.url()).pathname;
    if (p.startsWith("/static/fonts/") || p === "/static/icons.svg") got[p] = r;
  });
  await page.goto(url, { waitUntil: "load" });
  await page.evaluate(() => document.fonts.ready);
  for (const p of ["/static/fonts/geist-cyrillic.woff2", "/static/fonts/geist-latin.woff2", "/static/icons.svg"]) {
    assert(got[p], p + " was not loaded");
    assert(got[p].status() === 200, p + " answered " + got[p].status());
  }
  assert((await got["/static/icons.svg"].text()).includes('id="x"'), "the sprite has no x icon");
  const geist = await page.evaluate(() =>
    [...document.fonts].filter((f) => f.family.replace(/"/g, "") === "Geist" && f.status === "loaded").length);
  assert(geist > 0, "no Geist face was loaded");
  const inUse = await page.evaluate(() => document.fonts.check('14px "Geist"', "Накладные"));
  assert(inUse, "Geist is not ready for Cyrillic text");
}

check("the till page: fonts, sprite, head and place", async ({ browser, base }) => {
  const page = await browser.newPage();
  await assetsOf(page, base + "/orders");
  assert((await page.title()) === "Зал — касса", "till title: " + (await page.title()));
  assert(await page.isVisible("body.till > header h1"), "no till head");
  assert((await page.textContent(".who-button")).includes("Анна Кузнецова"), "no person in the till head");
  await page.click("summary:has-text('Разделы кассы')");
  assert((await page.textContent(".menu-place")).includes("тестовый бар"), "no place mark in the till menu");
  await page.close();
});

check("the office page: fonts, sprite and the rail marks the current section", async ({ browser, base }) => {
  const page = await browser.newPage();
  await assetsOf(page, base + "/office/stock/receipts");
  const current = await page.$$eval("nav.rail [aria-current]", (els) =>
    els.map((e) => ({ text: e.textContent.trim(), value: e.getAttribute("aria-current"), href: e.getAttribute("href") })));
  assert(current.length === 1, "current entries: " + JSON.stringify(current));
  assert(current[0].text === "Накладные" && current[0].value === "page" && current[0].href === "/office/stock/receipts",
    "current entry: " + JSON.stringify(current[0]));
  assert(await page.$eval("nav.rail a[aria-current]", (a) => a.closest("details").open), "the stock group is closed");
  const color = await page.$eval("nav.rail a[aria-current]", (a) => getComputedStyle(a).color);
  assert(color === "rgb(29, 78, 216)", "the current entry is not in the accent: " + color);
  await page.close();
});

check("a window is modal without scripts", async ({ browser, base }) => {
  const context = await browser.newContext({ javaScriptEnabled: false });
  const page = await context.newPage();
  await page.goto(base + "/office/stock/receipts/00000007-0000-4000-8000-000000000000?window=1");
  const inert = await page.evaluate(() => ({
    rail: document.querySelector("nav.rail").inert,
    papers: document.querySelector("nav.papers").inert,
    sheet: document.querySelector("main form.card").inert,
    main: document.querySelector("main").inert,
    window: document.querySelector(".window").inert,
  }));
  assert(inert.rail && inert.papers && inert.sheet && !inert.main && !inert.window, "inert: " + JSON.stringify(inert));
  for (let i = 0; i < 8; i++) {
    await page.keyboard.press("Tab");
    // Past the window's last control the focus goes to the browser itself, never to the page behind.
    const at = await page.evaluate(() => {
      const el = document.activeElement;
      return el === document.body || el.closest(".veil") ? "" : el.outerHTML.slice(0, 80);
    });
    assert(at === "", "Tab reached " + at + " behind the window at press " + (i + 1));
  }
  await page.click("#item");
  assert(await page.evaluate(() => document.activeElement.id === "item"), "the window's field takes no focus");
  const hit = await page.evaluate(() => {
    const box = document.querySelector("nav.rail a[href='/office/home']").getBoundingClientRect();
    const el = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
    return el.closest(".veil") ? "" : el.outerHTML.slice(0, 80);
  });
  assert(hit === "", "a press on the rail reaches " + hit);
  await context.close();
});

check("the unsaved-form guard asks before a changed form is left", async ({ browser, base }) => {
  const page = await browser.newPage();
  const card = base + "/office/stock/receipts/00000009-0000-4000-8000-000000000000";
  await page.goto(card);
  let asked = 0;
  page.on("dialog", async (d) => {
    if (d.type() === "beforeunload") asked++;
    await d.dismiss();
  });
  await page.click("input[name=note]");
  await page.keyboard.type("Привезли позже");
  await page.click("nav.rail a[href='/office/home']", { noWaitAfter: true });
  await page.waitForTimeout(500);
  assert(asked === 1, "leaving a changed form asked " + asked + " times");
  assert(page.url() === card, "the page was left: " + page.url());

  await Promise.all([page.waitForURL(/done=/), page.click("button:has-text('Сохранить')")]);
  assert(asked === 1, "saving asked before leaving");
  assert((await page.textContent("#done")).includes("Сохранено."), "no done message after saving");
  await page.close();
});

check("the list place is restored", async ({ browser, base }) => {
  const context = await browser.newContext({ viewport: { width: 1200, height: 700 } });
  const page = await context.newPage();
  await page.goto(base + "/office/stock/receipts");
  const kept = await page.evaluate(() => {
    const main = document.getElementById("main");
    const row = document.querySelectorAll("#rows tr")[119];
    main.scrollTop = row.offsetTop - 40;
    const top = main.scrollTop;
    const first = [...document.querySelectorAll("#rows tr")].find(
      (tr) => tr.getBoundingClientRect().bottom > main.getBoundingClientRect().top);
    return { top, href: first.querySelector("a").getAttribute("href"),
      offset: first.getBoundingClientRect().top - main.getBoundingClientRect().top };
  });
  assert(kept.top > 1000, "the list did not scroll: " + kept.top);
  // Leaving by an address keeps the list where it was (a click would scroll its link into view).
  await page.goto(base + kept.href);
  await Promise.all([page.waitForURL(/receipts$/), page.click("nav.rail a[href='/office/stock/receipts']")]);
  await page.waitForFunction((href) => {
    const main = document.getElementById("main");
    const link = document.querySelector("#rows a[href='" + href + "']");
    return main.scrollTop > 0 && link;
  }, kept.href, { timeout: 5000 });
  await page.waitForTimeout(300);
  const back = await page.evaluate((href) => {
    const main = document.getElementById("main");
    const row = document.querySelector("#rows a[href='" + href + "']").closest("tr");
    return { top: main.scrollTop, offset: row.getBoundingClientRect().top - main.getBoundingClientRect().top };
  }, kept.href);
  assert(Math.abs(back.offset - kept.offset) <= 2, "the row stands at " + back.offset + ", it stood at " + kept.offset);
  // the card opened from the list became an open paper
  assert((await page.$$("nav.papers li.paper")).length === 1, "the card is not in the strip of open papers");
  await context.close();
});

check("the style kit's showcase draws every section with its sheets and scripts", async ({ browser, base }) => {
  const page = await browser.newPage();
  const failed = [];
  page.on("response", (r) => { if (r.status() >= 400) failed.push(r.url() + " " + r.status()); });
  const answer = await page.goto(base + "/kit/parts.html?from=2026-03-01&to=2026-03-10");
  assert(answer.status() === 200, "the showcase answered " + answer.status());
  await page.waitForLoadState("load");
  assert(failed.length === 0, "failed: " + failed.join(", "));
  const sections = await page.$$eval("main.show > section > h2", (h) => h.length);
  assert(sections === 23, "sections: " + sections);
  assert((await page.textContent("[data-period] .period-value")).includes("01.03"), "the first picker is not filled");
  await page.close();
});

(async () => {
  const { child, base } = await startServer();
  let failed = 1;
  try {
    failed = await runChecks(checks, { base });
  } finally {
    child.removeAllListeners("exit");
    child.stdin.end();
  }
  process.exit(failed ? 1 : 0);
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
