// Opens a preset tour's index.html from disk in Debian's Chromium and reports, as JSON on stdout,
// what a listener would meet: every player's state after loading and a short play, every picture's
// size, and every request the page made.
// Usage: node tour-page-check.mjs TOUR_DIR WEBUI_DIR (WEBUI_DIR holds node_modules/playwright-core)
import { createRequire } from "node:module";
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { pathToFileURL } from "node:url";

const [tourDir, webuiDir] = process.argv.slice(2).map((p) => resolve(p));
const { chromium } = createRequire(join(webuiDir, "package.json"))("playwright-core");

const userDir = await mkdtemp(join(tmpdir(), "kestrum-tour-chromium-"));
const context = await chromium.launchPersistentContext(userDir, {
  executablePath: "/usr/bin/chromium",
  headless: true,
  args: [
    "--headless",
    "--no-sandbox",
    "--disable-gpu",
    "--disable-background-networking",
    "--disable-component-update",
    "--no-first-run",
    "--disable-sync",
    "--autoplay-policy=no-user-gesture-required",
    "--mute-audio",
  ],
});
const result = { requests: [], audio: [], images: [], errors: [] };
try {
  const page = await context.newPage();
  page.on("request", (r) => result.requests.push(r.url()));
  page.on("pageerror", (e) => result.errors.push(String(e)));
  // Anything that is not a file would leave the machine: record it (above) and stop it here.
  await context.route(/^(?!file:)/, (route) => route.abort());
  await page.goto(pathToFileURL(join(tourDir, "index.html")).href, { waitUntil: "load" });

  result.title = await page.title();
  result.sections = await page.$$eval("main h2", (hs) => hs.map((h) => h.textContent));
  result.presets = await page.$$eval("article:not(.dry) h3", (hs) => hs.map((h) => h.textContent));
  result.audio = await page.$$eval("audio", (players) =>
    Promise.all(
      players.map(async (a) => {
        a.preload = "auto";
        a.load();
        const ready = await new Promise((done) => {
          if (a.readyState >= 3) return done("canplay");
          a.addEventListener("canplay", () => done("canplay"), { once: true });
          a.addEventListener("error", () => done("error"), { once: true });
          setTimeout(() => done("timeout"), 15000);
        });
        return {
          src: a.getAttribute("src"),
          ready,
          readyState: a.readyState,
          duration: a.duration,
          error: a.error ? a.error.code : 0,
        };
      }),
    ),
  );
  // Playing: each player in turn runs for a moment; the page keeps one player going at a time.
  result.played = [];
  const players = await page.$$("audio");
  for (const handle of players) {
    result.played.push(
      await handle.evaluate(async (a) => {
        a.muted = true;
        await a.play();
        // A busy machine may take a while to start the clock; wait for it to move, up to 5 s.
        for (let waited = 0; a.currentTime === 0 && waited < 5000; waited += 50)
          await new Promise((r) => setTimeout(r, 50));
        const others = [...document.querySelectorAll("audio")].filter((o) => o !== a && !o.paused).length;
        return { src: a.getAttribute("src"), time: a.currentTime, paused: a.paused, othersPlaying: others };
      }),
    );
  }
  await page.$$eval("img", (imgs) => imgs.forEach((i) => (i.loading = "eager")));
  await page.waitForFunction(() => [...document.images].every((i) => i.complete), null, { timeout: 30000 });
  result.images = await page.$$eval("img", (imgs) =>
    imgs.map((i) => ({ src: i.getAttribute("src"), width: i.naturalWidth, height: i.naturalHeight })),
  );
} catch (e) {
  result.errors.push(String(e));
} finally {
  await context.close();
  await rm(userDir, { recursive: true, force: true });
}
process.stdout.write(JSON.stringify(result));
