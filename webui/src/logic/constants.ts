export const DIVISIONS = [
  "1/1",
  "1/2.",
  "1/2",
  "1/4.",
  "1/2T",
  "1/4",
  "1/8.",
  "1/4T",
  "1/8",
  "1/16.",
  "1/8T",
  "1/16",
  "1/16T",
  "1/32",
  "1/32T",
] as const;

export const SHAPES = ["Sine", "Tri", "Saw", "Ramp", "Sqr", "S&H", "None"] as const;
export const SAT_TYPES = ["Sat", "OD", "Dist", "Fuzz"] as const;
export const RES_MODELS = ["Modal", "String", "Sympa", "Plate", "Tube", "Bowed"] as const;
export const RES_MODELS_SHORT = ["Mod", "Str", "Sym", "Plt", "Tub", "Bow"] as const;

export type ModuleKey = "filter" | "saturation" | "resonator" | "freeze";
export type TabKey = ModuleKey | "envelope";
export const MODULE_KEYS: ModuleKey[] = ["filter", "saturation", "resonator", "freeze"];
export const MODULE_NAMES: Record<ModuleKey, string> = {
  filter: "Filter",
  saturation: "Saturation",
  resonator: "Resonator",
  freeze: "Freeze",
};

export const SIZE_STEPS = [0.5, 0.65, 0.8, 1] as const;
export const DESIGN_HEIGHT = 1050;

/** Envelope targets in modulation-target index order. */
export const TARGETS = [
  { id: "envTargetFilterCutoff", label: "Filter Cutoff", tip: "Envelope drives Filter Cutoff" },
  { id: "envTargetFilterRes", label: "Filter Res", tip: "Envelope drives Filter Resonance" },
  { id: "envTargetFilterMix", label: "Filter Mix", tip: "Envelope drives Filter dry/wet" },
  { id: "envTargetSatDrive", label: "Sat Drive", tip: "Envelope drives Saturation Drive" },
  { id: "envTargetSatMix", label: "Sat Mix", tip: "Envelope drives Saturation dry/wet" },
  { id: "envTargetFreezeMix", label: "Freeze Dry/Wet", tip: "Envelope drives Freeze Dry/Wet" },
  { id: "envTargetResMix", label: "Res Mix", tip: "Envelope drives Resonator Mix" },
  {
    id: "envTargetResStructure",
    label: "Res Structure",
    tip: "Envelope drives Resonator Structure",
  },
  {
    id: "envTargetResBrightness",
    label: "Res Brightness",
    tip: "Envelope drives Resonator Brightness",
  },
] as const;
/** Three columns, one row per module group: filter; saturation and freeze; resonator. */
export const TARGET_GRID_ORDER = [0, 1, 2, 3, 4, 5, 6, 7, 8];

/** The global parameter each target modulates. */
export const TARGET_PARAMS = [
  "filterCutoff",
  "filterResonance",
  "filterMix",
  "driveAmount",
  "satMix",
  "freezeGlobalWet",
  "resMix",
  "resStructure",
  "resBrightness",
];

export const MODULE_TARGETS: Record<ModuleKey, number[]> = {
  filter: [0, 1, 2],
  saturation: [3, 4],
  freeze: [5],
  resonator: [6, 7, 8],
};

export const INSTANCES = [0, 1, 2] as const;
export const suffix = (inst: number) => (inst === 0 ? "" : String(inst + 1));
