import { clamp } from "./format";

export type FilterStep = { cutoff: number; waveform: number; merge: boolean };
export type ResStep = { resonance: number; waveform: number; merge: boolean };
export type DriveStep = { drive: number; waveform: number; satType: number; merge: boolean };
export type FreezeStep = { wet: number; waveform: number; merge: boolean; reverse: boolean };
export type ResonatorStep = {
  pitch: number;
  mode: number;
  mix: number;
  structure: number;
  brightness: number;
  merge: boolean;
};
export type EnvStep = { value: number; waveform: number; merge: boolean };
export type AnyStep = { merge: boolean; waveform?: number } & Record<string, number | boolean>;

/** A table kind: one per lane (the filter editor shows two). */
export type Lane = "filter" | "res" | "drive" | "freeze" | "resonator" | "env";

export const STEPS = 16;

type FieldKind = "number" | "int" | "bool";

export interface LaneSpec {
  main: string;
  fields: Record<string, FieldKind>;
  initial: AnyStep;
  reset: AnyStep;
  stepEvent: string;
  tableEvent: string;
  faderStep: number;
  fill: string;
  line: string;
}

export const LANES: Record<Lane, LaneSpec> = {
  filter: {
    main: "cutoff",
    fields: { cutoff: "number", waveform: "int", merge: "bool" },
    initial: { cutoff: 0, waveform: 0, merge: false },
    reset: { cutoff: 0.5, waveform: 0, merge: false },
    stepEvent: "seqStepUpdate",
    tableEvent: "seqState",
    faderStep: 0.001,
    fill: "#4caf50",
    line: "#69c46d",
  },
  res: {
    main: "resonance",
    fields: { resonance: "number", waveform: "int", merge: "bool" },
    initial: { resonance: 0.25, waveform: 0, merge: false },
    reset: { resonance: 0.25, waveform: 0, merge: false },
    stepEvent: "resStepUpdate",
    tableEvent: "resSeqState",
    faderStep: 0.001,
    fill: "#4db6ca",
    line: "#7abbc9",
  },
  drive: {
    main: "drive",
    fields: { drive: "number", waveform: "int", satType: "int", merge: "bool" },
    initial: { drive: 0, waveform: 0, satType: 0, merge: false },
    reset: { drive: 0.5, waveform: 0, satType: 0, merge: false },
    stepEvent: "driveStepUpdate",
    tableEvent: "driveSeqState",
    faderStep: 0.01,
    fill: "#e65100",
    line: "#ff6e40",
  },
  freeze: {
    main: "wet",
    fields: { wet: "number", waveform: "int", merge: "bool", reverse: "bool" },
    initial: { wet: 0, waveform: 0, merge: false, reverse: false },
    reset: { wet: 0, waveform: 0, merge: false, reverse: false },
    stepEvent: "freezeStepUpdate",
    tableEvent: "freezeSeqState",
    faderStep: 0.01,
    fill: "#3a9cf4",
    line: "#5bb8ff",
  },
  resonator: {
    main: "mix",
    fields: {
      pitch: "int",
      mode: "int",
      mix: "number",
      structure: "number",
      brightness: "number",
      merge: "bool",
    },
    initial: { pitch: 0, mode: 0, mix: 0, structure: 0.5, brightness: 0.5, merge: false },
    reset: { pitch: 0, mode: 0, mix: 0, structure: 0.5, brightness: 0.5, merge: false },
    stepEvent: "resonatorStepUpdate",
    tableEvent: "resSeqStepState",
    faderStep: 0.01,
    fill: "#2bb5a6",
    line: "#4fd1c1",
  },
  env: {
    main: "value",
    fields: { value: "number", waveform: "int", merge: "bool" },
    initial: { value: 0.5, waveform: 0, merge: false },
    reset: { value: 0.5, waveform: 0, merge: false },
    stepEvent: "envStepUpdate",
    tableEvent: "envSeqState",
    faderStep: 0.01,
    fill: "#7c3aed",
    line: "#9c6fff",
  },
};

export const defaultTable = (lane: Lane): AnyStep[] =>
  Array.from({ length: STEPS }, () => ({ ...LANES[lane].initial }));

/**
 * Accepts an incoming table only when it is an array of 16 objects; fields are
 * coerced to their kinds so a malformed element cannot break the drawing.
 */
export function parseTable(lane: Lane, payload: unknown): AnyStep[] | null {
  if (!Array.isArray(payload) || payload.length !== STEPS) return null;
  const laneDef = LANES[lane];
  const out: AnyStep[] = [];
  for (const el of payload) {
    if (el === null || typeof el !== "object") return null;
    const rec: Record<string, number | boolean> = {};
    for (const [name, kind] of Object.entries(laneDef.fields)) {
      const raw = (el as Record<string, unknown>)[name];
      const fallback = laneDef.initial[name];
      if (kind === "bool") rec[name] = typeof raw === "boolean" ? raw : Boolean(raw ?? fallback);
      else {
        const n = typeof raw === "number" && Number.isFinite(raw) ? raw : Number(fallback);
        rec[name] = kind === "int" ? Math.round(n) : n;
      }
    }
    out.push(rec as AnyStep);
  }
  return out;
}

export const clampLength = (n: number) => clamp(Math.round(n), 1, STEPS);

/** The shape button cycles through the six playable shapes, never to "None". */
export const nextShape = (w: number) => (((Math.round(w) + 1) % 6) + 6) % 6;
export const nextSatType = (t: number) => (Math.round(t) + 1) % 4;
export const nextMode = (m: number) => (Math.round(m) + 1) % 6;

export interface StepRole {
  leader: boolean;
  inGroup: boolean;
}

export function stepRoles(merge: boolean[]): StepRole[] {
  return merge.map((m, i) => ({
    leader: i === 0 || !merge[i - 1],
    inGroup: m || (i > 0 && merge[i - 1]),
  }));
}

/** Groups of the curve preview: [leader, size], never running past step n-1. */
export function curveGroups(merge: boolean[], n: number): Array<[number, number]> {
  const groups: Array<[number, number]> = [];
  let r = 0;
  while (r < n) {
    let d = 1;
    while (r + d - 1 < n - 1 && merge[r + d - 1]) d++;
    groups.push([r, d]);
    r += d;
  }
  return groups;
}

/** Shape value in -1..1 at phase p (0..1) for a group led by step r. */
export function shapeValue(shape: number, p: number, r: number): number {
  switch (shape) {
    case 0:
      return Math.sin(2 * Math.PI * p);
    case 1:
      return p < 0.25 ? 4 * p : p < 0.75 ? 2 - 4 * p : 4 * p - 4;
    case 2:
      return 1 - 2 * p;
    case 3:
      return 2 * p - 1;
    case 4:
      return p < 0.5 ? 1 : -1;
    case 5:
      return Math.sin(r * 63.97 + 17.43) * 0.7;
    default:
      return 0;
  }
}

export const POINTS_PER_STEP = 28;

export interface CurvePoint {
  x: number;
  y: number;
}

export function curveY(lane: Lane, rec: AnyStep, shape: number): number {
  switch (lane) {
    case "drive":
      return Number(rec.drive) * (1 + shape) * 0.5;
    case "freeze":
      return Number(rec.wet);
    case "resonator":
      return Number(rec.mix);
    default:
      return Number(rec[LANES[lane].main]) + 0.2 * shape;
  }
}

export function curvePoints(lane: Lane, table: AnyStep[], n: number): CurvePoint[] {
  const pts: CurvePoint[] = [];
  const merge = table.map((s) => s.merge);
  for (const [r, d] of curveGroups(merge, n)) {
    const lead = table[r];
    const S = d * POINTS_PER_STEP;
    for (let j = 0; j <= S; j++) {
      const p = j / S;
      const sh = shapeValue(Number(lead.waveform ?? 0), p, r);
      pts.push({ x: (r + p * d) / n, y: clamp(curveY(lane, lead, sh), 0, 1) });
    }
  }
  return pts;
}

// ---- Euclidean gate --------------------------------------------------------

export function euclid(k: number, n: number, r: number): boolean[] {
  if (n <= 0) return [];
  if (k <= 0) return new Array(n).fill(false);
  if (k >= n) return new Array(n).fill(true);
  const on: boolean[] = [];
  let a = 0;
  for (let i = 0; i < n; i++) {
    a += k;
    on.push(a >= n);
    if (a >= n) a -= n;
  }
  const h = ((r % n) + n) % n;
  return on.map((_, i) => on[(i + h) % n]);
}

export interface Gate {
  on: boolean;
  beats: number;
  rotation: number;
}

export const initialGate = (length: number): Gate => ({
  on: false,
  beats: Math.max(1, Math.floor(length / 2)),
  rotation: 0,
});

/** Main values to send for every step in use while the gate is on. */
export function gatedValues(memory: number[], gate: Gate, length: number): number[] {
  const pat = euclid(gate.beats, length, gate.rotation);
  return Array.from({ length }, (_, i) => (pat[i] ? memory[i] : 0));
}

export const isMuted = (gate: Gate, length: number, i: number) =>
  gate.on && !euclid(gate.beats, length, gate.rotation)[i];

// ---- Randomiser ------------------------------------------------------------

export type Level = "soft" | "medium" | "hard";
export const LEVELS: Array<{ id: Level; key: string; tip: string }> = [
  { id: "soft", key: "S", tip: "Soft — smooth, correlated values" },
  { id: "medium", key: "M", tip: "Medium — mix of smooth and wild" },
  { id: "hard", key: "H", tip: "Hard — fully random, unpredictable" },
];
const LI = { soft: 0, medium: 1, hard: 2 } as const;
export const MERGE_P = [0.12, 0.28, 0.45];
const WMAX = [1, 3, 5];

export type Rng = () => number;

export function walk(rng: Rng, n: number, s: number, start?: number): number[] {
  let v = start ?? 0.3 + 0.4 * rng();
  const out: number[] = [];
  for (let i = 0; i < n; i++) {
    v = clamp(v + (rng() - 0.5) * s, 0, 1);
    out.push(v);
  }
  return out;
}

const uniform = (rng: Rng, n: number) => Array.from({ length: n }, () => rng());

type WalkSpec = [number, (u: number) => number] | [number];
function values(rng: Rng, n: number, level: Level, specs: [WalkSpec, WalkSpec]): number[] {
  if (level === "hard") return uniform(rng, n);
  const [s, start] = specs[LI[level]];
  return walk(rng, n, s, start ? start(rng()) : undefined);
}

/**
 * Per-step field changes for steps 0..n-1 of one lane. The filter editor calls
 * this for the cutoff lane first, then for the resonance lane.
 */
export function randomise(lane: Lane, level: Level, n: number, rng: Rng): AnyStep[] {
  const li = LI[level];
  const merges = () => Array.from({ length: n }, (_, i) => i < n - 1 && rng() < MERGE_P[li]);
  const waves = () => Array.from({ length: n }, () => Math.floor(rng() * (WMAX[li] + 1)));
  let main: number[];
  switch (lane) {
    case "filter":
      main = values(rng, n, level, [[0.08, (u) => 0.35 + 0.3 * u], [0.22]]);
      break;
    case "res":
      main = values(rng, n, level, [
        [0.08, (u) => 0.15 + 0.25 * u],
        [0.22, (u) => 0.3 + 0.3 * u],
      ]);
      break;
    case "drive":
      main = values(rng, n, level, [
        [0.08, (u) => 0.1 + 0.25 * u],
        [0.22, (u) => 0.25 + 0.3 * u],
      ]);
      break;
    case "freeze":
      main = values(rng, n, level, [
        [0.06, (u) => 0.05 + 0.2 * u],
        [0.18, (u) => 0.1 + 0.35 * u],
      ]);
      if (level === "soft") main = main.map((v) => v * 0.5);
      break;
    case "resonator":
      main = values(rng, n, level, [
        [0.08, (u) => 0.3 + 0.3 * u],
        [0.2, (u) => 0.3 + 0.4 * u],
      ]);
      break;
    case "env":
      main = values(rng, n, level, [[0.08, (u) => 0.3 + 0.4 * u], [0.22]]);
      break;
  }
  const merge = merges();
  const out: AnyStep[] = main.map((v, i) => ({ [LANES[lane].main]: v, merge: merge[i] }));
  if (lane === "freeze") return out;
  if (lane === "resonator") {
    const pr = [7, 12, 24][li];
    const mmax = WMAX[li];
    const structure = values(rng, n, level, [
      [0.06, (u) => 0.35 + 0.3 * u],
      [0.15, (u) => 0.3 + 0.4 * u],
    ]);
    const brightness = values(rng, n, level, [
      [0.06, (u) => 0.4 + 0.2 * u],
      [0.15, (u) => 0.35 + 0.3 * u],
    ]);
    out.forEach((rec, i) => {
      rec.pitch = Math.round((2 * rng() - 1) * pr);
      rec.mode = Math.floor(rng() * (mmax + 1));
      rec.structure = structure[i];
      rec.brightness = brightness[i];
    });
    return out;
  }
  const w = waves();
  out.forEach((rec, i) => (rec.waveform = w[i]));
  if (lane === "drive") {
    const smax = [1, 2, 3][li];
    out.forEach((rec) => (rec.satType = Math.floor(rng() * (smax + 1))));
  }
  return out;
}

// ---- Copy and paste of lanes -----------------------------------------------

/** A copied lane: its kind, its 16 steps and its length. */
export interface LaneClip {
  lane: Lane;
  steps: AnyStep[];
  length: number;
}

/** A lane pastes only into a lane of the same kind (every envelope instance shares one). */
export const canPaste = (clip: LaneClip | null, lane: Lane) => clip !== null && clip.lane === lane;

/** The value a step's field returns to on reset (double-click). */
export const stepDefault = (lane: Lane, field: string) => Number(LANES[lane].reset[field] ?? 0);
