// For the browser tests that print: a receipt printer on 127.0.0.1 that keeps every slip it is
// sent (one per connection), and what a slip must look like at it.
"use strict";

const net = require("net");
const { execFileSync } = require("child_process");
const { assert } = require("./program.js");

// Listens on a free port of 127.0.0.1; every slip it gets is pushed onto `slips`.
function fakePrinter(slips) {
  return new Promise((resolve) => {
    const server = net.createServer((socket) => {
      const parts = [];
      socket.on("data", (d) => parts.push(d));
      socket.on("end", () => slips.push(Buffer.concat(parts)));
    });
    server.listen(0, "127.0.0.1", () => resolve(server));
  });
}

// A fake printer that the trial bar's kitchen and bar print their service slips on.
async function slipPrinter(who, slips) {
  const server = await fakePrinter(slips);
  const bar = "11111111-1111-1111-1111-111111111111";
  execFileSync("psql", [who.url, "-qtAc",
    "select register.save_slips('" + bar + "', p, p, null, register.slips_stamp('" + bar + "')) from " +
    "register.add_printer('" + bar + "', 'network', '127.0.0.1:" + server.address().port + "', 80, 'Кухня') p"]);
  return server;
}

// Russian text in the printer's code page 866.
const cp866 = (s) => Buffer.from([...s].map((c) => (c === "ё" ? 0xf1 : c === "Ё" ? 0xf0 : c >= "А" && c <= "п" ? c.charCodeAt(0) - 0x410 + 0x80 : c >= "р" && c <= "я" ? c.charCodeAt(0) - 0x440 + 0xe0 : c.charCodeAt(0))));

// The slip starts the printer in code page 866, carries each of the words and ends with the cut.
function slipSays(slip, words) {
  assert(slip.subarray(0, 7).equals(Buffer.from([0x1b, 0x40, 0x1c, 0x2e, 0x1b, 0x74, 0x11])), "not initialised in code page 866");
  for (const w of words) assert(slip.includes(cp866(w)), "the slip lacks «" + w + "»: " + slip.toString("latin1"));
  assert(slip.subarray(slip.length - 3).equals(Buffer.from([0x1d, 0x56, 0x01])), "the slip is not cut");
}

// Waits up to five seconds for `n` slips to have come, then asks for exactly `n`.
async function slipsCame(page, slips, n) {
  for (let i = 0; i < 50 && slips.length < n; i++) await page.waitForTimeout(100);
  assert(slips.length === n, "slips at the printer: " + slips.length);
}

// The bill's press (its last path word) posted once more, as a page still showing it would:
// it answers with the bill and prints nothing more.
async function againPrintsNothing(page, base, press, slips) {
  const had = slips.length;
  const again = await page.request.post(base + new URL(page.url()).pathname + "/" + press, { maxRedirects: 0 });
  assert(again.status() === 303, "a second press answered " + again.status());
  await page.waitForTimeout(300);
  assert(slips.length === had, "a second press printed again: " + slips.length);
}

module.exports = { fakePrinter, slipPrinter, cp866, slipSays, slipsCame, againPrintsNothing };
