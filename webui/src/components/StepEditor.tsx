import { Fragment } from "preact";
import { useMemo } from "preact/hooks";
import { useStore } from "../context";
import { RES_MODELS, RES_MODELS_SHORT, SAT_TYPES, SHAPES, suffix } from "../logic/constants";
import { formatSemis } from "../logic/format";
import { CUTOFF, GRAIN_MS, OUT_LEVEL, PERCENT, Q, stepPitchUnit, type Unit } from "../logic/units";
import {
  LANES,
  LEVELS,
  nextMode,
  nextSatType,
  nextShape,
  stepDefault,
  stepRoles,
  type AnyStep,
  type Lane,
} from "../logic/steps";
import { RUN_SWITCH, laneOf, type EditorKey, type Store, type TableKey } from "../store";
import { Curve } from "./Curve";
import { usePaint } from "./paint";
import {
  DivisionPicker,
  Fader,
  ParamSlider,
  SatIcon,
  ShapeIcon,
  Slider,
  SoftClip,
  Toggle,
} from "./controls";

const ACCENT: Record<EditorKey, string> = {
  filter: "acc-filter",
  drive: "acc-sat",
  freeze: "acc-freeze",
  resonator: "acc-res",
  env0: "acc-env",
  env1: "acc-env",
  env2: "acc-env",
};

/** How each lane's main value reads and is typed. */
const LANE_UNIT: Record<Lane, Unit> = {
  filter: CUTOFF,
  res: Q,
  drive: PERCENT,
  freeze: PERCENT,
  resonator: PERCENT,
  env: PERCENT,
};

const SMOOTH: Partial<Record<EditorKey, string>> = {
  filter: "seqSmoothing",
  drive: "driveSeqSmoothing",
  freeze: "freezeSeqSmoothing",
  resonator: "resSeqSmoothing",
};

/** Creates the editor's local state once per mount. */
function useEditor(store: Store, key: EditorKey) {
  useMemo(() => store.mountEditor(key), [store, key]);
  return store.editor(key);
}

export function GrainControl({ inEditor }: { inEditor?: boolean }) {
  const store = useStore();
  const sync = store.on("freezeGrainSyncMode");
  return (
    <div class="grain">
      <Toggle
        pressed={sync}
        class="mode-toggle"
        title={
          inEditor ? "Toggle grain duration mode: FREE (ms) or SYNC (time division)" : undefined
        }
        label={`Grain mode ${sync ? "SYNC" : "FREE"}`}
        onClick={() => store.setParam("freezeGrainSyncMode", !sync)}
      >
        {sync ? "SYNC" : "FREE"}
      </Toggle>
      {sync ? (
        <DivisionPicker id="freezeTimeDivision" label="GRAIN" />
      ) : (
        <Slider
          class="grain-slider"
          label="GRAIN"
          name="GRAIN"
          min={10}
          max={2000}
          step={1}
          integer
          def={100}
          unit={GRAIN_MS}
          value={store.grainMs}
          tag="grain"
          onInput={(v) => store.setGrain(v)}
        />
      )}
    </div>
  );
}

function Tools({ edKey }: { edKey: EditorKey }) {
  const store = useStore();
  const ed = store.editor(edKey);
  const n = store.lengths[edKey];
  const g = ed.gate;
  const pat = store.pattern(edKey);
  return (
    <div class="tools">
      <div class="tool-group" role="group" aria-label="Randomiser">
        <span class="tool-label">Rand</span>
        {LEVELS.map((l) => (
          <Toggle
            key={l.id}
            class="mini"
            pressed={ed.level === l.id}
            title={l.tip}
            onClick={() => store.setLevel(edKey, l.id)}
          >
            {l.key}
          </Toggle>
        ))}
        <button
          type="button"
          class="btn mini dice"
          title={`Randomize (${ed.level})`}
          aria-label={`Randomize (${ed.level})`}
          onClick={() => store.randomise(edKey)}
        >
          ⚄
        </button>
      </div>
      <div class="tool-group" role="group" aria-label="Euclidean gate">
        <Toggle
          pressed={g.on}
          class="mini euclid"
          title={g.on ? "Disable Euclidean rhythm" : "Enable Euclidean rhythm"}
          onClick={() => store.toggleGate(edKey)}
        >
          EUCLID
        </Toggle>
        <span class="tool-label">K</span>
        <button
          type="button"
          class="btn mini"
          aria-label="Fewer beats"
          disabled={!g.on || g.beats <= 0}
          onClick={() => store.changeBeats(edKey, -1)}
        >
          −
        </button>
        <span class="tool-num">{g.beats}</span>
        <button
          type="button"
          class="btn mini"
          aria-label="More beats"
          disabled={!g.on || g.beats >= n}
          onClick={() => store.changeBeats(edKey, 1)}
        >
          +
        </button>
        <span class="tool-label">R</span>
        <button
          type="button"
          class="btn mini"
          aria-label="Rotate left"
          disabled={!g.on}
          onClick={() => store.changeRotation(edKey, -1)}
        >
          −
        </button>
        <span class="tool-num">{g.rotation}</span>
        <button
          type="button"
          class="btn mini"
          aria-label="Rotate right"
          disabled={!g.on}
          onClick={() => store.changeRotation(edKey, 1)}
        >
          +
        </button>
        <span class={`dots ${g.on ? "is-on" : ""}`} title={`${g.beats} beats in ${n} steps`}>
          {pat.map((on, i) => (
            <i key={i} class={on ? "lit" : ""} />
          ))}
        </span>
      </div>
      <button
        type="button"
        class="btn mini rst"
        title="Reset all steps to default"
        onClick={() => store.reset(edKey)}
      >
        RST
      </button>
    </div>
  );
}

/** Copy and paste of the lane shown. */
function LaneClipboard({ edKey }: { edKey: EditorKey }) {
  const store = useStore();
  return (
    <div class="tool-group lane-clipboard" role="group" aria-label="Lane clipboard">
      <button
        type="button"
        class="btn mini"
        title="Copy this lane's steps and length (Ctrl+C)"
        onClick={() => store.copyLane(edKey)}
      >
        COPY
      </button>
      <button
        type="button"
        class="btn mini"
        title="Paste the copied lane here (Ctrl+V)"
        disabled={!store.canPasteInto(edKey)}
        onClick={() => store.pasteLane(edKey)}
      >
        PASTE
      </button>
    </div>
  );
}

/** Ctrl+C and Ctrl+V inside an editor copy and paste its lane. */
function clipboardKeys(store: Store, edKey: EditorKey) {
  return (e: KeyboardEvent) => {
    if (!(e.ctrlKey || e.metaKey) || e.altKey || e.shiftKey) return;
    const tag = (e.target as HTMLElement).tagName;
    if (tag === "INPUT" || tag === "TEXTAREA") return;
    const k = e.key.toLowerCase();
    if (k === "c") store.copyLane(edKey);
    else if (k === "v") store.pasteLane(edKey);
    else return;
    e.preventDefault();
  };
}

function Header({ edKey }: { edKey: EditorKey }) {
  const store = useStore();
  const ed = store.editor(edKey);
  const smooth = SMOOTH[edKey];
  const inst = edKey.startsWith("env") ? Number(edKey[3]) : -1;
  return (
    <div class="editor-head">
      {smooth && (
        <label class="check" title="Smooth step transitions">
          <input
            type="checkbox"
            checked={store.on(smooth)}
            onChange={(e) => store.setParam(smooth, (e.currentTarget as HTMLInputElement).checked)}
          />
          SMOOTH
        </label>
      )}
      {edKey === "filter" && (
        <div class="lane-switch" role="group" aria-label="Lane">
          <Toggle
            class="mini"
            pressed={ed.lane === "cutoff"}
            title="Cutoff sequencer view"
            onClick={() => store.setLane(edKey, "cutoff")}
          >
            CUTOFF
          </Toggle>
          <Toggle
            class="mini"
            pressed={ed.lane === "res"}
            title="Resonance sequencer view"
            onClick={() => store.setLane(edKey, "res")}
          >
            RES
          </Toggle>
        </div>
      )}
      {inst >= 0 && (
        <>
          <ParamSlider
            class="compact"
            id={"envSlew" + suffix(inst)}
            label="SLEW"
            step={0.01}
            title="Glide between step values"
            unit={PERCENT}
          />
          <ParamSlider
            class="compact"
            id={"envSwing" + suffix(inst)}
            label="SWING"
            step={0.01}
            title="Shuffle/swing — lengthens even steps, shortens odd"
            unit={PERCENT}
          />
        </>
      )}
      <Tools edKey={edKey} />
      {edKey === "drive" && (
        <div class="extra">
          <SoftClip />
          <ParamSlider
            class="compact"
            id="driveOutputLevel"
            label="OUT LEVEL"
            step={0.001}
            unit={OUT_LEVEL}
          />
        </div>
      )}
      {edKey === "freeze" && (
        <div class="extra">
          <GrainControl inEditor />
        </div>
      )}
      {inst >= 0 && store.connected && (
        <button
          type="button"
          class="btn mini export"
          title="Export envelope as MIDI CC file"
          onClick={() => store.exportMidi(inst)}
        >
          Export MIDI
        </button>
      )}
    </div>
  );
}

function stepMarks(store: Store, edKey: EditorKey, i: number, follower: boolean) {
  const n = store.lengths[edKey];
  const running = store.on(RUN_SWITCH[edKey]);
  const ed = store.editor(edKey);
  const muted = ed.gate.on && (i >= n || !store.pattern(edKey)[i]);
  return {
    inactive: i >= n,
    muted,
    cls: [
      i >= n ? "is-inactive" : "",
      i === n - 1 ? "is-loop-end" : "",
      running && store.playheads[edKey] === i ? "is-playing" : "",
      muted && i < n ? "is-muted" : "",
      follower ? "is-follower" : "",
    ].join(" "),
  };
}

function NumberButton({ edKey, i }: { edKey: EditorKey; i: number }) {
  const store = useStore();
  const n = store.lengths[edKey];
  return (
    <button
      type="button"
      class={`step-num ${i === n - 1 ? "is-end" : ""}`}
      title={`Set ${edKey === "drive" ? "drive " : ""}loop length to ${i + 1}`}
      aria-label={`Set ${edKey === "drive" ? "drive " : ""}loop length to ${i + 1}`}
      onClick={() => store.setLength(edKey, i + 1)}
    >
      {i + 1}
    </button>
  );
}

function MergeBox(p: { edKey: EditorKey; table: TableKey; i: number; rec: AnyStep }) {
  const store = useStore();
  return (
    <input
      type="checkbox"
      class="merge"
      checked={p.rec.merge}
      disabled={p.i >= store.lengths[p.edKey]}
      title="Merge with next step"
      aria-label={`Merge step ${p.i + 1} with next step`}
      onChange={(e) =>
        store.stepUpdate(p.edKey, p.table, p.i, {
          merge: (e.currentTarget as HTMLInputElement).checked,
        })
      }
    />
  );
}

/** Editor for the filter, drive, freeze and envelope sequences. */
export function StepEditor({ edKey }: { edKey: Exclude<EditorKey, "resonator"> }) {
  const store = useStore();
  useEditor(store, edKey);
  const table = store.shownTable(edKey);
  const lane = laneOf(table);
  const rows = store.tables[table];
  const n = store.lengths[edKey];
  const roles = stepRoles(rows.map((r) => r.merge));
  const main = LANES[lane].main;
  const unit = LANE_UNIT[lane];
  const range = { min: 0, max: 1, step: LANES[lane].faderStep };
  const muted = (i: number) => stepMarks(store, edKey, i, false).muted;
  const paint = usePaint(store, {
    group: table,
    range,
    value: (i) => store.shownMain(edKey, table, i),
    enabled: (i) => roles[i].leader && i < n && !muted(i),
    set: (i, v) => store.stepUpdate(edKey, table, i, { [main]: v }),
    format: unit.format,
  });
  return (
    <div class={`editor ${ACCENT[edKey]} lane-${lane}`} onKeyDown={clipboardKeys(store, edKey)}>
      <Header edKey={edKey} />
      <div class="merge-row">
        <span class="row-label">Merge</span>
        <LaneClipboard edKey={edKey} />
      </div>
      <div class="steps">
        <Curve lane={lane} table={rows} length={n} labels span={n / 16} />
        {rows.map((rec, i) => {
          const follower = !roles[i].leader;
          const m = stepMarks(store, edKey, i, follower);
          const locked = follower || m.inactive;
          const lockTip = follower ? "Controlled by group leader" : undefined;
          const shown = store.shownMain(edKey, table, i);
          const shape = SHAPES[Number(rec.waveform)] ?? SHAPES[0];
          return (
            <div
              key={i}
              class={`step ${m.cls} ${roles[i].inGroup ? "in-group" : ""}`}
              data-step={i}
            >
              <MergeBox edKey={edKey} table={table} i={i} rec={rec} />
              {lane !== "freeze" && (
                <button
                  type="button"
                  class="step-btn"
                  disabled={locked}
                  title={lockTip ?? `Waveform: ${shape} (click to cycle)`}
                  aria-label={`Step ${i + 1} waveform ${shape}`}
                  onClick={() =>
                    store.stepUpdate(edKey, table, i, { waveform: nextShape(Number(rec.waveform)) })
                  }
                >
                  <ShapeIcon shape={Number(rec.waveform)} />
                </button>
              )}
              {lane === "drive" && (
                <button
                  type="button"
                  class="step-btn sat"
                  disabled={locked}
                  title={lockTip ?? `Sat type: ${SAT_TYPES[Number(rec.satType)]} (click to cycle)`}
                  aria-label={`Step ${i + 1} saturation ${SAT_TYPES[Number(rec.satType)]}`}
                  onClick={() =>
                    store.stepUpdate(edKey, table, i, { satType: nextSatType(Number(rec.satType)) })
                  }
                >
                  <SatIcon type={Number(rec.satType)} />
                  <span>{SAT_TYPES[Number(rec.satType)]}</span>
                </button>
              )}
              {lane === "freeze" && (
                <button
                  type="button"
                  class={`step-btn dir ${rec.reverse ? "is-on" : ""}`}
                  disabled={locked}
                  title={
                    lockTip ??
                    `Grain direction: ${rec.reverse ? "REVERSE" : "FORWARD"} (click to toggle)`
                  }
                  aria-label={`Step ${i + 1} direction ${rec.reverse ? "REV" : "FWD"}`}
                  onClick={() => store.stepUpdate(edKey, table, i, { reverse: !rec.reverse })}
                >
                  {rec.reverse ? "REV" : "FWD"}
                </button>
              )}
              <Fader
                value={shown}
                step={range.step}
                def={stepDefault(lane, main)}
                unit={unit}
                disabled={locked || m.muted}
                label={`Step ${i + 1} ${main}`}
                onChange={(v) => store.stepUpdate(edKey, table, i, { [main]: v })}
                paint={paint.handlers}
                readout={paint.readoutAt(i)}
                col={i}
                group={table}
                tag={`${table}:${i}`}
              />
              <NumberButton edKey={edKey} i={i} />
            </div>
          );
        })}
      </div>
    </div>
  );
}

type ResField = "pitch" | "structure" | "brightness" | "mix";

/** The resonator's grid editor: one row per field. */
export function ResonatorEditor() {
  const store = useStore();
  const edKey = "resonator";
  useEditor(store, edKey);
  const rows = store.tables.resonator;
  const n = store.lengths.resonator;
  const roles = stepRoles(rows.map((r) => r.merge));
  const cells = rows.map((rec, i) => {
    const follower = !roles[i].leader;
    const m = stepMarks(store, edKey, i, follower);
    return { rec, i, follower, m, locked: follower || m.inactive };
  });
  const tip = (c: (typeof cells)[number], t: string) =>
    c.follower ? "Controlled by group leader" : t;
  const upd = (i: number, ch: Partial<AnyStep>) => store.stepUpdate(edKey, "resonator", i, ch);
  const pitchUnit = stepPitchUnit(store.num("resPitch"));
  const spec: Record<
    ResField,
    { range: { min: number; max: number; step: number; integer?: boolean }; unit: Unit }
  > = {
    pitch: { range: { min: -24, max: 24, step: 1, integer: true }, unit: pitchUnit },
    structure: { range: { min: 0, max: 1, step: 0.01 }, unit: PERCENT },
    brightness: { range: { min: 0, max: 1, step: 0.01 }, unit: PERCENT },
    mix: { range: { min: 0, max: 1, step: 0.01 }, unit: PERCENT },
  };
  const value = (field: ResField, i: number) =>
    field === "mix" ? store.shownMain(edKey, "resonator", i) : Number(rows[i][field]);
  const painter = (field: ResField) =>
    usePaint(store, {
      group: `res-${field}`,
      range: spec[field].range,
      value: (i) => value(field, i),
      enabled: (i) => !cells[i].locked && !(field === "mix" && cells[i].m.muted),
      set: (i, v) => upd(i, { [field]: v }),
      format: spec[field].unit.format,
    });
  const paints: Record<ResField, ReturnType<typeof usePaint>> = {
    pitch: painter("pitch"),
    structure: painter("structure"),
    brightness: painter("brightness"),
    mix: painter("mix"),
  };
  const fader = (field: ResField, label: string, c: (typeof cells)[number], cls?: string) => (
    <Fader
      class={cls}
      value={value(field, c.i)}
      min={spec[field].range.min}
      max={spec[field].range.max}
      step={spec[field].range.step}
      integer={spec[field].range.integer}
      def={stepDefault("resonator", field)}
      unit={spec[field].unit}
      bipolar={field === "pitch"}
      disabled={c.locked || (field === "mix" && c.m.muted)}
      label={`Step ${c.i + 1} ${label}`}
      onChange={(nv) => upd(c.i, { [field]: nv })}
      paint={paints[field].handlers}
      readout={paints[field].readoutAt(c.i)}
      col={c.i}
      group={`res-${field}`}
      tag={`resonator:${field}:${c.i}`}
    />
  );
  return (
    <div class="editor acc-res res-grid-editor" onKeyDown={clipboardKeys(store, edKey)}>
      <div class="res-head">
        <Header edKey={edKey} />
        <LaneClipboard edKey={edKey} />
      </div>
      <div class="res-grid">
        <span class="row-label">Merge</span>
        {cells.map((c) => (
          <div key={c.i} class={`cell ${c.m.cls}`}>
            <MergeBox edKey={edKey} table="resonator" i={c.i} rec={c.rec} />
          </div>
        ))}
        <span class="row-label">Mode</span>
        {cells.map((c) => (
          <div key={c.i} class={`cell ${c.m.cls}`}>
            <button
              type="button"
              class="step-btn mode"
              disabled={c.locked}
              title={tip(c, `Mode: ${RES_MODELS[Number(c.rec.mode)]} (click to cycle)`)}
              onClick={() => upd(c.i, { mode: nextMode(Number(c.rec.mode)) })}
            >
              {RES_MODELS_SHORT[Number(c.rec.mode)] ?? "?"}
            </button>
          </div>
        ))}
        {(
          [
            ["Pitch", "pitch"],
            ["Struct", "structure"],
            ["Bright", "brightness"],
          ] as const
        ).map(([label, field]) => (
          <Fragment key={label}>
            <span class="row-label">{label}</span>
            {cells.map((c) => {
              const v = Number(c.rec[field]);
              const text = field === "pitch" ? formatSemis(v) : String(Math.round(v * 100));
              const t =
                field === "pitch"
                  ? `Pitch: ${text} semitones`
                  : `${field === "structure" ? "Structure" : "Brightness"}: ${text}%`;
              return (
                <div key={c.i} class={`cell fader-cell row-${field} ${c.m.cls}`} title={tip(c, t)}>
                  {fader(field, label, c, field === "pitch" ? "pitch" : "short")}
                  <span class="cell-value">{text}</span>
                </div>
              );
            })}
          </Fragment>
        ))}
        <span class="row-label">Mix</span>
        <div class="mix-row">
          <Curve lane="resonator" table={rows} length={n} span={n / 16} />
          {cells.map((c) => (
            <div key={c.i} class={`cell ${c.m.cls}`}>
              {fader("mix", "mix", c)}
            </div>
          ))}
        </div>
        <span />
        {cells.map((c) => (
          <div key={c.i} class={`cell ${c.m.cls}`}>
            <NumberButton edKey={edKey} i={c.i} />
          </div>
        ))}
      </div>
    </div>
  );
}
