// The hands-on behaviour of the controls, driven with a real mouse and keyboard.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { catalog, fullState, launch, openPage, startServer, telemetry } from "./harness.mjs";

let server;
let chrome;

before(async () => {
  server = await startServer();
  chrome = await launch();
});
after(async () => {
  await chrome?.close();
  await server?.close();
});

async function loaded(over = {}, opts = {}) {
  const p = await openPage(chrome.browser, server.url, opts);
  await p.page.waitForFunction(() => window.__sent.some((e) => e.name === "presetListRequest"));
  await p.deliverAll(fullState(over));
  await p.deliverAll(telemetry());
  await p.settle();
  await p.clear();
  return p;
}

/** The log as "name:value" strings, gestures as "begin:id" and "end:id". */
const trail = async (p) =>
  (await p.log()).map((e) =>
    e.name === "paramGestureBegin"
      ? `begin:${e.payload.id}`
      : e.name === "paramGestureEnd"
        ? `end:${e.payload.id}`
        : `${e.name}:${JSON.stringify(e.payload.value ?? e.payload)}`,
  );
const values = async (p, name) =>
  (await p.sent()).filter((e) => e.name === name).map((e) => e.payload.value);

async function center(locator) {
  const b = await locator.boundingBox();
  return { x: b.x + b.width / 2, y: b.y + b.height / 2, b };
}

describe("continuous controls", () => {
  it("a drag is relative, one gesture, and Shift makes it ten times finer", async () => {
    const p = await loaded();
    const mix = p.page.getByRole("slider", { name: "Mix" }).first();
    const { b } = await center(mix);
    // Press far left of the thumb (at 72 %): nothing jumps.
    await p.page.mouse.move(b.x + 5, b.y + b.height / 2);
    await p.page.mouse.down();
    assert.deepEqual(await trail(p), []);
    for (let dx = 4; dx <= 40; dx += 4) await p.page.mouse.move(b.x + 5 + dx, b.y + b.height / 2);
    await p.page.mouse.up();
    const log = await trail(p);
    assert.equal(log[0], "begin:mix");
    assert.equal(log.at(-1), "end:mix");
    assert.equal(log.filter((l) => l.startsWith("begin")).length, 1);
    const coarse = (await values(p, "mix")).at(-1) - 0.72;
    const expected = Math.min(1, 40 / Math.max(b.width, 160));
    assert.ok(Math.abs(coarse - expected) <= 0.011, `coarse ${coarse} vs ${expected}`);

    await p.clear();
    await p.page.keyboard.down("Shift");
    await p.page.mouse.move(b.x + 5, b.y + b.height / 2);
    await p.page.mouse.down();
    for (let dx = 4; dx <= 40; dx += 4) await p.page.mouse.move(b.x + 5 + dx, b.y + b.height / 2);
    await p.page.mouse.up();
    await p.page.keyboard.up("Shift");
    const fine = (await values(p, "mix")).at(-1) - (0.72 + coarse);
    assert.ok(Math.abs(fine - coarse / 10) < 0.002, `fine ${fine} vs coarse ${coarse}`);
    assert.deepEqual(p.errors, []);
    await p.close();
  });

  it("wheel steps, double-click resets, each bracketed on its own", async () => {
    const p = await loaded();
    const mix = p.page.getByRole("slider", { name: "Mix" }).first();
    await mix.hover();
    await p.page.mouse.wheel(0, -100);
    await p.page.keyboard.down("Shift");
    await p.page.mouse.wheel(0, -100);
    await p.page.keyboard.up("Shift");
    await mix.dblclick();
    await p.settle();
    assert.deepEqual(await trail(p), [
      "begin:mix",
      "mix:0.73",
      "end:mix",
      "begin:mix",
      "mix:0.731",
      "end:mix",
      "begin:mix",
      "mix:0.5",
      "end:mix",
    ]);
    assert.equal(await p.page.locator(".transport .readout").first().innerText(), "50%");
    await p.close();
  });

  it("a typed value applies on Enter, bad text says why, Escape cancels", async () => {
    const p = await loaded({ seqActive: false });
    await p.page.getByRole("button", { name: "Type Cutoff" }).click();
    const field = p.page.getByRole("textbox", { name: "Type Cutoff" });
    assert.equal(await field.inputValue(), "2.5k");
    await field.fill("loud");
    await field.press("Enter");
    assert.match(await p.page.locator(".entry-error").innerText(), /^Not a frequency/);
    assert.deepEqual(await trail(p), []);
    await field.fill("440 Hz");
    await field.press("Enter");
    await p.settle();
    const sent = await trail(p);
    assert.equal(sent.length, 3);
    assert.equal(sent[0], "begin:filterCutoff");
    const v = Number(sent[1].split(":")[1]);
    assert.ok(Math.abs(20 * Math.pow(1000, v) - 440) < 0.01, `cutoff ${v}`);
    assert.equal(await p.page.getByRole("button", { name: "Type Cutoff" }).innerText(), "440 Hz");

    await p.clear();
    await p.page.getByRole("button", { name: "Type Res" }).click();
    await p.page.keyboard.type("4");
    await p.page.keyboard.press("Escape");
    await p.settle();
    assert.deepEqual(await trail(p), []);
    assert.equal(await p.page.getByRole("textbox").count(), 0);
    await p.close();
  });
});

describe("step editing", () => {
  it("one drag paints across steps, skipping followers, with a readout; undo takes it back", async () => {
    const seqState = Array.from({ length: 16 }, (_, i) => ({
      cutoff: [0.5, 0.2, 0.3, 0.4, 0.6, 0.7][i] ?? 0.1,
      waveform: 0,
      merge: i === 2,
    }));
    const p = await loaded({ seqState, seqLength: 16 });
    const f1 = await center(p.page.getByRole("slider", { name: "Step 1 cutoff" }));
    const f6 = await center(p.page.getByRole("slider", { name: "Step 6 cutoff" }));
    await p.page.mouse.move(f1.x, f1.y);
    await p.page.mouse.down();
    assert.deepEqual(await p.sent(), []);
    await p.page.mouse.move(f1.x + 2, f1.y);
    await p.settle();
    assert.equal(await p.page.locator(".drag-readout").innerText(), "632 Hz");
    await p.page.mouse.move(f6.x, f6.y, { steps: 6 });
    await p.settle();
    assert.equal(await p.page.locator(".drag-readout").count(), 1);
    await p.page.mouse.up();
    await p.settle();
    assert.equal(await p.page.locator(".drag-readout").count(), 0);
    const sent = await p.sent();
    // Step 4 (index 3) follows step 3 and takes no paint.
    assert.deepEqual(
      sent.map((e) => [e.name, e.payload.step, e.payload.cutoff]),
      [1, 2, 4, 5].map((i) => ["seqStepUpdate", i, 0.5]),
    );
    assert.ok((await p.log()).every((e) => !e.name.startsWith("paramGesture")));
    await p.clear();
    await p.page.keyboard.press("Control+z");
    assert.deepEqual(
      (await p.sent()).map((e) => [e.payload.step, e.payload.cutoff]),
      [
        [5, 0.7],
        [4, 0.6],
        [2, 0.3],
        [1, 0.2],
      ],
    );
    await p.close();
  });

  it("steps take the wheel, double-click and typed values", async () => {
    const p = await loaded({ seqLength: 16 });
    const fader = p.page.getByRole("slider", { name: "Step 2 cutoff" });
    await fader.hover();
    await p.page.mouse.wheel(0, -100);
    await fader.dblclick();
    await fader.click({ button: "right" });
    await p.page.keyboard.type("1k");
    await p.page.keyboard.press("Enter");
    await p.settle();
    const cut = (await p.sent()).map((e) => e.payload.cutoff);
    assert.equal(cut.length, 3, JSON.stringify(await p.sent()));
    assert.ok(Math.abs(cut[0] - (0.3 + 0.4 * Math.abs(Math.sin(0.7)) + 0.01)) < 0.0015);
    assert.equal(cut[1], 0.5);
    assert.ok(Math.abs(20 * Math.pow(1000, cut[2]) - 1000) < 0.01);
    await p.close();
  });

  it("pitch steps move in whole semitones and read with the note", async () => {
    const p = await loaded({ resSeqActive: true, resGlobalActive: false });
    await p.page.click("[data-tab=resonator]");
    await p.settle();
    const f = await center(p.page.getByRole("slider", { name: "Step 1 Pitch" }));
    await p.page.mouse.move(f.x, f.y);
    await p.page.mouse.down();
    await p.page.mouse.move(f.x, f.y - 13, { steps: 4 });
    const readout = await p.page.locator(".drag-readout").innerText();
    await p.page.mouse.up();
    const pitches = (await p.sent())
      .filter((e) => e.name === "resonatorStepUpdate")
      .map((e) => e.payload.pitch);
    assert.ok(pitches.length > 0 && pitches.every(Number.isInteger), `${pitches}`);
    assert.match(readout, new RegExp(`^\\+${pitches.at(-1)} st · [A-G]#?\\d$`));
    await p.close();
  });

  it("copies an envelope lane into another instance; undo and redo by key and button", async () => {
    const p = await loaded();
    await p.page.click("[data-tab=envelope]");
    await p.page.getByRole("button", { name: "COPY" }).click();
    await p.page.getByRole("tab", { name: "ENV 3" }).click();
    await p.settle();
    await p.clear();
    await p.page.getByRole("button", { name: "PASTE" }).click();
    const sent = await p.sent();
    assert.equal(sent.length, 17);
    assert.deepEqual(sent[16], {
      name: "envSeqLengthUpdate3",
      payload: { length: 8 },
      t: sent[16].t,
    });
    assert.ok(
      sent.slice(0, 16).every((e, i) => e.name === "envStepUpdate3" && e.payload.step === i),
    );
    await p.clear();
    await p.page.keyboard.press("Control+z");
    assert.deepEqual((await p.sent()).at(-1).payload, {
      step: 0,
      value: 0.5 + 0.4 * Math.sin(2 * 0.8),
      waveform: 2,
      merge: false,
    });
    await p.page.keyboard.press("Control+Shift+z");
    await p.page.keyboard.press("Control+z");
    await p.page.keyboard.press("Control+y");
    await p.settle();
    assert.equal(await p.page.getByRole("button", { name: "Redo" }).isDisabled(), true);
    await p.page.getByRole("button", { name: "Undo" }).click();
    await p.settle();
    assert.equal(await p.page.getByRole("button", { name: "Redo" }).isDisabled(), false);
    assert.equal((await p.sent()).length, 17 * 5);
    await p.close();
  });
});

describe("gestures and meters", () => {
  it("a drag cut short by the window losing focus still ends its gesture", async () => {
    const p = await loaded();
    const { x, y } = await center(p.page.getByRole("slider", { name: "Mix" }).first());
    await p.page.mouse.move(x, y);
    await p.page.mouse.down();
    await p.page.mouse.move(x + 30, y);
    await p.page.evaluate(() => window.dispatchEvent(new Event("blur")));
    const log = await trail(p);
    assert.equal(log[0], "begin:mix");
    assert.equal(log.at(-1), "end:mix");
    await p.page.mouse.up();
    assert.equal((await trail(p)).filter((l) => l === "end:mix").length, 1);
    await p.close();
  });

  it("meters read dB, hold the peak and latch the clip light until clicked", async () => {
    const p = await loaded();
    await p.deliver("audioAnalysis", { inputL: 0.125, inputR: 1.4, outputL: 0.5, outputR: 0.5 });
    await p.deliver("audioAnalysis", { inputL: 0.125, inputR: 0.1, outputL: 0.5, outputR: 0.5 });
    await p.settle();
    assert.equal(
      await p.page.getByRole("meter", { name: "IN L" }).getAttribute("aria-valuenow"),
      "-18.1",
    );
    const inClip = p.page.locator(".clip-light").first();
    assert.equal(await inClip.innerText(), "2.9");
    assert.match(await inClip.getAttribute("class"), /is-clipped/);
    await inClip.click();
    await p.settle();
    assert.doesNotMatch(await inClip.getAttribute("class"), /is-clipped/);
    assert.equal(await p.page.locator(".clip-light").nth(1).getAttribute("class"), "clip-light ");
    await p.close();
  });
});

describe("keyboard", () => {
  it("the preset list: type to search, arrows, Enter loads, Escape closes", async () => {
    const p = await loaded({ catalog: catalog({ user: ["Bass Drop"] }) });
    await p.page.locator(".preset-selector").focus();
    await p.page.keyboard.type("bass");
    await p.settle();
    assert.equal(
      await p.page.getByRole("searchbox", { name: "Search presets" }).inputValue(),
      "bass",
    );
    assert.equal(await p.page.locator(".item.is-active .item-name").innerText(), "Bass Weight");
    await p.page.keyboard.press("ArrowDown");
    await p.settle();
    assert.equal(await p.page.locator(".item.is-active .item-name").innerText(), "Bass Drop");
    assert.equal(await p.page.locator(".preset-info .info-meta").innerText(), "User preset");
    await p.page.keyboard.press("Enter");
    assert.deepEqual(
      (await p.sent()).map((e) => [e.name, e.payload]),
      [["presetLoad", { id: "user:Bass Drop" }]],
    );
    await p.page.keyboard.press("ArrowDown");
    await p.settle();
    assert.equal(await p.page.locator(".dropdown").count(), 1);
    await p.page.keyboard.press("Escape");
    await p.settle();
    assert.equal(await p.page.locator(".dropdown").count(), 0);
    assert.equal(await p.page.evaluate(() => document.activeElement.className), "preset-selector ");
    await p.close();
  });

  it("preset descriptions are drawn by the page and stay inside the window", async () => {
    const p = await loaded({}, { height: 525 });
    await p.page.locator(".preset-selector").hover();
    await p.settle();
    const tip = p.page.locator(".preset-tip");
    assert.equal(await tip.innerText(), "Clean starting point");
    await p.page.locator(".preset-selector").click();
    await p.page.locator(".item", { hasText: "Init" }).hover();
    await p.settle();
    const panel = await p.page.locator(".preset-info").boundingBox();
    assert.ok(
      panel.x >= 0 && panel.y >= 0 && panel.x + panel.width <= 460 && panel.y + panel.height <= 525,
    );
    assert.equal(await p.page.locator(".preset-info p").innerText(), "Clean starting point");
    assert.equal(await p.page.locator("[title='Clean starting point']").count(), 0);
    await p.close();
  });

  it("Alt+arrows move a module along the chain and keep the focus on it", async () => {
    const p = await loaded();
    await p.page.locator("[data-module=saturation]").focus();
    const focused = () =>
      p.page.waitForFunction(() => document.activeElement?.dataset?.module === "saturation");
    await p.page.keyboard.press("Alt+ArrowRight");
    await focused();
    await p.page.keyboard.press("Alt+ArrowRight");
    await focused();
    await p.settle();
    await p.page.locator("[data-tab=filter]").focus();
    await p.page.keyboard.press("Alt+ArrowLeft");
    await p.settle();
    assert.deepEqual(
      (await p.sent()).map((e) => e.payload.order),
      ["filter,resonator,saturation,freeze", "filter,resonator,freeze,saturation"],
    );
    await p.close();
  });

  it("a tile dragged with the pointer onto another takes its place", async () => {
    const p = await loaded();
    const from = await center(p.page.locator("[data-module=resonator]"));
    const to = await center(p.page.locator("[data-module=filter]"));
    await p.page.mouse.move(from.x, from.y);
    await p.page.mouse.down();
    await p.page.mouse.move(to.x, to.y, { steps: 8 });
    await p.settle();
    assert.match(await p.page.locator("[data-module=filter]").getAttribute("class"), /is-drop/);
    await p.page.mouse.up();
    await p.settle();
    assert.deepEqual(
      (await p.sent()).map((e) => [e.name, e.payload]),
      [["tabOrderUpdate", { order: "resonator,filter,saturation,freeze" }]],
    );
    // The drop did not also open the dragged module.
    assert.equal(await p.page.locator(".tab.is-active").innerText(), "Filter");
    await p.close();
  });

  it("focus is visible on every control reached with Tab", async () => {
    const p = await loaded();
    await p.page.locator(".beta").click();
    const missing = [];
    for (let i = 0; i < 60; i++) {
      await p.page.keyboard.press("Tab");
      const r = await p.page.evaluate(() => {
        const el = document.activeElement;
        const cs = getComputedStyle(el);
        return {
          what: el.getAttribute("aria-label") || el.textContent.trim().slice(0, 20) || el.tagName,
          shown: cs.outlineStyle !== "none" && parseFloat(cs.outlineWidth) >= 2,
        };
      });
      if (!r.shown) missing.push(r.what);
    }
    assert.deepEqual(missing, []);
    await p.close();
  });
});
