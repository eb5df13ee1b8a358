// The menu's office pages in the real program, in headless Chromium at the office's size: the
// measures book under the sale settings with how many lines each measure pours, adding and saving
// as typed, a refused duplicate, the question before a removal and the refusal of a measure in
// use; a typed name drawn back as text; and the cancel press of a price card answered by the
// program, on the doors' database with the menu fixture's book. With TARN_SHOTS set, screenshots
// go into that folder as menu-*.png. Exits 77 (skipped) when Chromium or the node_modules are
// missing.
"use strict";

const path = require("path");

const { run, assert, looks, valueOf, shooter, seededOffice, press, text } = require(path.join(__dirname, "program.js"));

const shot = shooter("menu-");

const checks = [];
function check(name, fn) {
  checks.push({ name, fn });
}

const entered = seededOffice("/office/settings/portions", { locale: "ru-RU" });

// The rows of the book: name, quantity, unit and use, as the page shows them.
function rows(page) {
  return page.$$eval("table.measures tbody tr:not(.next)", (trs) => trs.map((tr) => ({
    name: tr.querySelector("input[name=name]").value,
    quantity: tr.querySelector("input[name=quantity]").value,
    unit: tr.querySelector(".unit").textContent.trim(),
    used: tr.children[2].textContent.trim(),
  })));
}
const row = (name) => `table.measures tbody tr:has(input[name=name][value="${name}"])`;

// The kit's look: fields, lists and buttons in the kit's faces, nothing wider than the window.
async function inTheKit(page) {
  const surface = await valueOf(page, "--surface");
  const fields = await looks(page, "main table input:not([type=hidden]), main table select");
  for (const f of fields.filter((f) => f.width > 0))
    assert(f.family.includes("Geist") && f.fontSize >= 13, "a field in the browser's own face: " + JSON.stringify(f));
  const groups = await looks(page, "main table .group");
  for (const g of groups) assert(g.background === surface && g.radius === "8px", "a quantity field not in the kit's frame: " + JSON.stringify(g));
  const accent = await valueOf(page, "--accent");
  for (const b of await looks(page, "main .btn--primary"))
    assert(b.background === accent, "«" + b.text + "» is not the kit's deciding button");
  const wide = await page.evaluate(() => document.documentElement.scrollWidth);
  assert(wide <= 1440, "the page is wider than the window: " + wide);
  const [table] = await looks(page, "table.measures");
  const [main] = await looks(page, "main");
  assert(table.right <= main.right + 1, "the table sticks out of the sheet");
}

check("the measures book: kilograms first, how many lines each measure pours, the sale settings tab", async ({ browser, base, who }) => {
  const page = await entered(browser, base, who);
  assert(await text(page, "main h1") === "Продажа", "the heading: " + await text(page, "main h1"));
  assert(await text(page, "nav.tabs a[aria-current]") === "Порции", "the current tab: " + await text(page, "nav.tabs a[aria-current]"));
  const book = await rows(page);
  assert(book.length === 6, "the book has " + book.length + " rows");
  assert(book[0].name === "Порция сыра" && book[0].unit === "кг" && book[0].quantity === "0,08", "the first row: " + JSON.stringify(book[0]));
  const used = Object.fromEntries(book.map((r) => [r.name, r.used]));
  assert(used["0,3 л"] === "в 2 позициях" && used["0,5 л"] === "в 2 позициях" && used["50 мл"] === "в 1 позициях",
    "the uses: " + JSON.stringify(used));
  assert(used["100 мл"] === "нигде не используется", "an unused measure: " + used["100 мл"]);
  assert((await text(page, "main > p.note")).startsWith("Порция одна на весь бар: «50 мл» — это 0,05 л."), "the note under the table");
  await inTheKit(page);
  await shot(page, "portions");
});

check("a measure is added and saved as typed; the same name in capitals is refused", async ({ browser, base, who }) => {
  const page = await entered(browser, base, who);
  await page.fill("input[form=portion-new][name=name]", "Кружка 0,4 л");
  await page.fill("input[form=portion-new][name=quantity]", "0,4");
  await page.selectOption("select[form=portion-new][name=unit]", "л");
  await press(page, "#portion-new button[type=submit]");
  assert(await text(page, "#done") === "Заведена порция: «Кружка 0,4 л». Цену ей ставят на карточке.", "done: " + await text(page, "#done"));
  const added = (await rows(page)).find((r) => r.name === "Кружка 0,4 л");
  assert(added && added.quantity === "0,4" && added.used === "нигде не используется", "the new row: " + JSON.stringify(added));
  await page.evaluate(() => document.activeElement && document.activeElement.blur());
  await shot(page, "portions-added");

  await page.fill(row("Бокал 150 мл") + " input[name=quantity]", "0,125");
  await page.fill(row("Бокал 150 мл") + " input[name=name]", "Бокал 125 мл");
  await press(page, row("Бокал 150 мл") + " form button[type=submit]");
  assert(await text(page, "#done") === "Сохранена порция: «Бокал 125 мл».", "saved: " + await text(page, "#done"));
  assert((await rows(page)).some((r) => r.name === "Бокал 125 мл" && r.quantity === "0,125"), "the saved row");

  await page.fill("input[form=portion-new][name=name]", "КРУЖКА 0,4 Л");
  await page.fill("input[form=portion-new][name=quantity]", "0,4");
  const answer = await press(page, "#portion-new button[type=submit]");
  assert(answer.status() === 409, "the page with the refusal answered " + answer.status());
  const wrong = await text(page, ".toast--wrong");
  assert(wrong.includes("Не добавлено") && wrong.includes("Такая запись уже есть."), "the refusal: " + wrong);
  assert((await rows(page)).length === 7, "a refused measure was added");
  await shot(page, "portions-refused");
});

check("a measure in use asks before it goes and is refused; an unused one goes", async ({ browser, base, who }) => {
  const page = await entered(browser, base, who);
  await page.goto(base + "/office/settings/portions");
  await page.click(row("0,3 л") + " summary");
  const ask = await text(page, row("0,3 л") + " .ask p");
  assert(ask === "Удалить порцию «0,3 л»? Ею налиты 2 позиции: их придётся задать заново. Вернуть удалённую нечем.", "the question: " + ask);
  const [panel] = await looks(page, row("0,3 л") + " .ask");
  assert(panel.right <= 1440 && panel.bottom <= 900 && panel.width > 200, "the question lies outside the window: " + JSON.stringify(panel));
  const cut = await page.$eval(row("0,3 л") + " .ask p", (p) => p.scrollWidth > p.clientWidth + 1);
  assert(!cut, "the question is cut off in its window");
  await shot(page, "portions-ask");
  await press(page, row("0,3 л") + " .ask button[type=submit]");
  assert((await text(page, ".toast--wrong")).includes("Этой порцией продают хотя бы одну позицию. Сначала уберите её цену в этой порции."),
    "the refusal: " + await text(page, ".toast--wrong"));
  await page.click(row("100 мл") + " summary");
  await press(page, row("100 мл") + " .ask button[type=submit]");
  assert(await text(page, "#done") === "Порция убрана. Позиции, налитые ею, остались с прежними ценами.", "removed: " + await text(page, "#done"));
  assert(!(await rows(page)).some((r) => r.name === "100 мл"), "the removed measure is still listed");
});

check("a typed name is drawn back as text, never as markup", async ({ browser, base, who }) => {
  const page = await entered(browser, base, who);
  await page.fill("input[form=portion-new][name=name]", "<b>Шот</b>");
  await page.fill("input[form=portion-new][name=quantity]", "0,03");
  await press(page, "#portion-new button[type=submit]");
  assert(await text(page, "#done") === "Заведена порция: «<b>Шот</b>». Цену ей ставят на карточке.", "done: " + await text(page, "#done"));
  assert((await page.$$("#done b, main table b")).length === 0, "the typed tags became markup");
});

// The cancel press of a price card, as the card's form sends it, answered by the program.
check("the cancel press of a price card: a waiting price goes once, with the amount in words", async ({ browser, base, who }) => {
  const page = await entered(browser, base, who);
  await page.goto(base + "/office/settings/portions");
  const cancel = async (shown) => {
    await page.evaluate(([id, shown]) => {
      const f = document.createElement("form");
      f.method = "post";
      f.action = "/office/prices/" + id + "/cancel";
      f.innerHTML = '<input type="hidden" name="back" value="/office/settings/portions">' +
        '<input type="hidden" name="cancel" value="' + shown + '"><button type="submit" id="cancel-press">Отменить</button>';
      document.querySelector("main").append(f);
    }, [who.waiting, shown]);
    await press(page, "#cancel-press");
  };
  await cancel("300");
  assert((await text(page, ".toast--wrong")).includes("Цену на это время уже поменяли — проверьте, какая стоит теперь."),
    "a wrong amount: " + await text(page, ".toast--wrong"));
  await cancel("290,00");
  assert(new URL(page.url()).pathname === "/office/settings/portions", "the press went to " + page.url());
  assert(await text(page, "#done") === "Цена 290 ₽ отменена.", "done: " + await text(page, "#done"));
  await cancel("290");
  assert((await text(page, ".toast--wrong")).includes("Этой цены больше нет: её уже отменили."), "a second cancel: " + await text(page, ".toast--wrong"));
});

// The office stop list: only to look at, first put first, who and when, a forgotten line marked.
check("the stop list: what ran out for today, who put it and when, a forgotten line marked", async ({ browser, base, who }) => {
  const page = await entered(browser, base, who);
  await page.goto(base + "/office/menu/stoplist");
  assert(await text(page, "main h1") === "Стоп-лист", "the heading: " + await text(page, "main h1"));
  assert((await text(page, "main .alert b")) === "Здесь только смотреть", "the notice: " + await text(page, "main .alert b"));
  assert((await page.$$("main form, main button")).length === 0, "the office stop list has presses");
  assert(await text(page, "main .stop-count") === "позиций: 4", "the count: " + await text(page, "main .stop-count"));
  const rows = await page.$$eval("table.stop-list tbody tr", (trs) => trs.map((tr) => [...tr.children].map((td) => td.textContent.trim())));
  assert(rows.length === 4, "rows: " + JSON.stringify(rows));
  assert(rows[0][0] === "Сырники со сметаной" && rows[0][1] === "Анна Кузнецова" && /^\d\d\.\d\d в \d\d:\d\d · 4 дня$/.test(rows[0][2]),
    "the forgotten dish: " + JSON.stringify(rows[0]));
  assert(rows[1][0] === "Сырный соус добавка", "the addition: " + JSON.stringify(rows[1]));
  assert(rows[2][1] === "—", "nobody named: " + JSON.stringify(rows[2]));
  assert(/^(сегодня в \d\d:\d\d|\d\d\.\d\d в \d\d:\d\d)$/.test(rows[3][2]), "put lately: " + JSON.stringify(rows[3]));
  const link = await page.$eval("table.stop-list tbody tr a", (a) => a.getAttribute("href"));
  assert(link === "/office/menu/item/" + who.stopped, "the name leads to " + link);
  const here = await page.$eval("a[href='/office/menu/stoplist']", (a) => a.getAttribute("aria-current") === "page");
  assert(here, "the rail does not mark «Стоп-лист»");
  const [badge] = await looks(page, "table.stop-list .badge--warn");
  assert(badge && badge.family.includes("Geist"), "the day count is not the kit's badge: " + JSON.stringify(badge));
  const wide = await page.evaluate(() => document.documentElement.scrollWidth);
  assert(wide <= 1440, "the page is wider than the window: " + wide);
  await shot(page, "stoplist");
});

run(checks);
