// «Чеки на сорта» on the bill page of the real program in headless Chromium at the till's
// 1024×768: the trial bartender pours two glasses of a draught beer on a table; the bill offers
// the sort slips, one press prints a slip for each glass at a fake network printer on 127.0.0.1
// in code page 866, the button goes, and a second press prints nothing; a glass poured before
// the bill is paid by card still gets its slip from the paid bill. Photographed into
// TARN_SHOTS when it is set. Exits 77 (skipped) when Chromium or the node_modules are missing.
"use strict";

const path = require("path");
const { execFileSync } = require("child_process");

const { run, assert, shooter, press, text, tillFinished } = require(path.join(__dirname, "program.js"));
const { fakePrinter, slipSays, slipsCame, againPrintsNothing } = require(path.join(__dirname, "slips.js"));

const shot = shooter("sorts-");
const slips = [];

const checks = [];
checks.push({
  name: "every draught glass gets one sort slip, on an open and on a paid bill",
  fn: async ({ browser, base, who }) => {
    const printer = await fakePrinter(slips);
    for (const line of execFileSync(process.argv[4], [who.url], { encoding: "utf8" }).trim().split("\n")) {
      const [key, value] = line.split(" ");
      who[key] = value;
    }
    const bar = "11111111-1111-1111-1111-111111111111";
    const psql = (sql) => execFileSync("psql", [who.url, "-qtAc", sql], { encoding: "utf8" }).trim();
    psql("select register.save_slips('" + bar + "', null, null, p, register.slips_stamp('" + bar + "')) from " +
      "register.add_printer('" + bar + "', 'network', '127.0.0.1:" + printer.address().port + "', 58, 'Бокалы') p");
    // the keg stands on a sort of the directory, which says its brewery, style and strength
    psql("with p as (insert into sorts.producers (id, name) values (gen_random_uuid(), 'Пивзавод Жигули') returning id), " +
      "s as (insert into sorts.sorts (id, name, producer_id, style, abv) select gen_random_uuid(), 'Жигулёвское', p.id, " +
      "'Светлый лагер', 4.5 from p returning id) " +
      "update stock.items set sort_id = (select id from s) where name = 'Жигулёвское светлое'");

    const context = await browser.newContext({ viewport: { width: 1024, height: 768 } });
    const page = await context.newPage();
    const errors = [];
    page.on("pageerror", (e) => errors.push(e.message));
    await page.goto(base + "/enter");
    for (const digit of who.pin) await Promise.all([page.waitForNavigation(), page.click(".keys button:text-is('" + digit + "')")]);
    await page.goto(base + "/orders/new." + who.table + ".-");
    await page.fill(".menu-find input[name=q]", "Жигулёвское");
    await Promise.all([page.waitForNavigation(), page.click(".menu-find button[type=submit]")]);
    await press(page, ".till-menu .tiles .tile:has-text('0,5 л')");
    await press(page, ".till-menu .tiles .tile:has-text('0,5 л')");
    const sorts = ".bill-bar button:text-is('Чеки на сорта')";
    assert(await page.$(sorts), "no «Чеки на сорта» on a bill of two glasses: " + (await text(page, ".bill-bar")));
    await tillFinished(page, "the bill with its glasses", { sideways: ".tiles, .groups, .bill-tabs", controls: "main button, main input:not([type=hidden]), main a.btn, .bill-bar button" });
    await shot(page, "two-glasses");

    await press(page, sorts);
    const said = await text(page, "body");
    assert(said.includes("Напечатано чеков на сорта: 2."), "the press said: " + said.slice(0, 400));
    await slipsCame(page, slips, 2);
    for (const slip of slips) slipSays(slip, ["Стол", "Жигулёвское", "0,5 л", "Пивзавод Жигули", "Светлый лагер", "4,5 %"]);
    assert(!(await page.$(sorts)), "«Чеки на сорта» stays with every glass printed");
    await shot(page, "printed");

    // the press again from a page still showing the button: nothing new, nothing printed twice
    await againPrintsNothing(page, base, "sorts", slips);

    // a third glass, then the bill paid by card: the guest at the counter still waits for the
    // pouring, so the paid bill offers the slip of the glass that has none
    await page.fill(".menu-find input[name=q]", "Жигулёвское");
    await Promise.all([page.waitForNavigation(), page.click(".menu-find button[type=submit]")]);
    await press(page, ".till-menu .tiles .tile:has-text('0,5 л')");
    await page.click("text=Оплатить");
    await Promise.all([page.waitForNavigation(), page.click(".window button:has-text('Карта')")]);
    assert((await text(page, "main")).includes("Заказ оплачен"), "the bill is not paid: " + (await text(page, "main")).slice(0, 300));
    assert(await page.$(sorts), "the paid bill offers no «Чеки на сорта»: " + (await text(page, ".bill-bar")));
    await tillFinished(page, "the paid bill with a glass waiting", { sideways: ".tiles, .groups, .bill-tabs", controls: "main button, main a.btn, .bill-bar button" });
    await shot(page, "paid");
    await press(page, sorts);
    assert((await text(page, "body")).includes("Напечатано чеков на сорта: 1."), "the press on the paid bill said: " + (await text(page, "body")).slice(0, 300));
    await slipsCame(page, slips, 3);
    slipSays(slips[2], ["Жигулёвское", "0,5 л", "4,5 %"]);
    assert(errors.length === 0, "the page's scripts failed: " + errors.join("; "));
    printer.close();
  },
});

run(checks, { args: ["-seed"], env: { TARN_ENV: "dev" } });
