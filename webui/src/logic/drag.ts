// Interaction maths of the continuous controls, kept free of the DOM.
import { clamp } from "./format";

export interface Range {
  min: number;
  max: number;
  /** The control's resolution; integer controls never take finer values. */
  step: number;
  integer?: boolean;
}

/** Fine mode (Shift) moves ten times slower. */
export const FINE = 0.1;
/** Short controls still get at least this many pixels for their full range. */
export const MIN_THROW_PX = 160;
/** One wheel notch or arrow press: a hundredth of the range, never less than a step. */
export const NOTCHES_PER_RANGE = 100;

/** The resolution in use: integer controls keep theirs, the others go ten times finer. */
export const quantum = (r: Range, fine: boolean) => (fine && !r.integer ? r.step * FINE : r.step);

/** Snaps to the resolution counted from the range's start. */
export function quantize(v: number, r: Range, fine = false): number {
  const q = quantum(r, fine);
  const snapped = r.min + Math.round((clamp(v, r.min, r.max) - r.min) / q) * q;
  return Number(clamp(snapped, r.min, r.max).toFixed(9));
}

export interface Drag {
  /** Pointer position and raw value where the current stretch began. */
  anchorPos: number;
  anchorValue: number;
  fine: boolean;
  /** Unsnapped value, so small moves add up instead of sticking. */
  raw: number;
}

/**
 * A relative drag: the press changes nothing; the value moves with the pointer
 * by the range over `throwPx`. `pos` grows in the increasing direction (up or right).
 */
export const dragStart = (pos: number, value: number, fine: boolean): Drag => ({
  anchorPos: pos,
  anchorValue: value,
  fine,
  raw: value,
});

export function dragMove(d: Drag, pos: number, fine: boolean, r: Range, throwPx: number): Drag {
  // Changing the mode re-anchors, so pressing or releasing Shift never jumps.
  const base = fine === d.fine ? d : { ...d, anchorPos: pos, anchorValue: d.raw, fine };
  const px = Math.max(throwPx, MIN_THROW_PX);
  const gain = (r.max - r.min) / px;
  const raw = clamp(
    base.anchorValue + (pos - base.anchorPos) * gain * (fine ? FINE : 1),
    r.min,
    r.max,
  );
  // At an end the anchor follows, so turning back responds at once.
  if (raw === r.min || raw === r.max) return { anchorPos: pos, anchorValue: raw, fine, raw };
  return { ...base, raw };
}

export const dragValue = (d: Drag, r: Range) => quantize(d.raw, r, d.fine);

/** One notch's change: a hundredth of the range or one step, whichever is larger. */
export function notchSize(r: Range, fine: boolean): number {
  const coarse = Math.max(r.step, (r.max - r.min) / NOTCHES_PER_RANGE);
  return fine ? Math.max(quantum(r, true), coarse * FINE) : coarse;
}

/**
 * Notches in a wheel event, positive upwards. Mice send one line or about
 * 100 pixels per notch; touchpads send many small deltas, which count as
 * fractions so that a swipe does not race.
 */
export function wheelNotches(deltaY: number, deltaMode: number): number {
  if (deltaY === 0) return 0;
  const n = deltaMode === 1 ? deltaY / 3 : deltaMode === 2 ? deltaY * 10 : deltaY / 100;
  return -clamp(n, -10, 10);
}

/** The value after `notches` wheel or arrow notches; a notch always moves at least one quantum. */
export function nudge(v: number, notches: number, r: Range, fine: boolean): number {
  if (notches === 0) return v;
  const from = clamp(v, r.min, r.max);
  let next = quantize(from + notches * notchSize(r, fine), r, fine);
  if (next === quantize(from, r, fine))
    next = quantize(from + Math.sign(notches) * quantum(r, fine), r, fine);
  return next;
}

export type KeyAction = { notches: number } | { to: "min" | "max" | "default" } | { entry: true };

/** What a key does on a focused control; null for keys it leaves alone. */
export function keyAction(key: string): KeyAction | null {
  switch (key) {
    case "ArrowUp":
    case "ArrowRight":
      return { notches: 1 };
    case "ArrowDown":
    case "ArrowLeft":
      return { notches: -1 };
    case "PageUp":
      return { notches: 10 };
    case "PageDown":
      return { notches: -10 };
    case "Home":
      return { to: "min" };
    case "End":
      return { to: "max" };
    case "Delete":
    case "Backspace":
      return { to: "default" };
    case "Enter":
    case "F2":
      return { entry: true };
    default:
      return null;
  }
}

// ---- Painting across steps ---------------------------------------------------

/**
 * Steps a paint stroke touches going from (fromStep, fromValue) to
 * (toStep, toValue): every step in between gets the value on the straight
 * line, so a fast sweep leaves no gaps. The starting step is not repeated.
 */
export function paintSpan(
  fromStep: number,
  fromValue: number,
  toStep: number,
  toValue: number,
): Array<[number, number]> {
  if (fromStep === toStep) return [[toStep, toValue]];
  const dir = Math.sign(toStep - fromStep);
  const n = Math.abs(toStep - fromStep);
  const out: Array<[number, number]> = [];
  for (let k = 1; k <= n; k++)
    out.push([fromStep + dir * k, k === n ? toValue : fromValue + ((toValue - fromValue) * k) / n]);
  return out;
}

/** The column under x, given the columns' left and right edges; nearest at the ends. */
export function columnAt(x: number, edges: Array<[number, number]>): number {
  if (edges.length === 0) return -1;
  for (let i = 0; i < edges.length; i++) if (x < edges[i][1]) return i;
  return edges.length - 1;
}
