import { Fragment } from "preact";
import { useMemo } from "preact/hooks";
import { useStore } from "../context";
import { RES_MODELS, RES_MODELS_SHORT, SAT_TYPES, SHAPES, suffix } from "../logic/constants";
import { formatOutLevel, formatSemis } from "../logic/format";
import {
  LANES,
  LEVELS,
  nextMode,
  nextSatType,
  nextShape,
  stepRoles,
  type AnyStep,
} from "../logic/steps";
import { RUN_SWITCH, laneOf, type EditorKey, type Store, type TableKey } from "../store";
import { Curve } from "./Curve";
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
          value={store.grainMs}
          readout={`${Math.round(store.grainMs)} ms`}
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
            format={(v) => `${Math.round(v * 100)}%`}
          />
          <ParamSlider
            class="compact"
            id={"envSwing" + suffix(inst)}
            label="SWING"
            step={0.01}
            title="Shuffle/swing — lengthens even steps, shortens odd"
            format={(v) => `${Math.round(v * 100)}%`}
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
            format={formatOutLevel}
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
  const ed = useEditor(store, edKey);
  const table: TableKey = edKey === "filter" && ed.lane === "res" ? "res" : edKey;
  const lane = laneOf(table);
  const rows = store.tables[table];
  const n = store.lengths[edKey];
  const roles = stepRoles(rows.map((r) => r.merge));
  const main = LANES[lane].main;
  return (
    <div class={`editor ${ACCENT[edKey]} lane-${lane}`}>
      <Header edKey={edKey} />
      <div class="merge-row">
        <span class="row-label">Merge</span>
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
                step={LANES[lane].faderStep}
                disabled={locked || m.muted}
                label={`Step ${i + 1} ${main}`}
                valueText={`${Math.round(shown * 100)}%`}
                onChange={(v) => store.stepUpdate(edKey, table, i, { [main]: v })}
              />
              <NumberButton edKey={edKey} i={i} />
            </div>
          );
        })}
      </div>
    </div>
  );
}

/** The resonator's grid editor: one row per field. */
export function ResonatorEditor() {
  const store = useStore();
  const edKey = "resonator";
  useEditor(store, edKey);
  const rows = store.tables.resonator;
  const roles = stepRoles(rows.map((r) => r.merge));
  const cells = rows.map((rec, i) => {
    const follower = !roles[i].leader;
    const m = stepMarks(store, edKey, i, follower);
    return { rec, i, follower, m, locked: follower || m.inactive };
  });
  const tip = (c: (typeof cells)[number], t: string) =>
    c.follower ? "Controlled by group leader" : t;
  const pct = (v: unknown) => Math.round(Number(v) * 100);
  const upd = (i: number, ch: Partial<AnyStep>) => store.stepUpdate(edKey, "resonator", i, ch);
  return (
    <div class="editor acc-res res-grid-editor">
      <Header edKey={edKey} />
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
            ["Pitch", "pitch", -24, 24, 1],
            ["Struct", "structure", 0, 1, 0.01],
            ["Bright", "brightness", 0, 1, 0.01],
          ] as const
        ).map(([label, field, min, max, step]) => (
          <Fragment key={label}>
            <span class="row-label">{label}</span>
            {cells.map((c) => {
              const v = Number(c.rec[field]);
              const text = field === "pitch" ? formatSemis(v) : String(pct(v));
              const t =
                field === "pitch"
                  ? `Pitch: ${text} semitones`
                  : `${field === "structure" ? "Structure" : "Brightness"}: ${text}%`;
              return (
                <div key={c.i} class={`cell fader-cell ${c.m.cls}`} title={tip(c, t)}>
                  <Fader
                    class="short"
                    value={v}
                    min={min}
                    max={max}
                    step={step}
                    bipolar={field === "pitch"}
                    disabled={c.locked}
                    label={`Step ${c.i + 1} ${label}`}
                    valueText={text}
                    onChange={(nv) => upd(c.i, { [field]: nv })}
                  />
                  <span class="cell-value">{text}</span>
                </div>
              );
            })}
          </Fragment>
        ))}
        <span class="row-label">Mix</span>
        <div class="mix-row">
          <Curve
            lane="resonator"
            table={rows}
            length={store.lengths.resonator}
            span={store.lengths.resonator / 16}
          />
          {cells.map((c) => {
            const shown = store.shownMain(edKey, "resonator", c.i);
            return (
              <div key={c.i} class={`cell ${c.m.cls}`}>
                <Fader
                  value={shown}
                  step={0.01}
                  disabled={c.locked || c.m.muted}
                  label={`Step ${c.i + 1} mix`}
                  valueText={`${pct(shown)}%`}
                  onChange={(v) => upd(c.i, { mix: v })}
                />
              </div>
            );
          })}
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
