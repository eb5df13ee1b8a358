// The bill page of the real program in headless Chromium at the till's 1024×768, over the trial
// bar the program seeds on a fresh training database: the trial bartender enters with her digits
// on the machine itself, opens a table's new-bill sheet, rings up bottles and dishes from the
// tiles, steps a line up and down and takes the bill's lines away until the table's sheet is back.
// Each screen is photographed into TARN_SHOTS when it is set. Exits 77 (skipped) when Chromium or
// the node_modules are missing.
"use strict";

const path = require("path");

const { run, assert, shooter, press, text, looks, tillEvening, tillFinished } = require(path.join(__dirname, "program.js"));

const shot = shooter("bill-");
const checks = [];
function check(name, fn) {
  checks.push({ name, fn });
}

// One till window for all checks: the bartender enters once. The pages' script errors are kept.
const errors = [];
const entered = tillEvening(errors);

async function go(page, address) {
  const answer = await page.goto(address);
  assert(answer.status() === 200, address + " answered " + answer.status() + ": " + (await text(page, "body")).slice(0, 300));
}

// The kit's look at the till: its typeface, nothing wider than the screen, no control in the
// browser's own face.
const finished = (page, what) =>
  tillFinished(page, what, { sideways: ".tiles, .groups, .bill-tabs", controls: "main button, main input:not([type=hidden]), main a.btn" });

const lines = (page) => page.$$eval(".bill-row", (rows) => rows.map((r) =>
  r.querySelector(".name > a, .name > span").textContent.trim() + "×" + r.querySelector(".num").textContent.trim()));

check("a table's sheet opens on the taps with the bill empty beside the tiles", async ({ browser, base, who }) => {
  const page = await entered(browser, base, who);
  await go(page, base + "/orders/new." + who.table + ".-");
  const title = await text(page, "header h1");
  assert(/, стол \d+$/.test(title), "the head names no table: " + title);
  assert((await text(page, ".bill")).includes("Пусто. Выберите позицию справа."), "the empty bill says nothing");
  assert((await text(page, ".groups a.on")) === "Краны", "the taps tab is not lit: " + (await text(page, ".groups")));
  const tabs = await page.$$eval(".groups a", (as) => as.map((a) => a.textContent.trim()));
  assert(tabs.join("|") === "Краны|Фасовка|Кухня и прочее", "shelves: " + tabs.join("|"));
  assert((await text(page, ".bill-tabs")).includes("Новый"), "no «Новый» tab on the table's sheet");
  await finished(page, "the sheet");
  await shot(page, "sheet");
});

check("the first tile writes the bill; a second tap adds to the same line", async ({ browser, base, who }) => {
  const page = await entered(browser, base, who);
  await go(page, base + "/orders/new." + who.table + ".-?group=" + (await page.getAttribute(".groups a:text-is('Фасовка')", "href")).split("group=")[1]);
  const tiles = await looks(page, ".till-menu .tiles .tile:not(.tile--group)");
  assert(tiles.length >= 8, "bottles on the shelf: " + tiles.length);
  assert(tiles.every((t) => t.height >= 80 && t.width >= 140), "tiles too small for a finger: " + JSON.stringify(tiles[0]));
  const tile = ".tile:has(.tile-name:text-is('Кола 0,33'))";
  await press(page, tile);
  const at = new URL(page.url());
  assert(/^\/orders\/[0-9a-f-]{36}$/.test(at.pathname), "the first tile led to " + page.url());
  assert(at.searchParams.get("group"), "the shelf was not kept: " + page.url());
  await press(page, tile);
  assert((await lines(page)).join(" ") === "Кола 0,33×2", "lines: " + (await lines(page)).join(" "));
  assert((await text(page, ".bill-bar-total .money")) === "340 ₽", "total: " + (await text(page, ".bill-bar-total")));
  assert((await text(page, "header h1")).includes("стол"), "the bill lost its table");
  assert((await text(page, ".bill-tab.on")).startsWith("№"), "the bill is not the lit tab: " + (await text(page, ".bill-tabs")));
  await finished(page, "the bottles");
  await shot(page, "bottles");
});

check("dishes from a group of the kitchen's shelf stand under the bottles", async ({ browser, base, who }) => {
  const page = await entered(browser, base, who);
  await press(page, ".groups a:text-is('Кухня и прочее')");
  await press(page, ".tile--group:has(.tile-name:text-is('Закуски'))");
  assert((await text(page, ".tile--up")).includes("Кухня и прочее"), "no way back up: " + (await text(page, ".tiles")));
  await press(page, ".tile:has(.tile-name:text-is('Картофель фри'))");
  await press(page, ".tile:has(.tile-name:text-is('Куриные крылья барбекю'))");
  await press(page, ".tile:has(.tile-name:text-is('Картофель фри'))");
  assert((await lines(page)).join(" ") === "Кола 0,33×2 Картофель фри×2 Куриные крылья барбекю×1", "lines: " + (await lines(page)).join(" "));
  assert((await text(page, ".bill-bar-total .money")) === "1 370 ₽", "total: " + (await text(page, ".bill-bar-total")));
  assert((await text(page, ".bill-bar-count")) === "3 позиции", "count: " + (await text(page, ".bill-bar-count")));
  await finished(page, "the bill");
  await shot(page, "bill");
});

check("a coffee opens for its syrup and its milk; both stand on the bill", async ({ browser, base, who }) => {
  const page = await entered(browser, base, who);
  await go(page, base + new URL(page.url()).pathname + "?group=" + who.coffee);
  await press(page, ".tile:has(.tile-name:text-is('Капучино'))");
  await press(page, ".tile:has(.tile-name:text-is('Капучино'))");
  const row = ".bill-row:has(.name :text-is('Капучино'))";
  // the list scrolled down, the line pressed low in it: it comes back where it stood, moved only
  // as far as its open part needs
  await page.$eval(".bill-lines", (l) => { l.scrollTop = l.scrollHeight; });
  await press(page, row + " a.line-open");
  await page.waitForTimeout(600);
  const seen = await page.$eval(row, (r) => {
    const box = r.closest(".bill-lines").getBoundingClientRect(), at = r.getBoundingClientRect();
    return { top: at.top - box.top, bottom: box.bottom - at.bottom, scrolled: r.closest(".bill-lines").scrollTop };
  });
  assert(seen.top >= -1 && seen.bottom >= -1 && seen.scrolled > 0, "the open coffee is not in view where it stood: " + JSON.stringify(seen));
  assert((await text(page, row + " .line-more")).includes("Замена"), "the open coffee offers no milk: " + (await text(page, row)));
  await press(page, row + " button.pick:has-text('Ванильный сироп')");
  await press(page, row + " button.pick:has-text('на овсяном')");
  const all = await lines(page);
  assert(all.includes("Капучино на овсяном×1") && all.includes("Ванильный сироп×1") && all.includes("Капучино×1"),
    "the chosen milk splits one cup off: " + all.join(" "));
  await finished(page, "the open coffee");
  await shot(page, "coffee");
});

check("the minus, the plus and the bin; the last line gone brings the table's sheet back", async ({ browser, base, who }) => {
  const page = await entered(browser, base, who);
  const row = (name) => ".bill-row:has(.name :text-is('" + name + "'))";
  await press(page, row("Кола 0,33") + " button[aria-label='Минус одна']");
  await press(page, row("Куриные крылья барбекю") + " button[aria-label='Плюс одна']");
  const kept = (await lines(page)).filter((l) => !/Капучино|сироп/.test(l)).join(" ");
  assert(kept === "Кола 0,33×1 Картофель фри×2 Куриные крылья барбекю×2", "lines: " + kept);
  const bill = new URL(page.url()).pathname;
  await press(page, row("Кола 0,33") + " button[aria-label^='Убрать']");
  await press(page, row("Картофель фри") + " button[aria-label='Минус одна']");
  await press(page, row("Картофель фри") + " button[aria-label^='Убрать']");
  await press(page, row("Куриные крылья барбекю") + " button[aria-label='Минус одна']");
  await press(page, row("Куриные крылья барбекю") + " button[aria-label^='Убрать']");
  for (const name of ["Капучино на овсяном", "Капучино"]) await press(page, row(name) + " button[aria-label^='Убрать']");
  assert(new URL(page.url()).pathname === "/orders/new." + who.table + ".-", "the empty bill led to " + page.url());
  assert(errors.length === 0, "the page's scripts failed: " + errors.join("; "));
  const gone = await page.goto(base + bill);
  assert(new URL(page.url()).pathname === "/orders", "the gone bill led to " + page.url() + " (" + gone.status() + ")");
});

run(checks, { args: ["-seed"], env: { TARN_ENV: "dev" } });
