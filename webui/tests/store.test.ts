import { beforeEach, describe, expect, it, vi } from "vitest";
import type { Bridge, Handler } from "../src/bridge";
import { Store } from "../src/store";

function fakeBridge() {
  const listeners = new Map<string, Handler[]>();
  // `sent` holds the edits; `log` also keeps the host gestures around them.
  const sent: Array<[string, Record<string, unknown>]> = [];
  const log: Array<[string, Record<string, unknown>]> = [];
  const bridge: Bridge = {
    connected: true,
    on: (name, fn) => listeners.set(name, [...(listeners.get(name) ?? []), fn]),
    emit: (name, payload) => {
      log.push([name, payload as Record<string, unknown>]);
      if (!name.startsWith("paramGesture")) sent.push([name, payload as Record<string, unknown>]);
    },
  };
  const deliver = (name: string, payload: unknown) =>
    (listeners.get(name) ?? []).forEach((fn) => fn(payload));
  return { bridge, sent, log, deliver, listeners };
}

let t: ReturnType<typeof fakeBridge>;
let store: Store;
const names = () => t.sent.map(([n]) => n);
const take = () => t.sent.splice(0);

beforeEach(() => {
  vi.useFakeTimers();
  t = fakeBridge();
  store = new Store(t.bridge);
  store.start();
});

describe("startup and bindings", () => {
  it("reports no envelope and asks for the whole state, then for the catalogue after 600 ms", () => {
    expect(take()).toEqual([
      ["envUiInstance", { index: -1 }],
      ["fullStateRequest", {}],
    ]);
    vi.advanceTimersByTime(599);
    expect(t.sent).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(take()).toEqual([["presetListRequest", {}]]);
  });

  it("applies received values without sending them back", () => {
    take();
    t.deliver("mix", { scaledValue: 0.8 });
    t.deliver("timeDivision", { scaledValue: 10.6 });
    t.deliver("seqActive", { value: true });
    t.deliver("filterCutoff", {});
    t.deliver("satEnabled", { scaledValue: 1 });
    vi.runAllTimers();
    expect(take().filter(([n]) => n !== "presetListRequest")).toEqual([]);
    expect([store.num("mix"), store.num("timeDivision"), store.on("seqActive")]).toEqual([
      0.8,
      11,
      true,
    ]);
    expect(store.num("filterCutoff")).toBe(0.566);
    expect(store.on("satEnabled")).toBe(true);
  });

  it("sends one typed event per user change", () => {
    take();
    store.setParam("mix", 0.25);
    store.setParam("timeDivision", 3.4);
    store.setParam("limiterEnabled", 1);
    expect(take()).toEqual([
      ["mix", { value: 0.25 }],
      ["timeDivision", { value: 3 }],
      ["limiterEnabled", { value: true }],
    ]);
  });

  it("reports the visible envelope instance on tab and instance changes", () => {
    take();
    store.setTab("envelope");
    store.selectInstance(2);
    store.setTab("freeze");
    store.selectInstance(1, true);
    expect(take().map(([, p]) => p.index)).toEqual([0, 2, -1, 1]);
  });

  it("ignores malformed tables, orders and target values", () => {
    const before = store.tables.drive;
    t.deliver("driveSeqState", before.slice(0, 8));
    t.deliver("tabOrderState", { order: "filter,filter,resonator,freeze" });
    t.deliver("envTargetValues", { values: [1, 2, 3] });
    t.deliver("seqLengthState", { length: 40 });
    expect(store.tables.drive).toBe(before);
    expect(store.order).toEqual(["filter", "saturation", "resonator", "freeze"]);
    expect(store.liveTargets).toEqual(new Array(9).fill(0));
    expect(store.lengths.filter).toBe(16);
    t.deliver("seqLengthState", { length: 0 });
    expect(store.lengths.filter).toBe(1);
  });
});

describe("envelope coupling", () => {
  beforeEach(() => take());

  it("switching a target on engages its module and starts the instance", () => {
    store.setParam("seqActive", true);
    take();
    store.toggleTarget(1, 0);
    expect(take()).toEqual([
      ["envTargetFilterCutoff2", { value: true }],
      ["filterEnabled", { value: true }],
      ["seqActive", { value: false }],
      ["envSeqActive2", { value: true }],
    ]);
    expect(store.drivers(0)).toEqual([1]);
  });

  it("stops an instance when its last target and MIDI output go off", () => {
    store.toggleTarget(0, 5);
    store.setParam("envExternalOut", true);
    take();
    store.toggleTarget(0, 5);
    expect(names()).toEqual(["envTargetFreezeMix"]);
    take();
    store.setParam("envExternalOut", false);
    expect(take()).toEqual([
      ["envExternalOut", { value: false }],
      ["envSeqActive", { value: false }],
    ]);
  });

  it("leaves a consistent pushed state alone and corrects an inconsistent one once", () => {
    for (const [n, v] of [
      ["envSeqActive2", true],
      ["envExternalOut2", false],
      ["envTargetSatDrive2", true],
      ["envSeqActive3", true],
    ] as const)
      t.deliver(n, { value: v });
    expect(t.sent).toEqual([]);
    vi.advanceTimersByTime(200);
    expect(take()).toEqual([["envSeqActive3", { value: false }]]);
  });

  it("mode buttons release their module's targets in every instance", () => {
    store.toggleTarget(0, 0);
    store.toggleTarget(2, 0);
    store.toggleTarget(2, 1);
    take();
    store.setMode("filter", "off");
    expect(take()).toEqual([
      ["filterEnabled", { value: false }],
      ["seqActive", { value: false }],
      ["envTargetFilterCutoff", { value: false }],
      ["envTargetFilterCutoff3", { value: false }],
      ["envTargetFilterRes3", { value: false }],
      ["envSeqActive", { value: false }],
      ["envSeqActive3", { value: false }],
    ]);
  });

  it("resonator modes keep resonator targets", () => {
    store.toggleTarget(0, 7);
    take();
    store.setMode("resonator", "seq");
    expect(take()).toEqual([
      ["resGlobalActive", { value: false }],
      ["resSeqActive", { value: true }],
    ]);
    expect(store.targetOn(0, 7)).toBe(true);
  });

  it("opens the lowest driving envelope from a modulated control", () => {
    store.toggleTarget(2, 3);
    store.toggleTarget(1, 3);
    take();
    store.openDriver(3);
    expect([store.activeTab, store.selectedInstance]).toEqual(["envelope", 1]);
    expect(take()).toEqual([["envUiInstance", { index: 1 }]]);
  });

  it("sends ordered target ranges and clamped CC numbers", () => {
    store.setTargetConfig(1, 4, { min: 0.8 });
    store.setCcText(2, "abc");
    store.setCcText(2, "300");
    expect(take()).toEqual([
      ["envTargetConfigUpdate2", { index: 4, depth: 1, invert: false, min: 0.8, max: 1 }],
      ["envCCNumberUpdate3", { ccNumber: 0 }],
      ["envCCNumberUpdate3", { ccNumber: 127 }],
    ]);
    t.deliver(
      "envTargetConfigState2",
      Array(9).fill({ depth: 1, invert: false, min: 0, max: 0.5 }),
    );
    store.setTargetConfig(1, 0, { min: 0.8 });
    expect(take()[0][1]).toMatchObject({ min: 0.8, max: 0.8 });
  });
});

describe("step editors", () => {
  beforeEach(() => take());

  it("sends the whole record for a single field change", () => {
    store.mountEditor("drive");
    store.stepUpdate("drive", "drive", 3, { satType: 2 });
    expect(take()).toEqual([
      ["driveStepUpdate", { step: 3, drive: 0, waveform: 0, satType: 2, merge: false }],
    ]);
  });

  it("Euclidean gate mutes off-pattern steps and restores them", () => {
    const values = [0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8];
    t.deliver(
      "envSeqState2",
      Array.from({ length: 16 }, (_, i) => ({
        value: values[i] ?? 0.9,
        waveform: 0,
        merge: false,
      })),
    );
    t.deliver("envSeqLengthState2", { length: 8 });
    store.mountEditor("env1");
    expect(store.editor("env1").gate.beats).toBe(4);
    store.toggleGate("env1");
    store.changeBeats("env1", -1);
    take();
    store.changeBeats("env1", 1);
    store.changeBeats("env1", -1);
    const sent = take().slice(8);
    expect(sent.map(([n, p]) => [n, p.step, p.value])).toEqual(
      values.map((v, i) => ["envStepUpdate2", i, [2, 5, 7].includes(i) ? v : 0]),
    );
    // an edit of a muted step is remembered but still sent as 0
    store.stepUpdate("env1", "env1", 0, { value: 0.55 });
    expect(take()[0][1]).toMatchObject({ step: 0, value: 0 });
    expect(store.shownMain("env1", "env1", 0)).toBe(0);
    store.toggleGate("env1");
    expect(take().map(([, p]) => p.value)).toEqual([0.55, ...values.slice(1)]);
  });

  it("rotation wraps and beats follow a shrinking length", () => {
    store.mountEditor("freeze");
    store.setLength("freeze", 8);
    store.toggleGate("freeze");
    for (let i = 0; i < 7; i++) store.changeRotation("freeze", 1);
    expect(store.editor("freeze").gate.rotation).toBe(7);
    store.changeRotation("freeze", 1);
    expect(store.editor("freeze").gate.rotation).toBe(0);
    for (let i = 0; i < 10; i++) store.changeBeats("freeze", 1);
    expect(store.editor("freeze").gate.beats).toBe(8);
    take();
    store.setLength("freeze", 5);
    expect(store.editor("freeze").gate.beats).toBe(5);
    expect(names()).toEqual(["freezeSeqLengthUpdate", ...Array(5).fill("freezeStepUpdate")]);
  });

  it("the filter gate works on both lanes", () => {
    store.mountEditor("filter");
    store.setLength("filter", 4);
    take();
    store.toggleGate("filter");
    expect(take().map(([n, p]) => `${n}:${p.step}`)).toEqual([
      "seqStepUpdate:0",
      "seqStepUpdate:1",
      "seqStepUpdate:2",
      "seqStepUpdate:3",
      "resStepUpdate:0",
      "resStepUpdate:1",
      "resStepUpdate:2",
      "resStepUpdate:3",
    ]);
  });

  it("RST on the drive editor resets 16 steps and the length", () => {
    store.mountEditor("drive");
    store.setLength("drive", 5);
    take();
    store.reset("drive");
    const sent = take();
    expect(sent).toHaveLength(17);
    expect(sent.slice(0, 16).every(([n, p], i) => n === "driveStepUpdate" && p.step === i)).toBe(
      true,
    );
    expect(new Set(sent.slice(0, 16).map(([, p]) => JSON.stringify({ ...p, step: 0 })))).toEqual(
      new Set([JSON.stringify({ step: 0, drive: 0.5, waveform: 0, satType: 0, merge: false })]),
    );
    expect(sent[16]).toEqual(["driveSeqLengthUpdate", { length: 16 }]);
  });

  it("randomise touches only the steps in use", () => {
    store.mountEditor("env0");
    store.setLength("env0", 4);
    store.setLevel("env0", "hard");
    take();
    for (let r = 0; r < 20; r++) {
      store.randomise("env0");
      const sent = take();
      expect(sent.map(([, p]) => p.step)).toEqual([0, 1, 2, 3]);
      expect(sent[3][1].merge).toBe(false);
    }
    expect(store.tables.env0[4]).toEqual({ value: 0.5, waveform: 0, merge: false });
  });

  it("freeze grain is rounded and clamped", () => {
    store.setGrain(3.2);
    store.setGrain(1234.6);
    t.deliver("freezeGrainState", { ms: 9000 });
    expect(take()).toEqual([
      ["freezeGrainUpdate", { ms: 10 }],
      ["freezeGrainUpdate", { ms: 1235 }],
    ]);
    expect(store.grainMs).toBe(2000);
  });
});

describe("telemetry", () => {
  it("merges analysis fields and flashes the clip lamp once per onset", () => {
    t.deliver("audioAnalysis", { inputL: 0.5, bpm: "fast" });
    expect(store.analysis).toMatchObject({ inputL: 0.5, inputR: 0, bpm: 120 });
    t.deliver("audioAnalysis", { driveClipping: true });
    expect(store.clipLamp).toBe(true);
    vi.advanceTimersByTime(200);
    t.deliver("audioAnalysis", { driveClipping: true });
    vi.advanceTimersByTime(100);
    expect(store.clipLamp).toBe(false);
    t.deliver("audioAnalysis", { driveClipping: false });
    t.deliver("audioAnalysis", { driveClipping: true });
    vi.advanceTimersByTime(299);
    expect(store.clipLamp).toBe(true);
  });
});

describe("follower scope", () => {
  it("keeps scope data arriving after the panel opens and clears it on a new instance", () => {
    const scope = { env: [0.1, 0.4], in: [0.2, 0.3] };
    store.setTab("envelope");
    t.deliver("envFollowScope", scope);
    t.deliver("envFollowScope2", { env: [1], in: "x" });
    expect(store.scopes[0]).toEqual(scope);
    expect(store.scopes[1]).toEqual({ env: [], in: [] });
    store.selectInstance(1);
    t.deliver("envFollowScope2", scope);
    store.selectInstance(0);
    expect(store.scopes[0]).toEqual({ env: [], in: [] });
    expect(store.scopes[1]).toEqual(scope);
  });
});

describe("preset bar", () => {
  const catalog = {
    presets: [
      {
        id: "factory:init",
        name: "Init",
        source: "factory",
        category: "Essentials",
        author: "A",
        description: "",
        readOnly: true,
      },
      {
        id: "user:Pad",
        name: "Pad",
        source: "user",
        category: "User",
        author: "",
        description: "",
        readOnly: false,
      },
    ],
    currentPresetId: "factory:init",
    dirty: true,
  };
  beforeEach(() => {
    t.deliver("presetCatalog", catalog);
    take();
  });

  it("asks before loading over unsaved changes; Cancel sends nothing", () => {
    store.step(1);
    expect(store.bar.confirm).toEqual({ kind: "load", id: "user:Pad", name: "Pad" });
    store.confirmNo();
    expect([store.bar.confirm, t.sent]).toEqual([null, []]);
    store.step(1);
    store.confirmYes();
    expect(take()).toEqual([["presetLoad", { id: "user:Pad" }]]);
  });

  it("saves a copy, then overwrites only after confirmation", () => {
    store.openSave("save");
    expect(store.bar.save).toEqual({ mode: "save", name: "Init Copy" });
    store.setSaveName("  Pad ");
    store.submitSave();
    expect(take()).toEqual([["presetSave", { name: "Pad", overwrite: false }]]);
    t.deliver("presetOperationResult", {
      operation: "save",
      ok: false,
      needsOverwrite: true,
      error: "",
    });
    expect(store.bar.confirm).toEqual({ kind: "overwrite", name: "Pad" });
    store.confirmYes();
    expect(take()).toEqual([["presetSave", { name: "Pad", overwrite: true }]]);
    t.deliver("presetOperationResult", {
      operation: "save",
      ok: true,
      needsOverwrite: false,
      error: "",
    });
    expect(store.bar.save).toBeNull();
  });

  it("blank names are not sent; deletes only user presets", () => {
    store.openSave("saveAs");
    store.setSaveName("   ");
    store.submitSave();
    store.askDelete();
    expect([t.sent, store.bar.confirm]).toEqual([[], null]);
    t.deliver("presetCatalog", { currentPresetId: "user:Pad" });
    store.askDelete();
    store.confirmYes();
    expect(take()).toEqual([["presetDelete", { id: "user:Pad" }]]);
  });
});

describe("module order", () => {
  it("drag and drop sends a changed order only", () => {
    take();
    store.dragStart("freeze");
    store.drop("filter", "freeze");
    store.dragStart("saturation");
    store.drop("saturation", "saturation");
    expect(take()).toEqual([["tabOrderUpdate", { order: "freeze,filter,saturation,resonator" }]]);
    expect(store.dragSource).toBeNull();
  });
});

describe("host gestures", () => {
  const log = () => t.log.splice(0).map(([n, p]) => `${n}:${p.id ?? JSON.stringify(p.value ?? p)}`);
  beforeEach(() => {
    vi.runAllTimers();
    t.log.splice(0);
  });

  it("a single change is bracketed on its own, the auto-run switch too", () => {
    store.setParam("mix", 0.3);
    store.setParam("envExternalOut2", true);
    expect(log()).toEqual([
      "paramGestureBegin:mix",
      "mix:0.3",
      "paramGestureEnd:mix",
      "paramGestureBegin:envExternalOut2",
      "envExternalOut2:true",
      "paramGestureEnd:envExternalOut2",
      "paramGestureBegin:envSeqActive2",
      "envSeqActive2:true",
      "paramGestureEnd:envSeqActive2",
    ]);
  });

  it("a drag is one gesture per parameter, closed when it ends; steps get none", () => {
    store.beginEdit();
    store.setParam("mix", 0.3);
    store.setParam("mix", 0.35);
    store.stepUpdate("drive", "drive", 0, { drive: 0.4 });
    expect(log()).toEqual([
      "paramGestureBegin:mix",
      "mix:0.3",
      "mix:0.35",
      `driveStepUpdate:${JSON.stringify({ step: 0, drive: 0.4, waveform: 0, satType: 0, merge: false })}`,
    ]);
    store.endAllEdits();
    store.endEdit();
    expect(log()).toEqual(["paramGestureEnd:mix"]);
  });

  it("undo and redo bracket every parameter they put back", () => {
    store.setMode("filter", "seq");
    t.log.splice(0);
    store.undo();
    expect(log()).toEqual([
      "paramGestureBegin:seqActive",
      "seqActive:false",
      "paramGestureEnd:seqActive",
    ]);
  });
});

describe("undo and redo", () => {
  beforeEach(() => {
    vi.runAllTimers();
    take();
  });

  it("a drag is one step; undo sends the values back and redo sends them again", () => {
    store.beginEdit();
    for (const v of [0.51, 0.55, 0.6]) store.setParam("mix", v);
    store.endEdit();
    store.setParam("timeDivision", 3);
    take();
    store.undo();
    expect(take()).toEqual([["timeDivision", { value: 8 }]]);
    store.undo();
    expect(take()).toEqual([["mix", { value: 0.5 }]]);
    expect(store.canUndo).toBe(false);
    store.redo();
    store.redo();
    expect(take()).toEqual([
      ["mix", { value: 0.6 }],
      ["timeDivision", { value: 3 }],
    ]);
  });

  it("covers steps, lengths, merges, targets, order, configs, CC and grain", () => {
    const before = {
      drive: store.tables.drive.map((s) => ({ ...s })),
      len: store.lengths.drive,
      order: store.order.slice(),
    };
    store.reset("drive");
    store.stepUpdate("drive", "drive", 2, { merge: true });
    store.setLength("drive", 5);
    store.toggleTarget(1, 0);
    store.moveModule("freeze", -1);
    store.setTargetConfig(1, 0, { depth: 0.3 });
    store.setCcText(2, "20");
    store.setGrain(500);
    const n = store.history.size;
    expect(n).toBe(8);
    take();
    for (let i = 0; i < n; i++) store.undo();
    expect(store.tables.drive).toEqual(before.drive);
    expect([store.lengths.drive, store.order, store.cc[2], store.grainMs]).toEqual([
      before.len,
      before.order,
      76,
      100,
    ]);
    expect([store.targetOn(1, 0), store.on("envSeqActive2"), store.configs[1][0].depth]).toEqual([
      false,
      false,
      1,
    ]);
    const sent = take();
    expect(sent.filter(([n]) => n === "driveStepUpdate")).toHaveLength(17);
    expect(sent.filter(([n]) => n === "driveSeqLengthUpdate")).toEqual([
      ["driveSeqLengthUpdate", { length: 16 }],
    ]);
    expect(sent.slice(0, 4)).toEqual([
      ["freezeGrainUpdate", { ms: 100 }],
      ["envCCNumberUpdate3", { ccNumber: 76 }],
      ["envTargetConfigUpdate2", { index: 0, depth: 1, invert: false, min: 0, max: 1 }],
      ["tabOrderUpdate", { order: "filter,saturation,resonator,freeze" }],
    ]);
  });

  it("the Euclidean gate comes back with its steps", () => {
    store.mountEditor("env0");
    store.toggleGate("env0");
    store.undo();
    expect(store.editor("env0").gate.on).toBe(false);
    expect(store.tables.env0.every((s) => s.value === 0.5)).toBe(true);
    store.redo();
    expect(store.editor("env0").gate.on).toBe(true);
  });

  it("nothing is undone mid-drag, received values are not edits, a preset load starts afresh", () => {
    store.setParam("mix", 0.2);
    store.beginEdit();
    store.undo();
    store.endEdit();
    expect(store.num("mix")).toBe(0.2);
    t.deliver("mix", { scaledValue: 0.9 });
    t.deliver("presetOperationResult", { operation: "save", ok: true });
    expect(store.history.size).toBe(1);
    t.deliver("presetOperationResult", { operation: "load", ok: false, error: "x" });
    expect(store.canUndo).toBe(true);
    t.deliver("presetOperationResult", { operation: "load", ok: true });
    expect([store.canUndo, store.canRedo]).toEqual([false, false]);
  });
});

describe("step painting, reset and lanes", () => {
  beforeEach(() => {
    vi.runAllTimers();
    take();
  });

  it("a paint stroke over several steps is one undo step", () => {
    store.beginEdit();
    [0.2, 0.3, 0.4].forEach((v, i) => store.stepUpdate("env0", "env0", i, { value: v }));
    store.endEdit();
    expect(store.tables.env0.slice(0, 3).map((s) => s.value)).toEqual([0.2, 0.3, 0.4]);
    store.undo();
    expect(store.tables.env0.slice(0, 3).map((s) => s.value)).toEqual([0.5, 0.5, 0.5]);
  });

  it("copies a lane into another envelope instance, not into another kind", () => {
    store.stepUpdate("env0", "env0", 3, { value: 0.9, waveform: 2 });
    store.setLength("env0", 6);
    store.copyLane("env0");
    expect([
      store.canPasteInto("env2"),
      store.canPasteInto("filter"),
      store.canPasteInto("drive"),
    ]).toEqual([true, false, false]);
    take();
    store.pasteLane("env2");
    store.pasteLane("drive");
    const sent = take();
    expect(sent).toHaveLength(17);
    expect(sent[3]).toEqual(["envStepUpdate3", { step: 3, value: 0.9, waveform: 2, merge: false }]);
    expect(sent[16]).toEqual(["envSeqLengthUpdate3", { length: 6 }]);
    store.undo();
    expect([store.tables.env2[3].value, store.lengths.env2]).toEqual([0.5, 16]);
  });

  it("the filter editor copies the lane it shows", () => {
    store.mountEditor("filter");
    store.setLane("filter", "res");
    store.copyLane("filter");
    expect(store.clipboard?.lane).toBe("res");
    store.setLane("filter", "cutoff");
    expect(store.canPasteInto("filter")).toBe(false);
  });
});

describe("meters and the preset list keys", () => {
  it("latches a clip above full scale until cleared", () => {
    t.deliver("audioAnalysis", { inputL: 1.2, outputR: 0.5 });
    t.deliver("audioAnalysis", { inputL: 0.1 });
    expect(store.clipped).toEqual({ input: true, output: false });
    expect(store.peaks.inputL.db).toBeCloseTo(1.58, 2);
    store.clearClip("input");
    expect([store.clipped.input, store.peaks.inputL.db]).toEqual([false, -60]);
  });

  it("arrows move through the matches, typing restarts at the first, Enter loads", () => {
    t.deliver("presetCatalog", {
      presets: ["Init", "Bass Weight", "Bass Drop", "Pad"].map((name) => ({
        id: `factory:${name}`,
        name,
        source: "factory",
        category: "All",
        author: "",
      })),
      currentPresetId: "factory:Init",
      dirty: false,
    });
    take();
    store.toggleDropdown();
    expect(store.bar.active).toBe("factory:Init");
    store.moveActive(1);
    store.moveActive(1);
    expect(store.bar.active).toBe("factory:Bass Drop");
    store.setSearch("pad");
    expect(store.bar.active).toBe("factory:Pad");
    store.setSearch("bass");
    store.moveActive(1);
    store.chooseActive();
    expect(take()).toEqual([["presetLoad", { id: "factory:Bass Drop" }]]);
    expect(store.bar.dropdown).toBe(false);
  });
});
