import type { ComponentChildren } from "preact";
import { useRef } from "preact/hooks";
import { DIVISIONS, SAT_TYPES, SHAPES } from "../logic/constants";
import { clamp } from "../logic/format";
import { drivers, envText } from "../logic/envelope";
import { useStore } from "../context";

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
  readout: string;
  disabled?: boolean;
  title?: string;
  onInput: (v: number) => void;
  onLabelClick?: () => void;
  class?: string;
}

/** Horizontal slider with a label and a readout; a native range input for keyboard use. */
export function Slider(p: SliderProps) {
  const min = p.min ?? 0;
  const max = p.max ?? 1;
  const shown = clamp(p.value, min, max);
  const pct = ((shown - min) / (max - min)) * 100;
  return (
    <div class={`slider ${p.disabled ? "is-disabled" : ""} ${p.class ?? ""}`} title={p.title}>
      <div class="slider-top">
        {p.onLabelClick ? (
          <button type="button" class="slider-label link" onClick={p.onLabelClick}>
            {p.label}
          </button>
        ) : (
          <span class="slider-label">{p.label}</span>
        )}
        <span class="readout">{p.readout}</span>
      </div>
      <input
        type="range"
        min={min}
        max={max}
        step={p.step}
        value={shown}
        disabled={p.disabled}
        aria-label={p.name}
        aria-valuetext={p.readout}
        style={{ "--pct": `${pct}%` }}
        onInput={(e) => p.onInput(Number((e.currentTarget as HTMLInputElement).value))}
      />
    </div>
  );
}

interface ParamSliderProps {
  id: string;
  label: string;
  step: number;
  min?: number;
  max?: number;
  format: (v: number) => string;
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
      readout={p.format(value)}
      disabled={modulated || p.disabled}
      title={title}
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
  const drag = useRef<{ y: number; index: number } | null>(null);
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
            if (p.disabled) return;
            drag.current = { y: e.clientY, index };
            (e.currentTarget as HTMLElement).setPointerCapture?.(e.pointerId);
          }}
          onPointerMove={(e) => {
            const d = drag.current;
            if (d) set(d.index + Math.round((d.y - e.clientY) / 8));
          }}
          onPointerUp={() => (drag.current = null)}
          onPointerCancel={() => (drag.current = null)}
          onWheel={(e) => {
            if (p.disabled || e.deltaY === 0) return;
            e.preventDefault();
            set(index + (e.deltaY > 0 ? 1 : -1));
          }}
          onKeyDown={(e) => {
            if (e.key === "ArrowUp" || e.key === "ArrowRight") set(index + 1);
            else if (e.key === "ArrowDown" || e.key === "ArrowLeft") set(index - 1);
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

/** Vertical step fader: pointer drag, wheel and arrow keys. */
export function Fader(p: {
  value: number;
  min?: number;
  max?: number;
  step: number;
  disabled?: boolean;
  label: string;
  valueText?: string;
  onChange: (v: number) => void;
  class?: string;
  bipolar?: boolean;
}) {
  const min = p.min ?? 0;
  const max = p.max ?? 1;
  const ref = useRef<HTMLDivElement>(null);
  const dragging = useRef(false);
  const quant = (v: number) => {
    const q = Math.round((clamp(v, min, max) - min) / p.step) * p.step + min;
    return Number(q.toFixed(6));
  };
  const send = (v: number) => {
    const q = quant(v);
    if (q !== p.value) p.onChange(q);
  };
  const fromY = (y: number) => {
    const r = ref.current!.getBoundingClientRect();
    // Zoomed documents report unzoomed client coordinates in some engines;
    // the ratio stays correct either way.
    const frac = 1 - (y - r.top) / Math.max(1, r.height);
    return min + clamp(frac, 0, 1) * (max - min);
  };
  const frac = (clamp(p.value, min, max) - min) / (max - min);
  const zero = p.bipolar ? (0 - min) / (max - min) : 0;
  const lo = Math.min(frac, zero);
  const hi = Math.max(frac, zero);
  return (
    <div
      ref={ref}
      class={`fader ${p.disabled ? "is-disabled" : ""} ${p.class ?? ""}`}
      role="slider"
      tabIndex={p.disabled ? -1 : 0}
      aria-label={p.label}
      aria-orientation="vertical"
      aria-valuemin={min}
      aria-valuemax={max}
      aria-valuenow={p.value}
      aria-valuetext={p.valueText}
      aria-disabled={p.disabled}
      onPointerDown={(e) => {
        if (p.disabled || e.button !== 0) return;
        dragging.current = true;
        (e.currentTarget as HTMLElement).setPointerCapture?.(e.pointerId);
        send(fromY(e.clientY));
      }}
      onPointerMove={(e) => {
        if (dragging.current) send(fromY(e.clientY));
      }}
      onPointerUp={() => (dragging.current = false)}
      onPointerCancel={() => (dragging.current = false)}
      onKeyDown={(e) => {
        if (p.disabled) return;
        const big = e.shiftKey ? 10 : 1;
        if (e.key === "ArrowUp" || e.key === "ArrowRight") send(p.value + p.step * big);
        else if (e.key === "ArrowDown" || e.key === "ArrowLeft") send(p.value - p.step * big);
        else if (e.key === "Home") send(min);
        else if (e.key === "End") send(max);
        else return;
        e.preventDefault();
      }}
    >
      <div class="fader-fill" style={{ bottom: `${lo * 100}%`, height: `${(hi - lo) * 100}%` }} />
      <div class="fader-cap" style={{ bottom: `calc(${frac * 100}% - 1px)` }} />
    </div>
  );
}
