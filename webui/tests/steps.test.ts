import { describe, expect, it } from "vitest";
import {
  curveGroups,
  curvePoints,
  defaultTable,
  euclid,
  MERGE_P,
  nextShape,
  parseTable,
  randomise,
  stepRoles,
  type Lane,
  type Level,
} from "../src/logic/steps";

/** Small deterministic generator so statistical checks are repeatable. */
function seeded(seed: number) {
  let s = seed >>> 0;
  return () => {
    s = (s * 1664525 + 1013904223) >>> 0;
    return s / 2 ** 32;
  };
}

const merges = (...on: number[]) => Array.from({ length: 16 }, (_, i) => on.includes(i));

describe("Euclidean pattern", () => {
  it.each([
    [3, 8, 0, "--x--x-x"],
    [3, 8, 1, "-x--x-x-"],
    [3, 8, 8, "--x--x-x"],
    [3, 8, -1, "x--x--x-"],
    [0, 5, 0, "-----"],
    [5, 5, 2, "xxxxx"],
    [7, 4, 0, "xxxx"],
    [4, 16, 0, "---x---x---x---x"],
  ])("k=%i n=%i r=%i", (k, n, r, text) => {
    expect(
      euclid(k, n, r)
        .map((b) => (b ? "x" : "-"))
        .join(""),
    ).toBe(text);
  });
  it("is empty for no steps", () => expect(euclid(2, 0, 0)).toEqual([]));
});

describe("step groups", () => {
  it("cycles shapes without reaching None", () => {
    expect([0, 3, 4, 5, 6].map(nextShape)).toEqual([1, 4, 5, 0, 1]);
  });

  it("marks followers of a merge chain", () => {
    const roles = stepRoles(merges(2, 3));
    expect(roles.slice(1, 6).map((r) => [r.leader, r.inGroup])).toEqual([
      [true, false],
      [true, true],
      [false, true],
      [false, true],
      [true, false],
    ]);
  });

  it("curve groups stop at the last step in use", () => {
    expect(curveGroups(merges(2, 3), 16).slice(0, 4)).toEqual([
      [0, 1],
      [1, 1],
      [2, 3],
      [5, 1],
    ]);
    // the last step never joins the wrap-around
    expect(curveGroups(merges(3, 4), 5)).toEqual([
      [0, 1],
      [1, 1],
      [2, 1],
      [3, 2],
    ]);
  });

  it("draws a merged group with the leader's shape and value", () => {
    const t = defaultTable("filter");
    t[2] = { cutoff: 0.5, waveform: 4, merge: true };
    t[3] = { cutoff: 0.9, waveform: 0, merge: true };
    t[4] = { cutoff: 0.1, waveform: 1, merge: false };
    const pts = curvePoints("filter", t, 16);
    expect(pts.length).toBe(13 * 29 + 85);
    const group = pts.slice(58, 58 + 85);
    expect(group[0].x).toBeCloseTo(2 / 16);
    expect(group[84].x).toBeCloseTo(5 / 16);
    expect(new Set(group.map((p) => p.y.toFixed(3)))).toEqual(new Set(["0.700", "0.300"]));
  });

  it("holds the random shape steady per group and draws freeze flat", () => {
    const t = defaultTable("env").map((s) => ({ ...s, waveform: 5 }));
    const group3 = curvePoints("env", t, 4).slice(3 * 29);
    const expected = 0.5 + 0.2 * Math.sin(3 * 63.97 + 17.43) * 0.7;
    expect(group3.every((p) => Math.abs(p.y - expected) < 1e-9)).toBe(true);
    const f = defaultTable("freeze").map((s, i) => ({ ...s, wet: i / 20, waveform: 4 }));
    const pts = curvePoints("freeze", f, 16);
    pts.forEach((p, j) => expect(p.y).toBeCloseTo(Math.floor(j / 29) / 20));
  });

  it("ignores tables of the wrong shape", () => {
    expect(parseTable("drive", defaultTable("drive").slice(0, 15))).toBeNull();
    expect(parseTable("drive", { length: 16 })).toBeNull();
    expect(parseTable("drive", [...Array(15).fill({}), 3])).toBeNull();
    expect(
      parseTable("env", Array(16).fill({ value: 0.2, waveform: 2.0, merge: true }))?.[0],
    ).toEqual({
      value: 0.2,
      waveform: 2,
      merge: true,
    });
  });
});

describe("randomiser", () => {
  const lanes: Lane[] = ["filter", "res", "drive", "freeze", "resonator", "env"];
  const levels: Level[] = ["soft", "medium", "hard"];

  it.each(lanes.flatMap((l) => levels.map((v) => [l, v] as const)))(
    "%s %s stays in range",
    (lane, level) => {
      const rng = seeded(7);
      for (let run = 0; run < 50; run++) {
        const out = randomise(lane, level, 16, rng);
        const li = levels.indexOf(level);
        for (const [i, s] of out.entries()) {
          for (const k of [
            "cutoff",
            "resonance",
            "drive",
            "wet",
            "mix",
            "value",
            "structure",
            "brightness",
          ])
            if (k in s)
              (expect(s[k]).toBeGreaterThanOrEqual(0), expect(s[k]).toBeLessThanOrEqual(1));
          if (lane === "freeze" && level === "soft") expect(s.wet).toBeLessThanOrEqual(0.5);
          if ("waveform" in s) expect(s.waveform).toBeLessThanOrEqual([1, 3, 5][li]);
          if (lane === "drive") expect(s.satType).toBeLessThanOrEqual([1, 2, 3][li]);
          if (lane === "resonator") {
            expect(Math.abs(Number(s.pitch))).toBeLessThanOrEqual([7, 12, 24][li]);
            expect(s.mode).toBeLessThanOrEqual([1, 3, 5][li]);
          }
          if (i === 15) expect(s.merge).toBe(false);
        }
        expect(out.some((s) => "reverse" in s)).toBe(false);
      }
    },
  );

  it("merges at each level's rate, never the last step", () => {
    levels.forEach((level, li) => {
      const rng = seeded(11 + li);
      let on = 0;
      const runs = 2000;
      for (let r = 0; r < runs; r++)
        on += randomise("env", level, 4, rng).filter((s) => s.merge).length;
      expect(on / (runs * 3)).toBeCloseTo(MERGE_P[li], 1);
    });
  });

  it("soft walks move in small steps, hard values do not", () => {
    const jump = (level: Level) => {
      const v = randomise("env", level, 16, seeded(3)).map((s) => Number(s.value));
      return Math.max(...v.slice(1).map((x, i) => Math.abs(x - v[i])));
    };
    expect(jump("soft")).toBeLessThanOrEqual(0.04 + 1e-9);
    expect(jump("medium")).toBeLessThanOrEqual(0.11 + 1e-9);
    expect(jump("hard")).toBeGreaterThan(0.2);
  });
});
