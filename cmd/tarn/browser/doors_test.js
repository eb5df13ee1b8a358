// The till and office doors of the real program, in headless Chromium: an untied computer sent to
// the device page, the office door by password, the office rail behind it, a computer tied as a
// till on the device page and its PIN pad to the personal shift, the wrong digits and the
// shut-out, and the look of the door screens. Another computer of the bar is the browser reaching
// the program by a name of its own (till.bar.test, mapped to the loopback address), so that it
// is never taken for the machine itself and is known by its key alone. The senior window and the
// look checks of the pad and the shift steps come from the fixture, drawn by the real gate in
// process, and are shown on the program's own address with its own style sheets. With TARN_SHOTS
// set to a folder, the register's pages are photographed into it. Exits 77 (skipped) when Chromium
// or the node_modules are missing.
"use strict";

const path = require("path");

const { run, assert, cookieOf, looks, valueOf, away, awaySwitch, enterOffice } = require(path.join(__dirname, "program.js"));

const checks = [];
function check(name, fn) {
  checks.push({ name, fn });
}

async function shot(page, name) {
  if (!process.env.TARN_SHOTS) return;
  await page.screenshot({ path: path.join(process.env.TARN_SHOTS, "register-" + name + ".png"), fullPage: true });
}

function spaced(text) {
  return (text || "").trim().replace(/\s+/g, " ");
}

check("an untied computer is sent to the device page; the machine itself gets the PIN pad", async ({ browser, base }) => {
  const context = await browser.newContext({ viewport: { width: 1024, height: 768 } });
  const page = await context.newPage();
  await page.goto(away(base) + "/");
  assert(new URL(page.url()).pathname === "/device", "/ led another computer to " + page.url());
  assert(spaced(await page.textContent("h1")) === "Что это за экран?", "the device page shows: " + spaced(await page.textContent("body")).slice(0, 200));
  await page.goto(base + "/");
  assert(new URL(page.url()).pathname === "/enter", "/ led the machine itself to " + page.url());
  assert(spaced(await page.textContent(".door-card")).includes("Вход на кассу"), "the machine itself is not shown the PIN pad");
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

// Types a name and password into the office door the page shows, and waits for where it leads.
// The refusal sheet is an office page, and its rail shows the sections of the person who entered:
// the accountant's, without «Сотрудники», whose staff list she may not see.
check("the office rail: after the entry the office page shows the person's sections", async ({ browser, base, who }) => {
  const context = await browser.newContext({ viewport: { width: 1440, height: 900 } });
  const page = await context.newPage();
  await page.goto(base + "/office/staff");
  await enterOffice(page, who.accountant, who.accountant_password);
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

// The office adds the tills on the machine itself; another computer is tied to one of them on the
// device page with the password of somebody who may change the settings, and its PIN pad then
// enters the bartender, opens her personal shift, refuses wrong digits and shuts after five.
check("a computer tied on the device page: the PIN pad, the personal shift, wrong digits and the shut-out", async ({ browser, base, who }) => {
  const office = await browser.newContext({ viewport: { width: 1440, height: 900 } });
  const desk = await office.newPage();
  await desk.goto(base + "/office/settings/machines");
  await enterOffice(desk, who.name, who.password);
  assert(new URL(desk.url()).pathname === "/office/settings/machines", "the office door led to " + desk.url());
  for (const [name, serial] of [["Касса у стойки", ""], ["Касса в зале", "00109523007581"]]) {
    await desk.fill(".machines-new input[name=name]", name);
    await desk.fill(".machines-new input[name=serial]", serial);
    await Promise.all([desk.waitForNavigation(), desk.click("#add button[type=submit]")]);
    const said = spaced(await desk.textContent("body"));
    assert(said.includes("Заведена касса «" + name + "»."), "adding «" + name + "» answered: " + said.slice(0, 300));
  }

  const till = await browser.newContext({ viewport: { width: 1024, height: 768 } });
  const page = await till.newPage();
  await page.goto(away(base) + "/orders");
  assert(new URL(page.url()).pathname === "/device", "an untied computer went to " + page.url());
  await shot(page, "device");
  await Promise.all([page.waitForNavigation(), page.click("a.device-kind:text-is('Касса')")]);
  assert(!(await page.$("select[name=till]")), "the tills are offered before any password");
  assert(!spaced(await page.textContent("body")).includes("Касса у стойки"), "a till's name is shown before any password");
  await shot(page, "device-till");

  await page.fill("input[name=name]", who.accountant);
  await page.fill("input[name=password]", who.accountant_password);
  let answer = (await Promise.all([page.waitForNavigation(), page.click("button.device-go")]))[0];
  assert(answer.status() === 409, "the accountant's password answered " + answer.status());
  let said = spaced(await page.textContent("body"));
  assert(said.includes("Подключает тот, кому в офисе можно менять «Настройки»"), "the accountant's password: " + said.slice(0, 300));
  assert(!said.includes("Касса у стойки"), "the tills are shown to a password that may not tie");
  await shot(page, "device-refused");

  await page.fill("input[name=name]", who.name);
  await page.fill("input[name=password]", who.password);
  await Promise.all([page.waitForNavigation(), page.click("button.device-go")]);
  const offered = await page.$$eval("select[name=till] option", (os) => os.map((o) => o.textContent));
  assert(JSON.stringify(offered) === JSON.stringify(["Выберите кассу", "Касса в зале", "Касса у стойки"]), "offered: " + JSON.stringify(offered));
  await shot(page, "device-choice");
  await page.selectOption("select[name=till]", { label: "Касса у стойки" });
  await Promise.all([page.waitForNavigation(), page.click("button.device-go")]);
  assert(new URL(page.url()).pathname === "/enter", "the tied computer went to " + page.url());
  const key = await cookieOf(till, "computer");
  assert(key && key.httpOnly && key.sameSite === "Lax" && !key.secure && key.expires > Date.now() / 1000 + 399 * 86400,
    "the computer's key: " + JSON.stringify(key));

  // the keypad, one key at a time: circles only, and the fourth key enters
  for (const [digit, dots] of [["3", "●○○○"], ["6", "●●○○"], ["9", "●●●○"]]) {
    await Promise.all([page.waitForNavigation(), page.click(".keys button:text-is('" + digit + "')")]);
    const shown = await page.getAttribute("input.pin", "placeholder");
    assert(shown === dots, "after " + digit + " the field shows " + shown);
    assert((await page.inputValue("input.pin")) === "", "the typed digits are in the page");
  }
  await Promise.all([page.waitForNavigation(), page.click(".keys button:text-is('0')")]);
  said = spaced(await page.textContent(".door-steps"));
  assert(said.includes(who.bartender + " — не открыта"), "after the digits the door shows: " + said);
  await Promise.all([page.waitForNavigation(), page.click("button:text-is('Открыть личную смену')")]);
  said = spaced(await page.textContent(".door-steps"));
  assert(said.includes(who.bartender + ", с ") && said.includes("Касса у стойки: не открыта"), "after the opening: " + said);
  assert(spaced(await page.textContent(".on-shift")).includes(who.bartender + ", с "), "she is not on the shift list");

  await page.click("summary.who-button");
  await Promise.all([page.waitForNavigation(), page.click(".who-pop button:text-is('Выйти')")]);
  for (let i = 1; i <= 5; i++) {
    for (const digit of "1234") await Promise.all([page.waitForNavigation(), page.click(".keys button:text-is('" + digit + "')")]);
    said = spaced(await page.textContent("body"));
    const want = i < 5 ? "Таких цифр нет. Наберите свои ещё раз." : "Пять неверных попыток: касса не принимает цифры минуту.";
    assert(said.includes(want), "wrong digits " + i + ": " + said.slice(0, 300));
  }
  for (const digit of who.pin) await Promise.all([page.waitForNavigation(), page.click(".keys button:text-is('" + digit + "')")]);
  said = spaced(await page.textContent("body"));
  assert(/Касса не принимает цифры ещё \d+ с\.: было пять неверных попыток\./.test(said), "the right digits while shut: " + said.slice(0, 300));
  assert(!(await page.$(".door-steps")), "the right digits entered while the pad is shut");

  // a kitchen screen, then the office page with all of it
  const kitchen = await browser.newContext({ viewport: { width: 1024, height: 768 } });
  const tablet = await kitchen.newPage();
  await tablet.goto(away(base) + "/device?kind=kitchen");
  await tablet.fill("input[name=name]", who.name);
  await tablet.fill("input[name=password]", who.password);
  await Promise.all([tablet.waitForNavigation(), tablet.click("button.device-go")]);
  assert(new URL(tablet.url()).pathname === "/kitchen", "the kitchen screen went to " + tablet.url());
  await kitchen.close();

  await desk.goto(base + "/office/settings/machines");
  const rows = await desk.$$eval("table.machines tbody tr", (trs) => trs.map((tr) => tr.innerText.replace(/\s+/g, " ").trim()));
  assert(rows.some((r) => r.includes("привязан")), "no till is shown tied: " + JSON.stringify(rows));
  assert(spaced(await desk.textContent("table.machines-screens")).includes("Экран кухни"), "the kitchen screen is not listed");
  await shot(desk, "machines");
  await desk.fill("table.machines tr:has(.badge--good) input[name=serial]", "00109523007581");
  const saved = await desk.$("table.machines tr:has(.badge--good) button:text-is('Сохранить')");
  await Promise.all([desk.waitForNavigation(), saved.click()]);
  said = spaced(await desk.textContent("body"));
  assert(said.includes("Заводской номер 00109523007581 уже у «Касса в зале»."), "a taken serial: " + said.slice(0, 300));
  assert((await desk.$$("input[aria-invalid=true]")).length === 1, "the refused serial is not marked");
  await shot(desk, "machines-refused");
  await desk.click("table.machines tr:has(.badge--good) summary:text-is('Отвязать')");
  await shot(desk, "machines-untie");
  await office.close();
  await till.close();
});

// Another computer of the bar reaches the program by a name of its own.
run(checks, { switches: [awaySwitch] });
