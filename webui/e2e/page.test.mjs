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

/** A connected page that has received a full state push. */
async function loaded(opts = {}, over = {}) {
  const p = await openPage(chrome.browser, server.url, opts);
  await p.page.waitForFunction(() => window.__sent.some((e) => e.name === "presetListRequest"));
  await p.deliverAll(fullState(over));
  await p.deliverAll(telemetry());
  await p.settle();
  return p;
}

const text = (p, sel) => p.page.locator(sel).first().innerText();
const content = (p, sel) => p.page.locator(sel).first().textContent();

describe("startup", () => {
  it("reports the instance, asks for the state, for presets after 600 ms and loads nothing else", async () => {
    server.requests.length = 0;
    const p = await openPage(chrome.browser, server.url);
    await p.page.waitForTimeout(900);
    const sent = await p.sent();
    assert.deepEqual(
      sent.map((e) => [e.name, e.payload]),
      [
        ["envUiInstance", { index: -1 }],
        ["fullStateRequest", {}],
        ["presetListRequest", {}],
      ],
    );
    const gap = sent[2].t - sent[0].t;
    assert.ok(gap >= 590 && gap < 800, `request after ${gap} ms`);
    assert.deepEqual([...new Set(server.requests)].sort(), [
      "/",
      "/assets/index.css",
      "/assets/index.js",
    ]);
    assert.equal(await text(p, ".status"), "● connected");
    assert.equal(await text(p, ".transport .readout"), "50%");
    assert.equal(await p.page.title(), "Kestrum");
    assert.deepEqual(p.errors, []);
    await p.close();
  });

  it("a full state push replaces the defaults and sends nothing back", async () => {
    const p = await openPage(chrome.browser, server.url);
    await p.page.waitForTimeout(700);
    await p.clear();
    await p.deliverAll(fullState());
    await p.deliverAll(telemetry());
    await p.page.waitForTimeout(300);
    assert.deepEqual(await p.sent(), []);
    assert.equal(await text(p, ".transport .readout"), "72%");
    assert.equal(await text(p, ".transport .division-value"), "1/16");
    assert.equal(await text(p, ".bpm"), "124.0");
    assert.equal(await text(p, ".preset-name"), "Init");
    assert.equal(await p.page.locator(".mode-btn.is-on").innerText(), "▶ Step Seq");
    assert.equal(await p.page.locator(".steps .step.is-inactive").count(), 4);
    assert.equal(await p.page.locator(".step.is-playing .step-num").innerText(), "6");
    await p.close();
  });
});

describe("bindings", () => {
  it("one event per change and no echo of received values", async () => {
    const p = await loaded();
    await p.clear();
    const mix = p.page.getByRole("slider", { name: "Mix" }).first();
    await mix.focus();
    await p.page.keyboard.press("ArrowRight");
    await p.page.keyboard.press("ArrowRight");
    await p.deliver("mix", { scaledValue: 0.3 });
    await p.settle();
    assert.deepEqual(
      (await p.sent()).map((e) => [e.name, e.payload.value]),
      [
        ["mix", 0.73],
        ["mix", 0.74],
      ],
    );
    assert.equal(await text(p, ".transport .readout"), "30%");
    await p.clear();
    await p.page.getByRole("button", { name: "Division next" }).click();
    const label = p.page.getByRole("spinbutton", { name: "Division" });
    await label.hover();
    await p.page.mouse.wheel(0, 100);
    const box = await label.boundingBox();
    await p.page.mouse.move(box.x + 10, box.y + 5);
    await p.page.mouse.down();
    await p.page.mouse.move(box.x + 10, box.y - 12);
    await p.page.mouse.up();
    assert.deepEqual(
      (await p.sent()).map((e) => [e.name, e.payload.value]),
      [
        ["timeDivision", 12],
        ["timeDivision", 13],
        ["timeDivision", 15 - 1],
      ],
    );
    await p.close();
  });

  it("limiter controls follow the power switch", async () => {
    const p = await loaded({}, { limiterEnabled: false });
    assert.equal(await p.page.getByRole("button", { name: "Hard Limit" }).isDisabled(), true);
    await p.page.getByRole("button", { name: "Limiter" }).click();
    await p.settle();
    assert.equal(await p.page.getByRole("button", { name: "Hard Limit" }).isDisabled(), false);
    assert.match(await text(p, ".limiter .slider:last-child .readout"), /^-1\.0 dB$/);
    await p.close();
  });
});

describe("module order", () => {
  it("dragging freeze onto filter sends the new order; onto itself nothing", async () => {
    const p = await loaded();
    await p.clear();
    await p.page.dragAndDrop("[data-tab=freeze]", "[data-tab=freeze]");
    await p.settle();
    assert.deepEqual(
      (await p.sent()).filter((e) => e.name === "tabOrderUpdate"),
      [],
    );
    await p.clear();
    await p.page.dragAndDrop("[data-tab=freeze]", "[data-tab=filter]");
    await p.settle();
    assert.deepEqual(
      (await p.sent()).map((e) => [e.name, e.payload]),
      [["tabOrderUpdate", { order: "freeze,filter,saturation,resonator" }]],
    );
    const tabs = await p.page.locator(".tab").allInnerTexts();
    assert.deepEqual(tabs.slice(0, 4), ["Freeze", "Filter", "Saturation", "Resonator"]);
    await p.deliver("tabOrderState", { order: "Resonator, Freeze, Filter, Saturation" });
    await p.settle();
    assert.deepEqual((await p.page.locator(".tile .tile-name").allInnerTexts()).slice(0, 4), [
      "Resonator",
      "Freeze",
      "Filter",
      "Saturation",
    ]);
    await p.close();
  });
});

describe("preset bar", () => {
  it("confirms before loading over changes; Cancel sends nothing", async () => {
    const p = await loaded({}, { catalog: catalog({ dirty: true }) });
    assert.equal(await text(p, ".preset-name"), "Init *");
    await p.clear();
    await p.page.getByRole("button", { name: "Next preset" }).click();
    assert.equal(await text(p, ".confirm-text"), "Unsaved changes — load Gentle Glue?");
    await p.page.getByRole("button", { name: "Cancel" }).click();
    await p.settle();
    assert.deepEqual(await p.sent(), []);
    assert.equal(await text(p, ".preset-name"), "Init *");
    await p.close();
  });

  it("search groups matches and reports no match", async () => {
    const p = await loaded({}, { catalog: catalog({ user: ["Bass Drop"] }) });
    await p.page.locator(".preset-selector").click();
    await p.settle();
    await p.page.keyboard.type("bass");
    await p.settle();
    assert.deepEqual(await p.page.locator(".group-title").allInnerTexts(), [
      "FACTORY / Essentials",
      "USER PRESETS",
    ]);
    await p.page.keyboard.type("zzz");
    await p.settle();
    assert.equal(await text(p, ".dropdown .empty"), "No matching presets");
    await p.page.locator(".header h1").click();
    await p.settle();
    assert.equal(await p.page.locator(".dropdown").count(), 0);
    await p.close();
  });

  it("Save prefills a copy, asks before overwriting and shows errors", async () => {
    const p = await loaded();
    await p.clear();
    await p.page.getByRole("button", { name: "Save", exact: true }).click();
    const field = p.page.getByRole("textbox", { name: "Preset name" });
    assert.equal(await field.inputValue(), "Init Copy");
    await field.press("Enter");
    await p.deliver("presetOperationResult", {
      operation: "save",
      ok: false,
      presetId: "user:Init Copy",
      error: "",
      needsOverwrite: true,
    });
    await p.settle();
    assert.equal(await text(p, ".confirm-text"), "Replace user preset Init Copy?");
    await p.page.getByRole("button", { name: "Confirm" }).click();
    assert.deepEqual(
      (await p.sent()).map((e) => [e.name, e.payload]),
      [
        ["presetSave", { name: "Init Copy", overwrite: false }],
        ["presetSave", { name: "Init Copy", overwrite: true }],
      ],
    );
    await p.deliver("presetOperationResult", {
      operation: "save",
      ok: false,
      presetId: "",
      error: "",
      needsOverwrite: false,
    });
    await p.settle();
    assert.equal(await text(p, ".preset-error"), "Preset operation failed.");
    await p.close();
  });
});

describe("envelope coupling", () => {
  it("a target switched on engages its module and locks the control", async () => {
    const p = await loaded();
    await p.page.click("[data-tab=envelope]");
    await p.page.getByRole("tab", { name: "ENV 3" }).click();
    await p.clear();
    await p.page.getByRole("button", { name: "→ Filter Cutoff" }).click();
    await p.settle();
    assert.deepEqual(
      (await p.sent()).map((e) => [e.name, e.payload]),
      [
        ["envTargetFilterCutoff3", { value: true }],
        ["filterEnabled", { value: true }],
        ["seqActive", { value: false }],
        ["envSeqActive3", { value: true }],
      ],
    );
    await p.clear();
    await p.page.click("[data-tab=filter]");
    await p.deliver("envTargetValues", { values: [1, 0, 0, 0, 0, 0, 0, 0, 0] });
    await p.settle();
    assert.deepEqual(
      (await p.sent()).map((e) => [e.name, e.payload]),
      [["envUiInstance", { index: -1 }]],
    );
    const cutoff = p.page.getByRole("slider", { name: "Cutoff" });
    assert.equal(await cutoff.isDisabled(), true);
    assert.equal(await text(p, ".slider.is-modulated .readout"), "20.0k");
    assert.equal(await content(p, ".slider.is-modulated .slider-label"), "Cutoff (ENV 3)");
    assert.equal(await p.page.locator(".mode-btn.is-on").innerText(), "● Global · ENV");
    await p.page.locator(".slider.is-modulated .slider-label").click();
    await p.settle();
    assert.equal(
      await p.page.getByRole("tab", { name: "ENV 3" }).getAttribute("aria-selected"),
      "true",
    );
    await p.close();
  });

  it("follower readouts and an empty scope", async () => {
    const p = await loaded();
    await p.page.click("[data-tab=envelope]");
    await p.page.getByRole("tab", { name: "ENV 2" }).click();
    await p.settle();
    const readouts = await p.page.locator(".follower-row .readout").allInnerTexts();
    assert.deepEqual(readouts, ["+0.0 dB", "10.0 ms", "100 ms", "0.00 ms"]);
    assert.equal(await text(p, ".scope-readout"), "0%");
    assert.equal(await p.page.locator(".scope-env").getAttribute("points"), "0,1 1,1");
    await p.deliver("envFollowScope2", { env: [0.1, 0.2, 0.64], in: [0.5, 0.6, 0.7] });
    await p.settle();
    assert.equal(await text(p, ".scope-readout"), "64%");
    await p.close();
  });
});

describe("step editors", () => {
  it("shape cycling, merge followers, loop length and RST", async () => {
    const seqState = Array.from({ length: 16 }, (_, i) => ({
      cutoff: 0.5,
      waveform: [3, 5, 6][i] ?? 0,
      merge: i === 4 || i === 5,
    }));
    const p = await loaded({}, { seqState, seqLength: 16 });
    await p.clear();
    for (const step of [1, 2, 3])
      await p.page.getByRole("button", { name: new RegExp(`^Step ${step} waveform`) }).click();
    await p.page.getByRole("button", { name: "Set loop length to 5" }).click();
    await p.settle();
    const sent = await p.sent();
    assert.deepEqual(
      sent.slice(0, 3).map((e) => [e.payload.step, e.payload.waveform]),
      [
        [0, 4],
        [1, 0],
        [2, 1],
      ],
    );
    assert.deepEqual(sent[3], { name: "seqLengthUpdate", payload: { length: 5 }, t: sent[3].t });
    // steps 6 and 7 follow step 5
    for (const step of [6, 7]) {
      assert.equal(
        await p.page
          .getByRole("button", { name: new RegExp(`^Step ${step} waveform`) })
          .isDisabled(),
        true,
      );
      assert.equal(
        await p.page
          .getByRole("slider", { name: `Step ${step} cutoff` })
          .getAttribute("aria-disabled"),
        "true",
      );
    }
    assert.equal(await p.page.locator(".steps .step.is-inactive").count(), 11);
    assert.equal(await p.page.locator(".dots i").count(), 5);

    await p.page.click("[data-tab=saturation]");
    await p.page.getByRole("button", { name: "▶ Drive Seq" }).click();
    await p.clear();
    await p.page.getByRole("button", { name: "RST" }).click();
    const rst = await p.sent();
    assert.equal(rst.length, 17);
    assert.ok(
      rst
        .slice(0, 16)
        .every(
          (e, i) =>
            e.name === "driveStepUpdate" &&
            JSON.stringify(e.payload) ===
              JSON.stringify({ step: i, drive: 0.5, waveform: 0, satType: 0, merge: false }),
        ),
    );
    assert.deepEqual(rst[16].payload, { length: 16 });
    await p.close();
  });

  it("Euclid sends muted zeros, then restores", async () => {
    const p = await loaded();
    await p.page.click("[data-tab=envelope]");
    await p.settle();
    // instance 0 has length 8
    await p.clear();
    await p.page.getByRole("button", { name: "EUCLID" }).click();
    await p.page.getByRole("button", { name: "Fewer beats" }).click();
    await p.settle();
    const on = (await p.sent()).slice(8);
    const table = Array.from({ length: 8 }, (_, k) => 0.5 + 0.4 * Math.sin(k * 0.8));
    assert.deepEqual(
      on.map((e) => [e.name, e.payload.step, e.payload.value]),
      table.map((v, i) => ["envStepUpdate", i, [2, 5, 7].includes(i) ? v : 0]),
    );
    assert.equal(await p.page.locator(".step.is-muted").count(), 5);
    await p.clear();
    await p.page.getByRole("button", { name: "EUCLID" }).click();
    assert.deepEqual(
      (await p.sent()).map((e) => e.payload.value),
      table,
    );
    await p.close();
  });
});

describe("window and standalone", () => {
  it("zooms to the window height and highlights the matching size", async () => {
    const p = await loaded({ height: 525 });
    assert.equal(
      await p.page.evaluate(() => document.documentElement.style.getPropertyValue("--scale")),
      "0.5",
    );
    const box = await p.page.locator(".app").boundingBox();
    assert.deepEqual([Math.round(box.width), Math.round(box.height)], [460, 525]);
    assert.equal(
      await p.page.getByRole("button", { name: "50", exact: true }).getAttribute("aria-pressed"),
      "true",
    );
    await p.clear();
    await p.page.getByRole("button", { name: "80", exact: true }).click();
    assert.deepEqual(
      (await p.sent()).map((e) => [e.name, e.payload]),
      [["uiScaleUpdate", { scale: 0.8 }]],
    );
    await p.close();
  });

  it("without the bridge the page works locally and shows no bridge controls", async () => {
    const p = await openPage(chrome.browser, server.url, { connected: false });
    assert.equal(await text(p, ".status"), "○ standalone");
    assert.equal(await p.page.locator(".size").count(), 0);
    await p.page.click("[data-tab=envelope]");
    await p.settle();
    assert.equal(await p.page.getByRole("button", { name: "Export MIDI" }).count(), 0);
    await p.page.getByRole("button", { name: "→ Res Mix" }).click();
    await p.page.click("[data-tab=resonator]");
    await p.settle();
    assert.equal(await p.page.locator(".mode-btn.is-on").innerText(), "● Global");
    assert.equal(await content(p, ".slider.is-modulated .slider-label"), "Mix (ENV 1)");
    assert.equal(await p.page.evaluate(() => typeof window.__sent), "undefined");
    assert.deepEqual(p.errors, []);
    await p.close();
  });
});
