// The till and office doors of the real program, in headless Chromium: the till door of an untied
// computer and the office door by password. Exits 77 (skipped) when Chromium or the node_modules
// are missing.
"use strict";

const path = require("path");

const { run, assert, cookieOf } = require(path.join(__dirname, "program.js"));

const checks = [];
function check(name, fn) {
  checks.push({ name, fn });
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

run(checks);
