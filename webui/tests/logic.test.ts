import { describe, expect, it } from "vitest";
import { mergeConfig } from "../src/logic/envelope";
import { parseOrder, reorder } from "../src/logic/order";
import {
  applyCatalog,
  applyResult,
  currentView,
  groupPresets,
  initialBar,
  savePrefill,
  type PresetEntry,
} from "../src/logic/presets";

describe("module order", () => {
  it("accepts capitals and spaces, rejects duplicates and short lists", () => {
    expect(parseOrder("Freeze, Filter, SATURATION, resonator")).toEqual([
      "freeze",
      "filter",
      "saturation",
      "resonator",
    ]);
    expect(parseOrder("filter,filter,resonator,freeze")).toBeNull();
    expect(parseOrder("filter,saturation,resonator")).toBeNull();
    expect(parseOrder("filter,saturation,resonator,envelope")).toBeNull();
    expect(parseOrder(42)).toBeNull();
  });

  it("moves the dragged module into the target's place", () => {
    const base = ["filter", "saturation", "resonator", "freeze"] as const;
    expect(reorder([...base], "freeze", "filter")).toEqual([
      "freeze",
      "filter",
      "saturation",
      "resonator",
    ]);
    expect(reorder([...base], "filter", "resonator")).toEqual([
      "saturation",
      "resonator",
      "filter",
      "freeze",
    ]);
    expect(reorder([...base], "filter", "filter")).toBeNull();
    expect(reorder([...base], "envelope", "filter")).toBeNull();
  });
});

const entry = (id: string, name: string, category: string, user = false): PresetEntry => ({
  id,
  name,
  source: user ? "user" : "factory",
  category: user ? "User" : category,
  author: user ? "" : "Brakka Labs",
  description: "",
  readOnly: !user,
});
const LIST = [
  entry("factory:init", "Init", "Essentials"),
  entry("factory:bass-weight", "Bass Weight", "Essentials"),
  entry("user:My Bass", "My Bass", "", true),
  entry("factory:silk", "Silk Current", "Movement"),
  entry("factory:sub", "Sub Pulse", "Bass Lines"),
];

describe("preset bar", () => {
  it("groups matches by first appearance, users together", () => {
    expect(groupPresets(LIST, "").map((g) => g.title)).toEqual([
      "FACTORY / Essentials",
      "USER PRESETS",
      "FACTORY / Movement",
      "FACTORY / Bass Lines",
    ]);
    const bass = groupPresets(LIST, "  BASS ");
    expect(bass.map((g) => [g.title, g.entries.map((e) => e.name)])).toEqual([
      ["FACTORY / Essentials", ["Bass Weight"]],
      ["USER PRESETS", ["My Bass"]],
      ["FACTORY / Bass Lines", ["Sub Pulse"]],
    ]);
    expect(groupPresets(LIST, "brakka").flatMap((g) => g.entries)).toHaveLength(4);
    expect(groupPresets(LIST, "zzz")).toEqual([]);
  });

  it.each([
    ["factory:bass-weight", false, "FCT", "Bass Weight", true, true, false],
    ["factory:init", true, "FCT", "Init *", false, true, false],
    ["user:My Bass", false, "USR", "My Bass", true, true, true],
    ["factory:sub", false, "FCT", "Sub Pulse", true, false, false],
    ["", true, "MOD", "Unsaved *", false, false, false],
    ["", false, "MOD", "Init", false, false, false],
  ] as const)("current %j dirty %s", (id, dirty, badge, name, prev, next, del) => {
    const v = currentView({ presets: LIST, currentId: id, dirty });
    expect([v.badge, v.name, v.canPrev, v.canNext, v.canDelete]).toEqual([
      badge,
      name,
      prev,
      next,
      del,
    ]);
  });

  it("prefills Save from the current entry", () => {
    expect(savePrefill(LIST[0])).toBe("Init Copy");
    expect(savePrefill(LIST[2])).toBe("My Bass");
    expect(savePrefill(undefined)).toBe("");
  });

  it("takes each catalogue field only when well-typed", () => {
    const prev = { presets: LIST, currentId: "factory:init", dirty: false };
    expect(applyCatalog(prev, { presets: "nope", currentPresetId: 3, dirty: true })).toEqual({
      ...prev,
      dirty: true,
    });
    expect(applyCatalog(prev, { presets: [], currentPresetId: "" }).presets).toEqual([]);
  });

  it("turns operation results into an overwrite question, success or an error", () => {
    const saving = { ...initialBar, save: { mode: "save" as const, name: "  Pad  " } };
    expect(applyResult(saving, { ok: false, needsOverwrite: true }).confirm).toEqual({
      kind: "overwrite",
      name: "Pad",
    });
    const done = applyResult({ ...saving, error: "x" }, { ok: true });
    expect([done.save, done.confirm, done.error]).toEqual([null, null, ""]);
    expect(applyResult(saving, { ok: false, error: "" }).error).toBe("Preset operation failed.");
    expect(applyResult(saving, { ok: false, error: "Disk full." }).error).toBe("Disk full.");
  });
});

describe("target configuration", () => {
  const cfg = { depth: 1, invert: false, min: 0.2, max: 0.5 };
  it("moves the other bound when min passes max", () => {
    expect(mergeConfig(cfg, { min: 0.8 })).toMatchObject({ min: 0.8, max: 0.8 });
    expect(mergeConfig(cfg, { max: 0.1 })).toMatchObject({ min: 0.1, max: 0.1 });
    expect(mergeConfig({ ...cfg, min: 0.8 }, { depth: 0.3 })).toMatchObject({
      depth: 0.3,
      min: 0.5,
      max: 0.5,
    });
    expect(mergeConfig(cfg, { invert: true })).toEqual({ ...cfg, invert: true });
  });
});
