import { describe, expect, it } from "vitest";
import {
  MIN_THROW_PX,
  columnAt,
  dragMove,
  dragStart,
  dragValue,
  keyAction,
  nudge,
  paintSpan,
  quantize,
  wheelNotches,
  type Range,
} from "../src/logic/drag";
import {
  CEILING,
  CUTOFF,
  FALL,
  GRAIN_MS,
  OUT_LEVEL,
  PERCENT,
  Q,
  RES_PITCH,
  noteHz,
  noteName,
  resBaseHz,
  stepPitchUnit,
  typedValue,
  type Unit,
} from "../src/logic/units";
import { History } from "../src/logic/history";
import {
  FLOOR_DB,
  HOLD_MS,
  holdPeak,
  initialPeak,
  meterPos,
  peakAt,
  toDb,
} from "../src/logic/meter";
import { moveBy } from "../src/logic/order";
import { enterChoice, moveActive } from "../src/logic/presets";

const UNIT: Range = { min: 0, max: 1, step: 0.01 };
const FINE_UNIT: Range = { min: 0, max: 1, step: 0.001 };
const SEMIS: Range = { min: -24, max: 24, step: 1, integer: true };

describe("relative drag", () => {
  it("a press alone changes nothing; the value follows the pointer over the throw", () => {
    const d = dragStart(100, 0.4, false);
    expect(dragValue(d, UNIT)).toBe(0.4);
    expect(dragValue(dragMove(d, 100 + 50, false, UNIT, 200), UNIT)).toBe(0.65);
    expect(dragValue(dragMove(d, 100 - 40, false, UNIT, 200), UNIT)).toBe(0.2);
  });

  it("short controls get the minimum throw", () => {
    const d = dragMove(dragStart(0, 0, false), MIN_THROW_PX / 2, false, UNIT, 40);
    expect(dragValue(d, UNIT)).toBe(0.5);
  });

  it("Shift moves ten times finer at ten times the resolution", () => {
    const d = dragMove(dragStart(0, 0.5, true), 23, true, FINE_UNIT, 200);
    expect(dragValue(d, FINE_UNIT)).toBe(0.5115);
  });

  it("pressing or releasing Shift mid-drag does not jump", () => {
    let d = dragStart(0, 0.5, false);
    d = dragMove(d, 40, false, UNIT, 200); // 0.7
    d = dragMove(d, 40, true, UNIT, 200); // mode change at the same spot: no jump
    expect(dragValue(d, UNIT)).toBeCloseTo(0.7, 9);
    d = dragMove(d, 80, true, UNIT, 200); // +40 px fine = +0.02
    expect(dragValue(d, UNIT)).toBeCloseTo(0.72, 9);
    d = dragMove(d, 80, false, UNIT, 200);
    d = dragMove(d, 60, false, UNIT, 200); // -20 px coarse = -0.1
    expect(dragValue(d, UNIT)).toBeCloseTo(0.62, 9);
  });

  it("turning back at an end responds at once", () => {
    let d = dragStart(0, 0.9, false);
    d = dragMove(d, 400, false, UNIT, 200); // far past the top
    expect(dragValue(d, UNIT)).toBe(1);
    d = dragMove(d, 380, false, UNIT, 200);
    expect(dragValue(d, UNIT)).toBe(0.9);
  });

  it("semitone controls stay on whole semitones, also in fine mode", () => {
    const d = dragMove(dragStart(0, 0, true), 130, true, SEMIS, 160);
    expect(dragValue(d, SEMIS)).toBe(4);
    expect(quantize(3.4, SEMIS, true)).toBe(3);
  });
});

describe("wheel and keys", () => {
  it.each([
    [-100, 0, 1],
    [100, 0, -1],
    [-3, 1, 1],
    [-20, 0, 0.2],
    [-5000, 0, 10],
    [0, 0, 0],
  ])("deltaY %d mode %d is %d notches up", (dy, mode, notches) => {
    expect(wheelNotches(dy, mode)).toBeCloseTo(notches, 9);
  });

  it.each([
    ["a coarse notch is a hundredth", 0.5, 1, UNIT, false, 0.51],
    ["Shift makes it a thousandth", 0.5, 1, FINE_UNIT, true, 0.501],
    ["down", 0.5, -3, UNIT, false, 0.47],
    ["a touchpad fraction still moves one step", 0.5, 0.2, UNIT, false, 0.51],
    ["clamped at the top", 0.995, 5, UNIT, false, 1],
    ["semitones move by one", 3, 1, SEMIS, true, 4],
  ] as Array<[string, number, number, Range, boolean, number]>)(
    "%s",
    (_, v, notches, r, fine, expected) => {
      expect(nudge(v, notches, r, fine)).toBeCloseTo(expected, 9);
    },
  );

  it("maps keys to notches, ends, reset and typed entry", () => {
    expect(
      ["ArrowUp", "ArrowLeft", "PageUp", "Home", "Delete", "Enter", "a"].map(keyAction),
    ).toEqual([
      { notches: 1 },
      { notches: -1 },
      { notches: 10 },
      { to: "min" },
      { to: "default" },
      { entry: true },
      null,
    ]);
  });
});

describe("typed values", () => {
  it.each([
    [PERCENT, "50", 0.5],
    [PERCENT, " 72.5 % ", 0.725],
    [PERCENT, "150", 1],
    [CUTOFF, "20000", 1],
    [CUTOFF, "2k", Math.log(100) / Math.log(1000)],
    [CUTOFF, "632.5 hz", Math.log(632.5 / 20) / Math.log(1000)],
    [CUTOFF, "A4", Math.log(22) / Math.log(1000)],
    [Q, "Q 1", 0.25],
    [Q, "8", 1],
    [OUT_LEVEL, "+0 dB", 0.8],
    [OUT_LEVEL, "-24", 0],
    [CEILING, "-6.0206 dB", 0.5],
    [CEILING, "-inf", 0],
    [FALL, "100 ms", 0.5],
    [FALL, "10 s", 1],
    [RES_PITCH, "+12 st", 0.625],
    [RES_PITCH, "-30", 0.25],
  ] as Array<[Unit, string, number]>)("%#: %j", (unit, text, value) => {
    const r = typedValue(unit, text, unit === RES_PITCH ? 0.25 : 0, unit === RES_PITCH ? 0.75 : 1);
    expect("value" in r && r.value).toBeCloseTo(value, 6);
  });

  it.each([
    [PERCENT, "abc", /^Not a number/],
    [PERCENT, "", /^Type a value/],
    [PERCENT, "50 dB", /^Unknown unit "db"/],
    [CUTOFF, "loud", /^Not a frequency/],
    [CUTOFF, "0 Hz", /above 0 Hz/],
    [Q, "Q", /^Not a Q/],
    [GRAIN_MS, "1.5 min", /^Unknown unit/],
  ] as Array<[Unit, string, RegExp]>)("refuses %j with a reason", (unit, text, reason) => {
    const r = typedValue(unit, text, 0, 1);
    expect("error" in r && r.error).toMatch(reason);
  });

  it("names notes and reads them back", () => {
    expect([440, 261.63, 30, 8000].map(noteName)).toEqual(["A4", "C4", "B0", "B8"]);
    expect(noteHz("C#5")).toBeCloseTo(554.37, 1);
    expect(noteHz("Eb2")).toBeCloseTo(77.78, 1);
    expect(noteHz("H2")).toBeNull();
    expect(RES_PITCH.format(0.5)).toBe("0 st · B4");
  });

  it("step pitch reads semitones with the note and takes notes relative to the base", () => {
    const unit = stepPitchUnit(0.5);
    expect(unit.format(7)).toBe(`+7 st · ${noteName(resBaseHz(0.5) * Math.pow(2, 7 / 12))}`);
    expect(unit.parse("-5 st")).toEqual({ value: -5 });
    expect(unit.parse("2.6")).toEqual({ value: 3 });
    expect(unit.parse("B5")).toEqual({ value: 12 });
  });
});

describe("painting", () => {
  it("fills every step between two pointer positions on a straight line", () => {
    expect(paintSpan(2, 0.2, 6, 0.6).map(([s, v]) => [s, Number(v.toFixed(6))])).toEqual([
      [3, 0.3],
      [4, 0.4],
      [5, 0.5],
      [6, 0.6],
    ]);
    expect(paintSpan(5, 0.5, 3, 0.1)).toEqual([
      [4, 0.3],
      [3, 0.1],
    ]);
    expect(paintSpan(4, 0.5, 4, 0.7)).toEqual([[4, 0.7]]);
  });

  it("finds the column under the pointer, nearest at the ends", () => {
    const edges: Array<[number, number]> = [
      [10, 20],
      [22, 32],
      [34, 44],
    ];
    expect([0, 15, 21, 33, 40, 99].map((x) => columnAt(x, edges))).toEqual([0, 0, 1, 2, 2, 2]);
  });
});

describe("undo history", () => {
  it("a transaction is one entry keeping each key's first before and last after", () => {
    const h = new History<number>();
    h.begin();
    h.record("a", 1, 2);
    h.begin(); // nested: joins
    h.record("a", 2, 3);
    h.record("b", 5, 6);
    h.commit();
    h.commit();
    expect(h.size).toBe(1);
    expect(h.undo()).toEqual([
      ["b", 5],
      ["a", 1],
    ]);
    expect(h.redo()).toEqual([
      ["a", 3],
      ["b", 6],
    ]);
  });

  it("drops edits that end where they began and records nothing outside a transaction", () => {
    const h = new History<number>();
    h.record("a", 1, 2);
    h.begin();
    h.record("a", 1, 2);
    h.record("a", 2, 1);
    h.commit();
    expect(h.canUndo).toBe(false);
  });

  it("quick repeats of a tagged edit join one entry; a pause or another edit splits", () => {
    const h = new History<number>();
    const tagged = (key: string, before: number, after: number, at: number, tag = "wheel:a") => {
      h.begin();
      h.record(key, before, after);
      h.commit(tag, at);
    };
    tagged("a", 0, 1, 0);
    tagged("a", 1, 2, 400);
    tagged("a", 2, 3, 1300);
    expect(h.size).toBe(1);
    tagged("a", 3, 4, 2400); // more than a second later
    tagged("b", 0, 1, 2500, "wheel:b");
    expect(h.size).toBe(3);
    expect(h.undo()).toEqual([["b", 0]]);
    expect(h.undo()).toEqual([["a", 3]]);
    expect(h.undo()).toEqual([["a", 0]]);
  });

  it("a new edit forgets what was undone; memory is bounded", () => {
    const h = new History<number>(3);
    for (let i = 0; i < 5; i++) {
      h.begin();
      h.record("a", i, i + 1);
      h.commit();
    }
    expect(h.size).toBe(3);
    h.undo();
    h.begin();
    h.record("b", 0, 1);
    h.commit();
    expect(h.canRedo).toBe(false);
  });
});

describe("meters", () => {
  it("reads dB on a scale with room at the top", () => {
    expect([toDb(1), toDb(0.5), toDb(0)].map((d) => Number(d.toFixed(2)))).toEqual([
      0,
      -6.02,
      FLOOR_DB,
    ]);
    expect(meterPos(-100)).toBe(0);
    expect(meterPos(6)).toBe(1);
    // -18 dBFS, a usual working level, sits near the middle rather than at an eighth.
    expect(meterPos(-18)).toBeGreaterThan(0.45);
    expect(meterPos(-18)).toBeLessThan(0.5);
    expect(meterPos(-3)).toBeGreaterThan(meterPos(-6));
  });

  it("holds the peak, then lets it fall", () => {
    let p = holdPeak(initialPeak(), -6, 0);
    p = holdPeak(p, -20, 100);
    expect(peakAt(p, 100)).toBe(-6);
    expect(peakAt(p, HOLD_MS + 500)).toBeCloseTo(-16, 9);
    p = holdPeak(p, -12, HOLD_MS + 500);
    expect(peakAt(p, HOLD_MS + 500)).toBe(-12);
  });
});

describe("keyboard helpers", () => {
  it("moves a module along the chain and stops at the ends", () => {
    const order = ["filter", "saturation", "resonator", "freeze"] as const;
    expect(moveBy([...order], "saturation", -1)).toEqual([
      "saturation",
      "filter",
      "resonator",
      "freeze",
    ]);
    expect(moveBy([...order], "freeze", 1)).toBeNull();
    expect(moveBy([...order], "envelope", 1)).toBeNull();
  });

  it("walks the preset list and picks on Enter", () => {
    const ids = ["a", "b", "c"];
    expect([moveActive(ids, "", 1), moveActive(ids, "", -1), moveActive(ids, "c", 1)]).toEqual([
      "a",
      "c",
      "c",
    ]);
    expect([enterChoice(ids, "b"), enterChoice(ids, "x"), enterChoice([], "x")]).toEqual([
      "b",
      "a",
      "",
    ]);
  });
});
