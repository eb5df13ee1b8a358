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

// A headless browser, with Chromium's own switches added; Chromium refuses to start as root
// without --no-sandbox.
function launch(args = []) {
  const asRoot = process.getuid && process.getuid() === 0;
  return chromium.launch({ executablePath: chromiumPath, headless: true, args: (asRoot ? ["--no-sandbox"] : []).concat(args) });
}

// Runs each check as fn({ browser, ...args }) in one headless browser (started with `switches`),
// in order, printing "ok" or "FAIL" and the reason for each; a check that throws fails but the
// next one still runs. Answers how many failed.
async function runChecks(checks, args, switches = []) {
  const browser = await launch(switches);
  let failed = 0;
  try {
    for (const c of checks) {
      try {
        await c.fn({ browser, ...args });
        console.log("ok   " + c.name);
      } catch (e) {
        failed++;
        console.log("FAIL " + c.name + ": " + e.message);
      }
    }
  } finally {
    await browser.close();
  }
  return failed;
}

// Starts a small show server (a program that prints "listening <port>" and serves until its
// standard input closes) and answers { child, base } once it listens; `seen` gets every other
// line it prints. Then runs the checks against it and ends the process: 0 when all passed.
function showRun(program, checks, seen = () => {}) {
  const { spawn } = require("child_process");
  const readline = require("readline");
  const started = new Promise((resolve, reject) => {
    const child = spawn(program, [], { stdio: ["pipe", "pipe", "inherit"] });
    child.on("error", reject);
    child.on("exit", (code) => reject(new Error(program + " ended with " + code)));
    readline.createInterface({ input: child.stdout }).on("line", (line) => {
      const m = /^listening (\d+)$/.exec(line);
      if (m) resolve({ child, base: "http://127.0.0.1:" + m[1] });
      else seen(line);
    });
  });
  (async () => {
    const { child, base } = await started;
    let failed = 1;
    try {
      failed = await runChecks(checks, { base });
    } finally {
      child.stdin.end();
    }
    process.exit(failed ? 1 : 0);
  })().catch((e) => {
    console.error(e);
    process.exit(1);
  });
}

module.exports = { launch, runChecks, showRun };
