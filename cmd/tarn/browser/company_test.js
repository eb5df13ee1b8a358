// The firm's settings in the real program, in headless Chromium at the office's size: the
// requisites refused on their fields and then saved, the bank accounts, and the taxes page with
// the new-tax window, its day fields and previews, a refused write, a cancel and the catering
// relief. With TARN_SHOTS set, screenshots go into that folder as company-*.png. Exits 77
// (skipped) when Chromium or the node_modules are missing.
"use strict";

const path = require("path");
const { execFileSync } = require("child_process");

const { run, assert, looks, valueOf, officeOnce, shooter, press, text } = require(path.join(__dirname, "program.js"));

const shot = shooter("company-");

// This year in Moscow, as the program counts tax days.
const year = new Date(Date.now() + 3 * 3600e3).getUTCFullYear();
const nbsp = "\u00a0";

const checks = [];
function check(name, fn) {
  checks.push({ name, fn });
}

// One office entered by the manager for every check, one after another.
const entered = officeOnce("/office/settings/requisites", { locale: "ru-RU" });
// Types the values into the fields of those names.
async function typeIn(page, values) {
  for (const [name, value] of Object.entries(values)) await page.fill(`[name=${name}]`, value);
}
async function visible(page, selector) {
  return page.$$eval(selector, (els) => els.filter((e) => e.getClientRects().length > 0).map((e) => e.textContent.trim()));
}

// The kit's look of a page's controls: no field, list or button in the browser's own face.
async function inTheKit(page, scope) {
  const surface = await valueOf(page, "--surface");
  const edge = await valueOf(page, "--edge");
  const fields = await looks(page, scope + " input:not([type=hidden]):not([type=radio]):not([type=checkbox]), " + scope + " select");
  for (const f of fields.filter((f) => f.width > 0))
    assert(f.background === surface && f.radius === "8px" && f.family.includes("Geist"),
      "a field in another look than the kit's: " + JSON.stringify(f));
  void edge;
  const accent = await valueOf(page, "--accent");
  const primary = await looks(page, scope + " .btn--primary");
  for (const b of primary.filter((b) => b.width > 0))
    assert(b.background === accent, "«" + b.text + "» is not the kit's deciding button: " + JSON.stringify(b));
}

check("requisites typed wrong come back with their red texts, and nothing is saved", async ({ browser, base, who }) => {
  const page = await entered(browser, base, who);
  assert(await page.evaluate(() => document.activeElement && document.activeElement.name === "name"),
    "the cursor is not in «Название» of empty requisites");
  await typeIn(page, { name: "", inn: "7707083894", kpp: "7736АВ001", ogrn: "1027700132195",
    legal_address: "Москва, ул. Солодовая, 5", cash_limit: "сто тысяч" });
  const answer = await press(page, "form.requisites button[type=submit]");
  assert(answer.status() === 409, "a refused save answered " + answer.status());
  const danger = await valueOf(page, "--danger-text");
  for (const [name, why] of [["name", "Впишите название."], ["inn", "Последняя цифра не сходится — сверьте с выпиской."],
    ["cash_limit", "Сумма цифрами, например 120 000, или пусто, если лимита нет."]]) {
    const [said] = await looks(page, `label.field:has(input[name=${name}]) .wrong`);
    assert(said && said.text === why, name + " says " + JSON.stringify(said));
    assert(said.color === danger, name + "'s words are not the kit's red: " + said.color);
    assert(await page.getAttribute(`input[name=${name}]`, "aria-invalid") === "true", name + " is not marked");
  }
  assert((await page.inputValue("input[name=inn]")) === "7707083894", "the typed INN is lost");
  assert((await page.inputValue("input[name=legal_address]")) === "Москва, ул. Солодовая, 5", "the typed address is lost");
  assert((await page.$$("label.field:has(input[name=kpp]) .wrong")).length === 0, "the KPP is judged while the INN is wrong");
  const toast = await text(page, ".toast--wrong");
  assert(toast.includes("Не сохранено") && toast.includes("Поправьте: Название, ИНН, Лимит остатка кассы"), "the message: " + toast);
  assert(await page.evaluate(() => document.activeElement.name === "name"), "the first refused field has no cursor");
  await inTheKit(page, "main");
  await page.evaluate(() => document.activeElement.blur());
  await shot(page, "requisites-refused");

  // nothing was kept: a fresh look shows empty requisites
  await page.goto(base + "/office/settings/requisites");
  assert((await page.inputValue("input[name=inn]")) === "", "a refused INN was saved");
});

check("requisites typed right are saved", async ({ browser, base, who }) => {
  const page = await entered(browser, base, who);
  await page.goto(base + "/office/settings/requisites");
  await typeIn(page, { name: "ООО «Пивной двор»", inn: "77 0708 3893", kpp: "773601001", ogrn: "1027700132195",
    legal_address: "Москва, ул. Солодовая, 5, офис 2", bar_address: "Москва, ул. Солодовая, 5", cash_limit: "120 000" });
  const answer = await press(page, "form.requisites button[type=submit]");
  assert(answer.status() === 200, "the saved page answered " + answer.status());
  assert((await text(page, ".toast--done")).includes("Сохранено."), "no done message");
  assert((await page.inputValue("input[name=inn]")) === "7707083893", "the INN is kept with its blanks");
  assert((await page.inputValue("input[name=cash_limit]")) === "120000", "the limit reads " + await page.inputValue("input[name=cash_limit]"));
  const tabs = await visible(page, "nav.tabs a");
  assert(tabs.join("|") === "Реквизиты|Счета|Статьи расходов", "the tabs: " + tabs.join("|"));
  await shot(page, "requisites");
});

check("the bank accounts: the first becomes main, a wrong number is refused at its field", async ({ browser, base, who }) => {
  const page = await entered(browser, base, who);
  await page.goto(base + "/office/settings/accounts");
  assert((await text(page, "main")).includes("Счетов пока нет"), "no empty note");
  for (const [bank, bik, number] of [["Сбербанк", "044525225", "4070 2810 9380 0000 0001"], ["Т-Банк", "044525974", "40702810610000012345"]]) {
    await typeIn(page, { bank, bik, number });
    await press(page, "form.account-add button[type=submit]");
  }
  const done = await text(page, ".toast--done");
  assert(done.includes("Счёт добавлен: Т-Банк, № …2345."), "the second account's message: " + done);
  assert(await page.evaluate(() => document.activeElement.name === "bank"), "after adding the cursor is not in «Банк»");
  const rows = await page.$$eval("table.bank-accounts tbody tr", (trs) => trs.map((tr) => tr.textContent.replace(/\s+/g, " ").trim()));
  assert(rows.length === 2 && rows[0].includes("основной") && rows[0].includes("40702810938000000001"), "the rows: " + JSON.stringify(rows));
  assert(rows[1].includes("Сделать основным"), "the second row cannot be made main: " + rows[1]);

  await typeIn(page, { bank: "Альфа-Банк", bik: "044525593", number: "40702810938000000001" });
  const answer = await press(page, "form.account-add button[type=submit]");
  assert(answer.status() === 409, "a refused account answered " + answer.status());
  const [said] = await looks(page, "label.field:has(input[name=number]) .wrong");
  assert(said && said.text === "Номер счёта не сходится с БИК — сверьте оба с договором банка.", "the number says " + JSON.stringify(said));
  assert((await page.inputValue("input[name=bank]")) === "Альфа-Банк", "the typed bank is lost");
  await inTheKit(page, "main");
  await page.evaluate(() => document.activeElement.blur());
  await shot(page, "accounts-refused");
  await page.goto(base + "/office/settings/accounts");
  await shot(page, "accounts");
});

check("the taxes page with no rows, and the first window", async ({ browser, base, who }) => {
  const page = await entered(browser, base, who);
  await page.goto(base + "/office/settings/taxes");
  assert((await text(page, "main")).includes("Налоги не записаны."), "no empty note");
  const tabs = await visible(page, "nav.tabs a[aria-current]");
  assert(tabs.join() === "Налоги", "the current tab: " + tabs.join());
  await page.click(".taxes-block .help-btn");
  assert(await page.isVisible("#help-taxes"), "«?» opens no help");
  assert((await page.getAttribute(".taxes-block .help-btn", "aria-expanded")) === "true", "«?» is not marked open");
  await page.click("a[href='/office/settings/taxes/new']");
  await page.waitForSelector(".veil .window");
  assert((await text(page, ".window-head h2")) === "Налоги с даты", "the window's title");
  // nothing but the regime until one is checked
  assert(!(await page.isVisible(".t-vat")) && !(await page.isVisible(".t-days")), "days or VAT show with no regime");
  await page.check("input[name=regime][value=usn_income]");
  assert(await page.isVisible("input[name=since_day]"), "the first row's free date is hidden");
  assert((await page.inputValue("input[name=since_day]")) === year + "-01-01", "the free date: " + await page.inputValue("input[name=since_day]"));
  assert(!(await page.isVisible("input[name=lost]")), "a lost box for the first row");
  const vats = await visible(page, ".t-vat .choice");
  assert(vats.join("|") === "НДС 22 %|Общепит без НДС|НДС 5 %, без вычетов|НДС 7 %, без вычетов|Без НДС", "USN's VAT answers: " + vats.join("|"));
  await page.check("input[name=vat][value=none]");
  await typeIn(page, { since_day: (year - 1) + "-01-01", ins_rate: "30", ins_bound: "40 639,50", ins_over: "15", injury_rate: "0,2" });
  await inTheKit(page, ".window");
  await shot(page, "tax-window-first");
  await press(page, ".window-doing button[type=submit]");
  const done = await text(page, ".toast--done");
  assert(done.includes("С 01.01." + (year - 1) + ": УСН «доходы», без НДС."), "the done message: " + done);
});

check("the window after a USN row: day fields, VAT answers and previews follow the checked answers", async ({ browser, base, who }) => {
  const page = await entered(browser, base, who);
  await page.goto(base + "/office/settings/taxes/new");
  // the first values are the last row's, in the money form
  assert((await page.inputValue("input[name=ins_bound]")) === "40" + nbsp + "639,50", "the threshold: " + await page.inputValue("input[name=ins_bound]"));
  assert(await page.isChecked("input[name=regime][value=usn_income]"), "the last regime is not checked");
  assert(await page.isVisible("select[name=since_month]"), "the same regime offers no month");

  await page.check("input[name=regime][value=osno]");
  assert(await page.isVisible("select[name=since_year]") && !(await page.isVisible("select[name=since_month]")),
    "the general regime does not start from a year");
  let lines = await visible(page, ".t-previews li");
  assert(lines.includes("Уведомить налоговую об уходе с УСН — до 15 января."), "previews of the general regime: " + lines.join(" / "));
  const osnoVats = await visible(page, ".t-vat .choice");
  assert(osnoVats.join("|") === "НДС 22 %|Общепит без НДС", "the general regime's VAT answers: " + osnoVats.join("|"));
  await page.check("input[name=vat][value='22']");
  lines = await visible(page, ".t-previews li");
  assert(lines.includes("НДС 22 % с вычетами, книги покупок и продаж."), "no preview of VAT 22 %: " + lines.join(" / "));
  await shot(page, "tax-window");

  // AUSN: the VAT turns to «Без НДС», contributions give way to the injury sum and the account
  await page.check("input[name=regime][value=ausn_income]");
  assert(await page.isChecked("input[name=vat][value=none]"), "the VAT did not switch to «Без НДС»");
  assert(!(await page.isVisible("input[name=ins_rate]")) && await page.isVisible("select[name=account]"),
    "the AUSN fields do not replace the contributions");
  lines = await visible(page, ".t-previews li");
  assert(lines.includes("Зарплата — только на карту."), "AUSN's previews: " + lines.join(" / "));
  assert(await page.isVisible("select[name=since_month]"), "AUSN does not start from a month");
  await shot(page, "tax-window-ausn");

  // the lost right moves the general regime to a month
  await page.check("input[name=regime][value=osno]");
  await page.check("input[name=vat][value='22']");
  await page.check("input[name=lost]");
  assert(await page.isVisible("select[name=since_month]") && !(await page.isVisible("select[name=since_year]")),
    "a lost right does not start from a month");
  await page.uncheck("input[name=lost]");

  // the relief takes quarters: months outside quarter starts are disabled
  await page.check("input[name=regime][value=usn_income]");
  await page.check("input[name=vat][value=food]");
  const open = await page.$$eval("select[name=since_month] option:not([disabled])", (os) => os.map((o) => o.value.slice(5)));
  assert(open.length > 0 && open.every((d) => ["01-01", "04-01", "07-01", "10-01"].includes(d)), "months left: " + open.join(" "));
  const chosen = await page.inputValue("select[name=since_month]");
  assert(["01-01", "04-01", "07-01", "10-01"].includes(chosen.slice(5)), "the chosen month is no quarter start: " + chosen);
  lines = await visible(page, ".t-previews li");
  assert(lines.includes("НДС поставщиков по общепиту — в цену, не к вычету."), "the relief's previews: " + lines.join(" / "));

  // Escape drops the window and what was typed
  await Promise.all([page.waitForNavigation(), page.keyboard.press("Escape")]);
  assert(new URL(page.url()).pathname === "/office/settings/taxes" && !(await page.$(".veil")), "Escape left the window open");
});

check("a refused write keeps what was typed and marks the fields", async ({ browser, base, who }) => {
  const page = await entered(browser, base, who);
  await page.goto(base + "/office/settings/taxes/new");
  await page.check("input[name=regime][value=osno]");
  await page.check("input[name=vat][value='22']");
  await page.selectOption("select[name=since_year]", (year + 1) + "-01-01");
  await page.fill("input[name=ins_rate]", "");
  await page.fill("input[name=injury_rate]", "двадцать");
  const answer = await press(page, ".window-doing button[type=submit]");
  assert(answer.status() === 200, "a refused write answered " + answer.status());
  assert(await page.isVisible(".veil .window"), "the window closed on a refusal");
  assert(await page.isChecked("input[name=regime][value=osno]"), "the regime is lost");
  assert((await page.inputValue("select[name=since_year]")) === (year + 1) + "-01-01", "the day is lost");
  assert((await page.inputValue("input[name=injury_rate]")) === "двадцать", "the typed injury rate is lost");
  const [rate] = await looks(page, "label.field:has(input[name=ins_rate]) .wrong");
  assert(rate && rate.text === "Впишите ставку взносов.", "the rate says " + JSON.stringify(rate));
  const [injury] = await looks(page, "label.field:has(input[name=injury_rate]) .wrong");
  assert(injury && injury.text === "Процент цифрами, например 0,2.", "the injury rate says " + JSON.stringify(injury));
  const toast = await text(page, ".window .toast--wrong");
  assert(toast.includes("Не записано") && toast.includes("Поправьте: Взносы до порога, Травматизм"), "the message: " + toast);
  await page.evaluate(() => document.activeElement.blur());
  await shot(page, "tax-window-refused");

  await page.fill("input[name=ins_rate]", "30");
  await page.fill("input[name=injury_rate]", "0,2");
  await press(page, ".window-doing button[type=submit]");
  const done = await text(page, ".toast--done");
  assert(done.includes("С 01.01." + (year + 1) + ": общий режим, НДС 22 %."), "the done message: " + done);
});

check("the list, a cancel and the catering relief", async ({ browser, base, who }) => {
  const page = await entered(browser, base, who);
  // a future row and its cancel
  await page.goto(base + "/office/settings/taxes/new");
  await page.check("input[name=vat][value=food]");
  await page.selectOption("select[name=since_month]", (year + 1) + "-04-01");
  await press(page, ".window-doing button[type=submit]");
  assert((await text(page, ".toast--done")).includes("С 01.04." + (year + 1) + ": общий режим, общепит без НДС."), "the relief's row");
  const buttons = await page.$$("table.taxes button");
  assert(buttons.length === 1, buttons.length + " cancel buttons");
  await press(page, "table.taxes button");
  const done = await text(page, ".toast--done");
  assert(done.includes("Отменено: с 01.04." + (year + 1) + " — общий режим, общепит без НДС."), "the cancel message: " + done);
  assert((await text(page, "details.cancelled summary")) === "Отменённые строки: 1", "no journal");

  // the relief's conditions of this year
  await typeIn(page, { share: "88", bar_wage: "71 200", region_wage: "64 800" });
  await press(page, "form.food-form button[type=submit]");
  assert((await text(page, ".toast--done")).includes("Условия льготы на " + year + " год записаны."), "no done message of the relief");
  assert((await page.inputValue("input[name=bar_wage]")) === "71" + nbsp + "200", "the wage: " + await page.inputValue("input[name=bar_wage]"));
  const state = await text(page, "form.food-form .alert");
  assert(state.includes("Бар в " + year + " году без НДС: льгота не нужна."), "the relief's state: " + state);
  // the year list submits itself
  assert(!(await page.isVisible("form.food-year button")), "«Показать» shows with the script on");
  await Promise.all([page.waitForNavigation(), page.selectOption("form.food-year select", String(year + 1))]);
  assert(new URL(page.url()).searchParams.get("year") === String(year + 1), "the year list went to " + page.url());
  assert((await text(page, "form.food-form")).includes("Общепит в выручке за " + year + " год, %"), "next year's block");

  const rows = await page.$$eval(".taxes-block > table.taxes > tbody > tr", (trs) => trs.length);
  assert(rows === 2, rows + " rows by date");
  await page.goto(base + "/office/settings/taxes");
  await inTheKit(page, "main");
  await shot(page, "taxes");
  await page.click("details.cancelled summary");
  await page.click(".taxes-block .help-btn");
  await shot(page, "taxes-journal");
});

check("an AUSN row in force draws the limits from the book and from staff", async ({ browser, base, who }) => {
  // A row of this month's first, written straight into the database: the window only writes rows
  // ahead, and the block shows for the row in force.
  execFileSync("psql", [who.url, "-q", "-v", "ON_ERROR_STOP=1", "-c",
    "insert into company.taxes (id, since, regime, vat, injury_year, ausn_account_id, written_by)" +
    " select gen_random_uuid(), date_trunc('month', now() at time zone 'Europe/Moscow')::date, 'ausn_income', 'none', 2959, id, 'тест'" +
    " from company.bank_accounts order by main desc limit 1"]);
  const page = await entered(browser, base, who);
  await page.goto(base + "/office/settings/taxes");
  assert((await text(page, "#ausn-head")) === "Пределы АУСН", "no AUSN block");
  const cells = await visible(page, ".ausn-cell .note");
  assert(cells[0] === "0 из 60" + nbsp + "000" + nbsp + "000 ₽", "the income cell: " + cells[0]);
  assert(/^в среднем [0-9,]+ из 5$/.test(cells[1]), "the people cell: " + cells[1]);
  const bank = (await visible(page, ".ausn-cell:last-child span:not(.label)"))[0];
  assert(/№ …\d{4}$/.test(bank), "the bank cell: " + bank);
  await shot(page, "taxes-ausn");
});

run(checks);
