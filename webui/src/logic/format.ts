// Readouts shown next to controls. Each takes the raw 0..1 control value.

export const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

export const percent = (v: number) => `${Math.round(v * 100)}%`;

export function cutoffHz(v: number): number {
  return 20 * Math.pow(1000, v);
}

export function formatCutoff(v: number): string {
  const f = cutoffHz(v);
  return f >= 1000 ? `${(f / 1000).toFixed(1)}k` : `${Math.round(f)} Hz`;
}

export const qValue = (v: number) => 0.5 * Math.pow(16, v);
export const formatQ = (v: number) => `Q ${qValue(v).toFixed(2)}`;

const signedDb = (g: number) => `${g >= 0 ? "+" : ""}${g.toFixed(1)} dB`;

/** Limiter drive: 0..12 dB. */
export const formatLimiterDrive = (v: number) => `+${(v * 12).toFixed(1)} dB`;

export function formatCeiling(v: number): string {
  if (v <= 0.0001) return "-∞ dB";
  return `${(20 * Math.log10(v)).toFixed(1)} dB`;
}

/** Drive output level: -24..+6 dB. */
export const formatOutLevel = (v: number) => signedDb(-24 + 30 * v);

/** Envelope follower input gain: -12..+36 dB. */
export const formatFollowGain = (v: number) => signedDb(-12 + 48 * v);

export function formatMs(t: number): string {
  if (t >= 1000) return `${(t / 1000).toFixed(2)} s`;
  if (t >= 100) return `${Math.round(t)} ms`;
  if (t >= 10) return `${t.toFixed(1)} ms`;
  return `${t.toFixed(2)} ms`;
}

export const riseMs = (v: number) => 0.1 * Math.pow(10, 4 * v);
export const fallMs = (v: number) => Math.pow(10, 4 * v);
export const delayMs = (v: number) => 1000 * v * v;

/** Resonator global pitch: 0.25..0.75 maps to -24..+24 semitones. */
export function formatResPitch(v: number): string {
  const st = Math.round((v - 0.5) * 96);
  return `${st === 0 ? 0 : st} st`;
}

/** Per-step semitone label: "+7", "0", "-5". */
export const formatSemis = (st: number) => (st > 0 ? `+${st}` : st === 0 ? "0" : `${st}`);

/** Parses the CC field: decimal integer, anything else reads 0, clamped to 0..127. */
export function parseCc(text: string): number {
  const n = parseInt(text.trim(), 10);
  if (!Number.isFinite(n)) return 0;
  return clamp(Math.round(n), 0, 127);
}
