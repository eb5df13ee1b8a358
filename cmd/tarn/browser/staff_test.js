// The staff section of the real program, in headless Chromium: a manager adds people on "Люди",
// gives one of them digits and a password and edits name, position from a day, and phone on the
// card; that person then enters the office with the password. With TARN_SHOTS set to a folder,
// the people list and the card are saved there as 1440×900 screenshots. Exits 77 (skipped) when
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

run(checks);
