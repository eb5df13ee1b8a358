// What the browser tests of the real program share: a database with a first office password made
// by a fixture (the door fixture's also carries its till door pages), the program itself started
// on it, and the run of named checks in one headless Chromium. Loading this module ends the process with 77 (skipped) when Chromium or the
// node_modules are missing.
"use strict";

const { execFileSync, spawn } = require("child_process");
const fs = require("fs");
const path = require("path");
const net = require("net");
const readline = require("readline");

const { runChecks } = require(path.join(__dirname, "../../../internal/platform/pages/browser/browser.js"));

// The fixture's database, persons and till door pages: lines of "key value" and "page <name>
// <file>", then "ready". The fixture keeps the database and the files until its standard input
// is closed.
function prepare(fixture, program) {
  return new Promise((resolve, reject) => {
    const child = spawn(fixture, [program], { stdio: ["pipe", "pipe", "inherit"] });
    const got = { pages: {} };
    child.on("error", reject);
    child.on("exit", (code) => reject(new Error("the fixture ended with " + code)));
    readline.createInterface({ input: child.stdout }).on("line", (line) => {
      const at = line.indexOf(" ");
      if (line === "ready") return resolve({ fixture: child, who: got });
      if (at < 0) return;
      const key = line.slice(0, at), value = line.slice(at + 1);
      if (key === "page") {
        const [name, file] = value.split(" ");
        got.pages[name] = fs.readFileSync(file, "utf8");
      } else {
        got[key] = value;
      }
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

// Starts the program (with these flags and settings of its own) and waits until it answers.
async function startServer(program, url, args = [], env = {}) {
  const port = await freePort();
  const base = "http://127.0.0.1:" + port;
  const child = spawn(program, args, {
    env: { ...process.env, DATABASE_URL: url, ADDR: "127.0.0.1:" + port, TARN_ENV: "test", ...env },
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

function assert(ok, what) {
  if (!ok) throw new Error(what);
}

async function cookieOf(context, name) {
  return (await context.cookies()).find((c) => c.name === name);
}

// An office window that the manager enters once, at the path `then`, for every check of a test:
// answers a function of (browser, base, who) that gives its page. A failed entry is tried again
// by the next check.
function officeOnce(then, options = {}) {
  let entered;
  return async (browser, base, who) => {
    if (entered) return entered;
    const context = await browser.newContext({ viewport: { width: 1440, height: 900 }, ...options });
    const page = await context.newPage();
    await page.goto(base + then);
    await page.fill("input[name=door_name]", who.name);
    await page.fill("input[name=door_pass]", who.password);
    await Promise.all([page.waitForNavigation(), page.click("form.door-card button[type=submit]")]);
    assert(new URL(page.url()).pathname === then, "the door sent the manager to " + page.url());
    entered = page;
    return page;
  };
}

// Runs the fixture named by the fourth argument over the database; its "key value" lines land in `who`.
function fixtureRows(who) {
  for (const line of execFileSync(process.argv[4], [who.url], { encoding: "utf8" }).trim().split("\n")) {
    const [key, value] = line.split(" ");
    who[key] = value;
  }
}

// officeOnce over the doors' database into which the fixture named by the fourth argument has put
// its rows once, before the first check; its "key value" lines land in `who`.
function seededOffice(then, options = {}) {
  const enter = officeOnce(then, options);
  let seeded = false;
  return (browser, base, who) => {
    if (!seeded) {
      seeded = true;
      fixtureRows(who);
    }
    return enter(browser, base, who);
  };
}

// Checks that walk one office window, entered once at `then`: check(name, fn) gives fn
// { page, base }.
function officeChecks(then) {
  const entered = officeOnce(then);
  const checks = [];
  const check = (name, fn) =>
    checks.push({ name, fn: async ({ browser, base, who }) => fn({ page: await entered(browser, base, who), base }) });
  return { checks, check };
}

// Runs the checks (each given { browser, base, who }) against one program and one database, in a
// browser started with `switches` of Chromium's own; the program is started with the flags `args`
// and the settings `env`. Ends the process: 0 when all passed.
function run(checks, { switches = [], args = [], env = {} } = {}) {
  const [program, fixture] = process.argv.slice(2);
  if (!program || !fixture) {
    console.error("usage: node " + path.basename(process.argv[1]) + " <tarn program> <fixture program>");
    process.exit(2);
  }
  (async () => {
    const { fixture: held, who } = await prepare(fixture, program);
    held.removeAllListeners("exit");
    let child, base;
    try {
      ({ child, base } = await startServer(program, who.url, args, env));
    } catch (e) {
      held.stdin.end();
      throw e;
    }
    // a promise a check left behind that fails later must not end this process with the program
    // still running: it would keep the test's output open and the test would hang
    process.on("unhandledRejection", (e) => {
      console.error(e);
      child.kill("SIGKILL");
      held.stdin.end();
      process.exit(1);
    });
    let failed = 1;
    try {
      failed = await runChecks(checks, { base, who }, switches);
    } finally {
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
}

// What the page draws: the computed look of the elements of a selector.
function looks(page, selector) {
  return page.$$eval(selector, (els) => els.map((el) => {
    const cs = getComputedStyle(el);
    const r = el.getBoundingClientRect();
    return {
      text: el.textContent.trim(), background: cs.backgroundColor, border: cs.borderTopColor, radius: cs.borderTopLeftRadius,
      fontSize: parseFloat(cs.fontSize), family: cs.fontFamily, align: cs.textAlign, color: cs.color, display: cs.display,
      top: r.top, left: r.left, bottom: r.bottom, right: r.right, width: r.width, height: r.height,
    };
  }));
}
// The colour a design value of the page's room resolves to.
function valueOf(page, name, on = "body") {
  return page.evaluate(([name, on]) => {
    const probe = document.createElement("span");
    probe.style.background = "var(" + name + ")";
    document.querySelector(on).append(probe);
    const colour = getComputedStyle(probe).backgroundColor;
    probe.remove();
    return colour;
  }, [name, on]);
}

// Screenshots of a test into the folder TARN_SHOTS names, as <prefix><name>.png; nothing when it
// is not set.
function shooter(prefix) {
  const shots = process.env.TARN_SHOTS || "";
  return async (page, name) => {
    if (!shots) return;
    fs.mkdirSync(shots, { recursive: true });
    await page.evaluate(() => document.fonts.ready);
    await page.screenshot({ path: path.join(shots, prefix + name + ".png"), fullPage: false });
  };
}

// Presses a submit button and waits for the answer, whose status it gives.
async function press(page, selector) {
  const [answer] = await Promise.all([page.waitForNavigation(), page.click(selector)]);
  return answer;
}
// The text of the first element of a selector, its blanks run together.
async function text(page, selector) {
  return ((await page.textContent(selector)) || "").trim().replace(/\s+/g, " ");
}

// Another computer's address of the program: the same server by a name that is no loopback one,
// so that it is never taken for the machine itself; run the checks with `awaySwitch`.
function away(base) {
  return base.replace("127.0.0.1", "till.bar.test");
}
const awaySwitch = "--host-resolver-rules=MAP till.bar.test 127.0.0.1";

// Enters the office on a page that shows its door.
async function enterOffice(page, name, password) {
  await page.fill("input[name=door_name]", name);
  await page.fill("input[name=door_pass]", password);
  await Promise.all([page.waitForNavigation(), page.click("form.door-card button[type=submit]")]);
}

// The till window of an evening opened by a setup program (its path is the test's fourth
// argument; it prints "key value" lines into `who`): one 1024×768 window in which the trial
// bartender enters once with her digits; later calls give the same window. Script errors of its
// pages are collected into `errors`.
function tillEvening(errors) {
  let till;
  return async (browser, base, who) => {
    if (till) return till;
    fixtureRows(who);
    const context = await browser.newContext({ viewport: { width: 1024, height: 768 } });
    const page = await context.newPage();
    page.on("pageerror", (e) => errors.push(e.message));
    await page.goto(base + "/enter");
    for (const digit of who.pin) await Promise.all([page.waitForNavigation(), page.click(".keys button:text-is('" + digit + "')")]);
    till = page;
    return page;
  };
}

// The kit's look at the till: its typeface, nothing cut off at the right edge outside the parts
// that scroll sideways (`sideways`, a selector), no control of `controls` in the browser's own
// face, no scrolling of the page as a whole.
async function tillFinished(page, what, { sideways, controls }) {
  const look = await page.evaluate(({ sideways, controls }) => {
    const cs = (el) => el && getComputedStyle(el);
    const wide = [...document.querySelectorAll("body *")].filter((el) => {
      const r = el.getBoundingClientRect();
      return r.width > 0 && r.right > window.innerWidth + 1 && !el.closest(sideways);
    }).map((el) => el.tagName + "." + el.className);
    const plain = [...document.querySelectorAll(controls)].filter((el) => {
      const s = cs(el);
      return !s.fontFamily.includes("Geist") || s.borderTopLeftRadius === "0px";
    }).map((el) => el.outerHTML.slice(0, 80));
    return { family: cs(document.body).fontFamily, wide, plain, height: document.documentElement.scrollHeight };
  }, { sideways, controls });
  assert(look.family.includes("Geist"), what + ": not in the kit's typeface: " + look.family);
  assert(look.wide.length === 0, what + ": cut off at the right edge: " + look.wide.slice(0, 3).join(", "));
  assert(look.plain.length === 0, what + ": controls in the browser's face: " + look.plain.slice(0, 2).join(" | "));
  assert(look.height <= 768, what + ": the page scrolls as a whole (" + look.height + " px)");
}

module.exports = { run, tillEvening, tillFinished, assert, cookieOf, looks, valueOf, officeOnce, seededOffice, officeChecks, shooter, press, text, away, awaySwitch, enterOffice };
