import { useStore } from "../context";
import { MODULE_NAMES, RES_MODELS, type ModuleKey } from "../logic/constants";
import { CUTOFF, OUT_LEVEL, PERCENT, Q, RES_PITCH } from "../logic/units";
import type { Mode } from "../store";
import { ParamSlider, SatSelector, SectionHead, ShapeSelector, SoftClip, Toggle } from "./controls";
import { FilterDisplay, FreezeDisplay, ResonatorDisplay, SaturationDisplay } from "./Displays";
import { GrainControl, ResonatorEditor, StepEditor } from "./StepEditor";

interface ModeButton {
  mode: Mode;
  label: string;
  tip?: string;
}

const SEQ_LABEL: Record<ModuleKey, string> = {
  filter: "▶ Step Seq",
  saturation: "▶ Drive Seq",
  resonator: "▶ Seq",
  freeze: "▶ Seq",
};

function modeButtons(m: ModuleKey, modulated: boolean): ModeButton[] {
  const lockTip = "Global mode (locked by Envelope target)";
  const env = modulated && m !== "resonator" ? " · ENV" : "";
  switch (m) {
    case "filter":
      return [
        { mode: "off", label: "● Off", tip: "Bypass filter entirely" },
        {
          mode: "global",
          label: "● Global" + env,
          tip: modulated ? lockTip : "Use global filter parameters",
        },
        { mode: "seq", label: SEQ_LABEL[m], tip: "Enable step sequencer" },
      ];
    case "saturation":
      return [
        { mode: "off", label: "● Off", tip: "Bypass saturation entirely" },
        {
          mode: "global",
          label: "● Global" + env,
          tip: modulated ? lockTip : "Use global drive parameters",
        },
        { mode: "seq", label: SEQ_LABEL[m], tip: "Enable drive sequencer" },
      ];
    case "resonator":
      return [
        { mode: "off", label: "● Off" },
        { mode: "global", label: "● Global" },
        { mode: "seq", label: SEQ_LABEL[m] },
      ];
    case "freeze":
      return [
        { mode: "off", label: "● Off" },
        { mode: "global", label: "● Global" + env, tip: modulated ? lockTip : undefined },
        { mode: "seq", label: SEQ_LABEL[m] },
      ];
  }
}

function ModeSelector({ m }: { m: ModuleKey }) {
  const store = useStore();
  const current = store.modeOf(m);
  return (
    <div class="mode-selector" role="group" aria-label={`${MODULE_NAMES[m]} mode`}>
      {modeButtons(m, store.moduleModulated(m)).map((b) => (
        <Toggle
          key={b.mode}
          class={`mode-btn mode-${b.mode}`}
          pressed={current === b.mode}
          title={b.tip}
          onClick={() => store.setMode(m, b.mode)}
        >
          {b.label}
        </Toggle>
      ))}
    </div>
  );
}

const SEQ_HEAD: Record<ModuleKey, string> = {
  filter: "Step Sequencer",
  saturation: "Drive Sequencer",
  resonator: "Resonator Sequencer",
  freeze: "Freeze Sequencer",
};

const ACC: Record<ModuleKey, string> = {
  filter: "acc-filter",
  saturation: "acc-sat",
  resonator: "acc-res",
  freeze: "acc-freeze",
};

export function ModulePanel({ m }: { m: ModuleKey }) {
  const store = useStore();
  const mode = store.modeOf(m);
  return (
    <section class={`module-panel ${ACC[m]}`} aria-label={`${MODULE_NAMES[m]} panel`}>
      <ModeSelector m={m} />
      {mode === "seq" && (
        <>
          <SectionHead>{SEQ_HEAD[m]}</SectionHead>
          {m === "filter" && <StepEditor edKey="filter" />}
          {m === "saturation" && <StepEditor edKey="drive" />}
          {m === "freeze" && <StepEditor edKey="freeze" />}
          {m === "resonator" && <ResonatorEditor />}
        </>
      )}
      {mode === "global" && <GlobalControls m={m} />}
    </section>
  );
}

function GlobalControls({ m }: { m: ModuleKey }) {
  const store = useStore();
  switch (m) {
    case "filter":
      return (
        <>
          <SectionHead>Filter</SectionHead>
          <div class="global-layout">
            <div class="global-grid">
              <ShapeSelector id="waveform" />
              <div class="knob-row">
                <ParamSlider
                  id="filterCutoff"
                  label="Cutoff"
                  step={0.001}
                  target={0}
                  unit={CUTOFF}
                />
                <ParamSlider id="filterResonance" label="Res" step={0.001} target={1} unit={Q} />
                <ParamSlider
                  id="filterMix"
                  label="Mix"
                  step={0.01}
                  target={2}
                  genericTip
                  title="Filter dry/wet mix"
                  unit={PERCENT}
                />
              </div>
            </div>
            <FilterDisplay />
          </div>
        </>
      );
    case "saturation":
      return (
        <>
          <SectionHead>Saturation</SectionHead>
          <div class="global-layout">
            <div class="global-grid">
              <SatSelector id="satType" />
              <ParamSlider id="driveAmount" label="Drive" step={0.01} target={3} unit={PERCENT} />
              <ShapeSelector id="driveWaveform" accent="acc-sat" />
              <ParamSlider
                id="satMix"
                label="Mix"
                step={0.01}
                target={4}
                genericTip
                title="Saturation dry/wet mix"
                unit={PERCENT}
              />
              <div class="output-row">
                <SoftClip />
                <ParamSlider
                  id="driveOutputLevel"
                  label="OUT LEVEL"
                  step={0.001}
                  unit={OUT_LEVEL}
                />
              </div>
            </div>
            <SaturationDisplay />
          </div>
        </>
      );
    case "resonator": {
      const model = Math.round(store.num("resType"));
      return (
        <>
          <SectionHead>Resonator Global</SectionHead>
          <div class="global-layout">
            <div class="global-grid">
              <div class="selector" role="group" aria-label="Model">
                <span class="selector-label">Model</span>
                <div class="selector-buttons">
                  {RES_MODELS.map((name, i) => (
                    <Toggle
                      key={name}
                      class="model-btn"
                      pressed={model === i}
                      onClick={() => store.setParam("resType", i)}
                    >
                      {name}
                    </Toggle>
                  ))}
                </div>
              </div>
              <ParamSlider
                id="resPitch"
                label="Pitch"
                min={0.25}
                max={0.75}
                step={1 / 96}
                unit={RES_PITCH}
              />
              <div class="knob-row">
                <ParamSlider
                  id="resStructure"
                  label="Structure"
                  step={0.001}
                  target={7}
                  unit={PERCENT}
                />
                <ParamSlider
                  id="resBrightness"
                  label="Brightness"
                  step={0.001}
                  target={8}
                  unit={PERCENT}
                />
                <ParamSlider id="resMix" label="Mix" step={0.001} target={6} unit={PERCENT} />
              </div>
            </div>
            <ResonatorDisplay />
          </div>
        </>
      );
    }
    case "freeze": {
      const rev = store.on("freezeGlobalReverse");
      return (
        <>
          <SectionHead>Freeze Global</SectionHead>
          <div class="global-layout">
            <div class="global-grid">
              <ParamSlider id="freezeGlobalWet" label="Wet" step={0.01} target={5} unit={PERCENT} />
              <div class="output-row">
                <Toggle
                  pressed={rev}
                  label={`Direction ${rev ? "REV" : "FWD"}`}
                  onClick={() => store.setParam("freezeGlobalReverse", !rev)}
                >
                  {rev ? "REV" : "FWD"}
                </Toggle>
                <GrainControl />
              </div>
            </div>
            <FreezeDisplay />
          </div>
        </>
      );
    }
  }
}
