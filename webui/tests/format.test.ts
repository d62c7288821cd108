import { describe, expect, it } from "vitest";
import {
  delayMs,
  fallMs,
  formatCeiling,
  formatCutoff,
  formatFollowGain,
  formatLimiterDrive,
  formatMs,
  formatOutLevel,
  formatQ,
  formatResPitch,
  formatSemis,
  parseCc,
  percent,
  riseMs,
} from "../src/logic/format";

describe("readouts", () => {
  it.each([
    [formatCutoff, 0, "20 Hz"],
    [formatCutoff, 0.566, "998 Hz"],
    [formatCutoff, 0.7, "2.5k"],
    [formatCutoff, 1, "20.0k"],
    [formatQ, 0, "Q 0.50"],
    [formatQ, 0.25, "Q 1.00"],
    [formatQ, 1, "Q 8.00"],
    [formatResPitch, 0.75, "24 st"],
    [formatResPitch, 0.25, "-24 st"],
    [formatResPitch, 0.5, "0 st"],
    [formatOutLevel, 0.8, "+0.0 dB"],
    [formatOutLevel, 0, "-24.0 dB"],
    [formatFollowGain, 0.25, "+0.0 dB"],
    [formatFollowGain, 0, "-12.0 dB"],
    [formatLimiterDrive, 0.25, "+3.0 dB"],
    [formatCeiling, 1, "0.0 dB"],
    [formatCeiling, 0.5, "-6.0 dB"],
    [formatCeiling, 0.0001, "-∞ dB"],
    [formatCeiling, 0, "-∞ dB"],
    [percent, 0.655, "66%"],
  ] as Array<[(v: number) => string, number, string]>)("%o(%s) reads %s", (fn, v, text) => {
    expect(fn(v)).toBe(text);
  });

  it.each([
    [riseMs, 0.5, "10.0 ms"],
    [fallMs, 0.5, "100 ms"],
    [fallMs, 1, "10.00 s"],
    [delayMs, 0, "0.00 ms"],
    [riseMs, 0, "0.10 ms"],
    [delayMs, 1, "1.00 s"],
  ] as Array<[(v: number) => number, number, string]>)("follower time %#", (fn, v, text) => {
    expect(formatMs(fn(v))).toBe(text);
  });

  it("labels step semitones with a sign only when positive", () => {
    expect([7, 0, -5].map(formatSemis)).toEqual(["+7", "0", "-5"]);
  });

  it.each([
    ["abc", 0],
    ["300", 127],
    ["-4", 0],
    ["64", 64],
    [" 12 ", 12],
    ["", 0],
  ])("CC text %j gives %i", (text, cc) => {
    expect(parseCc(text)).toBe(cc);
  });
});
