// The trial bar of the real program in headless Chromium: the program started with -seed on a
// fresh training database, the till's PIN pad on the machine itself, the trial bartender's digits
// from the README to her personal shift, then a draught beer of the card rung up on a table's
// bill at the card's price. With TARN_SHOTS set to a folder, the door is photographed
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

// The evening opened by the bill page's setup (a tied till, her shifts, a table); the beer itself
// and its price are the seed's.
check("a draught beer of the card goes onto a table's bill at the card's price", async ({ browser, base, who }) => {
  const evening = {};
  for (const line of execFileSync(process.argv[4], [who.url], { encoding: "utf8" }).trim().split("\n")) {
    const [key, value] = line.split(" ");
    evening[key] = value;
  }
  const context = await browser.newContext({ viewport: { width: 1024, height: 768 } });
  const page = await context.newPage();
  await page.goto(base + "/enter");
  for (const digit of who.pin) await Promise.all([page.waitForNavigation(), page.click(".keys button:text-is('" + digit + "')")]);
  const sheet = base + "/orders/new." + evening.table + ".-";
  await page.goto(sheet);
  await page.fill(".menu-find input[name=q]", "Жигулёвское");
  await Promise.all([page.waitForNavigation(), page.click(".menu-find button[type=submit]")]);
  const tiles = await page.$$eval(".till-menu .tiles .tile", (ts) => ts.map((t) => t.textContent.trim().replace(/\s+/g, " ")));
  const said = tiles.map((t) => t.replace(/осталось.*$/, "")).join(" | ");
  assert(said === "Жигулёвское светлое 0,25 л130 ₽ | Жигулёвское светлое 0,5 л250 ₽ | Жигулёвское светлое 1 л450 ₽",
    "the beer's measures at the till: " + JSON.stringify(tiles));
  await Promise.all([page.waitForNavigation(), page.click(".till-menu .tiles .tile:has-text('0,5 л')")]);
  assert((await text(page, ".bill-bar-total .money")) === "250 ₽", "total: " + (await text(page, ".bill")));
  await shot(page, "beer");
  await context.close();
});

run(checks, { args: ["-seed"], env: { TARN_ENV: "dev" } });
