// The staff section of the real program, in headless Chromium: a manager adds people on "Люди",
// gives one of them digits and a password and edits name, position from a day, and phone on the
// card; that person then enters the office with the password; the manager writes the person's
// payout account and a document with its scan on the card's tabs. With TARN_SHOTS set to a
// folder, the people list, the card and its tabs are saved there as 1440×900 screenshots. Exits 77 (skipped) when
// Chromium or the node_modules are missing.
"use strict";

const path = require("path");

const { run, assert, cookieOf } = require(path.join(__dirname, "program.js"));

const checks = [];
function check(name, fn) {
  checks.push({ name, fn });
}

const office = { viewport: { width: 1440, height: 900 }, locale: "ru-RU" };
const person = { name: "Гоша Иванов", renamed: "Георгий Иванов", pin: "4821", password: "квас-1987" };

async function shot(page, file) {
  if (!process.env.TARN_SHOTS) return;
  await page.screenshot({ path: path.join(process.env.TARN_SHOTS, file) });
}

function text(s) {
  return (s || "").trim().replace(/\s+/g, " ");
}

// A press that answers with a new page.
async function press(page, selector) {
  await Promise.all([page.waitForNavigation(), page.click(selector)]);
}

async function enter(page, base, name, password, then) {
  await page.goto(base + "/office/enter?then=" + encodeURIComponent(then));
  await page.fill("input[name=door_name]", name);
  await page.fill("input[name=door_pass]", password);
  await press(page, "form.door-card button[type=submit]");
}

async function addPerson(page, name, role) {
  await page.goto(page.url().replace(/\/office\/.*$/, "/office/staff"));
  await press(page, "a[href='/office/staff/new']");
  await page.fill("form.identity input[name=name]", name);
  await page.selectOption("form.identity select[name=role]", { label: role });
  await press(page, "form.identity button[type=submit]");
  const said = text(await page.textContent("#done"));
  assert(said.startsWith("Заведён человек: «" + name + "»"), "adding " + name + " said: " + said);
  assert(/^\/office\/staff\/[0-9a-f-]{36}$/.test(new URL(page.url()).pathname), "adding led to " + page.url());
}

function yesterday() {
  // the bar day runs from 03:00 Moscow time; a day two calendar days back is always in the past
  const d = new Date(Date.now() - 2 * 24 * 3600 * 1000);
  return d.toISOString().slice(0, 10);
}

check("a manager adds a person, gives digits and a password, edits name, position, start and phone", async ({ browser, base, who }) => {
  const context = await browser.newContext(office);
  const page = await context.newPage();
  await enter(page, base, who.name, who.password, "/office/staff");
  assert(new URL(page.url()).pathname === "/office/staff", "the manager landed on " + page.url());
  assert(text(await page.textContent("h1")) === "Люди", "the people list is headed " + (await page.textContent("h1")));

  // the fixture already made «Вера Смирнова», the accountant
  await addPerson(page, "Ирина Волкова", "бухгалтер");
  await addPerson(page, "Олег Петров", "бармен");
  await addPerson(page, person.name, "официант");
  const card = page.url();
  person.card = card;
  const head = text(await page.textContent(".person-head"));
  for (const word of [person.name, "не на смене", "Основное", "Оплата", "Налоги", "Документы", "Смены", "История"])
    assert(head.includes(word), "the card's head lacks " + word + ": " + head);
  // a new person has no digits: the list of what to do says so
  assert(text(await page.textContent(".gaps-card")).includes("Нет цифр для кассы"), "the list of what to do misses the digits");
  // the "?" opens its note; Escape closes the list of what to do and gives the focus back
  assert(!(await page.isVisible("#phone-help")), "the phone's note shows before it is asked for");
  await page.click("button.help-btn[aria-controls=phone-help]");
  assert(await page.isVisible("#phone-help"), "the ? does not open its note");
  await page.click("details.gaps summary");
  assert(await page.isVisible(".gaps-card"), "the list of what to do does not open");
  await page.keyboard.press("Escape");
  assert(!(await page.isVisible(".gaps-card")), "Escape leaves the list of what to do open");
  assert(await page.evaluate(() => document.activeElement.matches("details.gaps > summary")), "the focus did not come back to the list's button");
  // the frame's own person strip is still the manager's
  assert(text(await page.textContent(".rail-who")).includes(who.name), "the frame's person strip lost the manager");

  // three digits are refused at the field, and the field keeps them
  await page.fill("#pin input[name=pin]", "482");
  await press(page, "#pin button[type=submit]");
  assert(text(await page.textContent("#pin-why")).startsWith("Цифры для кассы — ровно четыре"), "three digits were not refused");
  assert((await page.inputValue("#pin input[name=pin]")) === "482", "the refused digits left the field");
  await page.fill("#pin input[name=pin]", person.pin);
  await press(page, "#pin button[type=submit]");
  assert(text(await page.textContent("#done")).startsWith("Цифры выданы."), "digits: " + text(await page.textContent("main")).slice(0, 200));
  await page.fill("#password input[name=password]", person.password);
  await press(page, "#password button[type=submit]");
  assert(text(await page.textContent("#done")).startsWith("Пароль выдан."), "password: " + text(await page.textContent("main")).slice(0, 200));
  assert(!(await page.$(".gaps")), "the list of what to do stays after the digits were given");

  // the day of a new position shows only once another position is chosen
  assert(!(await page.isVisible("form.identity input[name=since]")), "the day field shows for the kept position");
  await page.fill("form.identity input[name=name]", person.renamed);
  await page.selectOption("form.identity select[name=role]", { label: "бар-менеджер" });
  assert(await page.isVisible("form.identity input[name=since]"), "the day field stays hidden for a new position");
  await page.fill("form.identity input[name=since]", yesterday());
  await page.fill("form.identity input[name=phone]", "8 (916) 123-45-67");
  await press(page, "form.identity button[type=submit]");
  assert(new URL(page.url()).pathname === new URL(card).pathname, "saving led to " + page.url());
  assert(text(await page.textContent("#done")) === "Сохранено: «" + person.renamed + "», бар-менеджер.", "saving said: " + text(await page.textContent("#done")));
  assert(text(await page.textContent("h1")) === person.renamed, "the card is headed " + (await page.textContent("h1")));
  assert((await page.inputValue("form.identity input[name=phone]")) === "+7 916 123-45-67", "the phone reads " + (await page.inputValue("form.identity input[name=phone]")));
  assert((await page.inputValue("form.identity select[name=role]")) === "bar_manager", "the position did not change");
  assert(text(await page.textContent(".person-figures")).includes("бар-менеджер"), "the figures show another position");
  await shot(page, "person-card.png");

  await page.goto(base + "/office/staff");
  const row = text(await page.locator("table.people tbody tr", { hasText: person.renamed }).textContent());
  assert(row.includes("бар-менеджер") && (row.match(/есть/g) || []).length === 2, "the people list shows: " + row);
  await shot(page, "people-list.png");
  await context.close();
});

check("the person enters the office with the password the manager gave", async ({ browser, base }) => {
  const context = await browser.newContext(office);
  const page = await context.newPage();
  await enter(page, base, person.renamed, person.password, "/office/staff");
  const c = await cookieOf(context, "office");
  assert(c && c.httpOnly, "the person got no office entry");
  // inside, a bar manager does not hold "Люди и права": the office answers with the refusal
  // sheet instead of the door
  await page.goto(base + "/office/staff");
  assert(new URL(page.url()).pathname === "/office/staff", "the entered person was sent to " + page.url());
  const body = text(await page.textContent("body"));
  assert(body.includes("Нет права: «Люди и права»"), "the bar manager was not refused «Люди»: " + body.slice(0, 300));
  await context.close();
});

// A tab of the card opened by its link in the tab strip.
async function openTab(page, name) {
  await press(page, ".person-tabs a.tab >> text=" + name);
  assert(text(await page.textContent(".person-tabs .tab--on")) === name, "the open tab is not «" + name + "»");
}

function inDays(n) {
  return new Date(Date.now() + n * 24 * 3600 * 1000).toISOString().slice(0, 10);
}

check("a manager writes the payout account and a document with its scan on the card's tabs", async ({ browser, base, who }) => {
  assert(person.card, "no card from the first check");
  const context = await browser.newContext(office);
  const page = await context.newPage();
  const at = new URL(person.card).pathname;
  await enter(page, base, who.name, who.password, at);
  assert(new URL(page.url()).pathname === at, "the manager landed on " + page.url());

  await openTab(page, "Оплата");
  assert(text(await page.textContent("#account .form-foot")).includes("Счёта нет."), "a new person already has an account");
  // the "?" opens the note of the account
  assert(!(await page.isVisible("#help-account")), "the account's note shows before it is asked for");
  await page.click("button.help-btn[aria-controls=help-account]");
  assert(await page.isVisible("#help-account"), "the ? does not open the account's note");
  await page.fill("#account input[name=holder]", "Иванов Георгий Петрович");
  await page.fill("#account input[name=bik]", "04452522");
  await page.fill("#account input[name=account]", "40817810700000000001");
  await press(page, "#account button[type=submit]");
  assert(text(await page.textContent("#account-why")) === "В БИК 9 цифр.", "a short bank code was not refused at its field");
  assert((await page.inputValue("#account input[name=holder]")) === "Иванов Георгий Петрович", "the refusal lost the typed holder");
  await page.fill("#account input[name=bik]", "044525225");
  await press(page, "#account button[type=submit]");
  assert(text(await page.textContent("#done")).startsWith("Счёт для выплат вписан."), "the account: " + text(await page.textContent("main")).slice(0, 200));
  assert(new URL(page.url()).searchParams.get("tab") === "pay", "the saved account led to " + page.url());
  const foot = text(await page.textContent("#account .form-foot"));
  assert(foot.includes("Вписан ") && foot.includes(who.name), "the account does not say when and by whom: " + foot);
  assert((await page.inputValue("#account input[name=account]")) === "40817810700000000001", "the account field lost the number");
  await page.click("button.help-btn[aria-controls=help-account]");
  await shot(page, "card-pay.png");

  await openTab(page, "Налоги");
  assert(text(await page.textContent(".taxes-now")).includes("не вписаны"), "taxes never written are not said so");
  await shot(page, "card-taxes.png");

  await openTab(page, "Документы");
  assert(text(await page.textContent("table[aria-label=Документы] tbody")).includes("Медкнижка"), "the medical book's row is missing");
  await press(page, "a[href$='doc=new']");
  const window = page.locator("[role=dialog]");
  assert(await window.isVisible(), "«Добавить документ» opened no window");
  await window.locator("input[name=title]").fill("патент");
  await window.locator("input[name=number]").fill("77 № 1234567");
  await window.locator("input[name=valid_until]").fill(inDays(20));
  // a tiny PNG: the program keeps it by its first bytes
  const png = Buffer.from("89504e470d0a1a0a0000000d4948445200000001000000010806000000" +
    "1f15c4890000000d49444154789c6360000002000154a24f5d0000000049454e44ae426082", "hex");
  await window.locator("input[name=scan]").setInputFiles({ name: "патент.png", mimeType: "image/png", buffer: png });
  await shot(page, "card-document-window.png");
  await press(page, "[role=dialog] button[type=submit]");
  assert(text(await page.textContent("#done")).startsWith("Сохранено: патент"), "the document: " + text(await page.textContent("main")).slice(0, 200));
  const row = text(await page.locator("table[aria-label=Документы] tbody tr", { hasText: "Патент" }).textContent());
  assert(row.includes("77 № 1234567") && row.includes("Открыть"), "the document's row shows: " + row);
  // twenty days left: the list of what to do asks to renew it
  assert(text(await page.textContent(".gaps-card")).includes("Патент кончается"), "the list of what to do misses the document");
  const href = await page.getAttribute("table[aria-label=Документы] a[href$='/scan']", "href");
  const scan = await page.request.get(new URL(href, page.url()).href);
  assert(scan.status() === 200 && scan.headers()["content-type"] === "image/png" &&
    (scan.headers()["content-disposition"] || "").startsWith("attachment"), "the scan came back as " + scan.status() + " " + JSON.stringify(scan.headers()));
  await page.click("button.help-btn[aria-controls=help-documents]");
  assert(await page.isVisible("#help-documents"), "the ? does not open the documents' note");
  await shot(page, "card-documents.png");
  await context.close();
});

run(checks);
