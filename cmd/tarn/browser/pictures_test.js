// The picture routes of the real program in headless Chromium: a phone photo stored by the
// picture intake comes back upright and small, a transparent sticker keeps its transparency,
// both cached for a year and answered 304 when unchanged, and nobody outside the door sees
// them. Screenshots go into TARN_SHOTS (else /work/wt/shots) as stock-picture-*.png. Exits 77
// (skipped) when Chromium or the node_modules are missing.
"use strict";

const { execFileSync } = require("child_process");
const fs = require("fs");
const path = require("path");
const { run, assert } = require(path.join(__dirname, "program.js"));

const shots = process.env.TARN_SHOTS || "/work/wt/shots";

// The pictures that the pictures fixture (the third argument) put into the doors' database once,
// by name.
let made;
function pictures(who) {
  if (made) return made;
  made = {};
  for (const line of execFileSync(process.argv[4], [who.url], { encoding: "utf8" }).trim().split("\n")) {
    const [name, key] = line.split(" ");
    made[name] = key;
  }
  return made;
}

async function signedIn(browser, base, who) {
  const context = await browser.newContext({ viewport: { width: 1440, height: 900 } });
  const page = await context.newPage();
  await page.goto(base + "/office/enter");
  await page.fill("input[name=door_name]", who.name);
  await page.fill("input[name=door_pass]", who.password);
  await Promise.all([page.waitForNavigation(), page.click("form.door-card button[type=submit]")]);
  return { context, page };
}

// The points of the picture the page shows: its size and the colour at some places.
function pointsOf(page, places) {
  return page.evaluate((places) => {
    const img = document.images[0];
    const canvas = document.createElement("canvas");
    canvas.width = img.naturalWidth;
    canvas.height = img.naturalHeight;
    const g = canvas.getContext("2d");
    g.drawImage(img, 0, 0);
    return {
      width: img.naturalWidth, height: img.naturalHeight,
      at: places.map(([x, y]) => Array.from(g.getImageData(x, y, 1, 1).data)),
    };
  }, places);
}

function near(got, want, what) {
  assert(got.every((v, i) => Math.abs(v - want[i]) <= 24), what + ": " + JSON.stringify(got) + ", not near " + JSON.stringify(want));
}

// Asked again with the tag it came with, the same picture is not sent again.
async function unchanged(page, address, tag) {
  return page.evaluate(async ([address, tag]) =>
    (await fetch(address, { cache: "no-store", headers: { "If-None-Match": tag } })).status, [address, tag]);
}

const checks = [
  {
    name: "a phone photo comes back upright, 640 points high, as JPEG cached for a year",
    fn: async ({ browser, base, who }) => {
      const shown = pictures(who);
      const { context, page } = await signedIn(browser, base, who);
      const address = base + "/office/pictures/" + shown.photo;
      const answer = await page.goto(address);
      assert(answer.status() === 200, "the photo answered " + answer.status());
      const h = answer.headers();
      assert(h["content-type"] === "image/jpeg", "the photo is " + h["content-type"]);
      assert(h["cache-control"] === "private, max-age=31536000, immutable", "cached as " + h["cache-control"]);
      const p = await pointsOf(page, [[213, 117], [20, 20], [300, 600]]);
      assert(p.width === 427 && p.height === 640, "the photo is " + p.width + " × " + p.height + ", not 427 × 640 upright");
      near(p.at[0], [202, 138, 4, 255], "the bottle's cap is not at the top");
      near(p.at[1], [243, 227, 195, 255], "the wall behind the bottle");
      await page.screenshot({ path: path.join(shots, "stock-picture-photo.png") });
      assert(await unchanged(page, address, h["etag"]) === 304, "the unchanged photo is sent again");
      await context.close();
    },
  },
  {
    name: "a transparent sticker stays PNG with its transparency",
    fn: async ({ browser, base, who }) => {
      const shown = pictures(who);
      const { context, page } = await signedIn(browser, base, who);
      const answer = await page.goto(base + "/office/pictures/" + shown.sticker);
      assert(answer.status() === 200 && answer.headers()["content-type"] === "image/png",
        "the sticker answered " + answer.status() + " " + answer.headers()["content-type"]);
      const p = await pointsOf(page, [[5, 5], [320, 320], [320, 130]]);
      assert(p.width === 640 && p.height === 640, "the sticker is " + p.width + " × " + p.height);
      assert(p.at[0][3] === 0, "the sticker's corner is not transparent: " + JSON.stringify(p.at[0]));
      near(p.at[1], [180, 83, 9, 255], "the sticker's middle");
      near(p.at[2], [248, 238, 230, 255], "the sticker's ring");
      await page.screenshot({ path: path.join(shots, "stock-picture-sticker.png") });
      await context.close();
    },
  },
  {
    name: "what is no picture is 404, and nobody outside the door sees a picture",
    fn: async ({ browser, base, who }) => {
      const shown = pictures(who);
      const { context, page } = await signedIn(browser, base, who);
      for (const key of ["0b6f3c1e-0000-4000-8000-000000000099", "not-a-key", shown.photo.toUpperCase() + "0"]) {
        const answer = await page.goto(base + "/office/pictures/" + key);
        const text = (await page.textContent("body")).trim();
        assert(answer.status() === 404 && text === "404 page not found", key + " answered " + answer.status() + ": " + text);
      }
      await context.close();
      const stranger = await browser.newContext();
      const look = await stranger.newPage();
      await look.goto(base + "/office/pictures/" + shown.photo);
      assert(new URL(look.url()).pathname === "/office/enter", "the office picture opened for nobody at " + look.url());
      await look.goto(base + "/pictures/" + shown.photo);
      assert(new URL(look.url()).pathname === "/enter", "the till picture opened for nobody at " + look.url());
      await stranger.close();
    },
  },
];

fs.mkdirSync(shots, { recursive: true });
run(checks);
