// "Отправить" on the bill page of the real program in headless Chromium at the till's 1024×768:
// the trial bartender rings up a dish and a bottle on a table and sends; the kitchen's slip
// reaches a fake network printer on 127.0.0.1 in code page 866, the page says what went where,
// and a second send prints nothing. Photographed into TARN_SHOTS when it is set. Exits 77
// (skipped) when Chromium or the node_modules are missing.
"use strict";

const path = require("path");
const { execFileSync } = require("child_process");

const { run, assert, shooter, press, text } = require(path.join(__dirname, "program.js"));
const { slipPrinter, slipSays, slipsCame, againPrintsNothing } = require(path.join(__dirname, "slips.js"));

const shot = shooter("send-");
const slips = [];
let printer;

const checks = [];
checks.push({
  name: "a sent bill's kitchen slip comes out once and the bill says what went",
  fn: async ({ browser, base, who }) => {
    for (const line of execFileSync(process.argv[4], [who.url], { encoding: "utf8" }).trim().split("\n")) {
      const [key, value] = line.split(" ");
      who[key] = value;
    }
    printer = await slipPrinter(who, slips);

    const context = await browser.newContext({ viewport: { width: 1024, height: 768 } });
    const page = await context.newPage();
    const errors = [];
    page.on("pageerror", (e) => errors.push(e.message));
    await page.goto(base + "/enter");
    for (const digit of who.pin) await Promise.all([page.waitForNavigation(), page.click(".keys button:text-is('" + digit + "')")]);
    await page.goto(base + "/orders/new." + who.table + ".-");
    await press(page, ".groups a:text-is('Кухня и прочее')");
    await press(page, ".tile--group:has(.tile-name:text-is('Закуски'))");
    await press(page, ".tile:has(.tile-name:text-is('Куриные крылья барбекю'))");
    await press(page, ".tile:has(.tile-name:text-is('Куриные крылья барбекю'))");
    await shot(page, "to-send");
    await press(page, ".bill-bar button:text-is('Отправить')");
    assert(new URL(page.url()).searchParams.get("sent"), "the send led to " + page.url() + ": " + (await text(page, "body")).slice(0, 300));
    const said = await text(page, ".bill-sent");
    assert(said === "Отправлено: кухня — 2", "the bill says: " + said);
    assert(!(await page.$(".bill-bar button:text-is('Отправить')")), "«Отправить» stays with nothing left to send");
    await shot(page, "sent");

    await slipsCame(page, slips, 1);
    slipSays(slips[0], ["КУХНЯ", "Куриные крылья барбекю"]);

    // the press again: nothing new, nothing printed twice
    await page.goto(base + new URL(page.url()).pathname);
    await againPrintsNothing(page, base, "send", slips);
    assert(errors.length === 0, "the page's scripts failed: " + errors.join("; "));
    printer.close();
  },
});

run(checks, { args: ["-seed"], env: { TARN_ENV: "dev" } });
