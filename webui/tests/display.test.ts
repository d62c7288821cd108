import { describe, expect, it } from "vitest";
import {
  applySaturation,
  freqPos,
  lowpassDb,
  resonatorPartials,
  responseCurve,
  sweepSpan,
  transferCurve,
} from "../src/logic/display";

describe("filter picture", () => {
  it.each([
    // fc, Q, f, dB, tolerance: flat below, Q at the cutoff, 12 dB per octave above
    [1000, 0.7071, 20, 0, 0.01],
    [1000, 0.7071, 1000, -3.01, 0.05],
    [1000, 4, 1000, 12.04, 0.1],
    [1000, 0.7071, 4000, -24.1, 0.6],
  ])("fc %d Q %d at %d Hz reads %d dB", (fc, q, f, db, tol) => {
    expect(Math.abs(lowpassDb(fc, q, f) - db)).toBeLessThan(tol);
  });

  it("places the frequency axis on a log scale and marks the sweep", () => {
    expect([freqPos(20), freqPos(632.46), freqPos(20000)].map((x) => x.toFixed(3))).toEqual([
      "0.000",
      "0.500",
      "1.000",
    ]);
    const span = sweepSpan(0.5, 0)!;
    expect(span[1] - span[0]).toBeCloseTo(Math.log(16) / Math.log(1000), 6);
    expect(sweepSpan(0.5, 6)).toBeNull();
    const pts = responseCurve(0.566, 0.25);
    expect(pts[0].y).toBeCloseTo(0.6, 3); // 0 dB on a -36..+24 axis
    expect(pts.every((p) => p.y >= 0 && p.y <= 1)).toBe(true);
  });
});

describe("saturation picture", () => {
  it.each([
    [0, 0.5, 0.0001 / 2, 0.5],
    [0, 1, 1, 1 / Math.SQRT2],
    [1, 0.01, 1, (0.02 * 16) / Math.sqrt(3)],
    [2, 1, 1, 1 / Math.sqrt(41)],
    [3, -1, 1, -1 / Math.SQRT2],
  ])("type %d at x %d, drive %d gives %d", (type, x, d, y) => {
    expect(applySaturation(x, type, d)).toBeCloseTo(y, 6);
  });

  it("is odd and blends towards the straight line with the mix", () => {
    const full = transferCurve(1, 0.6, 1, 20);
    const dry = transferCurve(1, 0.6, 0, 20);
    full.forEach((p, i) => expect(p.y + full[20 - i].y).toBeCloseTo(1, 9));
    dry.forEach((p) => expect(p.y).toBeCloseTo(p.x, 9));
  });
});

describe("resonator picture", () => {
  it("modal rings at whole multiples, the closed tube at odd halves, loudest first", () => {
    const modal = resonatorPartials(0, 100, 0.5, 0.5);
    expect(modal.slice(0, 3).map((p) => p.hz)).toEqual([100, 200, 300]);
    expect(modal[0].level).toBe(1);
    const tube = resonatorPartials(4, 100, 0.8, 0.5);
    expect(tube.slice(0, 3).map((p) => p.hz)).toEqual([50, 150, 250]);
    const sympathetic = resonatorPartials(2, 100, 1, 0.5);
    expect(new Set(sympathetic.map((p) => p.hz)).has(400)).toBe(true);
    expect(resonatorPartials(0, 8000, 0, 0).every((p) => p.hz <= 20000)).toBe(true);
  });
});
