import type { Bridge } from "./bridge";
import {
  DESIGN_HEIGHT,
  INSTANCES,
  MODULE_KEYS,
  MODULE_TARGETS,
  suffix,
  type ModuleKey,
  type TabKey,
} from "./logic/constants";
import {
  ENGAGE,
  defaultConfig,
  desiredRunning,
  drivers,
  mergeConfig,
  moduleOfTarget,
  parseConfigs,
  targetOn,
  targetParam,
  type TargetConfig,
} from "./logic/envelope";
import { clamp, parseCc } from "./logic/format";
import { History } from "./logic/history";
import { holdPeak, initialPeak, isOver, toDb, type PeakHold } from "./logic/meter";
import { moveBy, parseOrder, reorder } from "./logic/order";
import {
  PARAMS,
  defaultParams,
  incomingValue,
  outgoingValue,
  type ParamValue,
} from "./logic/params";
import {
  applyCatalog,
  applyResult,
  currentView,
  enterChoice,
  groupPresets,
  initialBar,
  listedEntries,
  moveActive,
  savePrefill,
  type BarState,
  type Catalog,
  type PresetEntry,
} from "./logic/presets";
import {
  LANES,
  STEPS,
  canPaste,
  clampLength,
  defaultTable,
  euclid,
  initialGate,
  parseTable,
  randomise,
  type AnyStep,
  type Gate,
  type Lane,
  type LaneClip,
  type Level,
  type Rng,
} from "./logic/steps";

/** A step editor: the filter editor has two lanes, the others one. */
export type EditorKey = "filter" | "drive" | "freeze" | "resonator" | "env0" | "env1" | "env2";
/** A table: one per lane, the envelope tables per instance. */
export type TableKey =
  "filter" | "res" | "drive" | "freeze" | "resonator" | "env0" | "env1" | "env2";

export const envKey = (inst: number) => `env${inst}` as "env0" | "env1" | "env2";

export function editorLanes(key: EditorKey): Array<{ lane: Lane; table: TableKey }> {
  if (key === "filter")
    return [
      { lane: "filter", table: "filter" },
      { lane: "res", table: "res" },
    ];
  if (key.startsWith("env")) return [{ lane: "env", table: key }];
  return [{ lane: key as Lane, table: key }];
}

const instOf = (key: string) => (key.startsWith("env") ? Number(key[3]) : 0);

const LENGTH_EVENTS: Record<EditorKey, [string, string]> = {
  filter: ["seqLengthState", "seqLengthUpdate"],
  drive: ["driveSeqLengthState", "driveSeqLengthUpdate"],
  freeze: ["freezeSeqLengthState", "freezeSeqLengthUpdate"],
  resonator: ["resSeqLengthState", "resonatorSeqLengthUpdate"],
  env0: ["envSeqLengthState", "envSeqLengthUpdate"],
  env1: ["envSeqLengthState2", "envSeqLengthUpdate2"],
  env2: ["envSeqLengthState3", "envSeqLengthUpdate3"],
};

const PLAYHEADS: Array<[string, string, EditorKey, number]> = [
  ["seqPlayhead", "currentStep", "filter", 0],
  ["driveSeqPlayhead", "currentStep", "drive", 0],
  ["freezeSeqPlayhead", "step", "freeze", -1],
  ["resSeqPlayhead", "step", "resonator", -1],
  ["envSeqPlayhead", "step", "env0", -1],
  ["envSeqPlayhead2", "step", "env1", -1],
  ["envSeqPlayhead3", "step", "env2", -1],
];

/** The switch that says whether an editor's sequence is running. */
export const RUN_SWITCH: Record<EditorKey, string> = {
  filter: "seqActive",
  drive: "driveSeqActive",
  freeze: "freezeSeqActive",
  resonator: "resSeqActive",
  env0: "envSeqActive",
  env1: "envSeqActive2",
  env2: "envSeqActive3",
};

export interface EditorState {
  gate: Gate;
  memory: Partial<Record<TableKey, number[]>>;
  level: Level;
  lane: "cutoff" | "res";
}

export interface Analysis {
  inputL: number;
  inputR: number;
  outputL: number;
  outputR: number;
  bpm: number;
  driveClipping: boolean;
}

/** Meter channels as named in the analysis event. */
export const METER_CHANNELS = ["inputL", "inputR", "outputL", "outputR"] as const;
export type MeterChannel = (typeof METER_CHANNELS)[number];
export type MeterGroup = "input" | "output";

export interface Scope {
  env: number[];
  in: number[];
}

export type Mode = "off" | "global" | "seq";

const MODE_SWITCHES: Record<ModuleKey, Record<Mode, Array<[string, boolean]>>> = {
  filter: {
    off: [
      ["filterEnabled", false],
      ["seqActive", false],
    ],
    global: [
      ["filterEnabled", true],
      ["seqActive", false],
    ],
    seq: [
      ["filterEnabled", true],
      ["seqActive", true],
    ],
  },
  saturation: {
    off: [
      ["satEnabled", false],
      ["driveSeqActive", false],
    ],
    global: [
      ["satEnabled", true],
      ["driveSeqActive", false],
    ],
    seq: [
      ["satEnabled", true],
      ["driveSeqActive", true],
    ],
  },
  resonator: {
    off: [
      ["resGlobalActive", false],
      ["resSeqActive", false],
    ],
    global: [
      ["resGlobalActive", true],
      ["resSeqActive", false],
    ],
    seq: [
      ["resGlobalActive", false],
      ["resSeqActive", true],
    ],
  },
  freeze: {
    off: [
      ["freezeGlobalActive", false],
      ["freezeSeqActive", false],
    ],
    global: [
      ["freezeGlobalActive", true],
      ["freezeSeqActive", false],
    ],
    seq: [
      ["freezeGlobalActive", false],
      ["freezeSeqActive", true],
    ],
  },
};

/** Targets a mode button releases. Resonator targets survive every resonator mode. */
const MODE_RELEASES: Record<ModuleKey, Record<Mode, number[]>> = {
  filter: { off: [0, 1, 2], global: [], seq: [0, 1, 2] },
  saturation: { off: [3, 4], global: [], seq: [3, 4] },
  resonator: { off: [], global: [], seq: [] },
  freeze: { off: [5], global: [], seq: [5] },
};

export interface Timers {
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

export interface StoreOptions {
  timers?: Timers;
  rng?: Rng;
  /** Milliseconds on a steady clock, for the meters' peak hold. */
  now?: () => number;
  /** Called after state changes; the view batches redraws itself. */
  onChange?: () => void;
}

// Incoming switch events of the envelopes are coalesced before the auto-run
// check so that a state push, which delivers an instance's switches one by
// one, does not make the page bounce intermediate corrections back.
const AUTORUN_SETTLE_MS = 80;
const CLIP_FLASH_MS = 300;
const PRESET_REQUEST_DELAY_MS = 600;

const isObj = (p: unknown): p is Record<string, unknown> => p !== null && typeof p === "object";
const num = (v: unknown): number | undefined =>
  typeof v === "number" && Number.isFinite(v) ? v : undefined;

export class Store {
  readonly connected: boolean;
  params: Record<string, ParamValue> = defaultParams();
  tables: Record<TableKey, AnyStep[]> = {
    filter: defaultTable("filter"),
    res: defaultTable("res"),
    drive: defaultTable("drive"),
    freeze: defaultTable("freeze"),
    resonator: defaultTable("resonator"),
    env0: defaultTable("env"),
    env1: defaultTable("env"),
    env2: defaultTable("env"),
  };
  lengths: Record<EditorKey, number> = {
    filter: 16,
    drive: 16,
    freeze: 16,
    resonator: 16,
    env0: 16,
    env1: 16,
    env2: 16,
  };
  playheads: Record<EditorKey, number> = Object.fromEntries(
    PLAYHEADS.map(([, , key, def]) => [key, def]),
  ) as Record<EditorKey, number>;
  editors: Partial<Record<EditorKey, EditorState>> = {};
  grainMs = 100;
  cc: number[] = [74, 75, 76];
  configs: TargetConfig[][] = INSTANCES.map(() => Array.from({ length: 9 }, defaultConfig));
  scopes: Scope[] = INSTANCES.map(() => ({ env: [], in: [] }));
  analysis: Analysis = {
    inputL: 0,
    inputR: 0,
    outputL: 0,
    outputR: 0,
    bpm: 120,
    driveClipping: false,
  };
  liveTargets: number[] = new Array(9).fill(0);
  order: ModuleKey[] = [...MODULE_KEYS];
  activeTab: TabKey = "filter";
  selectedInstance = 0;
  dragSource: ModuleKey | null = null;
  dropTarget: ModuleKey | null = null;
  clipLamp = false;
  catalog: Catalog = { presets: [], currentId: "", dirty: false };
  bar: BarState = initialBar;
  scale = 1;
  peaks: Record<MeterChannel, PeakHold> = {
    inputL: initialPeak(),
    inputR: initialPeak(),
    outputL: initialPeak(),
    outputR: initialPeak(),
  };
  /** Latched until clicked: some level went above full scale. */
  clipped: Record<MeterGroup, boolean> = { input: false, output: false };
  clipboard: LaneClip | null = null;
  readonly history = new History();

  private bridge: Bridge;
  private timers: Timers;
  private rng: Rng;
  readonly now: () => number;
  private onChange?: () => void;
  /** Open continuous edits (drags); their parameters keep one gesture open. */
  private editDepth = 0;
  private openGestures = new Set<string>();
  private replaying = false;
  private clipTimer: unknown = null;
  private autorunTimer: unknown = null;
  private actionDepth = 0;

  constructor(bridge: Bridge, opts: StoreOptions = {}) {
    this.bridge = bridge;
    this.connected = bridge.connected;
    this.timers = opts.timers ?? {
      setTimeout: (fn, ms) => setTimeout(fn, ms),
      clearTimeout: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
    };
    this.rng = opts.rng ?? Math.random;
    this.now = opts.now ?? (() => performance.now());
    this.onChange = opts.onChange;
  }

  setOnChange(fn: () => void) {
    this.onChange = fn;
  }

  private changed() {
    this.onChange?.();
  }

  private emit(name: string, payload: object) {
    this.bridge.emit(name, payload);
  }

  // ---- Startup -------------------------------------------------------------

  /** Subscribes every event, reports the instance and asks for the catalogue. */
  start() {
    this.subscribe();
    this.announce();
  }

  /**
   * Startup sends: the visible instance and a request for the whole state now (the listeners are
   * in place, so a slow start never misses it), the catalogue request a little later.
   */
  announce() {
    this.reportInstance();
    this.emit("fullStateRequest", {});
    this.timers.setTimeout(() => this.emit("presetListRequest", {}), PRESET_REQUEST_DELAY_MS);
  }

  subscribe() {
    const on = (name: string, fn: (p: unknown) => void) =>
      this.bridge.on(name, (p) => {
        fn(p);
        this.changed();
      });

    for (const [id, def] of Object.entries(PARAMS)) {
      on(id, (p) => {
        const v = incomingValue(def.kind, p);
        if (v === undefined) return;
        this.params = { ...this.params, [id]: v };
        if (id.startsWith("env")) this.scheduleAutorun();
      });
    }

    on("audioAnalysis", (p) => this.receiveAnalysis(p));
    on("envTargetValues", (p) => {
      if (!isObj(p) || !Array.isArray(p.values) || p.values.length !== 9) return;
      this.liveTargets = p.values.map((v) => num(v) ?? 0);
    });
    on("tabOrderState", (p) => {
      const order = isObj(p) ? parseOrder(p.order) : null;
      if (order) this.order = order;
    });
    on("presetCatalog", (p) => {
      if (isObj(p)) this.catalog = applyCatalog(this.catalog, p);
    });
    on("presetOperationResult", (p) => {
      if (!isObj(p)) return;
      this.bar = applyResult(this.bar, p);
      // A loaded preset is a fresh start: nothing before it can be undone.
      if (p.operation === "load" && p.ok === true) this.history.clear();
    });

    const tables: Array<[TableKey, Lane, string]> = [
      ["filter", "filter", "seqState"],
      ["res", "res", "resSeqState"],
      ["drive", "drive", "driveSeqState"],
      ["freeze", "freeze", "freezeSeqState"],
      ["resonator", "resonator", "resSeqStepState"],
      ...INSTANCES.map(
        (i) => [envKey(i), "env", "envSeqState" + suffix(i)] as [TableKey, Lane, string],
      ),
    ];
    for (const [key, lane, name] of tables)
      on(name, (p) => {
        const t = parseTable(lane, p);
        if (t) this.tables = { ...this.tables, [key]: t };
      });

    for (const [key, [inName]] of Object.entries(LENGTH_EVENTS) as Array<
      [EditorKey, [string, string]]
    >)
      on(inName, (p) => {
        const n = isObj(p) ? num(p.length) : undefined;
        if (n === undefined) return;
        this.lengths = { ...this.lengths, [key]: clampLength(n) };
        this.shrinkBeats(key);
      });

    for (const [name, field, key] of PLAYHEADS)
      on(name, (p) => {
        const n = isObj(p) ? num(p[field]) : undefined;
        if (n !== undefined && n !== this.playheads[key])
          this.playheads = { ...this.playheads, [key]: Math.round(n) };
      });

    on("freezeGrainState", (p) => {
      const ms = isObj(p) ? num(p.ms) : undefined;
      if (ms !== undefined) this.grainMs = clamp(ms, 10, 2000);
    });

    for (const inst of INSTANCES) {
      const s = suffix(inst);
      on("envCCNumber" + s, (p) => {
        const n = isObj(p) ? num(p.ccNumber) : undefined;
        if (n === undefined) return;
        this.cc = this.cc.map((c, i) => (i === inst ? clamp(Math.round(n), 0, 127) : c));
      });
      on("envTargetConfigState" + s, (p) => {
        const cfg = parseConfigs(p);
        if (cfg) this.configs = this.configs.map((c, i) => (i === inst ? cfg : c));
      });
      on("envFollowScope" + s, (p) => {
        if (!isObj(p) || !Array.isArray(p.env) || !Array.isArray(p.in)) return;
        const env = p.env.map((v) => num(v) ?? 0);
        const inp = p.in.map((v) => num(v) ?? 0);
        this.scopes = this.scopes.map((sc, i) => (i === inst ? { env, in: inp } : sc));
      });
    }
  }

  private receiveAnalysis(p: unknown) {
    if (!isObj(p)) return;
    const prev = this.analysis;
    const next = { ...prev };
    for (const k of ["inputL", "inputR", "outputL", "outputR", "bpm"] as const) {
      const v = num(p[k]);
      if (v !== undefined) next[k] = v;
    }
    if (typeof p.driveClipping === "boolean") next.driveClipping = p.driveClipping;
    this.analysis = next;
    const now = this.now();
    for (const ch of METER_CHANNELS) {
      const v = num(p[ch]);
      if (v === undefined) continue;
      this.peaks = { ...this.peaks, [ch]: holdPeak(this.peaks[ch], toDb(v), now) };
      if (isOver(v))
        this.clipped = { ...this.clipped, [ch.startsWith("in") ? "input" : "output"]: true };
    }
    if (!prev.driveClipping && next.driveClipping) {
      this.clipLamp = true;
      if (this.clipTimer !== null) this.timers.clearTimeout(this.clipTimer);
      this.clipTimer = this.timers.setTimeout(() => {
        this.clipTimer = null;
        this.clipLamp = false;
        this.changed();
      }, CLIP_FLASH_MS);
    }
  }

  // ---- Parameters ----------------------------------------------------------

  param(id: string): ParamValue {
    return this.params[id];
  }
  num(id: string): number {
    return Number(this.params[id]);
  }
  on(id: string): boolean {
    const v = this.params[id];
    return v === true || (typeof v === "number" && v > 0.5);
  }

  /**
   * Runs a user action; the envelope auto-run check happens once at the end
   * of the outermost action so it sees the action's complete effect.
   */
  action<T>(fn: () => T): T {
    this.actionDepth++;
    this.history.begin();
    try {
      return fn();
    } finally {
      if (--this.actionDepth === 0) {
        this.autorun();
        this.changed();
      }
      this.history.commit();
    }
  }

  // ---- Gestures and continuous edits ---------------------------------------

  /**
   * Starts a continuous edit such as a drag: everything it changes becomes one
   * undo step, and each parameter it moves is one host gesture.
   */
  beginEdit() {
    this.editDepth++;
    this.history.begin();
  }

  /** Ends a continuous edit; safe to call when none is open. */
  endEdit() {
    if (this.editDepth === 0) return;
    if (--this.editDepth === 0) {
      for (const id of this.openGestures) this.emit("paramGestureEnd", { id });
      this.openGestures.clear();
    }
    this.history.commit();
    this.changed();
  }

  /**
   * A wheel notch or arrow key: each change is its own host gesture, and quick
   * repeats on the same control make one undo step.
   */
  nudge(tag: string, fn: () => void) {
    this.history.begin();
    try {
      this.action(fn);
    } finally {
      this.history.commit("nudge:" + tag, this.now());
    }
  }

  /** Closes whatever is open, for a lost pointer or a window losing focus. */
  endAllEdits() {
    while (this.editDepth > 0) this.endEdit();
  }

  get editing() {
    return this.editDepth > 0;
  }

  /**
   * Sends a parameter value inside a host gesture: a continuous edit holds
   * one gesture per parameter until it ends; any other change is bracketed
   * on its own.
   */
  private sendParam(id: string, v: ParamValue, own = false) {
    if (this.editDepth > 0 && !own) {
      if (!this.openGestures.has(id)) {
        this.openGestures.add(id);
        this.emit("paramGestureBegin", { id });
      }
      this.emit(id, { value: v });
      return;
    }
    if (this.openGestures.has(id)) {
      this.emit(id, { value: v });
      return;
    }
    this.emit("paramGestureBegin", { id });
    this.emit(id, { value: v });
    this.emit("paramGestureEnd", { id });
  }

  // ---- Undo ----------------------------------------------------------------

  private record(key: string, before: unknown, after: unknown) {
    if (!this.replaying) this.history.record(key, before, after);
  }

  get canUndo() {
    return this.history.canUndo && this.editDepth === 0;
  }
  get canRedo() {
    return this.history.canRedo && this.editDepth === 0;
  }

  undo() {
    if (this.editDepth === 0) this.replay(this.history.undo());
  }

  redo() {
    if (this.editDepth === 0) this.replay(this.history.redo());
  }

  private replay(list: Array<[string, unknown]> | null) {
    if (!list) return;
    this.replaying = true;
    try {
      this.action(() => {
        for (const [key, v] of list) this.restore(key, v);
      });
    } finally {
      this.replaying = false;
    }
  }

  /** Puts one recorded value back and sends it like the original edit. */
  private restore(key: string, v: unknown) {
    const [kind, a, b] = key.split(":");
    switch (kind) {
      case "p":
        this.writeParam(a, v as ParamValue);
        break;
      case "s":
        this.storeAndSend(a as TableKey, Number(b), v as AnyStep);
        break;
      case "l":
        this.writeLength(a as EditorKey, v as number);
        break;
      case "o":
        this.writeOrder(v as ModuleKey[]);
        break;
      case "c":
        this.writeConfig(Number(a), Number(b), v as TargetConfig);
        break;
      case "cc":
        this.writeCc(Number(a), v as number);
        break;
      case "grain":
        this.writeGrain(v as number);
        break;
      case "g":
        this.patchEditor(a as EditorKey, v as Pick<EditorState, "gate" | "memory">);
        break;
    }
  }

  /** A user change of a bound control: store it and send it. */
  setParam(id: string, value: ParamValue) {
    const def = PARAMS[id];
    if (!def) return;
    const v = outgoingValue(def.kind, value);
    this.action(() => this.writeParam(id, v));
  }

  private writeParam(id: string, v: ParamValue) {
    this.record("p:" + id, this.params[id], v);
    this.params = { ...this.params, [id]: v };
    if (id.startsWith("envSourceMode")) this.resetScope(Number(id.slice(13) || 1) - 1);
    this.sendParam(id, v);
  }

  /** The value a parameter returns to on reset. */
  paramDefault(id: string): ParamValue | undefined {
    return PARAMS[id]?.def;
  }

  private get = (id: string) => this.params[id];

  private scheduleAutorun() {
    if (this.autorunTimer !== null) this.timers.clearTimeout(this.autorunTimer);
    this.autorunTimer = this.timers.setTimeout(() => {
      this.autorunTimer = null;
      this.autorun();
      this.changed();
    }, AUTORUN_SETTLE_MS);
  }

  /** Keeps each instance running exactly while it has a target or MIDI output. */
  private autorun() {
    for (const inst of INSTANCES) {
      const id = "envSeqActive" + suffix(inst);
      const desired = desiredRunning(this.get, inst);
      if (this.on(id) !== desired) {
        this.params = { ...this.params, [id]: desired };
        this.sendParam(id, desired, true);
      }
    }
  }

  // ---- Modulation ----------------------------------------------------------

  /** Instances driving target t, in ascending order. */
  drivers(t: number): number[] {
    return drivers(this.get, t);
  }

  targetOn(inst: number, t: number) {
    return targetOn(this.get, inst, t);
  }

  toggleTarget(inst: number, t: number) {
    const v = !this.targetOn(inst, t);
    this.action(() => {
      this.setParam(targetParam(t, inst), v);
      if (v) for (const [id, val] of ENGAGE[moduleOfTarget(t)]) this.setParam(id, val);
    });
  }

  /** Switches target t off in every instance that has it on. */
  releaseTarget(t: number) {
    this.action(() => {
      for (const inst of INSTANCES)
        if (this.targetOn(inst, t)) this.setParam(targetParam(t, inst), false);
    });
  }

  openDriver(t: number) {
    const d = this.drivers(t);
    if (d.length === 0) return;
    this.action(() => {
      this.selectedInstance = d[0];
      this.activeTab = "envelope";
      this.reportInstance();
    });
  }

  modeOf(m: ModuleKey): Mode {
    switch (m) {
      case "filter":
        return !this.on("filterEnabled") ? "off" : this.on("seqActive") ? "seq" : "global";
      case "saturation":
        return !this.on("satEnabled") ? "off" : this.on("driveSeqActive") ? "seq" : "global";
      case "resonator":
        return this.on("resSeqActive") ? "seq" : this.on("resGlobalActive") ? "global" : "off";
      case "freeze":
        return this.on("freezeSeqActive")
          ? "seq"
          : this.on("freezeGlobalActive")
            ? "global"
            : "off";
    }
  }

  moduleModulated(m: ModuleKey): boolean {
    return MODULE_TARGETS[m].some((t) => this.drivers(t).length > 0);
  }

  setMode(m: ModuleKey, mode: Mode) {
    this.action(() => {
      for (const [id, v] of MODE_SWITCHES[m][mode]) this.setParam(id, v);
      for (const t of MODE_RELEASES[m][mode]) this.releaseTarget(t);
    });
  }

  setTargetConfig(inst: number, t: number, change: Partial<TargetConfig>) {
    const cfg = mergeConfig(this.configs[inst][t], change);
    this.action(() => this.writeConfig(inst, t, cfg));
  }

  private writeConfig(inst: number, t: number, cfg: TargetConfig) {
    this.record(`c:${inst}:${t}`, this.configs[inst][t], cfg);
    this.configs = this.configs.map((c, i) =>
      i === inst ? c.map((x, j) => (j === t ? cfg : x)) : c,
    );
    this.emit("envTargetConfigUpdate" + suffix(inst), { index: t, ...cfg });
  }

  setCcText(inst: number, text: string) {
    const n = parseCc(text);
    this.action(() => this.writeCc(inst, n));
  }

  private writeCc(inst: number, n: number) {
    this.record(`cc:${inst}`, this.cc[inst], n);
    this.cc = this.cc.map((c, i) => (i === inst ? n : c));
    this.emit("envCCNumberUpdate" + suffix(inst), { ccNumber: n });
  }

  mapLearn(inst: number) {
    this.emit("envMapLearn" + suffix(inst), {});
  }

  exportMidi(inst: number) {
    this.emit("envExportMidi" + suffix(inst), {});
  }

  resetScope(inst: number) {
    this.scopes = this.scopes.map((s, i) => (i === inst ? { env: [], in: [] } : s));
  }

  setGrain(ms: number) {
    const v = clamp(Math.round(ms), 10, 2000);
    this.action(() => this.writeGrain(v));
  }

  private writeGrain(v: number) {
    this.record("grain", this.grainMs, v);
    this.grainMs = v;
    this.emit("freezeGrainUpdate", { ms: v });
  }

  // ---- Tabs, instances, order ----------------------------------------------

  private reportInstance() {
    // A newly shown envelope panel starts with an empty scope.
    if (this.activeTab === "envelope") this.resetScope(this.selectedInstance);
    this.emit("envUiInstance", {
      index: this.activeTab === "envelope" ? this.selectedInstance : -1,
    });
  }

  setTab(tab: TabKey) {
    if (tab === this.activeTab) return;
    this.action(() => {
      this.activeTab = tab;
      this.reportInstance();
    });
  }

  selectInstance(inst: number, openTab = false) {
    if (inst === this.selectedInstance && (!openTab || this.activeTab === "envelope")) return;
    this.action(() => {
      this.selectedInstance = inst;
      if (openTab) this.activeTab = "envelope";
      this.reportInstance();
    });
  }

  dragStart(key: ModuleKey) {
    this.dragSource = key;
    this.changed();
  }

  dragOver(key: ModuleKey) {
    if (this.dragSource && this.dropTarget !== key) {
      this.dropTarget = key;
      this.changed();
    }
  }

  dragLeave(key: ModuleKey) {
    if (this.dropTarget === key) {
      this.dropTarget = null;
      this.changed();
    }
  }

  drop(target: ModuleKey, dataKey: string | null) {
    const source = dataKey || this.dragSource;
    const next = source ? reorder(this.order, source, target) : null;
    this.dragSource = null;
    this.dropTarget = null;
    if (next) this.action(() => this.writeOrder(next));
    this.changed();
  }

  /** Keyboard reordering: moves a module one place towards the start (-1) or end (+1). */
  moveModule(key: ModuleKey, delta: number) {
    const next = moveBy(this.order, key, delta);
    if (next) this.action(() => this.writeOrder(next));
  }

  private writeOrder(next: ModuleKey[]) {
    this.record("o", this.order, next);
    this.order = next;
    this.emit("tabOrderUpdate", { order: next.join(",") });
  }

  dragEnd() {
    this.dragSource = null;
    this.dropTarget = null;
    this.changed();
  }

  clearClip(group: MeterGroup) {
    this.clipped = { ...this.clipped, [group]: false };
    const now = this.now();
    const chans = METER_CHANNELS.filter((c) => c.startsWith(group === "input" ? "in" : "out"));
    for (const ch of chans) this.peaks = { ...this.peaks, [ch]: { ...initialPeak(), since: now } };
    this.changed();
  }

  setScale(scale: number) {
    this.scale = scale;
    this.changed();
  }

  requestScale(scale: number) {
    this.emit("uiScaleUpdate", { scale });
  }

  // ---- Step editors --------------------------------------------------------

  /** Fresh local state for an editor that has just been shown. */
  mountEditor(key: EditorKey) {
    this.editors = {
      ...this.editors,
      [key]: { gate: initialGate(this.lengths[key]), memory: {}, level: "medium", lane: "cutoff" },
    };
  }

  editor(key: EditorKey): EditorState {
    if (!this.editors[key]) this.mountEditor(key);
    return this.editors[key]!;
  }

  private patchEditor(key: EditorKey, patch: Partial<EditorState>) {
    const prev = this.editor(key);
    if ("gate" in patch || "memory" in patch)
      this.record(
        "g:" + key,
        { gate: prev.gate, memory: prev.memory },
        { gate: patch.gate ?? prev.gate, memory: patch.memory ?? prev.memory },
      );
    this.editors = { ...this.editors, [key]: { ...prev, ...patch } };
  }

  setLevel(key: EditorKey, level: Level) {
    this.patchEditor(key, { level });
    this.changed();
  }

  setLane(key: EditorKey, lane: "cutoff" | "res") {
    this.patchEditor(key, { lane });
    this.changed();
  }

  pattern(key: EditorKey): boolean[] {
    const g = this.editor(key).gate;
    return euclid(g.beats, this.lengths[key], g.rotation);
  }

  /** What a step's main fader shows: the remembered value while the gate is on. */
  shownMain(key: EditorKey, table: TableKey, i: number): number {
    const ed = this.editor(key);
    const main = Number(this.tables[table][i][LANES[laneOf(table)].main]);
    if (!ed.gate.on) return main;
    if (i >= this.lengths[key] || !this.pattern(key)[i]) return 0;
    return ed.memory[table]?.[i] ?? main;
  }

  private storeAndSend(table: TableKey, i: number, rec: AnyStep) {
    const lane = laneOf(table);
    this.record(`s:${table}:${i}`, this.tables[table][i], rec);
    const t = this.tables[table].slice();
    t[i] = rec;
    this.tables = { ...this.tables, [table]: t };
    this.emit(LANES[lane].stepEvent + suffix(instOf(table)), { step: i, ...rec });
  }

  /** A user edit of some fields of one step; the whole record is sent. */
  stepUpdate(key: EditorKey, table: TableKey, i: number, changes: Partial<AnyStep>) {
    const lane = laneOf(table);
    const main = LANES[lane].main;
    const rec = { ...this.tables[table][i], ...changes } as AnyStep;
    const ed = this.editor(key);
    if (ed.gate.on && main in changes) {
      const mem = (ed.memory[table] ?? this.tables[table].map((s) => Number(s[main]))).slice();
      mem[i] = Number(changes[main]);
      this.patchEditor(key, { memory: { ...ed.memory, [table]: mem } });
      if (i >= this.lengths[key] || !this.pattern(key)[i]) rec[main] = 0;
    }
    this.action(() => this.storeAndSend(table, i, rec));
  }

  /** Sends every step in use with its gated (or, with `restore`, remembered) main value. */
  private sendGate(key: EditorKey, restore: boolean) {
    const ed = this.editor(key);
    const n = this.lengths[key];
    const pat = this.pattern(key);
    for (const { table } of editorLanes(key)) {
      const main = LANES[laneOf(table)].main;
      const mem = ed.memory[table] ?? this.tables[table].map((s) => Number(s[main]));
      for (let i = 0; i < n; i++) {
        const v = restore || pat[i] ? mem[i] : 0;
        this.storeAndSend(table, i, { ...this.tables[table][i], [main]: v } as AnyStep);
      }
    }
  }

  toggleGate(key: EditorKey) {
    const ed = this.editor(key);
    this.action(() => {
      if (!ed.gate.on) {
        const memory: EditorState["memory"] = {};
        for (const { table } of editorLanes(key)) {
          const main = LANES[laneOf(table)].main;
          memory[table] = this.tables[table].map((s) => Number(s[main]));
        }
        this.patchEditor(key, { memory, gate: { ...ed.gate, on: true } });
        this.sendGate(key, false);
      } else {
        this.sendGate(key, true);
        this.patchEditor(key, { gate: { ...this.editor(key).gate, on: false } });
      }
    });
  }

  changeBeats(key: EditorKey, delta: number) {
    const g = this.editor(key).gate;
    const beats = clamp(g.beats + delta, 0, this.lengths[key]);
    if (!g.on || beats === g.beats) return;
    this.action(() => {
      this.patchEditor(key, { gate: { ...g, beats } });
      this.sendGate(key, false);
    });
  }

  changeRotation(key: EditorKey, delta: number) {
    const g = this.editor(key).gate;
    if (!g.on) return;
    const n = this.lengths[key];
    this.action(() => {
      this.patchEditor(key, { gate: { ...g, rotation: (((g.rotation + delta) % n) + n) % n } });
      this.sendGate(key, false);
    });
  }

  private shrinkBeats(key: EditorKey) {
    const ed = this.editors[key];
    if (ed && ed.gate.beats > this.lengths[key])
      this.patchEditor(key, { gate: { ...ed.gate, beats: this.lengths[key] } });
  }

  setLength(key: EditorKey, n: number) {
    const len = clampLength(n);
    this.action(() => {
      this.writeLength(key, len);
      if (this.editor(key).gate.on) this.sendGate(key, false);
    });
  }

  private writeLength(key: EditorKey, len: number) {
    this.record("l:" + key, this.lengths[key], len);
    this.lengths = { ...this.lengths, [key]: len };
    this.emit(LENGTH_EVENTS[key][1], { length: len });
    this.shrinkBeats(key);
  }

  /** The table an editor shows: the filter editor shows one of its two lanes. */
  shownTable(key: EditorKey): TableKey {
    return key === "filter" && this.editor(key).lane === "res" ? "res" : key;
  }

  copyLane(key: EditorKey) {
    const table = this.shownTable(key);
    this.clipboard = {
      lane: laneOf(table),
      steps: this.tables[table].map((s) => ({ ...s })),
      length: this.lengths[key],
    };
    this.changed();
  }

  canPasteInto(key: EditorKey) {
    return canPaste(this.clipboard, laneOf(this.shownTable(key)));
  }

  /** Replaces the shown lane's steps and the length with the copied ones. */
  pasteLane(key: EditorKey) {
    const clip = this.clipboard;
    if (!clip || !this.canPasteInto(key)) return;
    const table = this.shownTable(key);
    this.action(() => {
      clip.steps.forEach((rec, i) => this.stepUpdate(key, table, i, { ...rec }));
      this.setLength(key, clip.length);
    });
  }

  randomise(key: EditorKey) {
    const level = this.editor(key).level;
    const n = this.lengths[key];
    this.action(() => {
      for (const { lane, table } of editorLanes(key)) {
        const changes = randomise(lane, level, n, this.rng);
        changes.forEach((c, i) => this.stepUpdate(key, table, i, c));
      }
    });
  }

  reset(key: EditorKey) {
    this.action(() => {
      for (const { lane, table } of editorLanes(key))
        for (let i = 0; i < STEPS; i++) this.stepUpdate(key, table, i, { ...LANES[lane].reset });
      this.setLength(key, STEPS);
    });
  }

  // ---- Preset bar ----------------------------------------------------------

  private setBar(patch: Partial<BarState>) {
    this.bar = { ...this.bar, ...patch };
    this.changed();
  }

  get presetView() {
    return currentView(this.catalog);
  }

  toggleDropdown() {
    if (this.bar.dropdown) this.setBar({ dropdown: false });
    else this.openDropdown();
  }
  /** Opens the list with the current preset highlighted (or the first match). */
  openDropdown(search = this.bar.search) {
    const ids = this.listedIds(search);
    const current = this.catalog.currentId;
    this.setBar({
      dropdown: true,
      search,
      active: ids.includes(current) ? current : (ids[0] ?? ""),
    });
  }
  closeDropdown() {
    if (this.bar.dropdown) this.setBar({ dropdown: false });
  }
  /** A character typed on the closed selector starts a search; more characters extend it. */
  typeAhead(ch: string) {
    if (this.bar.dropdown) this.setSearch(this.bar.search + ch);
    else this.openDropdown(ch);
  }
  setSearch(search: string) {
    this.setBar({ search, active: this.listedIds(search)[0] ?? "" });
  }
  private listedIds(search: string) {
    return listedEntries(groupPresets(this.catalog.presets, search)).map((e) => e.id);
  }
  moveActive(delta: number) {
    this.setBar({ active: moveActive(this.listedIds(this.bar.search), this.bar.active, delta) });
  }
  setActive(id: string) {
    if (id !== this.bar.active) this.setBar({ active: id });
  }
  /** Enter in the dropdown: load the highlighted entry. */
  chooseActive() {
    const id = enterChoice(this.listedIds(this.bar.search), this.bar.active);
    const e = this.catalog.presets.find((p) => p.id === id);
    if (e) this.selectPreset(e);
  }

  selectPreset(e: PresetEntry) {
    if (this.catalog.dirty) {
      this.setBar({ dropdown: false, confirm: { kind: "load", id: e.id, name: e.name } });
    } else {
      this.setBar({ dropdown: false });
      this.emit("presetLoad", { id: e.id });
    }
  }

  step(delta: number) {
    const v = this.presetView;
    const e = this.catalog.presets[v.index + delta];
    if (v.index >= 0 && e) this.selectPreset(e);
  }

  openSave(mode: "save" | "saveAs") {
    const name = mode === "save" ? savePrefill(this.presetView.entry) : "";
    this.setBar({ save: { mode, name }, error: "", dropdown: false });
  }
  setSaveName(name: string) {
    if (this.bar.save) this.setBar({ save: { ...this.bar.save, name: name.slice(0, 64) } });
  }
  submitSave() {
    const name = (this.bar.save?.name ?? "").trim();
    if (name) this.emit("presetSave", { name, overwrite: false });
  }
  cancelSave() {
    this.setBar({ save: null });
  }
  askDelete() {
    const v = this.presetView;
    if (v.canDelete && v.entry)
      this.setBar({ confirm: { kind: "delete", id: v.entry.id, name: v.entry.name } });
  }
  confirmYes() {
    const c = this.bar.confirm;
    if (!c) return;
    this.setBar({ confirm: null });
    if (c.kind === "load") this.emit("presetLoad", { id: c.id });
    else if (c.kind === "delete") this.emit("presetDelete", { id: c.id });
    else this.emit("presetSave", { name: c.name, overwrite: true });
  }
  confirmNo() {
    this.setBar({ confirm: null });
  }
}

export function laneOf(table: TableKey): Lane {
  return table.startsWith("env") ? "env" : (table as Lane);
}
