// A till shift from its opening to its paper, in the real program and headless Chromium: the
// office adds a till, another computer is tied to it on the device page, the bartender enters by
// her digits and opens the shift with a float, puts cash in and takes cash out (the manager's
// digits allow the cash out), closes the shift in steps with a count that differs, and prints the
// close report; the office then reads the shift in its list and on its card. Bills come with the
// bills area: refunds are shown by the register's own tests. With TARN_SHOTS set to a folder,
// every page is photographed into it. Exits 77 (skipped) when Chromium or the node_modules are
// missing.
"use strict";

const path = require("path");

const { run, assert, press, text, away, awaySwitch, enterOffice } = require(path.join(__dirname, "program.js"));

const checks = [];
function check(name, fn) {
  checks.push({ name, fn });
}

async function shot(page, name, media = "screen") {
  if (!process.env.TARN_SHOTS) return;
  await page.emulateMedia({ media });
  await page.evaluate(() => document.fonts.ready);
  await page.screenshot({ path: path.join(process.env.TARN_SHOTS, "shift-" + name + ".png") });
  await page.emulateMedia({ media: "screen" });
}

async function digits(page, pin) {
  for (const d of pin) await press(page, ".keys button:text-is('" + d + "')");
}

const nb = " ";  // text() runs every blank together, the unbreakable ones too
const state = {};

check("a till tied on the device page opens its shift with a float", async ({ browser, base, who }) => {
  const office = await browser.newContext({ viewport: { width: 1440, height: 900 } });
  const desk = await office.newPage();
  await desk.goto(base + "/office/settings/machines");
  await enterOffice(desk, who.name, who.password);
  await desk.fill(".machines-new input[name=name]", "Касса у стойки");
  await press(desk, "#add button[type=submit]");
  state.desk = desk;

  const till = await browser.newContext({ viewport: { width: 1024, height: 768 } });
  const page = await till.newPage();
  await page.goto(away(base) + "/orders");
  await press(page, "a.device-kind:text-is('Касса')");
  await page.fill("input[name=name]", who.name);
  await page.fill("input[name=password]", who.password);
  await press(page, "button.device-go");
  await page.selectOption("select[name=till]", { label: "Касса у стойки" });
  await press(page, "button.device-go");
  assert(new URL(page.url()).pathname === "/enter", "the tied computer went to " + page.url());

  // the hall screen is the bills' area: the door is asked to go on to the shift window
  await page.goto(away(base) + "/enter?then=%2Fshift");
  await digits(page, who.pin);
  await press(page, "button:text-is('Открыть личную смену')");
  await page.fill("input[name=float]", "3 000");
  await shot(page, "door-float");
  await press(page, "button:text-is('Открыть кассовую смену')");
  const said = await text(page, "body");
  assert(said.includes("Кассовая смена № 1 открыта. Размен 3" + nb + "000 ₽."), "the opening answered: " + said.slice(0, 400));
  state.till = page;
});

check("cash in and cash out of the drawer, the cash out allowed by a senior's digits", async ({ who }) => {
  const page = state.till;
  await page.goto(new URL(page.url()).origin + "/shift");
  assert((await text(page, "#till-shift + p")).includes("№ 1"), "the shift window: " + (await text(page, "body")).slice(0, 300));
  await shot(page, "window");

  await page.fill("form[aria-labelledby=in-head] input[name=amount]", "500");
  await page.fill("form[aria-labelledby=in-head] input[name=reason]", "размен от соседей");
  await press(page, "form[aria-labelledby=in-head] button[name=kind]");
  let said = await text(page, "body");
  assert(said.includes("Внесено 500 ₽: размен от соседей. В ящике должно быть 3" + nb + "500 ₽."), "the cash in answered: " + said.slice(0, 400));

  // the bartender may not take cash out: the senior's window names the press, and after the
  // manager's digits a cash out without its tile is refused under its own heading, the sum kept
  await page.fill("form[aria-labelledby=out-head] input[name=amount]", "1 200,50");
  await press(page, "form[aria-labelledby=out-head] button[name=kind]");
  said = await text(page, "body");
  assert(said.includes("Изъять 1" + nb + "200,50 ₽"), "the senior window: " + said.slice(0, 400));
  await digits(page, "1470");
  said = await text(page, ".toast--wrong");
  assert(said.includes("Не изъято") && said.includes("Выберите, на что изымаете."), "a cash out without a tile: " + said);
  assert((await page.inputValue("form[aria-labelledby=out-head] input[name=amount]")) === "1 200,50", "the typed sum is lost");
  await shot(page, "refused");

  await page.click("form[aria-labelledby=out-head] label.choice:has(input[value=taxi])");
  await page.fill("form[aria-labelledby=out-head] input[name=reason]", "повар домой");
  await press(page, "form[aria-labelledby=out-head] button[name=kind]");
  said = await text(page, "body");
  assert(said.includes("Изъять 1" + nb + "200,50 ₽ · Такси · повар домой"), "the senior window: " + said.slice(0, 400));
  await shot(page, "senior");
  await digits(page, "1470");
  said = await text(page, "body");
  assert(said.includes("Изъято 1" + nb + "200,50 ₽: Такси, повар домой. В ящике должно быть 2" + nb + "299,50 ₽."),
    "the cash out answered: " + said.slice(0, 400));
  await shot(page, "moved");
});

check("the X-report and the close in steps with a count that differs", async () => {
  const page = state.till;
  const origin = new URL(page.url()).origin;
  await page.goto(origin + "/shift/report");
  let said = await text(page, ".shift-paper");
  assert(said.includes("Должно быть в ящике") && said.includes("2" + nb + "299,50"), "the X-report: " + said.slice(0, 500));
  await shot(page, "x-report");

  await page.goto(origin + "/shift");
  await press(page, "a:text-is('Закрыть смену')");
  assert(new URL(page.url()).pathname === "/shift/count", "without unpaid bills the close went to " + page.url());
  await page.fill("input[name=counted_cash]", "2 400");
  await press(page, "button:text-is('Дальше')");
  said = await text(page, ".drawer-warn");
  assert(said.includes("В ящике больше на 100,50 ₽") && said.includes("Насчитали 2" + nb + "400 ₽, а должно быть 2" + nb + "299,50 ₽."),
    "the question: " + said);
  await shot(page, "question");
  await press(page, "a:text-is('Дальше с излишком')");
  said = await text(page, ".drawer-out");
  assert(said.includes("в ящике больше на 100,50 ₽"), "the take-out: " + said);
  await shot(page, "take");
  await page.fill("input[name=left]", "2 000");
  await press(page, "button:text-is('Закрыть смену')");
  said = await text(page, "body");
  assert(said.includes("Закрыта с излишком 100,50 ₽"), "the close report: " + said.slice(0, 500));
  said = await text(page, ".shift-paper");
  for (const want of ["Насчитано", "Излишек", "Изъято при закрытии", "Осталось на размен", "Должно было быть в ящике"])
    assert(said.includes(want), "the close report has no «" + want + "»: " + said.slice(0, 600));
  await shot(page, "report");
  // the paper as it prints: the window's frame and the till's head left out
  await page.emulateMedia({ media: "print" });
  const head = await page.$eval("body.till > header", (el) => getComputedStyle(el).display);
  assert(head === "none", "the till's head prints: " + head);
  await shot(page, "report-print", "print");
  await page.emulateMedia({ media: "screen" });
  await press(page, "a:text-is('Готово')");
  assert(new URL(page.url()).pathname === "/enter", "«Готово» led to " + page.url());
});

check("the office reads the shift in its list and on its card", async () => {
  const desk = state.desk;
  const origin = new URL(desk.url()).origin;
  await desk.goto(origin + "/office/shifts");
  const row = await text(desk, "#shift-rows tr");
  assert(row.includes("№ 1") && row.includes("+100,5"), "the list's row: " + row);
  await shot(desk, "office-list");
  await press(desk, "#shift-rows a");
  const said = await text(desk, "main");
  assert(said.includes("Смена № 1") && said.includes("Кто закрыл") && said.includes("Изъято") && said.includes("повар домой"),
    "the card: " + said.slice(0, 600));
  await shot(desk, "office-card");
  await desk.goto(origin + "/office/shifts/00000000-0000-4000-8000-000000000001");
  assert((await text(desk, "h1")) === "Такой смены нет", "an unknown shift: " + (await text(desk, "h1")));
});

run(checks, { switches: [awaySwitch] });
