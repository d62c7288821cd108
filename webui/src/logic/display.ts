// Pictures for the global panels, computed from the same formulas the
// engine uses so that they show what is heard.
import { clamp, cutoffHz, qValue } from "./format";

export const LOW_HZ = 20;
export const HIGH_HZ = 20000;
const SAMPLE_RATE = 48000;

/** Position of a frequency on a logarithmic 20 Hz .. 20 kHz axis, 0..1. */
export const freqPos = (hz: number) => Math.log(hz / LOW_HZ) / Math.log(HIGH_HZ / LOW_HZ);
export const posFreq = (x: number) => LOW_HZ * Math.pow(HIGH_HZ / LOW_HZ, x);

/** Gain in dB of the filter's low-pass biquad at `hz`. */
export function lowpassDb(fc: number, q: number, hz: number, fs = SAMPLE_RATE): number {
  const w0 = (2 * Math.PI * fc) / fs;
  const alpha = Math.sin(w0) / (2 * Math.max(q, 0.01));
  const cw = Math.cos(w0);
  const a0 = 1 + alpha;
  const b0 = (1 - cw) / 2 / a0;
  const b1 = (1 - cw) / a0;
  const b2 = b0;
  const a1 = (-2 * cw) / a0;
  const a2 = (1 - alpha) / a0;
  const w = (2 * Math.PI * hz) / fs;
  const c1 = Math.cos(w);
  const c2 = Math.cos(2 * w);
  const num = b0 * b0 + b1 * b1 + b2 * b2 + 2 * (b0 * b1 + b1 * b2) * c1 + 2 * b0 * b2 * c2;
  const den = 1 + a1 * a1 + a2 * a2 + 2 * (a1 + a1 * a2) * c1 + 2 * a2 * c2;
  return 10 * Math.log10(Math.max(num, 1e-12) / Math.max(den, 1e-12));
}

export interface Pt {
  x: number;
  y: number;
}

export const RESPONSE_TOP_DB = 24;
export const RESPONSE_BOTTOM_DB = -36;

/** The filter's response over the frequency axis; y is 0..1 from -36 to +24 dB. */
export function responseCurve(cutoff: number, resonance: number, points = 96): Pt[] {
  const fc = clamp(cutoffHz(cutoff), LOW_HZ, HIGH_HZ);
  const q = qValue(resonance);
  return Array.from({ length: points + 1 }, (_, i) => {
    const x = i / points;
    const db = lowpassDb(fc, q, posFreq(x));
    return {
      x,
      y: clamp((db - RESPONSE_BOTTOM_DB) / (RESPONSE_TOP_DB - RESPONSE_BOTTOM_DB), 0, 1),
    };
  });
}

/** The span the shape sweeps the cutoff over: two octaves each way, none for "None". */
export function sweepSpan(cutoff: number, waveform: number): [number, number] | null {
  if (Math.round(waveform) === 6) return null;
  const fc = cutoffHz(cutoff);
  return [freqPos(clamp(fc / 4, LOW_HZ, HIGH_HZ)), freqPos(clamp(fc * 4, LOW_HZ, HIGH_HZ))];
}

/** The drive module's shaping curves. */
export function applySaturation(x: number, type: number, d: number): number {
  if (d < 0.0001) return x;
  switch (type) {
    case 0: {
      const k = 1 + 19 * d;
      const t = Math.tanh(k);
      const y = t <= 0.0001 ? x : Math.tanh(k * x) / t;
      return y / Math.sqrt(1 + d);
    }
    case 1: {
      const u = (1 + 15 * d) * x;
      const a = Math.abs(u);
      const y =
        a < 1 / 3 ? 2 * u : a < 2 / 3 ? (Math.sign(u) * (3 - (2 - 3 * a) ** 2)) / 3 : Math.sign(u);
      return y / Math.sqrt(1 + 2 * d);
    }
    case 2: {
      const g = 1 + 40 * d;
      return clamp(g * x, -1, 1) / Math.sqrt(g);
    }
    default: {
      const g = 1 + 50 * d;
      const n = 1 - Math.exp(-g);
      const y = n > 0.0001 ? (Math.sign(x) * (1 - Math.exp(-g * Math.abs(x)))) / n : x;
      return y / Math.sqrt(1 + d);
    }
  }
}

/** Input -1..1 against output, blended by the mix; both axes mapped to 0..1. */
export function transferCurve(type: number, drive: number, mix: number, points = 80): Pt[] {
  return Array.from({ length: points + 1 }, (_, i) => {
    const x = -1 + (2 * i) / points;
    const y = x + (applySaturation(x, type, drive) - x) * clamp(mix, 0, 1);
    return { x: (x + 1) / 2, y: clamp((y + 1) / 2, 0, 1) };
  });
}

export interface Partial {
  hz: number;
  level: number;
}

const RATIO_SETS = [
  [1, 1, 1, 1],
  [1, 1.5, 1.5, 1.5],
  [1, 1.333, 1.5, 2],
  [1, 2, 2, 4],
];

const lowpassGain = (hz: number, fc: number) => 1 / Math.sqrt(1 + (hz / fc) ** 2);

/** The resonances a model rings at for a base frequency, loudest 1. */
export function resonatorPartials(
  model: number,
  hz: number,
  structure: number,
  brightness: number,
): Partial[] {
  const out: Partial[] = [];
  const harmonics = (f0: number, fc: number, count = 16) => {
    for (let k = 1; k <= count; k++) out.push({ hz: f0 * k, level: lowpassGain(f0 * k, fc) });
  };
  switch (model) {
    case 0:
      for (let j = 0; j < 16; j++) out.push({ hz: hz * (j + 1), level: 1 / (j + 1) });
      break;
    case 3:
      for (let j = 0; j < 16; j++)
        out.push({ hz: hz * Math.pow(j + 1, 1 + 0.06 * structure), level: 1 / Math.sqrt(j + 1) });
      break;
    case 1:
      harmonics(hz, 100 + 3000 * brightness);
      break;
    case 4:
      if (structure < 0.5) harmonics(hz, 80 + 2000 * brightness);
      else
        for (let k = 1; k <= 16; k++) {
          const f = ((2 * k - 1) * hz) / 2;
          out.push({ hz: f, level: lowpassGain(f, 80 + 2000 * brightness) });
        }
      break;
    case 5:
      harmonics(hz, 60 + 1500 * brightness);
      break;
    default: {
      const set = RATIO_SETS[clamp(Math.floor(structure * 3.99), 0, 3)];
      for (const r of new Set(set)) harmonics(hz * r, HIGH_HZ, 6);
    }
  }
  const inBand = out.filter((p) => p.hz >= LOW_HZ && p.hz <= HIGH_HZ);
  const top = Math.max(...inBand.map((p) => p.level), 1e-9);
  return inBand.map((p) => ({ hz: p.hz, level: p.level / top }));
}
