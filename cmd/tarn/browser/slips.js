// For the browser tests that print: a receipt printer on 127.0.0.1 that keeps every slip it is
// sent (one per connection), and what a slip must look like at it.
"use strict";

const net = require("net");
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

module.exports = { fakePrinter, cp866, slipSays, slipsCame, againPrintsNothing };
