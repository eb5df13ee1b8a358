// The payment window of the real program in headless Chromium at the till's 1024×768, over the
// trial bar's evening that bills_setup opens: the bartender rings up three colas on a table, opens
// «Оплатить», pays part in cash typed on the keypad and the rest by card in one more press, and
// the bill comes back paid with the done words. Each window is photographed into TARN_SHOTS.
"use strict";

const path = require("path");
const { execFileSync } = require("child_process");

const { run, assert, shooter, press, text, tillEvening } = require(path.join(__dirname, "program.js"));

const shot = shooter("pay-");
const checks = [];
function check(name, fn) {
  checks.push({ name, fn });
}

const errors = [];
const entered = tillEvening(errors);

// The window fits the screen, in the kit's face, nothing in the browser's own.
async function finished(page, what) {
  const look = await page.evaluate(() => {
    const w = document.querySelector(".window");
    const r = w && w.getBoundingClientRect();
    const plain = [...document.querySelectorAll(".window button, .window a.btn, .window textarea")].filter((el) => {
      const s = getComputedStyle(el);
      return !s.fontFamily.includes("Geist") || s.borderTopLeftRadius === "0px";
    }).map((el) => el.outerHTML.slice(0, 80));
    return { box: r && { top: r.top, bottom: r.bottom, left: r.left, right: r.right }, plain };
  });
  assert(look.box, what + ": no window");
  assert(look.box.top >= 0 && look.box.bottom <= 768 && look.box.left >= 0 && look.box.right <= 1024,
    what + ": the window runs off the screen: " + JSON.stringify(look.box));
  assert(look.plain.length === 0, what + ": controls in the browser's face: " + look.plain.slice(0, 2).join(" | "));
}

// A new bill of n colas on the evening's table; answers its address.
async function colas(page, base, who, n) {
  await page.goto(base + "/orders/new." + who.table + ".-");
  await page.goto(base + "/orders/new." + who.table + ".-?group=" + (await page.getAttribute(".groups a:text-is('Фасовка')", "href")).split("group=")[1]);
  for (let k = 0; k < n; k++) await press(page, ".tile:has(.tile-name:text-is('Кола 0,33'))");
  return new URL(page.url()).pathname;
}

check("three colas paid 200 in cash and the rest by card close the bill", async ({ browser, base, who }) => {
  const page = await entered(browser, base, who);
  const bill = await colas(page, base, who, 3);
  assert((await text(page, ".bill-bar-total .money")) === "510 ₽", "total: " + (await text(page, ".bill-bar-total")));

  await press(page, "a.bill-pay");
  assert((await text(page, ".window h2")).startsWith("Оплата заказа № "), "title: " + (await text(page, ".window h2")));
  assert((await text(page, ".pay-sum")).includes("510 ₽"), "to pay: " + (await text(page, ".pay-sum")));
  await finished(page, "the first question");
  await shot(page, "ask");

  await press(page, ".pay-way:has-text('Частями')");
  for (const key of ["2", "0", "0"]) await press(page, ".pay-keys button:text-is('" + key + "')");
  assert((await text(page, ".pay-typed")) === "200 ₽", "typed: " + (await text(page, ".pay-typed")));
  await finished(page, "the parts");
  await press(page, ".pay-buttons button:has-text('Наличными')");
  assert((await text(page, ".pay-taken")).includes("Наличные"), "the cash part is not taken: " + (await text(page, ".window")));
  assert((await text(page, ".pay-facts")).includes("310 ₽"), "what is left: " + (await text(page, ".pay-facts")));
  await finished(page, "the parts with cash taken");
  await shot(page, "parts");

  await press(page, ".pay-buttons button:has-text('Карта')");
  assert(new URL(page.url()).pathname === bill, "the paid bill led to " + page.url());
  const said = await text(page, "body");
  assert(said.includes("Оплачено: 200 ₽ наличными, 310 ₽ картой."), "no done words: " + said.slice(0, 400));
  assert(said.includes("Заказ оплачен"), "the bill is not shown paid");
  assert((await text(page, ".bill-paid")) === "Оплачено: 200 ₽ наличными, 310 ₽ картой.", "how it was paid: " + (await text(page, ".till-menu")));
  await shot(page, "paid");

  const sold = execFileSync("psql", [who.url, "-Atc",
    "select o.status || ' ' || (select count(*) from ledger.entries e where e.source_kind = 'order' and e.source_id = o.id) || ' ' || " +
    "(select -sum(m.quantity) from stock.movements m where m.source_kind = 'order' and m.source_id = o.id) " +
    "from orders.orders o where o.id = '" + bill.split("/")[2] + "'"], { encoding: "utf8" }).trim();
  assert(sold === "closed 1 3.000000", "closed, one sale, three bottles off the shelf: " + sold);
  assert(errors.length === 0, "the page's scripts failed: " + errors.join("; "));
});

// Cash typed above the bill shows the change, a ready note puts its sum; then the bill goes on
// the house with the comment typed.
check("cash shows the change; the house closes the bill with its why", async ({ browser, base, who }) => {
  const page = await entered(browser, base, who);
  const bill = await colas(page, base, who, 2);
  await press(page, "a.bill-pay");
  await press(page, ".pay-way:has-text('Наличные')");
  for (const key of ["1", "0", "0", "0", "0", "0", "0", "0"]) await press(page, ".pay-keys button:text-is('" + key + "')");
  assert((await text(page, ".pay-typed")) === "1 000 000 ₽", "the eighth figure was taken: " + (await text(page, ".pay-typed")));
  await press(page, ".pay-notes button:text-is('500')");
  assert((await text(page, ".pay-change dt")) === "Сдача" && (await text(page, ".pay-change dd")) === "160 ₽", "change: " + (await text(page, ".pay-change")));
  assert((await text(page, ".window-doing button")) === "Принять наличные · сдача 160 ₽", "button: " + (await text(page, ".window-doing button")));
  await finished(page, "cash");
  await shot(page, "cash");

  await page.goto(base + bill + "?pay=&house=");
  // the till's own keys type into the window; «Стереть всё» empties it again
  for (const key of ["у", "г"]) await press(page, ".note-key[value='" + key + "']");
  assert((await page.inputValue("textarea[name=text]")) === "уг", "the keys typed: " + (await page.inputValue("textarea[name=text]")));
  await press(page, "button[name=clear]");
  assert((await page.inputValue("textarea[name=text]")) === "", "«Стереть всё» left text");
  await page.fill("textarea[name=text]", "угостили постоянного");
  await finished(page, "the house");
  await shot(page, "house");
  await press(page, "button[value=house]");
  const said = await text(page, "body");
  assert(said.includes("Закрыто за счёт заведения: 340 ₽ по меню."), "no done words: " + said.slice(0, 400));
});

run(checks, { args: ["-seed"], env: { TARN_ENV: "dev" } });
