import { MODULE_TARGETS, TARGETS, suffix, type ModuleKey } from "./constants";
import { clamp } from "./format";

export interface TargetConfig {
  depth: number;
  invert: boolean;
  min: number;
  max: number;
}

export const defaultConfig = (): TargetConfig => ({ depth: 1, invert: false, min: 0, max: 1 });

export function parseConfigs(payload: unknown): TargetConfig[] | null {
  if (!Array.isArray(payload) || payload.length !== 9) return null;
  if (!payload.every((e) => e !== null && typeof e === "object")) return null;
  return payload.map((e: Record<string, unknown>) => {
    const num = (v: unknown, d: number) => (typeof v === "number" && Number.isFinite(v) ? v : d);
    return {
      depth: num(e.depth, 1),
      invert: e.invert === true,
      min: num(e.min, 0),
      max: num(e.max, 1),
    };
  });
}

/** Merges a change; if it leaves min above max, the other bound follows the changed one. */
export function mergeConfig(prev: TargetConfig, change: Partial<TargetConfig>): TargetConfig {
  const next = { ...prev, ...change };
  if (next.min > next.max) {
    if ("min" in change) next.max = next.min;
    else next.min = next.max;
  }
  return next;
}

export const targetParam = (t: number, inst: number) => TARGETS[t].id + suffix(inst);

export type ParamGetter = (id: string) => number | boolean;

const on = (v: number | boolean) => v === true || (typeof v === "number" && v > 0.5);

export function targetOn(get: ParamGetter, inst: number, t: number): boolean {
  return on(get(targetParam(t, inst)));
}

/** Instances (0-based) that drive target t. */
export function drivers(get: ParamGetter, t: number): number[] {
  return [0, 1, 2].filter((i) => targetOn(get, i, t));
}

/** "ENV 1+3" for instances 0 and 2. */
export const envText = (insts: number[]) => `ENV ${insts.map((i) => i + 1).join("+")}`;

/** Whether the instance should be running: it sends MIDI or drives some target. */
export function desiredRunning(get: ParamGetter, inst: number): boolean {
  if (on(get("envExternalOut" + suffix(inst)))) return true;
  return TARGETS.some((_, t) => targetOn(get, inst, t));
}

export function moduleOfTarget(t: number): ModuleKey {
  return (Object.keys(MODULE_TARGETS) as ModuleKey[]).find((m) => MODULE_TARGETS[m].includes(t))!;
}

/** Switch values that bring a target's module into global mode, in sending order. */
export const ENGAGE: Record<ModuleKey, Array<[string, boolean]>> = {
  filter: [
    ["filterEnabled", true],
    ["seqActive", false],
  ],
  saturation: [
    ["satEnabled", true],
    ["driveSeqActive", false],
  ],
  freeze: [
    ["freezeGlobalActive", true],
    ["freezeSeqActive", false],
  ],
  resonator: [
    ["resGlobalActive", true],
    ["resSeqActive", false],
  ],
};

export const clampCc = (n: number) => clamp(Math.round(n), 0, 127);
