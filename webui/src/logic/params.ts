import { INSTANCES, TARGETS, suffix } from "./constants";

export type Kind = "continuous" | "choice" | "switch";
export type ParamValue = number | boolean;
export interface ParamDef {
  kind: Kind;
  def: ParamValue;
}

const C = (def: number): ParamDef => ({ kind: "continuous", def });
const CH = (def: number): ParamDef => ({ kind: "choice", def });
const S = (def: boolean): ParamDef => ({ kind: "switch", def });

const GLOBAL: Record<string, ParamDef> = {
  mix: C(0.5),
  filterCutoff: C(0.566),
  filterResonance: C(0.25),
  filterMix: C(1),
  driveAmount: C(0),
  driveOutputLevel: C(0.75),
  satMix: C(1),
  freezeGlobalWet: C(0),
  resPitch: C(0.5),
  resStructure: C(0.5),
  resBrightness: C(0.6),
  resMix: C(0),
  limiterCeiling: C(1),
  limiterDrive: C(0),
  timeDivision: CH(8),
  waveform: CH(0),
  satType: CH(0),
  driveWaveform: CH(0),
  freezeTimeDivision: CH(8),
  resType: CH(0),
  limiterType: CH(0),
  filterEnabled: S(true),
  satEnabled: S(true),
  seqActive: S(false),
  driveSeqActive: S(false),
  driveClipActive: S(false),
  freezeSeqActive: S(false),
  freezeGlobalActive: S(false),
  freezeGlobalReverse: S(false),
  freezeGrainSyncMode: S(false),
  resGlobalActive: S(false),
  resSeqActive: S(false),
  limiterEnabled: S(false),
  // Smoothing switches of the step editors.
  seqSmoothing: S(true),
  driveSeqSmoothing: S(true),
  freezeSeqSmoothing: S(true),
  resSeqSmoothing: S(false),
};

const PER_INSTANCE: Record<string, ParamDef> = {
  envSeqActive: S(false),
  envExternalOut: S(false),
  envSourceMode: CH(0),
  envTimeDivision: CH(8),
  envSlew: C(0),
  envSwing: C(0),
  envFollowGain: C(0.25),
  envFollowRise: C(0.5),
  envFollowFall: C(0.5),
  envFollowDelay: C(0),
  envFollowDelaySync: S(false),
  envFollowDelayDivision: CH(8),
  ...Object.fromEntries(TARGETS.map((t) => [t.id, S(false)])),
};

export const PARAMS: Record<string, ParamDef> = { ...GLOBAL };
for (const inst of INSTANCES)
  for (const [id, d] of Object.entries(PER_INSTANCE)) PARAMS[id + suffix(inst)] = d;

export const defaultParams = (): Record<string, ParamValue> =>
  Object.fromEntries(Object.entries(PARAMS).map(([id, d]) => [id, d.def]));

/** Reads an incoming parameter event; undefined when the expected field is absent. */
export function incomingValue(kind: Kind, payload: unknown): ParamValue | undefined {
  if (payload === null || typeof payload !== "object") return undefined;
  const p = payload as Record<string, unknown>;
  if (kind === "switch") {
    if (p.value === undefined || p.value === null) return undefined;
    return p.value === true || (typeof p.value === "number" && p.value > 0.5);
  }
  const v = p.scaledValue;
  if (typeof v !== "number" || !Number.isFinite(v)) return undefined;
  return kind === "choice" ? Math.round(v) : v;
}

/** Normalises a user value to what the binding sends. */
export function outgoingValue(kind: Kind, v: ParamValue): ParamValue {
  if (kind === "switch") return Boolean(v);
  const n = Number(v);
  return kind === "choice" ? Math.round(n) : n;
}
