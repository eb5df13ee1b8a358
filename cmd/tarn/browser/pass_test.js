// Dishes at the pass in the real program, headless Chromium at 1024×768, over the trial bar's
// evening opened by bills_setup: the bartender rings up a dish on a table and it is sent; the
// kitchen readies and hands it over; without a reload the till's head says «Забрать» with the
// table and the hall marks the table; the bill line says «на раздаче»; «Отнесли» on the card
// takes it off in the background and the line then says «подано HH:MM». Photographed into
// TARN_SHOTS when it is set. Exits 77 (skipped) when Chromium or the node_modules are missing.
"use strict";

const path = require("path");
const { execFileSync } = require("child_process");

const { run, assert, shooter, press, text, tillEvening, tillFinished } = require(path.join(__dirname, "program.js"));

const shot = shooter("pass-");
const checks = [];
const check = (name, fn) => checks.push({ name, fn });
const errors = [];
const entered = tillEvening(errors);
const bar = "11111111-1111-1111-1111-111111111111";
const sql = (who, q) => execFileSync("psql", [who.url, "-qtAc", q], { encoding: "utf8" }).trim();
let bill = "", number = "";

async function waitFor(page, fn, arg, what) {
  try {
    await page.waitForFunction(fn, arg, { timeout: 6000 });
  } catch (e) {
    assert(false, what + ": " + (await text(page, "header")));
  }
}

check("a sent dish handed over shows in the till's head and on the hall without a reload", async ({ browser, base, who }) => {
  const page = await entered(browser, base, who);
  await page.goto(base + "/orders/new." + who.table + ".-");
  await press(page, ".groups a:text-is('Кухня и прочее')");
  await press(page, ".tile--group:has(.tile-name:text-is('Закуски'))");
  await press(page, ".tile:has(.tile-name:text-is('Куриные крылья барбекю'))");
  bill = new URL(page.url()).pathname.split("/")[2];
  assert(/^[0-9a-f-]{36}$/.test(bill), "no bill after the tile: " + page.url());
  sql(who, "select orders.send_items('" + bill + "', null)");
  number = sql(who, "select halls.number_of_table('" + who.table + "')");

  await page.goto(base + "/orders?hall=" + who.hall);
  assert(await page.$eval("[data-pickup-pop]", (e) => e.hidden), "«Забрать» before anything waits");
  await page.evaluate(() => { window.stayed = true; });
  const card = "(select c.id from tickets.cooking_cards c where c.order_id = '" + bill + "')";
  const items = "(select array_agg(l.item_id) from tickets.cooking_lines l join tickets.jobs j on j.id = l.job_id where j.order_id = '" + bill + "')";
  sql(who, "select orders.ready_dishes('" + bar + "', " + card + ", " + items + ")");
  sql(who, "select orders.hand_dishes('" + bar + "', " + card + ", " + items + ")");
  await waitFor(page, () => !document.querySelector("[data-pickup-pop]").hidden, null, "the banner never came");
  const said = await text(page, "[data-pickup-tables]");
  assert(said === "Забрать: " + number, "the head says: " + said);
  await waitFor(page, (t) => {
    const m = document.querySelector("td[data-ready-table='" + t + "'] [data-ready]");
    return m && !m.hidden && m.textContent.trim() === "забрать";
  }, who.table, "the table's mark");
  const label = await page.getAttribute("td[data-ready-table='" + who.table + "'] .seat", "aria-label");
  assert(label.endsWith(", забрать с раздачи"), "the table's spoken label: " + label);
  assert(await page.evaluate(() => window.stayed === true), "the hall was reloaded");
  await shot(page, "hall");

  await page.click("[data-pickup-button]");
  const cardText = await text(page, ".pickup-card");
  assert(cardText.includes("стол " + number + " · с кухни") && cardText.includes("Куриные крылья барбекю") && cardText.includes("сейчас"),
    "the card: " + cardText);
  await shot(page, "pickup");
  await page.keyboard.press("Escape");
  assert(!(await page.$eval("[data-pickup-pop]", (e) => e.open)), "Escape left the pop-up open");
});

check("the bill line says «на раздаче» and «Отнесли» on the card carries it without a reload", async ({ browser, base, who }) => {
  const page = await entered(browser, base, who);
  await page.goto(base + "/orders/" + bill);
  const mark = await text(page, ".bill-row .dish-state");
  assert(/^на раздаче \d\d:\d\d$/.test(mark), "the line's mark: " + mark);
  const carry = await text(page, "form[data-carry] button");
  assert(carry === "Отнесли · 1", "the bill's button: " + carry);
  await tillFinished(page, "the bill with a dish at the pass", { sideways: ".tiles, .groups, .bill-tabs", controls: "main button, main a.btn, main a.tile" });
  await shot(page, "bill");

  await page.evaluate(() => { window.stayed = true; });
  await page.click("[data-pickup-button]");
  await page.click(".pickup-card button:text-is('Отнесли')");
  await waitFor(page, () => document.querySelector("[data-pickup-pop]").hidden && !document.querySelector(".pickup-card"), null,
    "the card stayed");
  await waitFor(page, () => /^подано \d\d:\d\d$/.test(document.querySelector(".bill-row .dish-state").textContent.trim()), null,
    "the line never said «подано»");
  assert(await page.$eval("form[data-carry]", (f) => f.hidden), "«Отнесли · N» stays with nothing to carry");
  assert(await page.evaluate(() => window.stayed === true), "the bill was reloaded");
  assert(sql(who, "select count(*) from tickets.cooking_lines l join tickets.jobs j on j.id = l.job_id " +
    "where j.order_id = '" + bill + "' and l.served_at is not null") === "1", "not served in the database");
  await shot(page, "served");

  await page.reload();
  const after = await text(page, ".bill-row .dish-state");
  assert(/^подано \d\d:\d\d$/.test(after), "after a reload the line says: " + after);
  assert(await page.$eval("[data-pickup-pop]", (e) => e.hidden), "«Забрать» after the reload");
  assert(errors.length === 0, "the page's scripts failed: " + errors.join("; "));
});

check("a dish that waited past the bar's minutes turns the button, its card and its table red", async ({ browser, base, who }) => {
  const page = await entered(browser, base, who);
  const table = sql(who, "select p.id from halls.plan('" + who.hall + "') p where p.id <> '" + who.table + "' order by p.number limit 1");
  const late = sql(who, "select halls.number_of_table('" + table + "')");
  await page.goto(base + "/orders/new." + table + ".-");
  await press(page, ".groups a:text-is('Кухня и прочее')");
  await press(page, ".tile--group:has(.tile-name:text-is('Закуски'))");
  await press(page, ".tile:has(.tile-name:text-is('Куриные крылья барбекю'))");
  await press(page, ".tile:has(.tile-name:text-is('Куриные крылья барбекю'))");
  const other = new URL(page.url()).pathname.split("/")[2];
  sql(who, "select orders.send_items('" + other + "', null)");
  sql(who, "update tickets.cooking_lines l set ready_at = now() - interval '5 minutes', first_ready_at = now() - interval '5 minutes', " +
    "handed_at = now() - interval '5 minutes' from tickets.jobs j where j.id = l.job_id and j.order_id = '" + other + "'");
  await page.goto(base + "/orders?hall=" + who.hall);
  assert((await text(page, "[data-pickup-tables]")) === "Забрать: " + late, "the head says: " + (await text(page, "[data-pickup-tables]")));
  const red = await page.$eval("[data-pickup-button]", (b) => getComputedStyle(b).backgroundColor);
  assert(red === "rgb(228, 115, 92)", "the late button is " + red);
  const mark = await text(page, "td[data-ready-table='" + table + "'] [data-ready]");
  assert(mark === "ждёт 5 мин", "the late table's mark: " + mark);
  await page.click("[data-pickup-button]");
  const card = await text(page, ".pickup-card--late");
  assert(card.includes("ждёт 5 мин") && card.includes("Куриные крылья барбекю × 2"), "the late card: " + card);
  await shot(page, "late");
  await page.click(".pickup-card--late button:text-is('Отнесли')");
  await waitFor(page, () => document.querySelector("[data-pickup-pop]").hidden, null, "the late card stayed");
  const gone = await page.$eval("td[data-ready-table='" + table + "'] [data-ready]", (m) => m.hidden);
  assert(gone, "the table's mark stayed after «Отнесли»");
  assert(errors.length === 0, "the page's scripts failed: " + errors.join("; "));
});

// The three bills of the checks below, each a dish sent to the kitchen from a table of its own.
const trips = [];
const lines = (b) => "from tickets.jobs j where j.id = l.job_id and j.order_id = '" + b + "'";
const earlier = (mins) => "update tickets.cooking_lines l set ready_at = l.ready_at - interval '" + mins + " minutes', " +
  "first_ready_at = l.first_ready_at - interval '" + mins + " minutes', handed_at = l.handed_at - interval '" + mins + " minutes'";

check("a bill opened before its dish reaches the pass gets its «Отнесли · N» when the dish does", async ({ browser, base, who }) => {
  const page = await entered(browser, base, who);
  const tables = sql(who, "select string_agg(p.id::text, ' ' order by p.number) from (select p.id, p.number from halls.plan('" +
    who.hall + "') p order by p.number offset 2 limit 3) p").split(" ");
  assert(tables.length === 3, "three more tables: " + tables.join(" "));
  for (const table of tables) {
    await page.goto(base + "/orders/new." + table + ".-");
    await press(page, ".groups a:text-is('Кухня и прочее')");
    await press(page, ".tile--group:has(.tile-name:text-is('Закуски'))");
    await press(page, ".tile:has(.tile-name:text-is('Куриные крылья барбекю'))");
    const one = new URL(page.url()).pathname.split("/")[2];
    sql(who, "select orders.send_items('" + one + "', null)");
    trips.push(one);
  }
  await page.goto(base + "/orders/" + trips[0]);
  assert(!(await page.$(".bill-row .dish-state")), "a mark before the kitchen began");
  // handed one after another, so the cards stand in the bills' order
  trips.forEach((b, i) => sql(who, "update tickets.cooking_lines l set ready_at = now() - make_interval(secs => " + (40 - 10 * i) +
    "), first_ready_at = now() - make_interval(secs => " + (40 - 10 * i) + "), handed_at = now() - make_interval(secs => " +
    (40 - 10 * i) + ") " + lines(b)));
  await waitFor(page, () => {
    const f = document.querySelector("form[data-carry]");
    return f && !f.hidden && f.textContent.trim() === "Отнесли · 1";
  }, null, "the bill's «Отнесли · 1» never came");
  await waitFor(page, () => /^на раздаче \d\d:\d\d$/.test((document.querySelector(".bill-row .dish-state") || {}).textContent || ""), null,
    "the line's mark never came");
});

check("cards and the bill's mark keep their buttons and the focus as the pass changes", async ({ browser, base, who }) => {
  const page = await entered(browser, base, who);
  await page.goto(base + "/orders?hall=" + who.hall);
  await page.click("[data-pickup-button]");
  const card = (b) => ".pickup-card[data-card^='" + b + "']";
  const last = card(trips[2]) + " button";
  await page.focus(last);
  await page.evaluate((s) => { window.kept = document.querySelector(s); }, last);
  sql(who, "update tickets.cooking_lines l set served_at = now() " + lines(trips[1]));
  await waitFor(page, (s) => !document.querySelector(s), card(trips[1]), "the card carried elsewhere stayed");
  assert(await page.evaluate(() => window.kept.isConnected && document.activeElement === window.kept),
    "the last card lost its button or the focus when the middle one left: " + (await page.evaluate(() => document.activeElement.outerHTML.slice(0, 60))));

  await page.goto(base + "/orders/" + trips[0]);
  const pill = ".bill-row .dish-state button.dish-pass";
  await page.focus(pill);
  await page.evaluate((s) => { window.kept = document.querySelector(s); }, pill);
  sql(who, earlier(2) + " " + lines(trips[0]));
  await waitFor(page, (s) => /· 2 мин$/.test(document.querySelector(s).textContent), pill, "the mark never told its minutes");
  assert(await page.evaluate(() => window.kept.isConnected && document.activeElement === window.kept),
    "the mark's button was drawn anew as its minutes ticked on");
});

check("«Отнесли» whose answer is cut off while it is read ends as failed, and the till asks on", async ({ browser, base, who }) => {
  const page = await entered(browser, base, who);
  await page.goto(base + "/orders/" + trips[0]);
  const pill = ".bill-row .dish-state button.dish-pass";
  await page.route("**/orders/*/serve", (route) => route.fulfill({ status: 409, contentType: "text/plain; charset=utf-8", body: "…" }));
  await page.evaluate(() => {
    const read = Response.prototype.text;
    let cut = true;
    Response.prototype.text = function () {
      if (!cut) return read.call(this);
      cut = false;
      return Promise.reject(new TypeError("network error"));
    };
  });
  await page.click(pill);
  await waitFor(page, () => document.querySelector("[data-pickup-error]").textContent.startsWith("Не удалось отметить."), null,
    "a press cut off mid-answer said nothing");
  assert(!(await page.$(".dish-state.sending")), "the mark stays dimmed as if still sent");
  await page.unroute("**/orders/*/serve");
  sql(who, earlier(5) + " " + lines(trips[0]));
  await waitFor(page, (s) => document.querySelector(s).classList.contains("dish-pass--late"), pill, "the till stopped asking");
  assert(sql(who, "select count(*) from tickets.cooking_lines l join tickets.jobs j on j.id = l.job_id where j.order_id = '" +
    trips[0] + "' and l.served_at is not null") === "0", "the refused press carried the dish");
  assert(errors.length === 0, "the page's scripts failed: " + errors.join("; "));
});

run(checks, { args: ["-seed"], env: { TARN_ENV: "dev" } });
