// The road of one sale through the real program in headless Chromium: a browser tied as the
// kitchen screen and one as the bar screen on the device page with the manager's office password,
// and the till of the trial evening that bills_setup opens. The bartender opens a table from the
// hall, rings up chicken wings and a draught beer and sends; the kitchen screen shows the card and
// moves it by «Начал», «Готово» and «Передали в зал», the bar screen pours the beer by «Налил»;
// the bill is paid in cash and by card in one more press. psql then shows the bill closed, the
// stock issued at its average cost, one sale in the book and the shift's takings grown. Every
// screen is photographed into TARN_SHOTS at 1024×768.
"use strict";

const path = require("path");
const { execFileSync } = require("child_process");

const { run, assert, shooter, press, text, tillEvening, tillFinished } = require(path.join(__dirname, "program.js"));

const shot = shooter("road-");
const errors = [];
const entered = tillEvening(errors);
const bar = "11111111-1111-1111-1111-111111111111";
const sql = (who, q) => execFileSync("psql", [who.url, "-qtAc", q], { encoding: "utf8" }).trim();

// A browser of its own tied as the screen of the place on the device page.
async function screen(browser, base, who, place, button) {
  const context = await browser.newContext({ viewport: { width: 1024, height: 768 } });
  const page = await context.newPage();
  page.on("pageerror", (e) => errors.push(e.message));
  await page.goto(base + "/" + place);
  assert(new URL(page.url()).pathname + new URL(page.url()).search === "/device?kind=" + place,
    "an untied screen was led to " + page.url());
  await page.fill("input[name=name]", who.manager);
  await page.fill("input[name=password]", who.manager_password);
  await press(page, "button:text-is('" + button + "')");
  assert(new URL(page.url()).pathname === "/" + place, "the tie led to " + page.url() + ": " + (await text(page, "body")).slice(0, 300));
  return page;
}

// The screen as the staff see it: the kit's face, nothing cut off, no button in the browser's own.
const looked = (page, what) => tillFinished(page, what, { sideways: "none", controls: "button:not([hidden]), a.btn:not([hidden])" });

const card = (page, words) => page.$(".kitchen-card:has(.kitchen-dish-name:text-is('" + words + "'))");

const checks = [{
  name: "a table's wings and beer go from the till to the kitchen and bar screens and are paid in parts",
  fn: async ({ browser, base, who }) => {
    const till = await entered(browser, base, who);
    const kitchen = await screen(browser, base, who, "kitchen", "Подключить экран кухни");
    const pours = await screen(browser, base, who, "bar", "Подключить экран бара");
    // the bartender's own beer reaches the bar screen only when the bar asked for it; two kegs'
    // receipts at 100 and 300 make the beer's average cost 200
    sql(who, "select register.save_bartender_orders('" + bar + "', true, register.bartender_orders_stamp('" + bar + "'))");
    sql(who, "select stock.receive_line(i.id, 50, c, gen_random_uuid()) from stock.items i, unnest(array[100, 300]) c " +
      "where i.name like 'Жигулёвское%'");
    assert((await text(kitchen, ".kitchen-empty b")) === "Всё приготовлено и передано", "the kitchen's empty board: " + (await text(kitchen, "main")));
    await shot(kitchen, "kitchen-empty");
    const takings = () => sql(who, "select coalesce(sum(t.amount), 0) from register.shifts s, register.shift_totals(s.id) t " +
      "where s.bar_id = '" + bar + "' and s.closed_at is null");
    const before = Number(takings());

    await till.goto(base + "/orders?hall=" + who.hall);
    await press(till, "td[data-ready-table='" + who.table + "'] .seat");
    await press(till, ".groups a:text-is('Кухня и прочее')");
    await press(till, ".tile--group:has(.tile-name:text-is('Закуски'))");
    await press(till, ".tile:has(.tile-name:text-is('Куриные крылья барбекю'))");
    await till.fill(".menu-find input[name=q]", "Жигулёвское");
    await press(till, ".menu-find button[type=submit]");
    await press(till, ".till-menu .tiles .tile:has-text('0,5 л')");
    const bill = new URL(till.url()).pathname;
    assert(/^\/orders\/[0-9a-f-]{36}$/.test(bill), "the tiles led to " + till.url());
    await press(till, ".bill-bar button:text-is('Отправить')");
    const sent = await text(till, ".bill-sent");
    assert(sent.includes("кухня — 1") && sent.includes("бар — 1"), "the till says: " + sent);
    await shot(till, "sent");

    // the kitchen: the card, «Начал», «Готово», «Передали в зал»
    await kitchen.reload();
    const wings = "Куриные крылья барбекю";
    assert(await card(kitchen, wings), "the kitchen shows no card of the wings: " + (await text(kitchen, "main")));
    assert((await text(kitchen, ".kitchen-card h2")) === "Стол 22" && (await text(kitchen, ".kitchen-hall")) === "1 этаж",
      "the card's stand: " + (await text(kitchen, ".kitchen-card-head")));
    assert((await text(kitchen, "#count")) === "1", "the count of cards: " + (await text(kitchen, "#count")));
    await looked(kitchen, "the kitchen screen");
    await shot(kitchen, "kitchen-card");
    await press(kitchen, ".kitchen-batch button:text-is('Начал')");
    assert((await text(kitchen, ".kitchen-started")).startsWith("Начал "), "«Начал» is not marked: " + (await text(kitchen, ".kitchen-batch")));
    await press(kitchen, "button[aria-label='Готово: " + wings + "']");
    assert((await text(kitchen, ".kitchen-dish--ready .kitchen-done")) === "Приготовлено", "the wings are not cooked: " + (await text(kitchen, "main")));
    assert((await text(kitchen, ".kitchen-hand")) === "Передали в зал1 порц.", "the hand-over button: " + (await text(kitchen, ".kitchen-card-foot")));
    await looked(kitchen, "the cooked card");
    await shot(kitchen, "kitchen-cooked");
    await press(kitchen, ".kitchen-hand");
    assert(new URL(kitchen.url()).pathname === "/kitchen" && !(await card(kitchen, wings)), "the handed card stays on the live board");
    await press(kitchen, ".kitchen-views a:text-is('Отдано')");
    assert((await text(kitchen, ".kitchen-dish--handed .kitchen-done")).startsWith("Отдано"), "no handed wings in the history: " + (await text(kitchen, "main")));
    await looked(kitchen, "the kitchen's history");
    await shot(kitchen, "kitchen-handed");

    // the bar: «Налил» pours and hands over in one press
    await pours.reload();
    const beer = await pours.$eval(".kitchen-card .kitchen-dish-name", (el) => el.textContent.trim());
    assert(beer.startsWith("Жигулёвское"), "the bar screen shows: " + (await text(pours, "main")));
    await looked(pours, "the bar screen");
    await shot(pours, "bar-card");
    await press(pours, "button[aria-label='Налил: " + beer + "']");
    assert((await text(pours, ".kitchen-empty b")) === "Всё налито", "the poured beer stays: " + (await text(pours, "main")));
    const lines = sql(who, "select string_agg(l.place || ' ' || (l.handed_at is not null) || ' ' || (l.ready_at = l.handed_at), ',' order by l.place) " +
      "from tickets.cooking_lines l join orders.order_items i on i.id = l.item_id where i.order_id = '" + bill.split("/")[2] + "'");
    assert(lines === "bar true true,kitchen true false", "the cooking lines: " + lines);

    // the payment: 200 in cash, the rest by card, in one more press
    await till.goto(base + bill);
    const total = Number((await text(till, ".bill-bar-total .money")).replace(/[^0-9]/g, ""));
    await press(till, "a.bill-pay");
    await press(till, ".pay-way:has-text('Частями')");
    for (const key of ["2", "0", "0"]) await press(till, ".pay-keys button:text-is('" + key + "')");
    await press(till, ".pay-buttons button:has-text('Наличными')");
    await press(till, ".pay-buttons button:has-text('Карта')");
    assert((await text(till, ".bill-paid")) === "Оплачено: 200 ₽ наличными, " + (total - 200) + " ₽ картой.", "how it was paid: " + (await text(till, "main")));
    await shot(till, "paid");

    const id = bill.split("/")[2];
    const sold = sql(who, "select o.status || ' ' || (select count(*) from ledger.entries e where e.source_kind = 'order' and e.source_id = o.id) " +
      "from orders.orders o where o.id = '" + id + "'");
    assert(sold === "closed 1", "the bill and its sale in the book: " + sold);
    const costs = sql(who, "select count(*) || ' ' || count(*) filter (where m.unit_cost = (select round(sum(r.quantity * r.unit_cost) / sum(r.quantity), 4) " +
      "from stock.movements r where r.item_id = m.item_id and r.kind = 'receipt')) || ' ' || " +
      "count(*) filter (where i.name like 'Жигулёвское%' and m.unit_cost = 200) " +
      "from stock.movements m join stock.items i on i.id = m.item_id where m.source_kind = 'order' and m.source_id = '" + id + "'");
    const [issued, atAverage, beerAt200] = costs.split(" ").map(Number);
    assert(issued >= 2 && atAverage === issued && beerAt200 === 1, "stock issued (all, at average, beer at 200): " + costs);
    const after = Number(takings());
    assert(after - before === total, "the shift's takings grew by " + (after - before) + ", not " + total);
    assert(errors.length === 0, "the pages' scripts failed: " + errors.join("; "));
  },
}, {
  name: "a busy kitchen board: cards of several tables, amber after 10 minutes and red after 20",
  fn: async ({ browser, base, who }) => {
    const till = await entered(browser, base, who);
    const kitchen = await screen(browser, base, who, "kitchen", "Подключить экран кухни");
    const tables = sql(who, "select string_agg(p.id::text, ' ' order by p.number) from (select * from halls.plan('" + who.hall +
      "') order by number offset 1 limit 3) p").split(" ");
    const dishes = [["Куриные крылья барбекю"], ["Куриные крылья барбекю", "Куриные крылья барбекю"], ["Куриные крылья барбекю"]];
    for (let k = 0; k < tables.length; k++) {
      await till.goto(base + "/orders/new." + tables[k] + ".-");
      await press(till, ".groups a:text-is('Кухня и прочее')");
      await press(till, ".tile--group:has(.tile-name:text-is('Закуски'))");
      for (const dish of dishes[k]) await press(till, ".tile:has(.tile-name:text-is('" + dish + "'))");
      await press(till, ".bill-bar button:text-is('Отправить')");
    }
    // the first two sends waited 25 and 12 minutes
    sql(who, "update tickets.cooking_cards c set sent_at = now() - make_interval(mins => w) from (values (0, 25), (1, 12)) v(n, w), " +
      "(select id, row_number() over (order by sent_at) - 1 as n from tickets.cooking_cards where place = 'kitchen' and tickets.has_work(id)) o " +
      "where o.id = c.id and o.n = v.n");
    await kitchen.reload();
    const tones = await kitchen.$$eval(".kitchen-card", (cs) => cs.map((c) => c.className.replace("kitchen-card", "").trim() || "-"));
    assert(tones.join(" ") === "kitchen-card--late kitchen-card--warn -", "the cards' tones: " + tones.join(" "));
    assert((await text(kitchen, ".kitchen-card--late .kitchen-age")) === "25 мин", "the late card's age: " + (await text(kitchen, ".kitchen-card--late .kitchen-age")));
    await looked(kitchen, "the busy kitchen");
    await shot(kitchen, "kitchen-busy");

    // a plain form of a card that is gone comes back with the refusal under the press's heading
    await kitchen.$eval(".kitchen-card--late form[action$='/ready']", (f) => {
      f.action = f.action.replace(/kitchen\/[^/]+\//, "kitchen/00000000-0000-0000-0000-000000000000/");
    });
    await press(kitchen, ".kitchen-card--late form[action*='00000000'] button");
    assert(new URL(kitchen.url()).pathname === "/kitchen", "the refused press led to " + kitchen.url());
    const said = await text(kitchen, "#said");
    assert(said.includes("Готовность не отмечена") && said.includes("Карточка не найдена: обновите экран."), "the screen says: " + said);
    await looked(kitchen, "the refused press");
    await shot(kitchen, "kitchen-refused");
  },
}];

run(checks, { args: ["-seed"], env: { TARN_ENV: "dev" } });
