// The printers page of the real program in headless Chromium at the office's size: a refused
// address comes back typed and marked, printers are added, the test slip reaches a fake receipt
// printer on 127.0.0.1 byte for byte in code page 866, and a printer that does not answer is
// named with its words and the hint. With TARN_SHOTS set, screenshots go into that folder as
// printers-*.png. Exits 77 (skipped) when Chromium or the node_modules are missing.
"use strict";

const net = require("net");
const path = require("path");

const { run, assert, looks, valueOf, officeOnce, shooter, press, text } = require(path.join(__dirname, "program.js"));

const shot = shooter("printers-");

const checks = [];
function check(name, fn) {
  checks.push({ name, fn });
}

// A receipt printer on 127.0.0.1 that keeps the bytes of every connection.
function fakePrinter() {
  return new Promise((resolve) => {
    const slips = [];
    const server = net.createServer((socket) => {
      const parts = [];
      socket.on("data", (d) => parts.push(d));
      socket.on("end", () => slips.push(Buffer.concat(parts)));
    });
    server.listen(0, "127.0.0.1", () => resolve({ server, slips, address: "127.0.0.1:" + server.address().port }));
  });
}
// A port where nothing listens: a printer switched off.
function deadPort() {
  return new Promise((resolve) => {
    const s = net.createServer();
    s.listen(0, "127.0.0.1", () => {
      const port = s.address().port;
      s.close(() => resolve(port));
    });
  });
}

const entered = officeOnce("/office/settings/printers", { locale: "ru-RU" });

// The kit's look: fields and lists in the kit's face and frame, the deciding buttons in its accent.
async function inTheKit(page) {
  const surface = await valueOf(page, "--surface");
  for (const f of (await looks(page, "main .printers-form input:not([type=hidden]), main .printers-form select")).filter((f) => f.width > 0))
    assert(f.family.includes("Geist") && f.radius === "8px" && f.background === surface,
      "a field in the browser's own face: " + JSON.stringify(f));
  for (const f of (await looks(page, "main table.printers input, main table.printers select")).filter((f) => f.width > 0))
    assert(f.family.includes("Geist"), "a row's field in the browser's own face: " + JSON.stringify(f));
  const accent = await valueOf(page, "--accent");
  for (const b of await looks(page, "main .btn--primary"))
    assert(b.background === accent, "«" + b.text + "» is not the kit's deciding button");
  const width = await page.evaluate(() => document.documentElement.scrollWidth);
  assert(width <= 1440, "the page is wider than the window: " + width);
}

check("a refused address comes back typed and marked; the first printer is added", async ({ browser, base, who }) => {
  const page = await entered(browser, base, who);
  assert((await text(page, "main")).includes("Принтеров нет: сервис-чек не печатается, касса работает без него."),
    "the empty list says nothing");
  const form = "section[aria-labelledby=network] form";
  await page.fill(form + " input[name=address]", "192.168.1.50:9100x");
  await page.fill(form + " input[name=name]", "Кухня");
  const refused = await press(page, form + " button[type=submit]");
  assert(refused.status() === 409, "a refused add answered " + refused.status());
  const toast = await text(page, ".toast--wrong");
  assert(toast.includes("Не добавлено") && toast.includes("Адрес принтера пишут цифрами через точку"), "the message: " + toast);
  assert(await page.inputValue(form + " input[name=address]") === "192.168.1.50:9100x", "the typed address is lost");
  assert(await page.inputValue(form + " input[name=name]") === "Кухня", "the typed name is lost");
  assert(await page.getAttribute(form + " input[name=address]", "aria-invalid") === "true", "the address is not marked");
  assert(await page.evaluate(() => document.activeElement && document.activeElement.name === "address"), "no cursor in the address");
});

check("the test slip reaches the printer in code page 866", async ({ browser, base, who }) => {
  const page = await entered(browser, base, who);
  const printer = await fakePrinter();
  try {
    const form = "section[aria-labelledby=network] form";
    await page.fill(form + " input[name=address]", printer.address);
    await page.fill(form + " input[name=name]", "Кухня");
    await page.selectOption(form + " select[name=width]", "58");
    await press(page, form + " button[type=submit]");
    assert((await text(page, ".toast")).includes("Добавлен принтер «Кухня». Проверьте его «Пробной печатью»."),
      "the done message: " + await text(page, ".toast"));
    const row = `table.printers tr:has(input[name=address][value="${printer.address}"])`;
    await press(page, row + " button:has-text('Пробная печать')");
    assert((await text(page, ".toast")).includes("Пробная печать ушла на «Кухня»."), "the test press: " + await text(page, ".toast"));
    for (let i = 0; i < 50 && printer.slips.length === 0; i++) await new Promise((r) => setTimeout(r, 100));
    assert(printer.slips.length === 1, "the printer got " + printer.slips.length + " slips");
    const slip = printer.slips[0];
    const title = Buffer.from([0x1b, 0x21, 0x38, 0x20, 0x8f, 0xe0, 0xae, 0xa1, 0xad, 0xa0, 0xef, 0x20, 0xaf, 0xa5, 0xe7, 0xa0, 0xe2, 0xec, 0x0a]);
    assert(slip.subarray(0, 10).equals(Buffer.from([0x1b, 0x40, 0x1c, 0x2e, 0x1b, 0x74, 0x11, 0x1b, 0x21, 0x00])), "the slip's head");
    assert(slip.indexOf(title) === 10, "«Пробная печать» in code page 866 does not open the slip: " + slip.toString("hex"));
    const alphabet = Buffer.from([0x80, 0x81, 0x82, 0x83, 0x84, 0x85, 0xf0, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x8b, 0x8c, 0x8d, 0x8e, 0x8f, 0x0a]);
    assert(slip.indexOf(alphabet) > 0, "the capitals with Ё are not on the slip");
    assert(slip.subarray(-7).equals(Buffer.from([0x0a, 0x0a, 0x0a, 0x0a, 0x1d, 0x56, 0x01])), "the slip is not fed and cut");
  } finally {
    printer.server.close();
  }
});

check("a printer that does not answer is named with its words; the list looks finished", async ({ browser, base, who }) => {
  const page = await entered(browser, base, who);
  const form = "section[aria-labelledby=network] form";
  for (const [address, name, width] of [["192.168.1.51", "Бар", "80"], ["192.168.1.52:9101", "", "80"]]) {
    await page.fill(form + " input[name=address]", address);
    await page.fill(form + " input[name=name]", name);
    await page.selectOption(form + " select[name=width]", width);
    await press(page, form + " button[type=submit]");
  }
  const dead = "127.0.0.1:" + await deadPort();
  await page.fill(form + " input[name=address]", dead);
  await page.fill(form + " input[name=name]", "Сорта");
  await press(page, form + " button[type=submit]");
  const row = `table.printers tr:has(input[name=address][value="${dead}"])`;
  const answer = await press(page, row + " button:has-text('Пробная печать')");
  assert(answer.status() === 409, "a failed test print answered " + answer.status());
  const toast = await text(page, ".toast--wrong");
  assert(toast.includes("Не напечатано") && toast.includes("Принтер «Сорта» не отвечает. Проверьте, что он включён и в сети бара"),
    "the message: " + toast);
  const names = await page.$$eval("table.printers tbody tr", (trs) => trs.map((tr) => tr.querySelector("input[name=name]").value));
  assert(names.length === 4, "the list has " + names.length + " printers");
  await inTheKit(page);
  await page.evaluate(() => document.activeElement && document.activeElement.blur());
  await shot(page, "refused-test");
  await page.goto(base + "/office/settings/printers");
  assert((await text(page, "section[aria-labelledby=system]")).includes("Windows главной кассы не видит принтеров"),
    "the Windows part says nothing");
  await inTheKit(page);
  await shot(page, "list");
});

run(checks);
