// The one-item window in headless Chromium at the office's size, on the paper of picker_show (two
// draught taps): the magnifier opens the window searching the typed name and ticks a lone result,
// «Выбрать» takes the dot into the field, the other tap's window offers neither that keg nor a
// bottle, and «Выбрать» with no dot says so and keeps the window open. With TARN_SHOTS set,
// screenshots go into that folder as picker-*.png. Exits 77 (skipped) when Chromium or the
// node_modules are missing.
"use strict";

const path = require("path");

const { showRun } = require(path.join(__dirname, "../../platform/pages/browser/browser.js"));
const program = process.argv[2];
if (!program) {
  console.error("usage: node picker_test.js <picker_show program>");
  process.exit(2);
}
const shots = process.env.TARN_SHOTS || "";

function assert(ok, what) {
  if (!ok) throw new Error(what);
}
async function shot(page, name) {
  if (!shots) return;
  await page.evaluate(() => document.fonts.ready);
  await page.screenshot({ path: path.join(shots, "picker-" + name + ".png") });
}
async function press(page, selector) {
  const [answer] = await Promise.all([page.waitForNavigation(), page.click(selector)]);
  return answer;
}
const rows = (page) => page.$$eval(".shelf tbody tr", (trs) => trs.map((tr) => {
  const dot = tr.querySelector("input[type=radio]");
  return tr.querySelector("[data-shelf-name]").textContent.trim() + (dot && dot.checked ? " •" : "");
}));

let page;
const checks = [
  { name: "the magnifier opens the window on the typed name and ticks a lone keg", fn: async ({ browser, base }) => {
    const context = await browser.newContext({ viewport: { width: 1440, height: 900 } });
    page = await context.newPage();
    await page.goto(base + "/office/taps");
    await page.fill("input[name=item_name] >> nth=0", "стаут");
    await press(page, "button[name=pick][value='0']");
    assert(await page.isVisible(".window .shelf[data-one]"), "no one-item window");
    assert((await page.inputValue(".shelf input[name=q]")) === "стаут", "the search is not the typed name");
    assert((await rows(page)).join(", ") === "Стаут овсяный, кега 20 л •", "rows: " + (await rows(page)).join(", "));
    assert(await page.evaluate(() => document.activeElement.name === "q"), "the cursor is not in the search");
    assert((await page.$$(".shelf input[type=checkbox]")).length === 0, "ticks in a one-item window");
    await shot(page, "one-lone");
  } },
  { name: "«Выбрать» takes the dot into the field", fn: async () => {
    await press(page, ".shelf button[name=do][value=take]");
    assert(!(await page.isVisible(".window")), "the window stays open");
    assert((await page.inputValue("input[name=item_name] >> nth=0")) === "Стаут овсяный, кега 20 л", "the field does not hold the keg");
    const left = (await page.textContent("tbody tr:first-child td.num")).trim();
    assert(left === "20 л", "balance: " + left);
  } },
  { name: "the other tap offers neither that keg nor a bottle, and wants a dot", fn: async () => {
    await press(page, "button[name=pick][value='1']");
    assert((await rows(page)).join(", ") === "Жигулёвское, кега 50 л, Хмельная IPA, кега 30 л", "rows: " + (await rows(page)).join(", "));
    const answer = await press(page, ".shelf button[name=do][value=take]");
    assert(answer.status() === 409, "a take without a dot answered " + answer.status());
    assert((await page.textContent("body")).includes("Отметьте позицию кружком — тогда «Выбрать» её возьмёт."), "no words");
    assert(await page.isVisible(".window .shelf[data-one]"), "the window closed");
    await shot(page, "one-none");
    await page.click(".shelf label:text-is('Хмельная IPA, кега 30 л')");
    await press(page, ".shelf button[name=do][value=take]");
    assert((await page.inputValue("input[name=item_name] >> nth=1")) === "Хмельная IPA, кега 30 л", "the second tap did not take it");
    await shot(page, "taps");
  } },
];

showRun(program, checks);
