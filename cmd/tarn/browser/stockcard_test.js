// The stock item card of the real program, in headless Chromium at the office's 1440×900, over
// the bar's week of the screens fixture: reached from «Остатки», its sheet shows the fields of the
// chosen kind, a save with several faults shows every red text under its field at once and writes
// nothing, a good save goes through; a new item's sheet; a prep's tech card tab and the stock
// window behind its magnifier. Each page is photographed into TARN_SHOTS when it is set. Exits 77
// (skipped) when Chromium or the node_modules are missing.
"use strict";

const path = require("path");

const { run, assert, officeChecks, shooter, press } = require(path.join(__dirname, "program.js"));

const shot = shooter("");
const { checks, check } = officeChecks("/office/stock");
const words = (t) => (t || "").trim().replace(/\s+/g, " ");
// The visible fields of the sheet by their captions.
const captions = (page) =>
  page.$$eval("form.item-sheet .item-grid > *", (els) =>
    els.filter((el) => el.offsetParent !== null).map((el) => {
      const c = el.querySelector("span");
      return c ? c.textContent.trim() : "";
    }).filter(Boolean));
// The kit's look: its typeface on the fields, nothing cut off at the right.
async function finished(page, what) {
  const look = await page.evaluate(() => {
    const field = document.querySelector("main input[name=name], main select, main input[type=search]");
    const wide = [...document.querySelectorAll("main.panel *")].filter((el) => {
      const r = el.getBoundingClientRect();
      return r.width > 0 && r.right > window.innerWidth + 1;
    }).map((el) => el.tagName + "." + el.className);
    return { family: getComputedStyle(document.body).fontFamily, fieldFamily: field && getComputedStyle(field).fontFamily,
             radius: field && getComputedStyle(field).borderRadius, wide };
  });
  assert(look.family.includes("Geist"), what + ": not the kit's typeface");
  assert(!look.fieldFamily || (look.fieldFamily.includes("Geist") && look.radius !== "0px"), what + ": the fields are the browser's");
  assert(look.wide.length === 0, what + ": cut off at the right: " + look.wide.slice(0, 3).join(", "));
}

check("the card of goods opens from «Остатки» and shows what goods have", async ({ page, base }) => {
  await page.goto(base + "/office/stock");
  await Promise.all([page.waitForNavigation(), page.click(".rests-table td.c-name > a:text-is('Чипсы картофельные')")]);
  assert(/^\/office\/stock\/[0-9a-f-]{36}$/.test(new URL(page.url()).pathname), "not on a card: " + page.url());
  assert(words(await page.textContent("main h1")) === "Чипсы картофельные", "heading");
  const tabs = await page.$$eval("nav.tabs a", (as) => as.map((a) => a.textContent.trim() + (a.getAttribute("aria-current") ? "*" : "")));
  assert(tabs.join(" ") === "Основное* Движения", "tabs: " + tabs.join(" "));
  assert(words(await page.textContent(".item-figures")).startsWith("Остаток сейчас"), "no figures");
  const shown = await captions(page);
  assert(shown.join("|") === "Название|Тип|За кем числится|В чём считают|Производитель|Описание|Штрихкоды", "fields of goods: " + shown.join("|"));
  assert(await page.isVisible("fieldset.tile-look"), "no till tile block for goods");
  await finished(page, "the goods card");
  await shot(page, "stockcard-goods");
  // the kind chosen anew shows an ingredient's fields, without a script and without losing the producer
  await page.fill("input[name=producer]", "Хрустим");
  await page.selectOption("select[name=kind]", "ingredient");
  const ingredient = await captions(page);
  assert(ingredient.join("|") === "Название|Тип|За кем числится|В чём считают|Штрихкоды", "fields of an ingredient: " + ingredient.join("|"));
  assert(!(await page.isVisible("fieldset.tile-look")), "the tile block stays for an ingredient");
  await page.selectOption("select[name=kind]", "goods");
  assert((await page.inputValue("input[name=producer]")) === "Хрустим", "the hidden producer was lost");
});

check("a save with several faults shows each red text under its field and writes nothing", async ({ page, base }) => {
  await page.fill("input[name=name]", "  сухарики РЖАНЫЕ ");
  await page.fill("textarea[name=barcodes]", "12345\n4607001234562");
  const answer = await press(page, "form.item-sheet button.btn--primary");
  assert(answer.status() === 409, "the refused save answered " + answer.status());
  const wrong = await page.$$eval("form.item-sheet .wrong", (els) => els.map((e) => e.id + ": " + e.textContent.trim()));
  assert(wrong.length === 2, "refusals: " + wrong.join(" / "));
  assert(wrong[0] === "wrong-name: Позиция «сухарики РЖАНЫЕ» на складе уже есть.", "name: " + wrong[0]);
  assert(wrong[1].startsWith("wrong-barcodes: «12345» — не штрихкод"), "barcodes: " + wrong[1]);
  assert(words(await page.textContent("main")).includes("Поправьте поля со значком: под каждым сказано, что не так."), "no general words");
  assert((await page.getAttribute("input[name=name]", "aria-invalid")) === "true", "the name is not marked");
  assert(await page.evaluate(() => document.activeElement.name === "name"), "the cursor is not on the first refused field");
  assert((await page.inputValue("input[name=producer]")) === "Хрустим", "what was typed is lost");
  await finished(page, "the refused sheet");
  await shot(page, "stockcard-refused");
  // nothing was written: the list still has the chips by their name
  const back = await page.request.get(base + "/office/stock?q=" + encodeURIComponent("Чипсы картофельные"));
  assert((await back.text()).includes("Чипсы картофельные"), "the refused save renamed the item");
});

check("a corrected sheet saves and says so", async ({ page }) => {
  await page.fill("input[name=name]", "Чипсы картофельные с солью");
  await page.fill("textarea[name=barcodes]", "4607001234562");
  await page.click(".swatches label:has(input[value=teal])");
  const answer = await press(page, "form.item-sheet button.btn--primary");
  assert(answer.status() === 200, "the save answered " + answer.status());
  assert(words(await page.textContent("main h1")) === "Чипсы картофельные с солью", "the heading did not follow the save");
  assert(words(await page.textContent("body")).includes("Сохранено: «Чипсы картофельные с солью»."), "no done words");
  assert((await page.inputValue("input[name=producer]")) === "Хрустим", "producer not saved");
  await shot(page, "stockcard-saved");
});

check("the movements tab lists what came and went", async ({ page }) => {
  await Promise.all([page.waitForNavigation(), page.click("nav.tabs a:text-is('Движения')")]);
  const kinds = await page.$$eval("table.item-moves tbody tr:not(.item-day) td:nth-child(2)", (tds) => tds.map((t) => t.textContent.trim()));
  assert(kinds.includes("приход") && kinds.includes("продажа"), "movements: " + kinds.join(", "));
  await finished(page, "the movements tab");
  await shot(page, "stockcard-moves");
});

check("a new item's sheet judges all its fields at once", async ({ page, base }) => {
  await page.goto(base + "/office/stock/new?kind=packaged");
  assert(words(await page.textContent("main h1")) === "Новая позиция", "heading");
  const shown = await captions(page);
  assert(shown.join("|") === "Название|Тип|Объём, л|За кем числится|В чём считают|Штрихкоды", "fields of a bottle: " + shown.join("|"));
  await page.fill("input[name=volume]", "330");
  await page.fill("textarea[name=barcodes]", "460700123456");
  const answer = await press(page, "form.item-sheet button.btn--primary");
  assert(answer.status() === 409, "answered " + answer.status());
  const wrong = await page.$$eval("form.item-sheet .wrong", (els) => els.map((e) => e.id + ": " + e.textContent.trim()));
  assert(wrong[0] === "wrong-name: У позиции должно быть название.", "name: " + wrong[0]);
  assert(wrong[1] === "wrong-volume: Объём — сколько литров в одной штуке, например 0,33.", "volume: " + wrong[1]);
  assert(wrong.length === 3 && wrong[2].startsWith("wrong-barcodes: "), "refusals: " + wrong.join(" / "));
  await finished(page, "the new sheet");
  await shot(page, "stockcard-new-refused");
  await page.fill("input[name=name]", "Лагер светлый 0,33");
  await page.fill("input[name=volume]", "0,33");
  await page.fill("textarea[name=barcodes]", "");
  const made = await press(page, "form.item-sheet button.btn--primary");
  assert(made.status() === 200, "the new item answered " + made.status());
  assert(words(await page.textContent("main h1")) === "Лагер светлый 0,33", "not on the new item's card");
  assert((await page.inputValue("input[name=volume]")) === "0,33", "volume: " + (await page.inputValue("input[name=volume]")));
  assert(words(await page.textContent("body")).includes("Заведено: «Лагер светлый 0,33». На складе 0 — остаток появится после накладной."),
         "no done words");
  await shot(page, "stockcard-new-made");
});

check("a new sheet like an item the stock has shows it before making a second one", async ({ page, base }) => {
  await page.goto(base + "/office/stock/new?kind=goods");
  await page.fill("input[name=name]", "Сухарики ржаные с чесноком");
  // Enter in the name saves: the toast of the answer stands over the button at the foot
  const enter = async () => (await Promise.all([page.waitForNavigation(), page.press("input[name=name]", "Enter")]))[0];
  const answer = await enter();
  assert(answer.status() === 409, "answered " + answer.status());
  assert(words(await page.textContent(".item-twins")).startsWith("Уже есть: «Сухарики ржаные» — открыть"), "twins: " + words(await page.textContent(".item-twins")));
  await finished(page, "the twins");
  await shot(page, "stockcard-twins");
  const again = await enter();
  assert(again.status() === 200 && words(await page.textContent("main h1")) === "Сухарики ржаные с чесноком", "the second press did not make it");
});

check("a prep's card reaches its tech card, whose magnifier opens the stock window", async ({ page, base }) => {
  await page.goto(base + "/office/stock");
  await Promise.all([page.waitForNavigation(), page.click(".rests-table td.c-name > a:text-is('Соус сырный')")]);
  const tabs = await page.$$eval("nav.tabs a", (as) => as.map((a) => a.textContent.trim()));
  assert(tabs.join(" ") === "Основное Техкарта Движения", "tabs of a prep: " + tabs.join(" "));
  await Promise.all([page.waitForNavigation(), page.click("nav.tabs a:text-is('Техкарта')")]);
  assert(new URL(page.url()).search === "?tab=card", "not on the tech card: " + page.url());
  assert(words(await page.textContent("main")).includes("Состав партии"), "no tech card sheet");
  await finished(page, "the tech card tab");
  await shot(page, "stockcard-techcard");
  await page.fill("input[name=item_name]", "сыр");
  await press(page, "button[name=pick]");
  assert(await page.isVisible(".shelf"), "no stock window");
  const rows = await page.$$eval(".shelf tbody tr [data-shelf-name]", (els) => els.map((e) => e.textContent.trim()));
  assert(rows.length >= 1 && rows.every((r) => /сыр/i.test(r)), "the window's rows: " + rows.join(", "));
  assert(!rows.includes("Соус сырный"), "the prep is offered into itself");
  await finished(page, "the stock window");
  await shot(page, "stockcard-shelf");
});

check("a product missing from the stock is made from the window and comes back into the line", async ({ page }) => {
  await page.fill(".shelf input[name=q]", "Тимьян свежий");
  await press(page, ".shelf button[name=do][value=find]");
  assert(words(await page.textContent(".shelf .empty")).startsWith("По «Тимьян свежий» ничего не нашлось."), "not an empty search");
  await press(page, ".shelf button[name=do][value=new_item]");
  assert(new URL(page.url()).pathname === "/office/stock/new", "not on the new item's sheet: " + page.url());
  assert((await page.inputValue("input[name=name]")) === "Тимьян свежий", "the sought name is not typed in");
  assert(words(await page.textContent("nav.path")) === "Техкарта", "the path: " + words(await page.textContent("nav.path")));
  await page.selectOption("select[name=kind]", "ingredient");
  await shot(page, "stockcard-new-for-line");
  await press(page, "form.item-sheet button.btn--primary");
  assert(new URL(page.url()).searchParams.get("tab") === "card", "not back on the tech card: " + page.url());
  assert(words(await page.textContent("body")).includes("Позиция «Тимьян свежий» заведена и стоит в строке, где её искали."), "no words");
  const held = await page.$$eval("tr[data-item]", (trs) => trs.filter((tr) => tr.dataset.item).map((tr) => tr.textContent.trim().split(/\s{2,}|\n/)[0]));
  assert(held.some((t) => t.startsWith("Тимьян свежий")), "the line does not hold it: " + held.join(", "));
  await finished(page, "the tech card with the new product");
  await shot(page, "stockcard-back-in-line");
});

check("typing a gross on the tech card recounts the line as the manager types", async ({ page }) => {
  const line = page.locator("tr[data-item]").filter({ hasText: "Тимьян свежий" }).first();
  const gross = line.locator("input[name=gross]");
  await page.waitForLoadState("networkidle");
  await page.evaluate(() => {
    window.recountLaid = undefined;
    document.forms.paper.addEventListener("recounted", (e) => { window.recountLaid = e.detail.laid; }, { once: true });
  });
  await gross.click();
  await page.keyboard.type("40");
  await page.waitForFunction(() => window.recountLaid !== undefined);
  assert(await page.evaluate(() => window.recountLaid), "the recount was not laid");
  assert((await gross.inputValue()) === "40", "the typed gross changed: " + (await gross.inputValue()));
  const net = await line.locator("input[name=net]").inputValue();
  assert(net === "40", "the net did not follow the gross: " + net);
  assert((await page.innerText("[data-changes]")).trim() !== "Изменений нет", "the save bar did not see the change");
  await shot(page, "stockcard-recounted");
});

run(checks);
