// What the browser tests of the real program share: a fixture that prepares the database and
// tells about it line by line, the program started on a free port, and checks run one by one.
"use strict";

const { spawn } = require("child_process");
const fs = require("fs");
const net = require("net");
const readline = require("readline");

// Lines of "key value" (and "page <name> <file>", read into pages), then "ready". The fixture
// keeps what it made until its standard input closes.
function prepare(fixture, args) {
  return new Promise((resolve, reject) => {
    const child = spawn(fixture, args, { stdio: ["pipe", "pipe", "inherit"] });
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

// Starts the program and waits until it answers.
async function startServer(program, url) {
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

function assert(ok, what) {
  if (!ok) throw new Error(what);
}

// Prepares, starts the program and the browser, runs every check with { browser, base, who },
// stops everything and exits 1 when a check failed.
function run({ program, fixture, args, launch, checks }) {
  (async () => {
    const { fixture: held, who } = await prepare(fixture, args);
    held.removeAllListeners("exit");
    let child, base;
    try {
      ({ child, base } = await startServer(program, who.url));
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
}

module.exports = { prepare, startServer, assert, run };
