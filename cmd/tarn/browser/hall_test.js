// The till's hall screen of the real program in headless Chromium at 1024×768, over the trial bar
// the program seeds, its evening opened by bills_setup: the trial bartender enters with her digits
// and lands on the hall, presses a free table and gets that table's new bill, rings a bottle up,
// and finds the table busy with its total on the hall, which leads back to the same bill; the
// table's window and the list of the shift's bills show it too. Each screen is photographed into
// TARN_SHOTS when it is set. Exits 77 (skipped) when Chromium or the node_modules are missing.
"use strict";

const path = require("path");

const { run, assert, shooter, press, text, looks, tillEvening, tillFinished } = require(path.join(__dirname, "program.js"));

const shot = shooter("hall-");
const checks = [];
function check(name, fn) {
  checks.push({ name, fn });
}

const errors = [];
const entered = tillEvening(errors);
const finished = (page, what) =>
  tillFinished(page, what, { sideways: ".hall-tabs, .tiles", controls: "main button, main a.btn, main a.tile, header a.tab" });

// Every table of the shown hall inside the sheet's pane and big enough for a finger.
async function wholeSheet(page, what) {
  const seats = await looks(page, ".hall-sheet .seat");
  const pane = (await looks(page, ".hall-plan"))[0];
  assert(seats.length > 0, what + ": no tables drawn");
  assert(seats.every((s) => s.width >= 60 && s.height >= 60), what + ": tables too small for a finger: " + JSON.stringify(seats[0]));
  const out = seats.filter((s) => s.right > pane.right + 1 || s.bottom > pane.bottom + 1 || s.left < pane.left - 1 || s.top < pane.top - 1);
  assert(out.length === 0, what + ": tables beyond the pane: " + out.length);
}

const seatOf = (who) => "td[data-ready-table='" + who.table + "'] .seat";

check("after the digits the till lands on the first hall, its tables laid whole", async ({ browser, base, who }) => {
  const page = await entered(browser, base, who);
  assert(new URL(page.url()).pathname === "/orders", "the digits led to " + page.url());
  const tabs = await page.$$eval(".hall-tabs .tab", (as) => as.map((a) => a.textContent.trim()));
  assert(tabs.join("|") === "1 этаж|2 этаж|Веранда|Фестиваль|Все заказы", "tabs: " + tabs.join("|"));
  assert((await text(page, ".hall-tabs .tab[aria-current]")) === "1 этаж", "the first hall is not lit");
  assert((await page.getAttribute(".hall-sheet", "data-cols")) === "10", "the sheet carries no width");
  const seat = await page.$(seatOf(who));
  assert(seat && (await seat.evaluate((el) => el.tagName)) === "BUTTON", "the free table is no button that opens a bill");
  assert((await seat.getAttribute("aria-label")).startsWith("Открыть счёт на столе № 22, столбец 1, ряд 1"),
    "the free table's label: " + (await seat.getAttribute("aria-label")));
  await wholeSheet(page, "the first hall");
  await finished(page, "the hall");
  await shot(page, "hall");
  await press(page, ".hall-tabs .tab:text-is('Фестиваль')");
  await wholeSheet(page, "the festival hall");
  await finished(page, "the festival hall");
  await shot(page, "festival");
});

check("a free table opens its bill, which then stands busy on the hall and leads back to it", async ({ browser, base, who }) => {
  const page = await entered(browser, base, who);
  await page.goto(base + "/orders?hall=" + who.hall);
  await press(page, seatOf(who));
  assert(new URL(page.url()).pathname.startsWith("/orders/new." + who.table + "."), "the table led to " + page.url());
  assert((await text(page, "header h1")) === "1 этаж, стол 22", "the sheet's head: " + (await text(page, "header h1")));
  await press(page, ".groups a:text-is('Фасовка')");
  await press(page, ".tile:has(.tile-name:text-is('Кола 0,33'))");
  const bill = new URL(page.url()).pathname;
  assert(/^\/orders\/[0-9a-f-]{36}$/.test(bill), "the tile led to " + page.url());
  await press(page, "header a.btn:has-text('Зал')");
  assert(new URL(page.url()).pathname === "/orders", "the way back led to " + page.url());
  const seat = seatOf(who);
  assert((await page.getAttribute(seat, "class")).includes("seat--busy"), "the table is not busy");
  assert((await text(page, seat + " .seat-total")) === "170 ₽", "the table's total: " + (await text(page, seat)));
  assert((await page.getAttribute(seat, "aria-label")).includes(": занят, на 170 ₽, продаёт " + who.name),
    "the busy label: " + (await page.getAttribute(seat, "aria-label")));
  await finished(page, "the busy hall");
  await shot(page, "busy");
  await press(page, seat);
  assert(new URL(page.url()).pathname === bill, "the busy table led to " + page.url() + ", not " + bill);
  assert((await text(page, ".bill-tab.on")).startsWith("№"), "the table's bill is not the lit tab");
  await shot(page, "bill");
});

check("the table's window and the shift's list show the bill", async ({ browser, base, who }) => {
  const page = await entered(browser, base, who);
  await page.goto(base + "/orders?hall=" + who.hall + "&table=" + who.table);
  assert((await text(page, "#window-name")) === "Стол № 22", "the window: " + (await text(page, "#window-name")));
  assert((await text(page, ".window .hall-bill")).includes("170 ₽"), "the window's bill: " + (await text(page, ".window")));
  const buttons = await page.$$eval(".window-doing :is(a, button)", (bs) => bs.map((b) => b.textContent.trim()));
  assert(buttons.join("|") === "Закрыть|Ещё счёт", "the window's buttons: " + buttons.join("|"));
  await finished(page, "the table's window");
  await shot(page, "window");
  await press(page, ".window-doing a:text-is('Закрыть')");
  assert(new URL(page.url()).hash === "#cell-1-1", "the window closed to " + page.url());
  await press(page, ".hall-tabs .tab:text-is('Все заказы')");
  const tiles = await page.$$eval(".hall-bills .hall-bill", (ts) => ts.map((t) => t.textContent.replace(/\s+/g, " ").trim()));
  assert(tiles.length === 1 && tiles[0].includes("1 этаж, стол 22") && tiles[0].includes("открыт"), "the list: " + tiles.join(" | "));
  await finished(page, "the list");
  await shot(page, "list");
  assert(errors.length === 0, "the pages' scripts failed: " + errors.join("; "));
});

run(checks, { args: ["-seed"], env: { TARN_ENV: "dev" } });
