// What every browser test shares: Playwright over the machine's Chromium (TARN_CHROMIUM, else
// /usr/bin/chromium). Loading this module ends the process with 77 (skipped) when either is missing.
"use strict";

const fs = require("fs");

const SKIP = 77;
const chromiumPath = process.env.TARN_CHROMIUM || "/usr/bin/chromium";
let chromium;
try {
  ({ chromium } = require("playwright-core"));
} catch (e) {
  console.log("skipped: playwright-core is not in node_modules (npm ci)");
  process.exit(SKIP);
}
if (!fs.existsSync(chromiumPath)) {
  console.log("skipped: no Chromium at " + chromiumPath);
  process.exit(SKIP);
}

// A headless browser; Chromium refuses to start as root without --no-sandbox.
function launch() {
  const asRoot = process.getuid && process.getuid() === 0;
  return chromium.launch({ executablePath: chromiumPath, headless: true, args: asRoot ? ["--no-sandbox"] : [] });
}

// A free TCP port on the loopback.
function freePort() {
  const net = require("net");
  return new Promise((resolve, reject) => {
    const s = net.createServer();
    s.on("error", reject);
    s.listen(0, "127.0.0.1", () => {
      const port = s.address().port;
      s.close(() => resolve(port));
    });
  });
}

// Starts the real program over a database and waits until it answers; gives the child and the
// address it serves.
async function serve(program, url) {
  const { spawn } = require("child_process");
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

// Runs the checks in order, each given `given`; prints "ok" or "FAIL" with the reason and
// answers how many failed.
async function checking(checks, given) {
  let failed = 0;
  for (const c of checks) {
    try {
      await c.fn(given);
      console.log("ok   " + c.name);
    } catch (e) {
      failed++;
      console.log("FAIL " + c.name + ": " + e.message);
    }
  }
  return failed;
}

// Ends a child the test started and waits for it: the program by a signal, a fixture by closing
// its standard input.
async function ended(child, signal) {
  child.removeAllListeners("exit");
  if (signal) child.kill(signal);
  else child.stdin.end();
  await new Promise((r) => (child.exitCode !== null ? r() : child.on("exit", r)));
}

// Serves the program over the database of a running fixture, hands `body` a browser and the
// program's address, then ends the browser, the program and the fixture whatever happened; the
// process exits 1 when `body` answers failures, 0 otherwise.
async function session(program, held, url, body) {
  held.removeAllListeners("exit");
  let child, base;
  try {
    ({ child, base } = await serve(program, url));
  } catch (e) {
    await ended(held);
    throw e;
  }
  let browser;
  let failed = 0;
  try {
    browser = await launch();
    failed = await body(browser, base);
  } finally {
    if (browser) await browser.close();
    await ended(child, "SIGTERM");
    await ended(held);
  }
  process.exit(failed ? 1 : 0);
}

module.exports = { launch, freePort, serve, checking, ended, session };
