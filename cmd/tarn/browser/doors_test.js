// The till and office doors of the real program, in headless Chromium: the till door of an untied
// computer, the office door by password, the office rail behind it, and the look of the door
// screens. The program cannot tie a computer to a till yet, so the PIN pad, the shift steps and
// the senior window come from the fixture, drawn by the real gate in process, and are shown on the
// program's own address with its own style sheets. Exits 77 (skipped) when Chromium or the
// node_modules are missing.
"use strict";

const path = require("path");

const { run, assert, cookieOf, looks, valueOf } = require(path.join(__dirname, "program.js"));

const checks = [];
function check(name, fn) {
  checks.push({ name, fn });
}

// Until tills can be made, every computer is untied: the till door asks which till it is.
check("the till door: / leads to /enter, which asks which till this computer is", async ({ browser, base }) => {
  const context = await browser.newContext();
  const page = await context.newPage();
  await page.goto(base + "/");
  assert(new URL(page.url()).pathname === "/enter", "/ led to " + page.url());
  const card = ((await page.textContent(".door-card")) || "").trim().replace(/\s+/g, " ");
  assert(card.includes("Какая это касса?"), "the till door shows: " + card.slice(0, 200));
  await context.close();
});

check("the office door: a wrong password is refused, the right one opens the office", async ({ browser, base, who }) => {
  const context = await browser.newContext();
  const page = await context.newPage();
  await page.goto(base + "/office/staff");
  const at = new URL(page.url());
  assert(at.pathname + at.search === "/office/enter?then=%2Foffice%2Fstaff", "/office/staff led to " + page.url());

  await page.fill("input[name=door_name]", who.name);
  await page.fill("input[name=door_pass]", who.password + "x");
  await Promise.all([page.waitForNavigation(), page.click("form.door-card button[type=submit]")]);
  const said = (await page.textContent("body")) || "";
  assert(said.includes("Имя или пароль не подходят."), "a wrong password is not refused: " + said.trim().slice(0, 200));
  assert(!(await cookieOf(context, "office")), "a wrong password set the office cookie");

  await page.fill("input[name=door_name]", who.name);
  await page.fill("input[name=door_pass]", who.password);
  await Promise.all([page.waitForNavigation(), page.click("form.door-card button[type=submit]")]);
  const url = new URL(page.url());
  assert(url.pathname === "/office/staff", "the door sent the manager to " + page.url() + ", not back to /office/staff");
  const c = await cookieOf(context, "office");
  assert(c && c.httpOnly, "the office cookie is missing or readable by scripts");
  // entered: the gate lets the office page through and the door itself sends the manager on
  await page.goto(base + "/office/enter?then=%2Foffice%2Fstaff");
  assert(new URL(page.url()).pathname === "/office/staff", "the door of an entered manager stays at " + page.url());
  await context.close();
});

// A till door page of the fixture, shown at the program's /enter in a till-sized window.
async function tillPage(browser, base, html) {
  const context = await browser.newContext({ viewport: { width: 1024, height: 768 } });
  const page = await context.newPage();
  await page.route(base + "/enter", (route) =>
    route.fulfill({ status: 200, contentType: "text/html; charset=utf-8", body: html }));
  await page.goto(base + "/enter");
  return { context, page };
}

// Nothing of the screen lies outside the window: a till has no scrolling page.
async function allInside(page, selector) {
  const size = page.viewportSize();
  for (const el of await looks(page, selector)) {
    if (el.width === 0) continue;
    assert(el.top >= 0 && el.left >= 0 && el.bottom <= size.height && el.right <= size.width,
      "«" + el.text + "» lies outside the window: " + JSON.stringify(el));
  }
}
function overlap(a, b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

check("the PIN pad and the senior window: big keys of the style kit, all of them in the window", async ({ browser, base, who }) => {
  for (const name of ["pad", "senior"]) {
    const { context, page } = await tillPage(browser, base, who.pages[name]);
    const keys = await looks(page, ".keys > button");
    assert(keys.length === 11, name + ": " + keys.length + " keys");
    const raised = await valueOf(page, "--raised");
    const digits = keys.filter((k) => /^[0-9]$/.test(k.text));
    const wrong = digits.filter((k) => k.background !== raised || k.fontSize < 24 || !k.family.includes("Geist"));
    assert(digits.length === 10 && wrong.length === 0, name + ": digit keys in another look than the kit's raised face: " + JSON.stringify(wrong[0]));
    const low = keys.filter((k) => k.height < 72);
    assert(low.length === 0, name + ": a key lower than a finger's 72 px: " + JSON.stringify(low[0]));
    const zero = keys.find((k) => k.text === "0"), one = keys.find((k) => k.text === "1");
    assert(zero.width > 1.8 * one.width, name + ": the 0 key is not as wide as two keys");
    const [pin] = await looks(page, "input[inputmode=numeric]");
    assert(pin.align === "center" && pin.fontSize >= 32 && pin.background === (await valueOf(page, "--surface")),
      name + ": the circles' field is not the kit's field, big and centred: " + JSON.stringify(pin));
    await allInside(page, ".door-main button, .door-main input, .door-main a, .door-main h1");
    await context.close();
  }
});

check("the shift steps: the two opening buttons stand apart, in the kit's filled accent", async ({ browser, base, who }) => {
  const boxes = [];
  for (const [name, words] of [["personal", "Открыть личную смену"], ["till", "Открыть кассовую смену"]]) {
    const { context, page } = await tillPage(browser, base, who.pages[name]);
    const found = (await looks(page, ".step button")).filter((b) => b.text === words);
    assert(found.length === 1, name + ": no button «" + words + "»");
    assert(found[0].background === (await valueOf(page, "--accent")), name + ": «" + words + "» is not the deciding button");
    await allInside(page, ".door-main button, .door-main input, .door-main h1, .door-main h2");
    boxes.push(found[0]);
    await context.close();
  }
  assert(!overlap(boxes[0], boxes[1]), "a second touch on «Открыть личную смену» lands on «Открыть кассовую смену»");
});

check("the office door and the untied till door are drawn in the style kit", async ({ browser, base }) => {
  const context = await browser.newContext({ viewport: { width: 1440, height: 900 } });
  const page = await context.newPage();
  await page.goto(base + "/office/enter");
  await page.evaluate(() => document.activeElement.blur());
  const [enter] = await looks(page, "form.door-card button[type=submit]");
  assert(enter.background === (await valueOf(page, "--accent")) && enter.text === "Войти", "«Войти» is not the kit's deciding button: " + JSON.stringify(enter));
  const fields = await looks(page, "form.door-card input:not([type=hidden])");
  assert(fields.length === 2, fields.length + " fields on the office door");
  const surface = await valueOf(page, "--surface");
  const edge = await valueOf(page, "--edge");
  for (const f of fields) assert(f.background === surface && f.border === edge && f.radius === "8px", "an office field in another look: " + JSON.stringify(f));
  const [card] = await looks(page, "form.door-card");
  const [sheet] = await looks(page, "main");
  assert(Math.abs((card.left - sheet.left) - (sheet.right - card.right)) < 2, "the office door's card is not in the middle of the sheet");

  await page.setViewportSize({ width: 1024, height: 768 });
  await page.goto(base + "/enter");
  const [till] = await looks(page, ".door-card");
  assert(till.background === (await valueOf(page, "--surface")) && till.background !== "rgba(0, 0, 0, 0)", "the till door's card has no face of its own");
  await allInside(page, ".door-main > *, body > header > *");
  await context.close();
});

// The refusal sheet is an office page, and its rail shows the sections of the person who entered:
// the accountant's, without «Сотрудники», whose staff list she may not see.
check("the office rail: after the entry the office page shows the person's sections", async ({ browser, base, who }) => {
  const context = await browser.newContext({ viewport: { width: 1440, height: 900 } });
  const page = await context.newPage();
  await page.goto(base + "/office/staff");
  await page.fill("input[name=door_name]", who.accountant);
  await page.fill("input[name=door_pass]", who.accountant_password);
  await Promise.all([page.waitForNavigation(), page.click("form.door-card button[type=submit]")]);
  assert(new URL(page.url()).pathname === "/office/home", "the accountant was sent to " + page.url());
  const refused = await page.goto(base + "/office/staff");
  assert(refused.status() === 403, "the staff list answered " + refused.status() + " to the accountant");
  const rail = await page.$$eval("nav.rail a[href], nav.rail summary", (els) =>
    els.map((e) => e.textContent.trim().replace(/\s+/g, " ")));
  for (const entry of ["Главная", "Склад", "Накладные", "Смены", "Люди", "График", "Зарплата", "Деньги", "Финансы"])
    assert(rail.includes(entry), "the rail lacks «" + entry + "»: " + JSON.stringify(rail));
  assert(!rail.includes("Сотрудники"), "the rail shows a section the accountant may not see: " + JSON.stringify(rail));
  assert(await page.isVisible("nav.rail a[href='/office/home']"), "the rail's home entry is not visible");
  await context.close();
});

run(checks);
