// A comment for the cook and the cancel of a sent line on the bill page of the real program in
// headless Chromium at the till's 1024×768: the trial bartender rings up wings and fries on a
// table, types "без лука" under the wings on the window's own keys and saves it, sends, then
// opens the sent fries and cancels them with a reason, allowed by the manager's digits: the fries
// stand crossed out with the reason and the sum drops by their price; the kitchen's cancel slip
// reaches a fake printer.
// Photographed into TARN_SHOTS when it is set. Exits 77 (skipped) when Chromium or the
// node_modules are missing.
"use strict";

const path = require("path");
const { execFileSync } = require("child_process");

const { run, assert, shooter, press, text, tillEvening, tillFinished } =
  require(path.join(__dirname, "program.js"));
const { slipPrinter, cp866 } = require(path.join(__dirname, "slips.js"));

const shot = shooter("cancel-");
const slips = [];
const errors = [];
const till = tillEvening(errors);
const line = (name) => ".bill-row:has(.name :text-is('" + name + "'))";

const checks = [];
checks.push({
  name: "a comment typed on the till's keys goes with the dish; a sent line is cancelled with its reason",
  fn: async ({ browser, base, who }) => {
    const page = await till(browser, base, who);
    const printer = await slipPrinter(who, slips);
    await page.goto(base + "/orders/new." + who.table + ".-");
    await press(page, ".groups a:text-is('Кухня и прочее')");
    await press(page, ".tile--group:has(.tile-name:text-is('Закуски'))");
    await press(page, ".tile:has(.tile-name:text-is('Куриные крылья барбекю'))");
    await press(page, ".tile:has(.tile-name:text-is('Картофель фри'))");
    const bill = new URL(page.url()).pathname;
    const total = async () => text(page, ".bill-bar-total .money");
    assert((await total()) === "740 ₽", "the bill comes to " + (await total()));

    // the comment: the line opens, the window types on its own keys, nothing is saved until «Сохранить»
    await press(page, line("Куриные крылья барбекю") + " a.line-open");
    await press(page, line("Куриные крылья барбекю") + " a:text-is('Комментарий')");
    await page.waitForSelector(".note-body");
    for (const key of ["б", "е", "з", " ", "л", "у", "к", "а", "а"])
      await press(page, key === " " ? ".note-space" : ".note-key:text-is('" + key + "')");
    await press(page, ".note-erase");
    const typed = await page.inputValue(".note-field textarea");
    assert(typed === "без лука", "the window holds «" + typed + "»");
    assert((await text(page, ".note-count")) === "Набрано 8 из 100", "the count says " + (await text(page, ".note-count")));
    const unsaved = execFileSync("psql", [who.url, "-qtAc",
      "select count(*) from orders.order_items where comment is not null"], { encoding: "utf8" }).trim();
    assert(unsaved === "0", "keys wrote a comment: " + unsaved);
    await tillFinished(page, "the comment window", { sideways: ".tiles, .groups, .bill-tabs", controls: ".note-body button, .note-body textarea" });
    await shot(page, "comment-window");
    await press(page, ".window-foot button:text-is('Сохранить')");
    const under = await text(page, line("Куриные крылья барбекю") + " .line-comment");
    assert(under === "без лука", "under the wings: «" + under + "»");
    await shot(page, "commented");

    await press(page, ".bill-bar button:text-is('Отправить')");
    assert(new URL(page.url()).searchParams.get("sent"), "the send led to " + page.url());
    for (let i = 0; i < 50 && slips.length < 1; i++) await page.waitForTimeout(100);
    assert(slips.length === 1 && slips[0].includes(cp866("без лука")), "the kitchen's slip lacks the comment");

    // the cancel: the sent fries offer «Отменить» and ask why
    await page.goto(base + bill);
    await press(page, line("Картофель фри") + " a.line-open");
    assert(!(await page.$(line("Картофель фри") + " form[action$='/remove']")), "a sent line still offers its bin");
    await page.fill(line("Картофель фри") + " input[name=reason]", "гость передумал");
    await shot(page, "to-cancel");
    await press(page, line("Картофель фри") + " button:text-is('Отменить')");
    // a bartender may not cancel what went to the kitchen: the senior's window asks for digits
    const asked = await text(page, "body");
    assert(asked.includes("Отменить отправленное"), "the senior window: " + asked.slice(0, 300));
    await shot(page, "senior");
    for (const d of "3333") await press(page, ".keys button:text-is('" + d + "')");
    assert(/\/cancel\/[0-9a-f-]{36}$/.test(new URL(page.url()).pathname), "the cancel led to " + page.url());
    const allowed = execFileSync("psql", [who.url, "-qtAc",
      "select p.name from tickets.cancels c join staff.people p on p.id = c.allowed_by"], { encoding: "utf8" }).trim();
    assert(allowed === "Ольга", "the cancel was allowed by «" + allowed + "»");
    await page.goto(base + bill);
    const crossed = await page.$eval(line("Картофель фри") + " .money", (el) => getComputedStyle(el).textDecorationLine);
    assert(crossed.includes("line-through"), "the cancelled fries are not crossed out: " + crossed);
    const why = await text(page, line("Картофель фри") + " .line-cancelled");
    assert(why === "отменено: гость передумал", "under the fries: «" + why + "»");
    assert((await total()) === "450 ₽", "after the cancel the bill comes to " + (await total()));
    for (let i = 0; i < 50 && slips.length < 2; i++) await page.waitForTimeout(100);
    assert(slips.length === 2 && slips[1].includes(cp866("гость передумал")), "the cancel slip: " + slips.length);
    await tillFinished(page, "the bill with a cancelled line", { sideways: ".tiles, .groups, .bill-tabs", controls: ".bill-line button" });
    await shot(page, "cancelled");
    assert(errors.length === 0, "the page's scripts failed: " + errors.join("; "));
    printer.close();
  },
});

run(checks, { args: ["-seed"], env: { TARN_ENV: "dev" } });
