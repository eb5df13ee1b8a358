// «Пречек» on the bill page of the real program in headless Chromium at the till's 1024×768: the
// trial bartender rings up two dishes on a table, gives the guest the bill paper, sees it
// as a window over the bill, comes back to a frozen bill, cancels the paper and the bill opens
// again once the manager typed her digits. Photographed into TARN_SHOTS when it is set. Exits 77 (skipped) when Chromium or the
// node_modules are missing.
"use strict";

const path = require("path");
const net = require("net");
const { execFileSync } = require("child_process");

const { run, tillEvening, tillFinished, assert, shooter, press, text } = require(path.join(__dirname, "program.js"));

const shot = shooter("precheck-");
const errors = [];
const till = tillEvening(errors);
const kit = { sideways: ".bill-tabs, .groups, .tiles, .window", controls: ".btn, .tile" };

const checks = [];
checks.push({
  name: "the guest's bill paper stands over the bill until it is cancelled",
  fn: async ({ browser, base, who }) => {
    const page = await till(browser, base, who);
    const psql = (sql) => execFileSync("psql", [who.url, "-qtAc", sql], { encoding: "utf8" }).trim();
    await page.goto(base + "/orders/new." + who.table + ".-");
    await press(page, ".groups a:text-is('Кухня и прочее')");
    await press(page, ".tile--group:has(.tile-name:text-is('Закуски'))");
    await press(page, ".tile:has(.tile-name:text-is('Куриные крылья барбекю'))");
    await press(page, ".tile:has(.tile-name:text-is('Куриные крылья барбекю'))");
    await press(page, ".tile:has(.tile-name:text-is('Картофель фри'))");
    const bill = new URL(page.url()).pathname;
    const total = await text(page, ".bill-bar-total .money");

    await press(page, ".bill-bar button:text-is('Пречек')");
    const paperAt = new URL(page.url()).pathname;
    assert(paperAt.startsWith(bill + "/bill/"), "«Пречек» led to " + page.url() + ": " + (await text(page, "body")).slice(0, 300));
    assert((await text(page, "#window-name")) === "Счёт гостю № 1", "the window is named " + (await text(page, "#window-name")));
    const rows = await page.$$eval(".window tbody tr", (trs) => trs.map((tr) => tr.innerText.replace(/\s+/g, " ").trim()));
    assert(rows.length === 2 && rows[0].startsWith("Картофель фри 1") && rows[1].startsWith("Куриные крылья барбекю 2"),
      "the paper's lines: " + JSON.stringify(rows));
    const paperTotal = await text(page, ".window tfoot .num");
    const roubles = (t) => Number(t.replace(/[\s₽]/g, "").replace(",", "."));
    assert(roubles(paperTotal) === roubles(total), "the paper says " + paperTotal + ", the bill " + total);
    assert(psql("select count(*) from tickets.bills where cancelled_at is null") === "1", "no standing paper in the database");
    await tillFinished(page, "the paper page", kit);
    await shot(page, "paper");

    await press(page, ".window-foot a:text-is('Вернуться к заказу')");
    assert(new URL(page.url()).pathname === bill, "back led to " + page.url());
    assert((await text(page, ".bill-standing b")) === "Пречек у гостя", "the menu pane is not replaced");
    assert(!(await page.$(".till-menu .tile")), "tiles still press while the paper stands");
    assert(!(await page.$(".bill-lines form")), "lines still change while the paper stands");
    assert((await text(page, ".bill-precheck")) === "Счёт гостю № 1", "the head does not link the paper");
    await tillFinished(page, "the frozen bill", kit);
    await shot(page, "standing");

    // the bartender has no right to cancel a paper: the senior's window asks for the manager's digits
    await press(page, ".bill-bar button:text-is('Отмена пречека')");
    assert(await page.$(".keys button"), "no senior's window: " + (await text(page, "body")).slice(0, 300));
    await shot(page, "senior");
    for (const d of "3333") await press(page, ".keys button:text-is('" + d + "')");
    assert(new URL(page.url()).pathname === bill, "the cancel led to " + page.url());
    assert(psql("select p.name from tickets.bills b join staff.people p on p.id = b.cancel_allowed_by") === "Ольга",
      "the paper does not record the senior who allowed its cancel");
    assert((await text(page, "body")).includes("Пречек отменён: счёт снова открыт."), "the cancel is not told");
    assert(!(await page.$(".bill-standing")), "the bill is still frozen");
    assert(await page.$(".till-menu .groups a"), "the menu does not come back");
    // «Пречек» sent the dishes to the kitchen: they stand as its job, the next tile is a new line
    assert((await text(page, ".bill-lines .line-job")) === "задание № 1", "the sent dishes do not name their job");
    assert(await page.$(".bill-bar button:text-is('Пречек')"), "no «Пречек» again");
    assert(psql("select count(*) from tickets.bills where cancelled_at is null") === "0", "a paper still stands");
    await shot(page, "reopened");

    // the job the paper sent opens over the bill as well
    await press(page, ".bill-lines .line-job a");
    assert((await text(page, "#window-name")) === "Задание № 1", "the job window is named " + (await text(page, "#window-name")));
    assert((await text(page, ".window h3")) === "Кухня", "the job's parts: " + (await text(page, ".window-body")));
    await tillFinished(page, "the job page", kit);
    await shot(page, "job");

    // a slip of the job that did not print: the bill names the printer until it prints
    psql("insert into tickets.slips (id, order_id, place, job_id, failed) select gen_random_uuid(), order_id, 'kitchen', id, " +
      "'не отвечает' from tickets.jobs on conflict (job_id, place) do update set failed = excluded.failed, printed_at = null");
    await page.goto(base + bill);
    const alert = (await page.innerText(".bill-unprinted")).replace(/\s+/g, " ");
    assert(alert.startsWith("Не напечатано: принтер кухни не отвечает. Проверьте, включён ли принтер и есть ли в нём бумага."),
      "the bill's alert: " + alert);
    assert(await page.$(".bill-unprinted button:text-is('Напечатать ещё раз')"), "no «Напечатать ещё раз»");
    await tillFinished(page, "the bill with an unprinted slip", kit);
    await shot(page, "unprinted");
    assert(errors.length === 0, "the page's scripts failed: " + errors.join("; "));
  },
});

checks.push({
  name: "a kitchen printer that does not answer leaves the paper standing and says what missed its part",
  fn: async ({ browser, base, who }) => {
    const page = await till(browser, base, who);
    const psql = (sql) => execFileSync("psql", [who.url, "-qtAc", sql], { encoding: "utf8" }).trim();
    // nothing listens at the kitchen printer's port
    const dead = await new Promise((resolve) => {
      const s = net.createServer().listen(0, "127.0.0.1", () => { const port = s.address().port; s.close(() => resolve(port)); });
    });
    const bar = "11111111-1111-1111-1111-111111111111";
    psql("select register.save_slips('" + bar + "', p, p, null, register.slips_stamp('" + bar + "')) from " +
      "register.add_printer('" + bar + "', 'network', '127.0.0.1:" + dead + "', 80, 'Кухня') p");
    await page.goto(base + "/orders/new." + who.table + ".-?group=");
    await press(page, ".groups a:text-is('Кухня и прочее')");
    await press(page, ".tile--group:has(.tile-name:text-is('Закуски'))");
    await press(page, ".tile:has(.tile-name:text-is('Картофель фри'))");
    await press(page, ".bill-bar button:text-is('Пречек')");
    assert(new URL(page.url()).pathname.includes("/bill/"), "«Пречек» led to " + page.url());
    assert((await text(page, "#window-name")).startsWith("Счёт гостю № 1"), "the paper is not shown: " + (await text(page, "body")).slice(0, 300));
    const said = await text(page, ".toast--wrong");
    assert(said.includes("Не отправлено на кухню") && said.includes("Принтер кухни"), "the missed part is not told: " + said);
    await tillFinished(page, "the paper with a printer that did not answer", kit);
    await shot(page, "paper-unsent");
    assert(errors.length === 0, "the page's scripts failed: " + errors.join("; "));
  },
});

run(checks, { args: ["-seed"], env: { TARN_ENV: "dev" } });
