import type { ComponentChildren } from "preact";
import { useEffect, useRef } from "preact/hooks";
import { DIVISIONS, SAT_TYPES, SHAPES } from "../logic/constants";
import { clamp } from "../logic/format";
import { drivers, envText } from "../logic/envelope";
import { useStore } from "../context";
import type { Range } from "../logic/drag";
import type { Unit } from "../logic/units";
import { capturePointer, useContinuous, ValueEntry } from "./continuous";

const SHAPE_PATHS = [
  "M4 12 C 10 -1, 14 -1, 19 12 S 29 25, 34 12 S 40 2, 44 8",
  "M4 12 L11 4 L25 20 L39 4 L44 9",
  "M4 4 L24 20 L24 4 L44 20",
  "M4 20 L24 4 L24 20 L44 4",
  "M4 20 L4 4 L24 4 L24 20 L44 20 L44 4",
  "M4 14 H11 V6 H18 V17 H25 V9 H32 V19 H39 V11 H44",
  "M4 12 H44",
];

const SAT_PATHS = [
  "M4 20 C 16 20, 18 4, 44 4",
  "M4 20 H12 C 20 20, 22 4, 30 4 H44",
  "M4 20 H16 L30 4 H44",
  "M4 20 H18 L20 14 L22 18 L24 6 L26 10 L28 4 H44",
];

export function Icon({ path, dashed }: { path: string; dashed?: boolean }) {
  return (
    <svg class="icon" viewBox="0 0 48 24" aria-hidden="true">
      <path d={path} stroke-dasharray={dashed ? "3 3" : undefined} />
    </svg>
  );
}

export const ShapeIcon = ({ shape }: { shape: number }) => (
  <Icon path={SHAPE_PATHS[clamp(shape, 0, 6)] ?? SHAPE_PATHS[0]} dashed={shape === 6} />
);
export const SatIcon = ({ type }: { type: number }) => (
  <Icon path={SAT_PATHS[clamp(type, 0, 3)] ?? SAT_PATHS[0]} />
);

export function LockIcon() {
  return (
    <svg class="lock" viewBox="0 0 12 14" aria-hidden="true">
      <rect x="1.5" y="6" width="9" height="7" rx="1.5" />
      <path d="M3.5 6 V4 a2.5 2.5 0 0 1 5 0 V6" />
    </svg>
  );
}

export function PanelHead(props: { kicker: string; title: string; context: string }) {
  return (
    <div class="panel-head">
      <span class="kicker">{props.kicker}</span>
      <h2>{props.title}</h2>
      <span class="context">{props.context}</span>
    </div>
  );
}

export const SectionHead = ({ children }: { children: ComponentChildren }) => (
  <h3 class="section-head">{children}</h3>
);

interface SliderProps {
  label: ComponentChildren;
  name: string;
  value: number;
  min?: number;
  max?: number;
  step: number;
  integer?: boolean;
  /** What a double-click returns to. */
  def: number;
  unit: Unit;
  disabled?: boolean;
  title?: string;
  onInput: (v: number) => void;
  onLabelClick?: () => void;
  class?: string;
  /** Names the control for grouping quick wheel turns into one undo step. */
  tag?: string;
}

const HINT = "Drag · Shift fine · wheel · double-click resets · click the value to type";

/** Horizontal slider with a label and a readout that takes a typed value. */
export function Slider(p: SliderProps) {
  const min = p.min ?? 0;
  const max = p.max ?? 1;
  const range: Range = { min, max, step: p.step, integer: p.integer };
  const c = useContinuous({
    value: p.value,
    range,
    def: p.def,
    unit: p.unit,
    disabled: p.disabled,
    axis: "x",
    tag: p.tag ?? p.name,
    onSet: p.onInput,
  });
  const shown = clamp(p.value, min, max);
  const pct = ((shown - min) / (max - min)) * 100;
  const readout = p.unit.format(p.value);
  return (
    <div
      class={`slider ${p.disabled ? "is-disabled" : ""} ${c.dragging ? "is-dragging" : ""} ${p.class ?? ""}`}
      title={p.title}
    >
      <div class="slider-top">
        {p.onLabelClick ? (
          <button type="button" class="slider-label link" onClick={p.onLabelClick}>
            {p.label}
          </button>
        ) : (
          <span class="slider-label">{p.label}</span>
        )}
        {c.entry ? (
          <ValueEntry initial={readout} label={p.name} commit={c.commitText} close={c.closeEntry} />
        ) : (
          <button
            type="button"
            class="readout"
            tabIndex={-1}
            disabled={p.disabled}
            title={p.disabled ? undefined : "Click to type a value"}
            aria-label={`Type ${p.name}`}
            onClick={c.openEntry}
          >
            {readout}
          </button>
        )}
      </div>
      <div
        class="track"
        role="slider"
        tabIndex={p.disabled ? -1 : 0}
        aria-label={p.name}
        aria-valuemin={min}
        aria-valuemax={max}
        aria-valuenow={p.value}
        aria-valuetext={readout}
        aria-disabled={p.disabled ? "true" : undefined}
        title={p.disabled ? undefined : HINT}
        {...c.pointer}
        {...c.other}
      >
        <span class="track-line">
          <span class="track-fill" style={{ width: `${pct}%` }} />
        </span>
        <span class="thumb" style={{ left: `calc(6px + (100% - 12px) * ${pct / 100})` }} />
      </div>
    </div>
  );
}

interface ParamSliderProps {
  id: string;
  label: string;
  step: number;
  min?: number;
  max?: number;
  integer?: boolean;
  unit: Unit;
  target?: number;
  title?: string;
  /** The filter and saturation mix controls name the envelope generically. */
  genericTip?: boolean;
  disabled?: boolean;
  class?: string;
}

/** A slider bound to a parameter; modulated targets show the live envelope value instead. */
export function ParamSlider(p: ParamSliderProps) {
  const store = useStore();
  const d = p.target === undefined ? [] : drivers((id) => store.param(id), p.target);
  const modulated = d.length > 0;
  const value = modulated ? store.liveTargets[p.target!] : store.num(p.id);
  const env = envText(d);
  const title = modulated
    ? p.genericTip
      ? "Controlled by Envelope"
      : `Controlled by ${env} — click to open it`
    : p.title;
  return (
    <Slider
      name={p.label}
      label={
        modulated ? (
          <>
            {p.label}
            <span class="env-suffix"> ({env})</span>
          </>
        ) : (
          p.label
        )
      }
      class={`${p.class ?? ""} ${modulated ? "is-modulated" : ""}`}
      value={value}
      min={p.min}
      max={p.max}
      step={p.step}
      integer={p.integer}
      def={Number(store.paramDefault(p.id) ?? 0)}
      unit={p.unit}
      disabled={modulated || p.disabled}
      title={title}
      tag={p.id}
      onInput={(v) => store.setParam(p.id, v)}
      onLabelClick={modulated ? () => store.openDriver(p.target!) : undefined}
    />
  );
}

/** Index picker for note divisions: buttons, vertical drag on the label, wheel. */
export function DivisionPicker(p: { id: string; label: string; disabled?: boolean }) {
  const store = useStore();
  const index = clamp(store.num(p.id), 0, 14);
  const set = (i: number) => {
    const v = clamp(i, 0, 14);
    if (v !== store.num(p.id)) store.setParam(p.id, v);
  };
  const step = (delta: number) => store.nudge(p.id, () => set(index + delta));
  const drag = useRef<{ y: number; index: number } | null>(null);
  const end = () => {
    if (!drag.current) return;
    drag.current = null;
    store.endEdit();
  };
  useEffect(() => end, []);
  return (
    <div class={`division ${p.disabled ? "is-disabled" : ""}`}>
      <span class="division-label">{p.label}</span>
      <div class="division-body">
        <button
          type="button"
          class="division-step"
          aria-label={`${p.label} previous`}
          disabled={p.disabled || index <= 0}
          onClick={() => set(index - 1)}
        >
          ‹
        </button>
        <span
          class="division-value"
          role="spinbutton"
          tabIndex={p.disabled ? -1 : 0}
          aria-label={p.label}
          aria-valuemin={0}
          aria-valuemax={14}
          aria-valuenow={index}
          aria-valuetext={DIVISIONS[index]}
          onPointerDown={(e) => {
            if (p.disabled || e.button !== 0) return;
            drag.current = { y: e.clientY, index };
            capturePointer(e.currentTarget as HTMLElement, e.pointerId);
            store.beginEdit();
          }}
          onPointerMove={(e) => {
            const d = drag.current;
            if (!d) return;
            // Eight design pixels per division at any window size.
            const px = (d.y - e.clientY) / Math.max(store.scale, 0.1);
            set(d.index + Math.round(px / 8));
          }}
          onPointerUp={end}
          onPointerCancel={end}
          onLostPointerCapture={end}
          onDblClick={() => !p.disabled && set(Number(store.paramDefault(p.id) ?? 8))}
          onWheel={(e) => {
            if (p.disabled || e.deltaY === 0) return;
            e.preventDefault();
            step(e.deltaY > 0 ? 1 : -1);
          }}
          onKeyDown={(e) => {
            if (e.key === "ArrowUp" || e.key === "ArrowRight") step(1);
            else if (e.key === "ArrowDown" || e.key === "ArrowLeft") step(-1);
            else return;
            e.preventDefault();
          }}
        >
          {DIVISIONS[index]}
        </span>
        <button
          type="button"
          class="division-step"
          aria-label={`${p.label} next`}
          disabled={p.disabled || index >= 14}
          onClick={() => set(index + 1)}
        >
          ›
        </button>
      </div>
    </div>
  );
}

interface ToggleProps {
  pressed: boolean;
  onClick: () => void;
  children: ComponentChildren;
  title?: string;
  class?: string;
  disabled?: boolean;
  label?: string;
}

export const Toggle = (p: ToggleProps) => (
  <button
    type="button"
    class={`btn ${p.pressed ? "is-on" : ""} ${p.class ?? ""}`}
    aria-pressed={p.pressed}
    title={p.title}
    aria-label={p.label}
    disabled={p.disabled}
    onClick={p.onClick}
  >
    {p.children}
  </button>
);

/** Waveform selector bound to a choice parameter. */
export function ShapeSelector({ id, accent }: { id: string; accent?: string }) {
  const store = useStore();
  const v = Math.round(store.num(id));
  return (
    <div class={`selector ${accent ?? ""}`} role="group" aria-label="Waveform">
      <span class="selector-label">Waveform</span>
      <div class="selector-buttons">
        {SHAPES.map((name, i) => (
          <button
            type="button"
            key={name}
            class={`icon-btn ${v === i ? "is-on" : ""}`}
            aria-pressed={v === i}
            title={name}
            onClick={() => store.setParam(id, i)}
          >
            <ShapeIcon shape={i} />
            <span>{name}</span>
          </button>
        ))}
      </div>
    </div>
  );
}

export function SatSelector({ id }: { id: string }) {
  const store = useStore();
  const v = Math.round(store.num(id));
  return (
    <div class="selector" role="group" aria-label="Saturation">
      <span class="selector-label">Saturation</span>
      <div class="selector-buttons">
        {SAT_TYPES.map((name, i) => (
          <button
            type="button"
            key={name}
            class={`icon-btn ${v === i ? "is-on" : ""}`}
            aria-pressed={v === i}
            title={name}
            onClick={() => store.setParam(id, i)}
          >
            <SatIcon type={i} />
            <span>{name}</span>
          </button>
        ))}
      </div>
    </div>
  );
}

/** "SOFT CLIP" button with the clip lamp. */
export function SoftClip() {
  const store = useStore();
  const on = store.on("driveClipActive");
  return (
    <Toggle
      pressed={on}
      class="softclip"
      title="Soft clip output at ±1"
      onClick={() => store.setParam("driveClipActive", !on)}
    >
      <span class={`lamp ${store.clipLamp ? "is-lit" : ""}`} aria-hidden="true" />
      SOFT CLIP
    </Toggle>
  );
}

/** Vertical step fader. Its drag is the step editor's paint stroke; the rest is its own. */
export function Fader(p: {
  value: number;
  min?: number;
  max?: number;
  step: number;
  integer?: boolean;
  def: number;
  unit: Unit;
  disabled?: boolean;
  label: string;
  onChange: (v: number) => void;
  /** Pointer handlers of the paint stroke this fader belongs to. */
  paint: Record<string, (e: PointerEvent) => void>;
  /** The readout shown while the fader is being dragged, if any. */
  readout?: string | null;
  col: number;
  group: string;
  class?: string;
  bipolar?: boolean;
  tag: string;
}) {
  const min = p.min ?? 0;
  const max = p.max ?? 1;
  const c = useContinuous({
    value: p.value,
    range: { min, max, step: p.step, integer: p.integer },
    def: p.def,
    unit: p.unit,
    disabled: p.disabled,
    axis: "y",
    tag: p.tag,
    onSet: p.onChange,
  });
  const frac = (clamp(p.value, min, max) - min) / (max - min);
  const zero = p.bipolar ? (0 - min) / (max - min) : 0;
  const lo = Math.min(frac, zero);
  const hi = Math.max(frac, zero);
  const text = p.unit.format(p.value);
  return (
    <div
      class={`fader ${p.disabled ? "is-disabled" : ""} ${p.readout ? "is-dragging" : ""} ${p.class ?? ""}`}
      role="slider"
      tabIndex={p.disabled ? -1 : 0}
      data-paint-col={p.col}
      data-paint-group={p.group}
      aria-label={p.label}
      aria-orientation="vertical"
      aria-valuemin={min}
      aria-valuemax={max}
      aria-valuenow={p.value}
      aria-valuetext={text}
      aria-disabled={p.disabled ? "true" : undefined}
      {...p.paint}
      {...c.other}
    >
      <div class="fader-fill" style={{ bottom: `${lo * 100}%`, height: `${(hi - lo) * 100}%` }} />
      <div class="fader-cap" style={{ bottom: `calc(${frac * 100}% - 1px)` }} />
      {p.readout && (
        <span class="drag-readout" role="status">
          {p.readout}
        </span>
      )}
      {c.entry && (
        <ValueEntry
          class="fader-entry"
          initial={text}
          label={p.label}
          commit={c.commitText}
          close={c.closeEntry}
        />
      )}
    </div>
  );
}
