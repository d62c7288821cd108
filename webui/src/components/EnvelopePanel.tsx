import { useStore } from "../context";
import { INSTANCES, TARGETS, TARGET_GRID_ORDER, suffix } from "../logic/constants";
import { clamp, percent } from "../logic/format";
import { DELAY, FALL, FOLLOW_GAIN, PERCENT, RISE } from "../logic/units";
import { DivisionPicker, ParamSlider, SectionHead, Slider, Toggle } from "./controls";
import { StepEditor } from "./StepEditor";

function InstanceTabs() {
  const store = useStore();
  return (
    <div class="instance-tabs" role="tablist" aria-label="Envelope instance">
      {INSTANCES.map((i) => {
        const on = store.on("envSeqActive" + suffix(i));
        const mod = on && TARGETS.some((_, t) => store.targetOn(i, t));
        const status = mod ? "modulating" : on ? "idle" : "off";
        return (
          <button
            type="button"
            role="tab"
            key={i}
            aria-selected={store.selectedInstance === i}
            class={`instance-tab ${store.selectedInstance === i ? "is-selected" : ""} ${on ? "on" : ""} ${mod ? "mod" : ""}`}
            title={`Envelope ${i + 1} — ${status}`}
            onClick={() => store.selectInstance(i)}
          >
            <span class="dot" aria-hidden="true" />
            ENV {i + 1}
          </button>
        );
      })}
    </div>
  );
}

function Targets({ inst }: { inst: number }) {
  const store = useStore();
  return (
    <div class="targets">
      {TARGET_GRID_ORDER.map((t) => {
        const on = store.targetOn(inst, t);
        const cfg = store.configs[inst][t];
        return (
          <div class={`target ${on ? "is-on" : ""}`} key={t}>
            <Toggle
              pressed={on}
              class="target-btn"
              title={TARGETS[t].tip}
              onClick={() => store.toggleTarget(inst, t)}
            >
              → {TARGETS[t].label}
            </Toggle>
            {on && (
              <>
                <Slider
                  class="inline depth"
                  label="Depth"
                  name={`${TARGETS[t].label} depth`}
                  step={0.01}
                  def={1}
                  unit={PERCENT}
                  value={cfg.depth}
                  tag={`depth:${inst}:${t}`}
                  onInput={(v) => store.setTargetConfig(inst, t, { depth: v })}
                />
                <Toggle
                  pressed={cfg.invert}
                  class="mini inv"
                  title="Invert envelope polarity (flip the modulation direction)"
                  label={`${TARGETS[t].label} invert`}
                  onClick={() => store.setTargetConfig(inst, t, { invert: !cfg.invert })}
                >
                  INV
                </Toggle>
              </>
            )}
          </div>
        );
      })}
    </div>
  );
}

function Follower({ inst }: { inst: number }) {
  const store = useStore();
  const s = suffix(inst);
  const sync = store.on("envFollowDelaySync" + s);
  return (
    <div class="follower-row">
      <ParamSlider
        id={"envFollowGain" + s}
        label="GAIN"
        step={0.001}
        title="Trims the incoming signal before the level detector"
        unit={FOLLOW_GAIN}
      />
      <ParamSlider
        id={"envFollowRise" + s}
        label="RISE"
        step={0.001}
        title="How quickly the envelope follows the input upward"
        unit={RISE}
      />
      <ParamSlider
        id={"envFollowFall" + s}
        label="FALL"
        step={0.001}
        title="How slowly the envelope eases back down"
        unit={FALL}
      />
      <div class="delay">
        <Toggle
          pressed={sync}
          class="mode-toggle"
          title={
            sync
              ? "Envelope delay locked to a note value at the host tempo"
              : "Envelope delay set in milliseconds"
          }
          label={`Delay mode ${sync ? "SYNC" : "FREE"}`}
          onClick={() => store.setParam("envFollowDelaySync" + s, !sync)}
        >
          {sync ? "SYNC" : "FREE"}
        </Toggle>
        {sync ? (
          <DivisionPicker id={"envFollowDelayDivision" + s} label="DLY" />
        ) : (
          <ParamSlider
            id={"envFollowDelay" + s}
            label="DLY"
            step={0.001}
            title="Delays the envelope before it reaches the targets"
            unit={DELAY}
          />
        )}
      </div>
    </div>
  );
}

export function scopeGeometry(env: number[], inp: number[]) {
  const pts = (a: number[]) =>
    a.map((v, i) => `${(i / (a.length - 1)).toFixed(4)},${(1 - clamp(v, 0, 1)).toFixed(4)}`);
  const current = env.length ? clamp(env[env.length - 1], 0, 1) : 0;
  return {
    current,
    area: inp.length >= 2 ? `M0,1 L${pts(inp).join(" L")} L1,1 Z` : "",
    line: env.length >= 2 ? pts(env).join(" ") : "0,1 1,1",
  };
}

function Scope({ inst }: { inst: number }) {
  const store = useStore();
  const sc = store.scopes[inst];
  const g = scopeGeometry(sc.env, sc.in);
  return (
    <div class="scope">
      <div class="scope-head">
        <span class="scope-title">Follower</span>
        <span class="legend">
          <i class="key-in" /> In <i class="key-env" /> Env
        </span>
        <span class="readout scope-readout">{percent(g.current)}</span>
      </div>
      <div class="scope-plot">
        <svg viewBox="0 0 1 1" preserveAspectRatio="none" aria-label="Follower scope">
          {[0.25, 0.5, 0.75].map((y) => (
            <line
              key={y}
              class="grid"
              x1="0"
              x2="1"
              y1={y}
              y2={y}
              vector-effect="non-scaling-stroke"
            />
          ))}
          {g.area && <path class="scope-in" d={g.area} />}
          <polyline class="scope-env" points={g.line} vector-effect="non-scaling-stroke" />
          <line class="now" x1="1" x2="1" y1="0" y2="1" vector-effect="non-scaling-stroke" />
        </svg>
        <span class="now-dot" style={{ top: `${(1 - g.current) * 100}%` }} />
      </div>
      <p class="hint">
        Fill is the input after GAIN; the line is the envelope after RISE, FALL and DELAY.
      </p>
    </div>
  );
}

function Output({ inst }: { inst: number }) {
  const store = useStore();
  const s = suffix(inst);
  const ext = store.on("envExternalOut" + s);
  return (
    <div class="output-row env-output">
      <Toggle
        pressed={ext}
        title="Keep this envelope running and emit MIDI CC even with no internal target"
        onClick={() => store.setParam("envExternalOut" + s, !ext)}
      >
        MIDI OUT
      </Toggle>
      <label class="cc">
        <span>CC</span>
        <input
          type="number"
          min={0}
          max={127}
          step={1}
          value={store.cc[inst]}
          aria-label="CC number"
          onChange={(e) => {
            const el = e.currentTarget as HTMLInputElement;
            store.setCcText(inst, el.value);
            el.value = String(store.cc[inst]);
          }}
        />
      </label>
      <button
        type="button"
        class="btn"
        disabled={!store.on("envSeqActive" + s)}
        title="Send a one-second 0–127 sweep so a receiving plug-in or mapper can learn this CC"
        onClick={() => store.mapLearn(inst)}
      >
        MAP SWEEP
      </button>
      <span class="hint">
        VST3 · CH 1 · route MIDI output to Kestrum Mapper or a MIDI-learn target
      </span>
    </div>
  );
}

export function EnvelopePanel() {
  const store = useStore();
  const inst = store.selectedInstance;
  const s = suffix(inst);
  const follower = Math.round(store.num("envSourceMode" + s)) === 1;
  return (
    <section class="module-panel acc-env" aria-label="Envelope panel">
      <InstanceTabs />
      <SectionHead>Targets</SectionHead>
      <Targets inst={inst} />
      <div class="section-line">
        <SectionHead>Envelope Sequencer</SectionHead>
        <div class="source-toggle" role="group" aria-label="Source">
          <Toggle
            pressed={!follower}
            onClick={() => !follower || store.setParam("envSourceMode" + s, 0)}
          >
            SEQUENCER
          </Toggle>
          <Toggle
            pressed={follower}
            onClick={() => follower || store.setParam("envSourceMode" + s, 1)}
          >
            FOLLOWER
          </Toggle>
        </div>
      </div>
      {follower ? (
        <>
          <Follower inst={inst} />
          <Scope inst={inst} key={inst} />
        </>
      ) : (
        <StepEditor edKey={`env${inst}` as "env0"} key={inst} />
      )}
      <SectionHead>Output</SectionHead>
      <Output inst={inst} />
    </section>
  );
}
