// Shared pieces of the browser tests: a loopback server for dist/, Chromium,
// and a fake native bridge that records what the page sends.
import { createServer } from "node:http";
import { readFile, mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join, normalize, extname, dirname } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

const dist = join(dirname(fileURLToPath(import.meta.url)), "..", "dist");
const TYPES = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css" };

export async function startServer() {
  const requests = [];
  const server = createServer(async (req, res) => {
    const path = new URL(req.url, "http://x").pathname;
    requests.push(path);
    const file = normalize(join(dist, path === "/" ? "index.html" : path));
    if (!file.startsWith(dist)) return res.writeHead(403).end();
    try {
      const body = await readFile(file);
      res.writeHead(200, { "content-type": TYPES[extname(file)] ?? "application/octet-stream" });
      res.end(body);
    } catch {
      res.writeHead(404).end();
    }
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  const { port } = server.address();
  return {
    url: `http://127.0.0.1:${port}/`,
    requests,
    close: () => new Promise((r) => server.close(r)),
  };
}

export async function launch() {
  const userDir = await mkdtemp(join(tmpdir(), "kestrum-chromium-"));
  const browser = await chromium.launchPersistentContext(userDir, {
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: [
      "--headless",
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });
  return {
    browser,
    close: async () => {
      await browser.close();
      await rm(userDir, { recursive: true, force: true });
    },
  };
}

/** Installed before the bundle runs; payloads cross as JSON like the real bridge. */
function fakeBackend() {
  const listeners = new Map();
  window.__sent = [];
  window.__deliver = (name, payload) => {
    const copy = JSON.parse(JSON.stringify(payload));
    for (const fn of listeners.get(name) ?? []) fn(copy);
  };
  window.__JUCE__ = {
    backend: {
      addEventListener(name, fn) {
        if (!listeners.has(name)) listeners.set(name, []);
        listeners.get(name).push(fn);
        return [name, listeners.get(name).length - 1];
      },
      removeEventListener() {},
      emitEvent(name, payload) {
        window.__sent.push({
          name,
          payload: JSON.parse(JSON.stringify(payload)),
          t: performance.now(),
        });
      },
    },
  };
}

export async function openPage(browser, url, { connected = true, height = 1050 } = {}) {
  const width = Math.round((920 * height) / 1050);
  const page = await browser.newPage();
  await page.setViewportSize({ width, height });
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  if (connected) await page.addInitScript(fakeBackend);
  await page.goto(url);
  await page.waitForSelector(".app");
  const api = {
    page,
    errors,
    /** The edits the page sent; `log` also keeps the host gestures around them. */
    sent: () =>
      page.evaluate(() => window.__sent.filter((e) => !e.name.startsWith("paramGesture"))),
    log: () => page.evaluate(() => window.__sent),
    clear: () => page.evaluate(() => (window.__sent = [])),
    deliver: (name, payload) => page.evaluate(([n, p]) => window.__deliver(n, p), [name, payload]),
    deliverAll: (events) =>
      page.evaluate((evs) => evs.forEach(([n, p]) => window.__deliver(n, p)), events),
    /** Waits for the next frames so batched redraws have happened. */
    settle: () =>
      page.evaluate(
        () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))),
      ),
    close: () => page.close(),
  };
  return api;
}

// ---- A realistic full-state push -------------------------------------------

const sfx = (i) => (i === 0 ? "" : String(i + 1));
const TARGETS = [
  "envTargetFilterCutoff",
  "envTargetFilterRes",
  "envTargetFilterMix",
  "envTargetSatDrive",
  "envTargetSatMix",
  "envTargetFreezeMix",
  "envTargetResMix",
  "envTargetResStructure",
  "envTargetResBrightness",
];

export function catalog({ currentPresetId = "factory:init", dirty = false, user = [] } = {}) {
  const f = (id, name, category, description = "") => ({
    id: `factory:${id}`,
    name,
    source: "factory",
    category,
    author: "Brakka Labs",
    description,
    readOnly: true,
  });
  return {
    presets: [
      f("init", "Init", "Essentials", "Clean starting point"),
      f("gentle-glue", "Gentle Glue", "Essentials"),
      f("bass-weight", "Bass Weight", "Essentials"),
      f("silk-current", "Silk Current", "Movement"),
      f("acid-lantern", "Acid Lantern", "Rhythmic"),
      f("glass-plate-bloom", "Glass Plate Bloom", "Resonators"),
      ...user.map((name) => ({
        id: `user:${name}`,
        name,
        source: "user",
        category: "User",
        author: "",
        description: "",
        readOnly: false,
      })),
    ],
    currentPresetId,
    dirty,
  };
}

/**
 * The events of a full-state push in sending order. `over` replaces parameter
 * values by id; tables and other payloads can be overridden by event name.
 */
export function fullState(over = {}) {
  const P = {
    mix: 0.72,
    timeDivision: 11,
    waveform: 1,
    filterCutoff: 0.7,
    filterResonance: 0.42,
    satType: 1,
    driveAmount: 0.35,
    driveOutputLevel: 0.8,
    driveWaveform: 2,
    filterMix: 0.9,
    satMix: 0.65,
    limiterType: 1,
    limiterCeiling: 0.89,
    limiterDrive: 0.25,
    seqActive: true,
    driveSeqActive: false,
    driveClipActive: true,
    seqSmoothing: true,
    driveSeqSmoothing: true,
    envSeqSmoothing: false,
    freezeSeqActive: false,
    freezeSeqSmoothing: true,
    freezeGrainSyncMode: false,
    freezeTimeDivision: 9,
    freezeGlobalActive: true,
    freezeGlobalWet: 0.3,
    freezeGlobalReverse: true,
    resType: 3,
    resPitch: 0.6,
    resStructure: 0.55,
    resBrightness: 0.7,
    resMix: 0.25,
    resGlobalActive: true,
    resSeqActive: false,
    resSeqSmoothing: false,
    filterEnabled: true,
    satEnabled: true,
    limiterEnabled: true,
    ...over,
  };
  const env = (i) => ({
    envTimeDivision: 8,
    envSlew: 0.2,
    envSwing: 0.1,
    envSourceMode: i === 1 ? 1 : 0,
    envFollowGain: 0.25,
    envFollowRise: 0.5,
    envFollowFall: 0.5,
    envFollowDelay: 0,
    envFollowDelayDivision: 8,
    envSeqActive: i !== 2,
    envExternalOut: i === 1,
    envFollowDelaySync: false,
    ...Object.fromEntries(TARGETS.map((t, k) => [t, i === 0 && k === 3])),
    ...(over.env?.[i] ?? {}),
  });
  const sv = (id, v) => [id, { scaledValue: v }];
  const bv = (id, v) => [id, { value: v }];
  const ev = [];
  for (const id of "mix timeDivision waveform filterCutoff filterResonance satType driveAmount driveOutputLevel driveWaveform filterMix satMix limiterType limiterCeiling limiterDrive".split(
    " ",
  ))
    ev.push(sv(id, P[id]));
  for (const id of "seqActive driveSeqActive driveClipActive seqSmoothing driveSeqSmoothing envSeqSmoothing freezeSeqActive freezeSeqSmoothing freezeGrainSyncMode".split(
    " ",
  ))
    ev.push(bv(id, P[id]));
  ev.push(
    sv("freezeTimeDivision", P.freezeTimeDivision),
    bv("freezeGlobalActive", P.freezeGlobalActive),
  );
  ev.push(
    sv("freezeGlobalWet", P.freezeGlobalWet),
    bv("freezeGlobalReverse", P.freezeGlobalReverse),
  );
  for (const id of "resType resPitch resStructure resBrightness resMix".split(" "))
    ev.push(sv(id, P[id]));
  for (const id of "resGlobalActive resSeqActive resSeqSmoothing filterEnabled satEnabled limiterEnabled".split(
    " ",
  ))
    ev.push(bv(id, P[id]));
  const wave = (i) => [0, 1, 2, 3, 4, 5][i % 6];
  ev.push([
    "seqState",
    over.seqState ??
      Array.from({ length: 16 }, (_, i) => ({
        cutoff: 0.3 + 0.4 * Math.abs(Math.sin(i * 0.7)),
        waveform: wave(i),
        merge: i === 2 || i === 3,
      })),
  ]);
  ev.push([
    "resSeqState",
    Array.from({ length: 16 }, (_, i) => ({
      resonance: 0.2 + 0.03 * i,
      waveform: 0,
      merge: false,
    })),
  ]);
  ev.push([
    "driveSeqState",
    over.driveSeqState ??
      Array.from({ length: 16 }, (_, i) => ({
        drive: (i % 4) / 4 + 0.1,
        waveform: i % 3,
        satType: i % 4,
        merge: i === 5,
      })),
  ]);
  ev.push(
    ["seqLengthState", { length: over.seqLength ?? 12 }],
    ["driveSeqLengthState", { length: 16 }],
  );
  for (const i of [0, 1, 2]) {
    const s = sfx(i);
    const e = env(i);
    for (const id of "envTimeDivision envSlew envSwing envSourceMode envFollowGain envFollowRise envFollowFall envFollowDelay envFollowDelayDivision".split(
      " ",
    ))
      ev.push(sv(id + s, e[id]));
    for (const id of ["envSeqActive", "envExternalOut", "envFollowDelaySync", ...TARGETS])
      ev.push(bv(id + s, e[id]));
    ev.push([
      "envSeqState" + s,
      Array.from({ length: 16 }, (_, k) => ({
        value: 0.5 + 0.4 * Math.sin((k + i) * 0.8),
        waveform: (k + i) % 5,
        merge: k === 6,
      })),
    ]);
    ev.push([
      "envTargetConfigState" + s,
      Array.from({ length: 9 }, () => ({ depth: 0.8, invert: false, min: 0, max: 1 })),
    ]);
    ev.push(
      ["envSeqLengthState" + s, { length: 8 + i * 4 }],
      ["envCCNumber" + s, { ccNumber: 74 + i }],
    );
  }
  ev.push([
    "freezeSeqState",
    Array.from({ length: 16 }, (_, i) => ({
      wet: i % 3 === 0 ? 0.8 : 0.2,
      waveform: 0,
      merge: false,
      reverse: i % 2 === 1,
    })),
  ]);
  ev.push(["freezeSeqLengthState", { length: 16 }], ["freezeGrainState", { ms: 250 }]);
  ev.push([
    "resSeqStepState",
    Array.from({ length: 16 }, (_, i) => ({
      pitch: [0, 7, -5, 12, 3, -12, 0, 5][i % 8],
      mode: i % 6,
      mix: 0.3 + 0.04 * i,
      structure: 0.5,
      brightness: 0.6,
      merge: false,
    })),
  ]);
  ev.push(["resSeqLengthState", { length: 16 }]);
  ev.push(["tabOrderState", { order: over.order ?? "filter,saturation,resonator,freeze" }]);
  ev.push(["presetCatalog", over.catalog ?? catalog()]);
  return ev;
}

export const telemetry = (over = {}) => [
  [
    "audioAnalysis",
    {
      inputL: 0.62,
      inputR: 0.55,
      outputL: 0.71,
      outputR: 0.68,
      bpm: 124,
      driveClipping: false,
      ...over,
    },
  ],
  ["envTargetValues", { values: [0.8, 0.3, 0.9, 0.45, 0.6, 0.2, 0.3, 0.5, 0.7] }],
  ["seqPlayhead", { currentStep: 5 }],
  ["driveSeqPlayhead", { currentStep: 2 }],
  ["envSeqPlayhead", { step: 3 }],
  ["envSeqPlayhead2", { step: 0 }],
  ["envSeqPlayhead3", { step: -1 }],
  ["freezeSeqPlayhead", { step: 4 }],
  ["resSeqPlayhead", { step: 6 }],
];
