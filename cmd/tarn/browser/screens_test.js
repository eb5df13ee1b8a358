// The office screens "Остатки" and "Финансы" of the real program, in headless Chromium at the
// office's 1440×900, over a database with a week of a bar's stock received and sold: tabs,
// facets, search and to-dos of the list of rests, the figures, the accounts and the bills on the
// house of the finance page, each screen photographed into TARN_SHOTS (default: a folder in the
// temporary directory). Exits 77 (skipped) when Chromium or the node_modules are missing.
"use strict";

const fs = require("fs");
const os = require("os");
const path = require("path");

const { run, assert, officeOnce } = require(path.join(__dirname, "program.js"));

const shots = process.env.TARN_SHOTS || path.join(os.tmpdir(), "tarn-shots");
fs.mkdirSync(shots, { recursive: true });
console.log("screenshots in " + shots);

// One manager enters once; every check walks the office in the same window.
const entered = officeOnce("/office/stock");
const checks = [];
function check(name, fn) {
  checks.push({ name, fn: async ({ browser, base, who }) => fn({ page: await entered(browser, base, who), base }) });
}

const words = (t) => (t || "").trim().replace(/\s+/g, " ");

async function go(page, address) {
  const answer = await page.goto(address);
  assert(answer.status() === 200, address + " answered " + answer.status());
}
async function shot(page, name) {
  await page.evaluate(() => document.fonts.ready);
  await page.screenshot({ path: path.join(shots, name + ".png") });
}

// The kit's look, not the browser's: the typeface, the sheet's fields and tables, nothing of
// the sheet wider than the window.
async function finished(page, what) {
  const look = await page.evaluate(() => {
    const cs = (el) => el && getComputedStyle(el);
    const main = document.querySelector("main.panel");
    const wide = [...document.querySelectorAll("main.panel *")].filter((el) => {
      const r = el.getBoundingClientRect();
      return r.width > 0 && r.right > window.innerWidth + 1 && !el.closest(".rests-table, details:not([open])");
    }).map((el) => el.tagName + "." + el.className);
    const field = document.querySelector("main input[type=search]");
    const th = document.querySelector("main th");
    return {
      family: cs(document.body).fontFamily,
      panel: main && main.scrollWidth <= main.clientWidth + 1,
      wide,
      fieldRadius: field && cs(field).borderRadius,
      fieldFamily: field && cs(field).fontFamily,
      thFamily: th && cs(th).fontFamily,
      thWeight: th && cs(th).fontWeight,
    };
  });
  assert(look.family.includes("Geist"), what + ": the page is not in the kit's typeface: " + look.family);
  assert(look.panel, what + ": the sheet scrolls sideways");
  assert(look.wide.length === 0, what + ": cut off at the right edge: " + look.wide.slice(0, 3).join(", "));
  if (look.fieldRadius !== null)
    assert(look.fieldRadius !== "0px" && look.fieldFamily.includes("Geist"), what + ": the search field is the browser's");
  if (look.thFamily !== null) assert(look.thFamily.includes("Geist"), what + ": the table is the browser's");
}

const rowNames = (page) => page.$$eval(".rests-table tbody td.c-name > a", (as) => as.map((a) => a.textContent.trim()));

check("«Остатки» opens on «Всё» with its tabs, the keeper facet, the to-do and the totals", async ({ page, base }) => {
  await go(page, base + "/office/stock");
  assert(words(await page.textContent("main h1")) === "Остатки", "the heading is not «Остатки»");
  assert(await page.isVisible("nav.rail a[aria-current][href^='/office/stock']"), "the rail does not mark «Остатки»");
  const tabs = await page.$$eval("nav.tabs[aria-label='Тип'] a", (as) => as.map((a) => a.textContent.trim() + (a.getAttribute("aria-current") ? "*" : "")));
  assert(tabs.join(" ") === "Всё* Разливное Фасованное Товар Заготовка Ингредиент Расходник", "tabs: " + tabs.join(" "));
  const names = await rowNames(page);
  assert(names.length === 23 && !names.includes("Квас хлебный 0,5"), "rows of the assortment: " + names.length + " " + names.join(", "));
  const heads = await page.$$eval(".rests-table thead th", (th) => th.map((t) => t.textContent.trim()));
  assert(heads.join("|") === "Позиция|Тип|Остаток|Средняя цена, ₽|На сумму, ₽", "headings: " + heads.join("|"));
  assert(words(await page.textContent(".rests-facet .facet-label")) === "Склад", "no keeper facet");
  assert(words(await page.textContent(".rests-job")) === "Без сорта8", "the to-do: " + words(await page.textContent(".rests-job")));
  assert(words(await page.textContent(".rests-table tfoot th")) === "Итого", "no totals line");
  // the short item stands in red with its minus
  const short = await page.$eval("tr.out td.c-balance", (td) => td.textContent.trim());
  assert(short.startsWith("−2"), "the item sold below zero: " + short);
  await finished(page, "Остатки");
  await shot(page, "rests-all");
});

check("a tab: «Разливное» narrows to kegs, without the type column, its totals in litres", async ({ page, base }) => {
  await go(page, base + "/office/stock");
  await Promise.all([page.waitForNavigation(), page.click("nav.tabs a:has-text('Разливное')")]);
  const at = new URL(page.url());
  assert(at.searchParams.get("kind") === "draught", "the tab led to " + page.url());
  assert((await page.title()).startsWith("Остатки · Разливное"), "title: " + (await page.title()));
  const names = await rowNames(page);
  assert(names.length === 5, "kegs: " + names.join(", "));
  const heads = await page.$$eval(".rests-table thead th", (th) => th.map((t) => t.textContent.trim()));
  assert(!heads.includes("Тип"), "the type column on a kind tab");
  const foot = words(await page.textContent(".rests-table tfoot td.c-balance"));
  assert(foot.endsWith("л"), "the totals of kegs are not in litres: " + foot);
  // sorted by worth, largest first, by its heading
  await Promise.all([page.waitForNavigation(), page.click("th.c-worth a")]);
  assert(new URL(page.url()).searchParams.get("dir") === "desc", "a money column starts from the largest");
  assert((await page.getAttribute("th.c-worth", "aria-sort")) === "descending", "the heading does not say its order");
  await finished(page, "Разливное");
  await shot(page, "rests-draught");
});

check("the keeper facet opens, narrows to the kitchen and lights with its cross", async ({ page, base }) => {
  await go(page, base + "/office/stock?kind=ingredient");
  await page.click(".rests-facet summary");
  const card = await page.$$eval(".rests-facet .rests-choices a", (as) => as.map((a) => a.textContent.replace(/\s+/g, "")));
  assert(card.join("|") === "Все5|Бар1|Кухня4", "the facet's choices: " + card.join("|"));
  await finished(page, "Склад");
  await shot(page, "rests-facet");
  await Promise.all([page.waitForNavigation(), page.click(".rests-choices a:has-text('Кухня')")]);
  assert(new URL(page.url()).searchParams.get("keeper") === "kitchen", "the choice led to " + page.url());
  assert(await page.isVisible(".rests-facet .facet--on"), "the chosen facet is not lit");
  assert(words(await page.textContent(".rests-facet .facet-value")) === "Кухня", "the facet does not show its choice");
  assert(await page.isVisible("a.facet-off[aria-label='Снять отбор «Склад»']"), "no cross on the chosen facet");
  assert((await rowNames(page)).length === 4, "the kitchen's ingredients");
  await shot(page, "rests-kitchen");
  await Promise.all([page.waitForNavigation(), page.click("a.facet-off")]);
  assert(!new URL(page.url()).searchParams.get("keeper"), "the cross kept the keeper");
});

check("search keeps the tab, finds by name, and says where else to look when nothing is found", async ({ page, base }) => {
  await go(page, base + "/office/stock?kind=prep");
  await page.fill(".rests-find input[name=q]", "сыр");
  await Promise.all([page.waitForNavigation(), page.press(".rests-find input[name=q]", "Enter")]);
  let at = new URL(page.url());
  assert(at.searchParams.get("kind") === "prep" && at.searchParams.get("q") === "сыр", "the search lost the tab: " + page.url());
  assert((await rowNames(page)).join(",") === "Соус сырный", "found: " + (await rowNames(page)).join(","));
  assert(await page.isVisible("a.rests-clear[aria-label='Сбросить поиск']"), "no way to clear the search");
  await finished(page, "поиск");
  await shot(page, "rests-search");

  await page.fill(".rests-find input[name=q]", "чеддер");
  await Promise.all([page.waitForNavigation(), page.press(".rests-find input[name=q]", "Enter")]);
  const said = words(await page.textContent(".rests-none"));
  assert(said.startsWith("Ничего не нашлось среди отобранного «Заготовка» по слову «чеддер»."), "the empty text: " + said);
  await finished(page, "ничего");
  await shot(page, "rests-nothing");
  await Promise.all([page.waitForNavigation(), page.click(".rests-none a:has-text('Искать по всему складу')")]);
  at = new URL(page.url());
  assert(!at.searchParams.get("kind") && at.searchParams.get("q") === "чеддер", "everywhere led to " + page.url());
  assert((await rowNames(page)).join(",") === "Сыр чеддер", "found everywhere: " + (await rowNames(page)).join(","));
});

check("the to-do «Без сорта» narrows to beer on no sort and lifts again", async ({ page, base }) => {
  await go(page, base + "/office/stock?kind=packaged");
  assert(words(await page.textContent(".rests-job")) === "Без сорта3", "on «Фасованное» the to-do counts bottles only");
  await Promise.all([page.waitForNavigation(), page.click(".rests-job")]);
  assert(new URL(page.url()).searchParams.get("loose") === "1", "the to-do led to " + page.url());
  assert(await page.isVisible(".rests-job--on"), "the to-do is not lit");
  assert((await rowNames(page)).length === 3, "the loose bottles");
  await finished(page, "Без сорта");
  await shot(page, "rests-loose");
  await Promise.all([page.waitForNavigation(), page.click(".rests-job")]);
  assert(!new URL(page.url()).searchParams.get("loose"), "pressed again, the to-do stays on");
});

check("«Финансы» opens with its figures, the accounts as bars, and the bills on the house", async ({ page, base }) => {
  await go(page, base + "/office/ledger");
  assert(words(await page.textContent("main h1")) === "Финансы", "the heading is not «Финансы»");
  const stats = await page.$$eval(".stats .stat", (s) => s.map((x) => x.textContent.trim().replace(/\s+/g, " ")));
  assert(stats.length === 3 && stats[0].startsWith("Заработано") && stats[0].endsWith("₽"), "figures: " + stats.join(" | "));
  assert(stats[0].includes("13 650"), "earned: " + stats[0]);
  assert(words(await page.textContent(".period-label")) === "За какие дни", "the period picker's label");
  const accounts = await page.$$eval("table.book tbody tr td.c-account", (tds) => tds.map((t) => t.textContent.trim()));
  for (const a of ["Выручка", "Наличные в кассе", "Себестоимость продаж", "За счёт заведения"])
    assert(accounts.includes(a), "no row of «" + a + "»: " + accounts.join(", "));
  const bars = await page.$$eval("table.book progress", (ps) => ps.map((p) => ({ value: p.value, max: p.max, look: getComputedStyle(p).appearance })));
  assert(bars.every((b) => b.max > 0 && b.value <= b.max && b.look === "none"), "the bars: " + JSON.stringify(bars));
  await finished(page, "Финансы");
  await shot(page, "finance-week");

  // another span, then the bills: the period stays in the address
  await page.click(".period-control summary");
  await Promise.all([page.waitForNavigation(), page.click(".date-presets a:has-text('Этот месяц')")]);
  assert(new URL(page.url()).searchParams.get("period") === "month", "the preset led to " + page.url());
  assert((await page.getAttribute("#on_house a", "aria-expanded")) === "false", "the house's row does not say it is folded");
  await Promise.all([page.waitForNavigation(), page.click("#on_house a")]);
  const at = new URL(page.url());
  assert(at.searchParams.get("period") === "month" && at.searchParams.get("account") === "on_house" && at.hash === "#on_house",
    "opening the bills lost the period: " + page.url());
  const caption = words(await page.textContent("table.house caption"));
  assert(caption === "За счёт заведения — счета за эти дни", "caption: " + caption);
  const bill = words(await page.textContent("table.house tbody tr"));
  assert(bill.includes("За счёт заведения: день рождения гостя") && bill.endsWith("₽"), "the bill: " + bill);
  await finished(page, "Финансы, счета");
  await shot(page, "finance-house");
});

run(checks);
