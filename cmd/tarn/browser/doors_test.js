// The till and office doors of the real program, in headless Chromium: the till door of an untied
// computer, the office door by password and the office rail behind it. Exits 77 (skipped) when Chromium or the node_modules
// are missing.
"use strict";

const { spawn } = require("child_process");
const path = require("path");
const net = require("net");
const readline = require("readline");

const { launch } = require(path.join(__dirname, "../../../internal/platform/pages/browser/browser.js"));
const [program, fixture] = process.argv.slice(2);
if (!program || !fixture) {
  console.error("usage: node doors_test.js <tarn program> <door_fixture program>");
  process.exit(2);
}

// The fixture's database and person: lines of "key value". The fixture keeps the database
// until its standard input is closed.
function prepare() {
  return new Promise((resolve, reject) => {
    const child = spawn(fixture, [program], { stdio: ["pipe", "pipe", "inherit"] });
    const got = {};
    child.on("error", reject);
    child.on("exit", (code) => reject(new Error("the fixture ended with " + code)));
    readline.createInterface({ input: child.stdout }).on("line", (line) => {
      const at = line.indexOf(" ");
      if (at > 0) got[line.slice(0, at)] = line.slice(at + 1);
      if (got.url && got.name && got.password && got.accountant && got.accountant_password)
        resolve({ fixture: child, who: got });
    });
  });
}

function freePort() {
  return new Promise((resolve, reject) => {
    const s = net.createServer();
    s.on("error", reject);
    s.listen(0, "127.0.0.1", () => {
      const port = s.address().port;
      s.close(() => resolve(port));
    });
  });
}

// Starts the program and waits until it answers.
async function startServer(url) {
  const port = await freePort();
  const base = "http://127.0.0.1:" + port;
  const child = spawn(program, [], {
    env: { ...process.env, DATABASE_URL: url, ADDR: "127.0.0.1:" + port, TARN_ENV: "test" },
    stdio: ["ignore", "inherit", "inherit"],
  });
  let ended = null;
  child.on("exit", (code) => { ended = code; });
  for (let i = 0; i < 300; i++) {
    if (ended !== null) throw new Error("the program ended with " + ended);
    try {
      await fetch(base + "/enter", { redirect: "manual" });
      return { child, base };
    } catch (e) {
      await new Promise((r) => setTimeout(r, 100));
    }
  }
  child.kill();
  throw new Error("the program does not answer at " + base);
}

const checks = [];
function check(name, fn) {
  checks.push({ name, fn });
}
function assert(ok, what) {
  if (!ok) throw new Error(what);
}

async function cookieOf(context, name) {
  return (await context.cookies()).find((c) => c.name === name);
}

// Until tills can be made, every computer is untied: the till door asks which till it is.
check("the till door: / leads to /enter, which asks which till this computer is", async ({ browser, base }) => {
  const context = await browser.newContext();
  const page = await context.newPage();
  await page.goto(base + "/");
  assert(new URL(page.url()).pathname === "/enter", "/ led to " + page.url());
  const card = ((await page.textContent(".door-card")) || "").trim().replace(/\s+/g, " ");
  assert(card.includes("Какая это касса?"), "the till door shows: " + card.slice(0, 200));
  await context.close();
});

check("the office door: a wrong password is refused, the right one opens the office", async ({ browser, base, who }) => {
  const context = await browser.newContext();
  const page = await context.newPage();
  await page.goto(base + "/office/staff");
  const at = new URL(page.url());
  assert(at.pathname + at.search === "/office/enter?then=%2Foffice%2Fstaff", "/office/staff led to " + page.url());

  await page.fill("input[name=door_name]", who.name);
  await page.fill("input[name=door_pass]", who.password + "x");
  await Promise.all([page.waitForNavigation(), page.click("form.door-card button[type=submit]")]);
  const said = (await page.textContent("body")) || "";
  assert(said.includes("Имя или пароль не подходят."), "a wrong password is not refused: " + said.trim().slice(0, 200));
  assert(!(await cookieOf(context, "office")), "a wrong password set the office cookie");

  await page.fill("input[name=door_name]", who.name);
  await page.fill("input[name=door_pass]", who.password);
  await Promise.all([page.waitForNavigation(), page.click("form.door-card button[type=submit]")]);
  const url = new URL(page.url());
  assert(url.pathname === "/office/staff", "the door sent the manager to " + page.url() + ", not back to /office/staff");
  const c = await cookieOf(context, "office");
  assert(c && c.httpOnly, "the office cookie is missing or readable by scripts");
  // entered: the gate lets the office page through and the door itself sends the manager on
  await page.goto(base + "/office/enter?then=%2Foffice%2Fstaff");
  assert(new URL(page.url()).pathname === "/office/staff", "the door of an entered manager stays at " + page.url());
  await context.close();
});

// The program draws no office section of its own yet; the refusal sheet is an office page, and
// its rail shows the sections of the person who entered: the accountant's, without «Сотрудники».
check("the office rail: after the entry the office page shows the person's sections", async ({ browser, base, who }) => {
  const context = await browser.newContext({ viewport: { width: 1440, height: 900 } });
  const page = await context.newPage();
  await page.goto(base + "/office/staff");
  await page.fill("input[name=door_name]", who.accountant);
  await page.fill("input[name=door_pass]", who.accountant_password);
  await Promise.all([page.waitForNavigation(), page.click("form.door-card button[type=submit]")]);
  assert(new URL(page.url()).pathname === "/office/home", "the accountant was sent to " + page.url());
  const refused = await page.goto(base + "/office/staff");
  assert(refused.status() === 403, "the staff list answered " + refused.status() + " to the accountant");
  const rail = await page.$$eval("nav.rail a[href], nav.rail summary", (els) =>
    els.map((e) => e.textContent.trim().replace(/\s+/g, " ")));
  for (const entry of ["Главная", "Склад", "Накладные", "Смены", "Люди", "График", "Зарплата", "Деньги", "Финансы"])
    assert(rail.includes(entry), "the rail lacks «" + entry + "»: " + JSON.stringify(rail));
  assert(!rail.includes("Сотрудники"), "the rail shows a section the accountant may not see: " + JSON.stringify(rail));
  assert(await page.isVisible("nav.rail a[href='/office/home']"), "the rail's home entry is not visible");
  await context.close();
});

(async () => {
  const { fixture: held, who } = await prepare();
  held.removeAllListeners("exit");
  let child, base;
  try {
    ({ child, base } = await startServer(who.url));
  } catch (e) {
    held.stdin.end();
    throw e;
  }
  let browser;
  let failed = 0;
  try {
    browser = await launch();
    for (const c of checks) {
      try {
        await c.fn({ browser, base, who });
        console.log("ok   " + c.name);
      } catch (e) {
        failed++;
        console.log("FAIL " + c.name + ": " + e.message);
      }
    }
  } finally {
    if (browser) await browser.close();
    child.removeAllListeners("exit");
    child.kill("SIGTERM");
    await new Promise((r) => child.exitCode !== null ? r() : child.on("exit", r));
    held.stdin.end();
    await new Promise((r) => held.exitCode !== null ? r() : held.on("exit", r));
  }
  process.exit(failed ? 1 : 0);
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
