// Large pictures and readouts beside the global controls of each module.
import type { ComponentChildren } from "preact";
import { useStore } from "../context";
import { DIVISIONS, RES_MODELS, SAT_TYPES, SHAPES } from "../logic/constants";
import {
  RESPONSE_BOTTOM_DB,
  RESPONSE_TOP_DB,
  freqPos,
  resonatorPartials,
  responseCurve,
  sweepSpan,
  transferCurve,
  type Pt,
} from "../logic/display";
import { clamp, cutoffHz, formatCutoff, formatOutLevel, formatQ, percent } from "../logic/format";
import { noteName, resBaseHz } from "../logic/units";
import { formatResPitch } from "../logic/format";

const line = (pts: Pt[]) => pts.map((p) => `${p.x.toFixed(4)},${(1 - p.y).toFixed(4)}`).join(" ");
const area = (pts: Pt[]) => `M0,1 L${line(pts).replace(/ /g, " L")} L1,1 Z`;

const FREQ_MARKS = [100, 1000, 10000];
const FREQ_LABELS: Record<number, string> = { 100: "100", 1000: "1k", 10000: "10k" };

/** A framed plot with axis labels drawn as page text, so they stay sharp at every size. */
function Plot(p: {
  label: string;
  children: ComponentChildren;
  xLabels?: Array<[number, string]>;
  yLabels?: Array<[number, string]>;
}) {
  return (
    <div class="plot">
      <svg viewBox="0 0 1 1" preserveAspectRatio="none" role="img" aria-label={p.label}>
        {p.children}
      </svg>
      {p.xLabels?.map(([x, t]) => (
        <span class="plot-x" key={t} style={{ left: `${x * 100}%` }} aria-hidden="true">
          {t}
        </span>
      ))}
      {p.yLabels?.map(([y, t]) => (
        <span class="plot-y" key={t} style={{ top: `${(1 - y) * 100}%` }} aria-hidden="true">
          {t}
        </span>
      ))}
    </div>
  );
}

const gridLine = (x1: number, y1: number, x2: number, y2: number, key: string) => (
  <line
    key={key}
    class="plot-grid"
    x1={x1}
    y1={y1}
    x2={x2}
    y2={y2}
    vector-effect="non-scaling-stroke"
  />
);

/** A big readout: what the module does right now, in words and numbers. */
function BigReadout(p: { items: Array<[string, string]> }) {
  return (
    <dl class="big-readout">
      {p.items.map(([k, v]) => (
        <div key={k}>
          <dt>{k}</dt>
          <dd>{v}</dd>
        </div>
      ))}
    </dl>
  );
}

/** Value a control shows: the live envelope value while a target drives it. */
function shownValue(store: ReturnType<typeof useStore>, id: string, target: number) {
  return store.drivers(target).length > 0 ? store.liveTargets[target] : store.num(id);
}

const dbY = (db: number) => (db - RESPONSE_BOTTOM_DB) / (RESPONSE_TOP_DB - RESPONSE_BOTTOM_DB);

export function FilterDisplay() {
  const store = useStore();
  const cutoff = shownValue(store, "filterCutoff", 0);
  const res = shownValue(store, "filterResonance", 1);
  const mix = shownValue(store, "filterMix", 2);
  const wave = Math.round(store.num("waveform"));
  const pts = responseCurve(cutoff, res);
  const span = sweepSpan(cutoff, wave);
  const fc = freqPos(clamp(cutoffHz(cutoff), 20, 20000));
  return (
    <div class="display">
      <Plot
        label="Filter response"
        xLabels={FREQ_MARKS.map((f) => [freqPos(f), FREQ_LABELS[f]])}
        yLabels={[
          [dbY(12), "+12"],
          [dbY(0), "0 dB"],
          [dbY(-24), "-24"],
        ]}
      >
        {span && <rect class="plot-span" x={span[0]} y={0} width={span[1] - span[0]} height={1} />}
        {FREQ_MARKS.map((f) => gridLine(freqPos(f), 0, freqPos(f), 1, `f${f}`))}
        {[12, 0, -12, -24].map((db) => gridLine(0, 1 - dbY(db), 1, 1 - dbY(db), `d${db}`))}
        <path class="plot-area" d={area(pts)} />
        <polyline class="plot-line" points={line(pts)} vector-effect="non-scaling-stroke" />
        {gridLine(fc, 0, fc, 1, "fc")}
      </Plot>
      <BigReadout
        items={[
          ["Cutoff", formatCutoff(cutoff)],
          ["Resonance", formatQ(res)],
          ["Sweep", span ? `${SHAPES[wave]} ±2 oct` : "none"],
          ["Mix", percent(mix)],
        ]}
      />
    </div>
  );
}

export function SaturationDisplay() {
  const store = useStore();
  const type = Math.round(store.num("satType"));
  const drive = shownValue(store, "driveAmount", 3);
  const mix = shownValue(store, "satMix", 4);
  const pts = transferCurve(type, drive, mix);
  return (
    <div class="display">
      <Plot
        label="Saturation curve"
        xLabels={[
          [0.02, "-1"],
          [0.5, "in"],
          [0.98, "+1"],
        ]}
        yLabels={[
          [0.97, "+1"],
          [0.5, "out"],
          [0.03, "-1"],
        ]}
      >
        {gridLine(0.5, 0, 0.5, 1, "x0")}
        {gridLine(0, 0.5, 1, 0.5, "y0")}
        <line class="plot-ref" x1={0} y1={1} x2={1} y2={0} vector-effect="non-scaling-stroke" />
        <polyline class="plot-line" points={line(pts)} vector-effect="non-scaling-stroke" />
      </Plot>
      <BigReadout
        items={[
          ["Curve", SAT_TYPES[type] ?? ""],
          ["Drive", percent(drive)],
          ["Mix", percent(mix)],
          ["Output", formatOutLevel(store.num("driveOutputLevel"))],
        ]}
      />
    </div>
  );
}

export function ResonatorDisplay() {
  const store = useStore();
  const pitch = store.num("resPitch");
  const model = Math.round(store.num("resType"));
  const structure = shownValue(store, "resStructure", 7);
  const brightness = shownValue(store, "resBrightness", 8);
  const hz = resBaseHz(pitch);
  const partials = resonatorPartials(model, hz, structure, brightness);
  return (
    <div class="display">
      <Plot label="Resonances" xLabels={FREQ_MARKS.map((f) => [freqPos(f), FREQ_LABELS[f]])}>
        {FREQ_MARKS.map((f) => gridLine(freqPos(f), 0, freqPos(f), 1, `f${f}`))}
        {partials.map((p, i) => (
          <line
            key={i}
            class={i === 0 ? "plot-line" : "plot-partial"}
            x1={freqPos(p.hz)}
            x2={freqPos(p.hz)}
            y1={1}
            y2={1 - 0.9 * p.level}
            vector-effect="non-scaling-stroke"
          />
        ))}
      </Plot>
      <BigReadout
        items={[
          ["Pitch", `${formatResPitch(pitch)} · ${noteName(hz)}`],
          ["Base", hz >= 1000 ? `${(hz / 1000).toFixed(2)} kHz` : `${hz.toFixed(1)} Hz`],
          ["Model", RES_MODELS[model] ?? ""],
          ["Mix", percent(shownValue(store, "resMix", 6))],
        ]}
      />
    </div>
  );
}

export function FreezeDisplay() {
  const store = useStore();
  const wet = shownValue(store, "freezeGlobalWet", 5);
  const rev = store.on("freezeGlobalReverse");
  const sync = store.on("freezeGrainSyncMode");
  const grain = sync
    ? DIVISIONS[clamp(Math.round(store.num("freezeTimeDivision")), 0, 14)]
    : `${Math.round(store.grainMs)} ms`;
  // A second of looped grains, each faded in and out, drawn in playing direction.
  const count = sync ? 4 : clamp(Math.round(1000 / store.grainMs), 1, 24);
  const grains = Array.from({ length: count }, (_, i) => {
    const x0 = i / count;
    const w = 1 / count;
    const pts: Pt[] = Array.from({ length: 17 }, (_, j) => {
      const t = j / 16;
      const ramp = rev ? 1 - t : t;
      return { x: x0 + w * t, y: (0.15 + 0.75 * ramp) * Math.sin(Math.PI * t) * wet };
    });
    return line(pts);
  });
  return (
    <div class="display">
      <Plot label="Grain loop">
        {gridLine(0, 1, 1, 1, "base")}
        {grains.map((g, i) => (
          <polyline key={i} class="plot-line" points={g} vector-effect="non-scaling-stroke" />
        ))}
      </Plot>
      <BigReadout
        items={[
          ["Wet", percent(wet)],
          ["Direction", rev ? "Reverse" : "Forward"],
          ["Grain", grain],
        ]}
      />
    </div>
  );
}
