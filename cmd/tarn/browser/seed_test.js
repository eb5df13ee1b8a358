// The trial bar of the real program in headless Chromium: the program started with -seed on a
// fresh training database, the till's PIN pad on the machine itself, the trial bartender's digits
// from the README, then the newcomer's whole sale of a draught beer of the card. With TARN_SHOTS set to a folder, the door is photographed
// into it. Exits 77 (skipped) when Chromium or the node_modules are missing.
"use strict";

const path = require("path");
const { execFileSync } = require("child_process");

const { run, assert, shooter, text } = require(path.join(__dirname, "program.js"));

const shot = shooter("seed-");
const checks = [];
function check(name, fn) {
  checks.push({ name, fn });
}

check("the trial bartender enters the till with her digits", async ({ browser, base, who }) => {
  const context = await browser.newContext({ viewport: { width: 1024, height: 768 } });
  const page = await context.newPage();
  await page.goto(base + "/");
  assert(new URL(page.url()).pathname === "/enter", "/ led the machine itself to " + page.url());
  await shot(page, "pad");
  for (const digit of who.pin) await Promise.all([page.waitForNavigation(), page.click(".keys button:text-is('" + digit + "')")]);
  const said = await text(page, ".door-steps");
  assert(said.includes(who.name + " — не открыта"), "after the trial digits the door shows: " + said);
  await shot(page, "entered");
  await context.close();
});

check("wrong digits are no trial person's", async ({ browser, base }) => {
  const context = await browser.newContext({ viewport: { width: 1024, height: 768 } });
  const page = await context.newPage();
  await page.goto(base + "/enter");
  for (const digit of "9876") await Promise.all([page.waitForNavigation(), page.click(".keys button:text-is('" + digit + "')")]);
  assert((await text(page, "body")).includes("Таких цифр нет. Наберите свои ещё раз."), "other digits entered");
  await context.close();
});

// The README's way for a newcomer on the machine itself, with nothing set up by hand: her
// digits, her personal shift, the till shift with a float, a table of the first hall, a draught
// beer of the card found by the search, and one press of «Карта» that closes the bill.
check("a newcomer sells a draught beer of the card from the digits to the paid bill", async ({ browser, base, who }) => {
  const context = await browser.newContext({ viewport: { width: 1024, height: 768 } });
  const page = await context.newPage();
  await page.goto(base + "/enter");
  for (const digit of who.pin) await Promise.all([page.waitForNavigation(), page.click(".keys button:text-is('" + digit + "')")]);
  await Promise.all([page.waitForNavigation(), page.click("button:has-text('Открыть личную смену')")]);
  await page.fill("input[name=float]", "1000");
  await Promise.all([page.waitForNavigation(), page.click("button:has-text('Открыть кассовую смену')")]);
  assert(new URL(page.url()).pathname === "/orders", "the opened till shift led to " + page.url());
  assert((await text(page, "body")).includes("Кассовая смена № 1 открыта."), "no word of the opened shift");
  await Promise.all([page.waitForNavigation(), page.click("a.tile:has-text('101'), button:has-text('101')")]);
  await page.fill(".menu-find input[name=q]", "Жигулёвское");
  await Promise.all([page.waitForNavigation(), page.click(".menu-find button[type=submit]")]);
  const tiles = await page.$$eval(".till-menu .tiles .tile", (ts) => ts.map((t) => t.textContent.trim().replace(/\s+/g, " ")));
  const said = tiles.map((t) => t.replace(/осталось.*$/, "")).join(" | ");
  assert(said === "Жигулёвское светлое 0,25 л130 ₽ | Жигулёвское светлое 0,5 л250 ₽ | Жигулёвское светлое 1 л450 ₽",
    "the beer's measures at the till: " + JSON.stringify(tiles));
  await Promise.all([page.waitForNavigation(), page.click(".till-menu .tiles .tile:has-text('0,5 л')")]);
  assert((await text(page, ".bill-bar-total .money")) === "250 ₽", "total: " + (await text(page, ".bill")));
  await shot(page, "beer");
  await page.click("text=Оплатить");
  await Promise.all([page.waitForNavigation(), page.click(".window button:has-text('Карта')")]);
  assert((await text(page, "main")).includes("Заказ оплачен"), "the bill is not paid: " + (await text(page, "main")));
  await shot(page, "sold");
  const sold = execFileSync("psql", [who.url, "-Atc",
    "select o.status, (select count(*) from register.payments p where p.order_id = o.id)," +
    " (select count(*) from ledger.entries e where e.source_id = o.id) from orders.orders o"], { encoding: "utf8" }).trim();
  assert(sold === "closed|1|1", "the bill, its payments and its book entries: " + sold);
  await context.close();
});

run(checks, { args: ["-seed"], env: { TARN_ENV: "dev" } });
