// The units a control speaks: how its value reads and how typed text turns
// back into a value. Values are in the control's own range (mostly 0..1).
import {
  clamp,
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
  percent,
  riseMs,
} from "./format";

/** A parse result: the value, or the reason the text was refused. */
export type Parsed = { value: number } | { error: string };

export interface Unit {
  format(v: number): string;
  parse(text: string): Parsed;
}

const NUMBER = /^([+-]?(?:\d+(?:[.,]\d*)?|[.,]\d+))\s*(.*)$/;

/** Splits "2.5 kHz" into 2.5 and "khz"; null when the text does not start with a number. */
export function splitNumber(text: string): { n: number; rest: string } | null {
  const m = NUMBER.exec(text.trim().replace(/\u2212/g, "-"));
  if (!m) return null;
  const n = Number(m[1].replace(",", "."));
  if (!Number.isFinite(n)) return null;
  return { n, rest: m[2].trim().toLowerCase() };
}

const refuse = (error: string): Parsed => ({ error });

/** A unit whose text is a number with one of the given suffixes (scaled by the factor). */
function numeric(
  format: (v: number) => string,
  toValue: (n: number) => number,
  suffixes: Record<string, number>,
  hint: string,
): Unit {
  return {
    format,
    parse(text) {
      const s = splitNumber(text);
      if (!s) return refuse(`Not a number — ${hint}`);
      const factor = suffixes[s.rest];
      if (factor === undefined) return refuse(`Unknown unit "${s.rest}" — ${hint}`);
      const v = toValue(s.n * factor);
      return Number.isFinite(v) ? { value: v } : refuse(`Out of range — ${hint}`);
    },
  };
}

export const PERCENT: Unit = numeric(percent, (n) => n / 100, { "": 1, "%": 1 }, "e.g. 50%");

// ---- Frequencies and notes ---------------------------------------------------

const NOTE_NAMES = ["C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"];
const NOTE_STEPS: Record<string, number> = { c: 0, d: 2, e: 4, f: 5, g: 7, a: 9, b: 11 };

/** "A4" for 440 Hz (C4 is middle C), the nearest equal-tempered note. */
export function noteName(hz: number): string {
  if (!(hz > 0)) return "";
  const midi = Math.round(69 + 12 * Math.log2(hz / 440));
  return `${NOTE_NAMES[((midi % 12) + 12) % 12]}${Math.floor(midi / 12) - 1}`;
}

/** Frequency of a typed note such as "A4", "c#3" or "Eb2"; null when it is not one. */
export function noteHz(text: string): number | null {
  const m = /^([a-g])([#b♯♭]?)(-?\d)$/i.exec(text.trim());
  if (!m) return null;
  const acc = m[2] === "#" || m[2] === "♯" ? 1 : m[2] ? -1 : 0;
  const midi = (Number(m[3]) + 1) * 12 + NOTE_STEPS[m[1].toLowerCase()] + acc;
  return 440 * Math.pow(2, (midi - 69) / 12);
}

/** Hz from "440", "440 Hz", "2.5k", "2.5 kHz" or a note name. */
function parseHz(text: string): number | null {
  const note = noteHz(text);
  if (note !== null) return note;
  const s = splitNumber(text);
  if (!s) return null;
  const f = { "": 1, hz: 1, k: 1000, khz: 1000 }[s.rest];
  return f === undefined ? null : s.n * f;
}

const CUTOFF_SPAN = Math.log(1000);
export const CUTOFF: Unit = {
  format: formatCutoff,
  parse(text) {
    const hz = parseHz(text);
    if (hz === null) return refuse("Not a frequency — e.g. 440 Hz, 2.5k or A4");
    if (hz <= 0) return refuse("The frequency must be above 0 Hz");
    return { value: Math.log(hz / 20) / CUTOFF_SPAN };
  },
};

export const Q: Unit = {
  format: formatQ,
  parse(text) {
    const s = splitNumber(text.replace(/^\s*q\s*/i, ""));
    if (!s || s.rest !== "") return refuse("Not a Q — e.g. 2 or Q 0.7");
    if (s.n <= 0) return refuse("Q must be above 0");
    return { value: Math.log(s.n / 0.5) / Math.log(16) };
  },
};

// ---- Levels and times --------------------------------------------------------

const DB = { "": 1, db: 1 };
export const LIMITER_DRIVE = numeric(formatLimiterDrive, (g) => g / 12, DB, "e.g. +3 dB");
export const OUT_LEVEL = numeric(formatOutLevel, (g) => (g + 24) / 30, DB, "e.g. -3 dB");
export const FOLLOW_GAIN = numeric(formatFollowGain, (g) => (g + 12) / 48, DB, "e.g. +6 dB");

export const CEILING: Unit = {
  format: formatCeiling,
  parse(text) {
    if (/^\s*-\s*(∞|inf)/i.test(text)) return { value: 0 };
    const s = splitNumber(text);
    if (!s || !(s.rest in DB)) return refuse("Not a level — e.g. -1 dB");
    return { value: Math.pow(10, s.n / 20) };
  },
};

const MS = { "": 1, ms: 1, s: 1000 };
const timeUnit = (toMs: (v: number) => number, fromMs: (t: number) => number): Unit =>
  numeric((v) => formatMs(toMs(v)), fromMs, MS, "e.g. 20 ms or 1.5 s");

export const RISE = timeUnit(riseMs, (t) => (t <= 0 ? 0 : Math.log10(t / 0.1) / 4));
export const FALL = timeUnit(fallMs, (t) => (t <= 0 ? 0 : Math.log10(t) / 4));
export const DELAY = timeUnit(delayMs, (t) => Math.sqrt(Math.max(0, t) / 1000));

export const GRAIN_MS: Unit = numeric(
  (ms) => `${Math.round(ms)} ms`,
  (t) => t,
  MS,
  "e.g. 250 ms",
);

// ---- Resonator pitch ---------------------------------------------------------

const RES_LOW_HZ = 30;
const RES_SPAN = 8000 / 30;

/** The resonator's base frequency for a pitch parameter value. */
export const resBaseHz = (p: number) => clamp(RES_LOW_HZ * Math.pow(RES_SPAN, p), 30, 8000);

/** The sounding frequency of a step: the base moved by its semitones. */
export const resStepHz = (p: number, semis: number) =>
  clamp(resBaseHz(p) * Math.pow(2, semis / 12), 30, 8000);

/** Global pitch: semitones as read on the slider, or a note / frequency for the base. */
export const RES_PITCH: Unit = {
  format: (v) => `${formatResPitch(v)} · ${noteName(resBaseHz(v))}`,
  parse(text) {
    const t = text.trim().toLowerCase();
    const s = splitNumber(t);
    if (s && (s.rest === "" || s.rest === "st")) return { value: 0.5 + s.n / 96 };
    const hz = parseHz(t);
    if (hz === null || hz <= 0) return refuse("Not a pitch — e.g. +7 st, A3 or 220 Hz");
    return { value: Math.log(hz / RES_LOW_HZ) / Math.log(RES_SPAN) };
  },
};

/** Step pitch in semitones; a typed note is taken relative to the current base. */
export function stepPitchUnit(base: number): Unit {
  return {
    format: (st) => `${formatSemis(Math.round(st))} st · ${noteName(resStepHz(base, st))}`,
    parse(text) {
      const t = text.trim().toLowerCase();
      const s = splitNumber(t);
      if (s && (s.rest === "" || s.rest === "st")) return { value: Math.round(s.n) };
      const hz = parseHz(t);
      if (hz === null || hz <= 0) return refuse("Not a pitch — e.g. +7, -12 st or A3");
      return { value: Math.round(12 * Math.log2(hz / resBaseHz(base))) };
    },
  };
}

/** Applies typed text to a control: the clamped value, or the reason nothing changes. */
export function typedValue(unit: Unit, text: string, min: number, max: number): Parsed {
  if (text.trim() === "") return refuse("Type a value");
  const r = unit.parse(text);
  if ("error" in r) return r;
  return { value: clamp(r.value, min, max) };
}
