// The tech card tab in headless Chromium at the office's size: the sheet recounts itself as the
// manager types (net, output, cost, share and the save bar follow the gross, the cursor and the
// typed text stay), an answer that does not fit the rows or fails is not laid, the day choice,
// Enter recounting without saving, and the save. With TARN_SHOTS set, screenshots go into that
// folder as recipes-*.png. Exits 77 (skipped) when Chromium or the node_modules are missing.
"use strict";

const { spawn } = require("child_process");
const fs = require("fs");
const path = require("path");
const readline = require("readline");

const { runChecks } = require(path.join(__dirname, "../../platform/pages/browser/browser.js"));
const program = process.argv[2];
if (!program) {
  console.error("usage: node card_test.js <recipes_card_show program>");
  process.exit(2);
}
const shots = process.env.TARN_SHOTS || "";

function startServer() {
  return new Promise((resolve, reject) => {
    const child = spawn(program, [], { stdio: ["pipe", "pipe", "inherit"] });
    let prep = "";
    child.on("error", reject);
    child.on("exit", (code) => reject(new Error("card_show ended with " + code)));
    readline.createInterface({ input: child.stdout }).on("line", (line) => {
      const p = /^prep (\S+)$/.exec(line);
      if (p) prep = p[1];
      const m = /^listening (\d+)$/.exec(line);
      if (m) resolve({ child, base: "http://127.0.0.1:" + m[1], prep });
    });
  });
}

const checks = [];
function check(name, fn) {
  checks.push({ name, fn });
}
function assert(ok, what) {
  if (!ok) throw new Error(what);
}
async function shot(page, name) {
  if (!shots) return;
  fs.mkdirSync(shots, { recursive: true });
  await page.evaluate(() => document.fonts.ready);
  await page.screenshot({ path: path.join(shots, "recipes-" + name + ".png"), fullPage: false });
}

const office = {};
async function opened(browser, base, prep) {
  if (!office.context) office.context = await browser.newContext({ viewport: { width: 1440, height: 900 }, locale: "ru-RU" });
  const page = await office.context.newPage();
  await page.goto(base + "/office/stock/" + prep + "?tab=card");
  return page;
}
// The row of the sheet holding the item whose name begins so.
function row(page, name) {
  return page.locator(".tc-table tbody tr", { has: page.locator("a", { hasText: name }) });
}
async function cells(r) {
  return {
    gross: await r.locator("input[name=gross]").inputValue(),
    net: await r.locator("input[name=net]").inputValue(),
    output: await r.locator("input[name=output]").inputValue(),
    cost: (await r.locator(".tc-cost").innerText()).trim(),
    was: (await r.locator(".tc-was").allInnerTexts()).join(" | "),
  };
}
// Waits until the script has handled the next answer of a recount; answers whether it laid it.
function recounted(page) {
  return page.evaluate(() => new Promise((resolve) => {
    document.forms.paper.addEventListener("recounted", (e) => resolve(e.detail.laid), { once: true });
  }));
}

check("typing a gross recounts the row, the totals and the save bar; the cursor and the text stay", async ({ browser, base, prep }) => {
  const page = await opened(browser, base, prep);
  const onion = row(page, "Лук репчатый");
  const before = await cells(onion);
  assert(before.gross === "1200" && before.net === "1050" && before.output === "1050", "the onion as saved: " + JSON.stringify(before));
  assert((await page.innerText("[data-changes]")).trim() === "Изменений нет", "the save bar before typing");
  const waits = (await page.innerText(".tc-wait")).replace(/\s+/g, " ");
  assert(waits.includes("Тимьян свежий 5 г, добавили") && waits.includes("Сахар тростниковый 100 → 90 г"),
    "the composition waiting ahead: " + waits);
  const gross = onion.locator("input[name=gross]");
  await gross.click();
  await gross.press("End");
  const answer = recounted(page);
  await page.keyboard.press("Backspace");
  await page.keyboard.press("Backspace");
  await page.keyboard.type("60");
  assert(await answer, "the recount was not laid");
  const after = await cells(onion);
  assert(after.gross === "1260", "the typed gross changed: " + after.gross);
  assert(after.net === "1102,5" && after.output === "1102,5", "net and output did not follow: " + JSON.stringify(after));
  assert(after.cost === "61,11", "the line's cost: " + after.cost);
  assert(after.was.includes("было 1200 г") && after.was.includes("было 1050 г"), "the saved figures under the fields: " + after.was);
  const focused = await page.evaluate(() => ({ name: document.activeElement.name, at: document.activeElement.selectionStart,
    value: document.activeElement.value }));
  assert(focused.name === "gross" && focused.value === "1260" && focused.at === 4, "the cursor left the gross: " + JSON.stringify(focused));
  const bar = (await page.innerText("[data-changes]")).replace(/\s+/g, " ");
  assert(bar.includes("Себестоимость партии") && bar.includes("За 1 кг"), "the save bar: " + bar);
  assert(await page.getAttribute("form#paper", "data-unsaved") !== null, "the form is not marked unsaved");
  await page.mouse.move(0, 0);
  await shot(page, "sheet");
  await page.close();
});

check("a name typed without an item, or a failed answer, lays nothing", async ({ browser, base, prep }) => {
  const page = await opened(browser, base, prep);
  const last = page.locator(".tc-new input[name=item_name]");
  await last.fill("Перец");
  const butter = row(page, "Масло сливочное");
  let answer = recounted(page);
  await butter.locator("input[name=gross]").fill("250");
  assert(!(await answer), "a recount with another set of rows was laid");
  assert((await butter.locator("input[name=net]").inputValue()) === "200", "a recount with another set of rows was laid");

  await last.fill("");
  await page.route("**/office/stock/**", (route) => route.request().method() === "POST"
    ? route.fulfill({ status: 500, body: "сбой" }) : route.continue());
  answer = recounted(page);
  await butter.locator("input[name=gross]").fill("300");
  assert(!(await answer), "a failed recount was laid");
  assert((await butter.locator("input[name=net]").inputValue()) === "200", "a failed recount changed the sheet");
  await page.unroute("**/office/stock/**");
  await page.close();
});

check("the day choice: another day shows its date field and the button says so; Enter recounts, never saves", async ({ browser, base, prep }) => {
  const page = await opened(browser, base, prep);
  assert(!(await page.isVisible("input[name=day]")), "the date field shows before «Другой день»");
  await page.check("input[name=when][value=exact]");
  assert(await page.isVisible("input[name=day]"), "the date field is hidden with «Другой день»");
  assert((await page.innerText("[data-saving]")).trim() === "Сохранить техкарту с названного дня", "the button words");
  await page.check("input[name=when][value=tomorrow]");
  assert((await page.innerText("[data-saving]")).trim() === "Сохранить техкарту с завтра", "the button words for tomorrow");
  await page.check("input[name=when][value=now]");

  const sugar = row(page, "Сахар тростниковый");
  await sugar.locator("input[name=gross]").fill("120");
  await Promise.all([page.waitForNavigation(), sugar.locator("input[name=gross]").press("Enter")]);
  const again = row(page, "Сахар тростниковый");
  assert((await again.locator("input[name=gross]").inputValue()) === "120", "Enter lost the typed gross");
  assert((await again.locator(".tc-was").allInnerTexts()).join(" ").includes("было 100 г"), "Enter saved the sheet");
  assert(await page.evaluate(() => document.activeElement.name === "gross"), "the cursor is not back in the gross");

  await Promise.all([page.waitForNavigation(), page.click("[data-saving]")]);
  const toast = (await page.innerText(".toast--done")).replace(/\s+/g, " ");
  assert(toast.includes("Техкарта сохранена: себестоимость партии"), "the words after saving: " + toast);
  assert((await row(page, "Сахар тростниковый").locator("input[name=gross]").inputValue()) === "120", "the saved gross");
  assert((await page.innerText("[data-changes]")).trim() === "Изменений нет", "the save bar after saving");
  await page.mouse.move(0, 0);
  await shot(page, "saved");
  await page.close();
});

check("the food view and the history stand on the place of the sheet", async ({ browser, base, prep }) => {
  const page = await opened(browser, base, prep);
  await Promise.all([page.waitForNavigation(), page.click("[data-views] a:has-text('КБЖУ и аллергены')")]);
  assert((await page.innerText(".tc-food thead")).includes("Калорийность"), "the food view's columns");
  assert((await page.innerText(".tc-food tfoot")).includes("На партию"), "the food view's foot");
  await page.mouse.move(0, 0);
  await shot(page, "food");
  await Promise.all([page.waitForNavigation(), page.goto(base + "/office/stock/" + prep + "?tab=card&history=1")]);
  const list = await page.locator(".tc-list li").count();
  assert(list >= 3, "the history lists " + list + " compositions");
  assert((await page.innerText(".tc-then h3")).includes("действует"), "the chosen one is the one in force");
  await page.mouse.move(0, 0);
  await shot(page, "history");
  await page.close();
});

(async () => {
  const { child, base, prep } = await startServer();
  child.removeAllListeners("exit");
  let failed = 1;
  try {
    failed = await runChecks(checks, { base, prep });
  } finally {
    child.stdin.end();
    await new Promise((r) => (child.exitCode !== null ? r() : child.on("exit", r)));
  }
  process.exit(failed ? 1 : 0);
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
