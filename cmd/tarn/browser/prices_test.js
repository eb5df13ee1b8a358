// The price settings pages of the real program in headless Chromium at the office's size: the
// happy hours with their rules over midnight and by weekday, the window of a new rule whose
// group ticks what it covers, a refusal drawn back in place with what was typed, a save and a
// switch; on the doors' database with the menu fixture's groups, dishes and rules. With
// TARN_SHOTS set, screenshots go into that folder as prices-*.png. Exits 77 (skipped) when
// Chromium or the node_modules are missing.
"use strict";

const path = require("path");

const { run, assert, looks, valueOf, shooter, seededOffice, press, text } = require(path.join(__dirname, "program.js"));

const shot = shooter("prices-");

const checks = [];
function check(name, fn) {
  checks.push({ name, fn });
}

const entered = seededOffice("/office/settings/happy-hours", { locale: "ru-RU" });

const happy = "/office/settings/happy-hours";

function rules(page) {
  return page.$$eval("table.happy-rules tbody tr", (trs) => trs.map((tr) => ({
    days: tr.children[0].textContent.trim(),
    hours: tr.children[1].textContent.trim().replace(/\s+/g, " "),
    percent: tr.children[2].textContent.trim(),
    what: tr.children[3].textContent.trim(),
    since: tr.children[4].textContent.trim(),
    state: tr.children[5].textContent.trim(),
    off: tr.classList.contains("happy-off"),
  })));
}

// Nothing in the browser's own faces, the deciding buttons in the kit's accent, nothing wider
// than the window.
async function inTheKit(page, where) {
  const fields = await looks(page, where + " input:not([type=hidden]):not([type=checkbox]), " + where + " select");
  for (const f of fields.filter((f) => f.width > 0))
    assert(f.family.includes("Geist") && f.fontSize >= 13, "a field in the browser's own face: " + JSON.stringify(f));
  const accent = await valueOf(page, "--accent");
  for (const b of await looks(page, where + " .btn--primary"))
    assert(b.background === accent, "«" + b.text + "» is not the kit's deciding button");
  const wide = await page.evaluate(() => document.documentElement.scrollWidth);
  assert(wide <= 1440, "the page is wider than the window: " + wide);
}

check("happy hours: the rules by weekday and over midnight, the one switched off greyed and last", async ({ browser, base, who }) => {
  const page = await entered(browser, base, who);
  assert(await text(page, "main h1") === "Продажа", "the heading: " + await text(page, "main h1"));
  assert(await text(page, "nav.tabs a[aria-current]") === "Счастливые часы", "the current tab");
  const list = await rules(page);
  assert(list.length === 3, "rules: " + JSON.stringify(list));
  const night = list.find((r) => r.days === "чт");
  assert(night && night.hours === "22:00–02:00 через полночь" && night.percent === "−20 %" &&
    night.what === "Кухня и прочее → Коктейли" && night.since === "с 01.12.2026", "the Thursday night: " + JSON.stringify(night));
  const weekdays = list.find((r) => r.days === "пн–пт");
  assert(weekdays && weekdays.hours === "16:00–19:00" && weekdays.what === "Крылья баффало", "the weekdays: " + JSON.stringify(weekdays));
  const off = list[list.length - 1];
  assert(off.days === "сб, вс" && off.off && off.state === "выключено", "the rule switched off: " + JSON.stringify(off));
  const [row] = await looks(page, "table.happy-rules tr.happy-off td:nth-child(2)");
  const [lit] = await looks(page, "table.happy-rules tbody tr:not(.happy-off) td:nth-child(2)");
  assert(row.color !== lit.color, "the rule switched off is not greyed");
  await inTheKit(page, "main");
  await shot(page, "happy-hours");
});

check("a new rule: a ticked group ticks and locks what it covers, the search narrows the choice", async ({ browser, base, who }) => {
  const page = await entered(browser, base, who);
  await page.goto(base + happy);
  await Promise.all([page.waitForNavigation(), page.click("a:text('Добавить правило')")]);
  assert(await text(page, "#window-name") === "Новое правило", "the window: " + await text(page, "#window-name"));
  assert(await page.$$eval(".happy-day input", (b) => b.length) === 7, "seven day chips");
  assert(await text(page, "[data-picked]") === "ничего", "picked at first: " + await text(page, "[data-picked]"));
  const cocktails = page.locator(".happy-group", { hasText: "Кухня и прочее → Коктейли" }).first().locator("input");
  await cocktails.check();
  const tiki = page.locator(".happy-group", { hasText: "Коктейли → Тики" }).locator("input");
  assert(await tiki.isChecked() && await tiki.isDisabled(), "the subgroup is not covered");
  const maitai = page.locator(".happy-item", { hasText: "Май-тай" }).locator("input");
  assert(await maitai.isChecked() && await maitai.isDisabled(), "a position of the subgroup is not covered");
  await page.locator(".happy-item", { hasText: "Крылья баффало" }).locator("input").check();
  assert(await text(page, "[data-picked]") === "Кухня и прочее → Коктейли — вся группа, Крылья баффало",
    "picked: " + await text(page, "[data-picked]"));
  await page.click(".happy-day:has(input[value='5'])");
  await page.click(".happy-day:has(input[value='6'])");
  await page.fill("input[name=starts]", "18:00");
  await page.fill("input[name=ends]", "20:00");
  await page.fill("input[name=percent]", "25");
  await inTheKit(page, ".window");
  await shot(page, "happy-window");
  await page.fill("[data-seek]", "гренки");
  const shown = await page.$$eval(".happy-block:not([hidden]) .happy-item:not([hidden])", (els) => els.map((e) => e.textContent.trim()));
  assert(shown.length === 1 && shown[0].startsWith("Гренки с чесноком"), "found: " + JSON.stringify(shown));
  await page.fill("[data-seek]", "нет такого");
  assert(await page.isVisible("[data-none]"), "«Ничего не нашли.» is not shown");
  await page.fill("[data-seek]", "");
  const answer = await press(page, ".window-foot button[type=submit]");
  assert(answer.status() === 200 && new URL(page.url()).pathname === happy, "the save went to " + page.url());
  assert(await text(page, "#done") === "Правило сохранено.", "done: " + await text(page, "#done"));
  const saved = (await rules(page)).find((r) => r.days === "пт, сб");
  assert(saved && saved.hours === "18:00–20:00" && saved.percent === "−25 %" &&
    saved.what === "Крылья баффало, Кухня и прочее → Коктейли", "the saved rule: " + JSON.stringify(saved));
});

check("a refused save is drawn back in place with everything typed and the field marked", async ({ browser, base, who }) => {
  const page = await entered(browser, base, who);
  await page.goto(base + happy + "?rule=new");
  await page.fill("input[name=starts]", "16:00");
  await page.fill("input[name=ends]", "16:00");
  await page.fill("input[name=percent]", "20");
  await page.click(".happy-day:has(input[value='1'])");
  await page.locator(".happy-item", { hasText: "Негрони" }).locator("input").check();
  const answer = await press(page, ".window-foot button[type=submit]");
  assert(answer.status() === 409, "the refusal answered " + answer.status());
  const why = "Конец — не то же время, что начало: например, 16:00–19:00, через полночь — 22:00–02:00.";
  assert(await text(page, ".window #wrong") === why, "the words in the window: " + await text(page, ".window #wrong"));
  assert(await page.getAttribute("input[name=ends]", "aria-invalid") === "true" &&
    await page.getAttribute("input[name=ends]", "aria-describedby") === "wrong", "the end is not marked");
  assert(await page.evaluate(() => document.activeElement.name) === "ends", "the focus is not in the end");
  assert(await page.isChecked(".happy-day input[value='1']") && await page.inputValue("input[name=percent]") === "20",
    "what was typed is lost");
  assert(await page.locator(".happy-item", { hasText: "Негрони" }).locator("input").isChecked(), "the ticked position is lost");
  assert(await page.$("input[name=new][value='1']"), "the window forgot it is new");
  await shot(page, "happy-refused");
  await page.fill("input[name=ends]", "19:00");
  assert(await page.getAttribute("input[name=ends]", "aria-invalid") === null, "the mark stays after typing");
});

check("switching a rule off and on again", async ({ browser, base, who }) => {
  const page = await entered(browser, base, who);
  await page.goto(base + happy);
  await press(page, "table.happy-rules tr:has(th:text-is('чт')) button:text('Выключить')");
  assert(await text(page, "#done") === "Правило выключено.", "done: " + await text(page, "#done"));
  assert((await rules(page)).find((r) => r.days === "чт").off, "the rule is still on");
  await press(page, "table.happy-rules tr:has(th:text-is('чт')) button:text('Включить')");
  assert(await text(page, "#done") === "Правило включено.", "done: " + await text(page, "#done"));
  // its window opens with what is stored, the group ticked and what it covers locked
  await Promise.all([page.waitForNavigation(), page.click("table.happy-rules tr:has(th:text-is('чт')) a:text('Изменить')")]);
  assert(await text(page, "#window-name") === "Правило счастливых часов", "the window: " + await text(page, "#window-name"));
  assert(await page.isChecked(".happy-day input[value='4']") && !(await page.isChecked(".happy-day input[value='5']")),
    "the days of the rule");
  assert(await page.inputValue("input[name=starts]") === "22:00" && await page.inputValue("input[name=ends]") === "02:00" &&
    await page.inputValue("input[name=percent]") === "20", "the values of the rule");
  assert(await text(page, "[data-picked]") === "Кухня и прочее → Коктейли — вся группа", "picked: " + await text(page, "[data-picked]"));
  assert(await page.locator(".happy-item", { hasText: "Май-тай" }).locator("input").isDisabled(), "Май-тай is not covered");
  assert(!(await page.$("input[name=new]")), "a stored rule's window says it is new");
});

check("food-cost norms: a refused cell is marked and focused with everything typed, then the table saves whole", async ({ browser, base, who }) => {
  const page = await entered(browser, base, who);
  await page.goto(base + "/office/settings/food-cost");
  assert(await text(page, "nav.tabs a[aria-current]") === "Норма фудкоста", "the current tab");
  const cells = await page.$$eval("table.norms-table tbody tr", (trs) => trs.map((tr) => [
    tr.querySelector("th").textContent.trim(), tr.querySelector("input[name^=food_cost_]").value,
    tr.querySelector("input[name^=round_to_]").value]));
  assert(JSON.stringify(cells) === JSON.stringify([["Разливное", "35", "10"], ["Фасованное", "35", "10"],
    ["Коктейли и кухня", "35", "10"]]), "the norms: " + JSON.stringify(cells));
  await inTheKit(page, "main");
  await shot(page, "food-cost");
  await page.fill("input[name=food_cost_draught]", "30");
  await page.fill("input[name=round_to_packaged]", "1 0,5");
  await page.fill("input[name=round_to_own]", "десять");
  const refused = await press(page, "main button[type=submit]");
  assert(refused.status() === 409, "the refusal answered " + refused.status());
  assert(await text(page, "#wrong") === "Введите число, например 1 или 1,5.", "the words: " + await text(page, "#wrong"));
  assert(await page.evaluate(() => document.activeElement.name) === "round_to_own", "the focus is not in the bad cell");
  assert(await page.inputValue("input[name=food_cost_draught]") === "30" &&
    await page.inputValue("input[name=round_to_packaged]") === "1 0,5", "what was typed is lost");
  await shot(page, "food-cost-refused");
  await page.fill("input[name=round_to_own]", "5");
  await press(page, "main button[type=submit]");
  assert(await text(page, "#done") === "Нормы фудкоста сохранены: по ним бар красит цены и подсказывает цену по норме.",
    "done: " + await text(page, "#done"));
  const saved = await page.$$eval("table.norms-table input", (els) => els.map((e) => e.value));
  assert(JSON.stringify(saved) === JSON.stringify(["30", "10", "35", "10,5", "35", "5"]), "saved: " + JSON.stringify(saved));
});

run(checks);
