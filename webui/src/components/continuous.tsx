// Behaviour shared by every continuous control: relative drag with a fine
// mode, wheel, arrow keys, double-click reset and a typed value.
import { useEffect, useLayoutEffect, useRef, useState } from "preact/hooks";
import { useStore } from "../context";
import {
  dragMove,
  dragStart,
  dragValue,
  keyAction,
  nudge,
  wheelNotches,
  type Drag,
  type Range,
} from "../logic/drag";
import { typedValue, type Unit } from "../logic/units";

export interface ContinuousOptions {
  value: number;
  range: Range;
  /** What a double-click or Delete returns to. */
  def: number;
  unit: Unit;
  disabled?: boolean;
  axis: "x" | "y";
  /** Names the control, so quick wheel turns on it make one undo step. */
  tag: string;
  onSet: (v: number) => void;
}

/** Keeps a drag's events coming when the pointer leaves the control; some pointers cannot be captured. */
export function capturePointer(el: HTMLElement, id: number) {
  try {
    el.setPointerCapture(id);
  } catch {
    // The drag still works while the pointer stays over the control.
  }
}

/** Pointer position along the axis, growing in the increasing direction. */
export const axisPos = (e: PointerEvent, axis: "x" | "y") =>
  axis === "x" ? e.clientX : -e.clientY;

export function useContinuous(o: ContinuousOptions) {
  const store = useStore();
  const latest = useRef(o);
  latest.current = o;
  const drag = useRef<{ d: Drag; throwPx: number; id: number; last: number } | null>(null);
  const [dragging, setDragging] = useState(false);
  const [entry, setEntry] = useState(false);

  // Redraws wait for the next frame, so quick key repeats must not read a stale value.
  const pending = useRef<{ from: number; to: number } | null>(null);
  const current = () => {
    const p = pending.current;
    return p && p.from === latest.current.value ? p.to : latest.current.value;
  };
  const set = (v: number) => {
    const from = latest.current.value;
    if (v === current()) return;
    pending.current = { from, to: v };
    latest.current.onSet(v);
  };
  const end = () => {
    if (!drag.current) return;
    drag.current = null;
    setDragging(false);
    store.endEdit();
  };
  // A control that disappears mid-drag still closes its gesture.
  useEffect(() => end, []);

  const reset = () => {
    if (!latest.current.disabled) store.action(() => set(latest.current.def));
  };
  const openEntry = () => {
    if (!latest.current.disabled) setEntry(true);
  };

  /** Applies typed text; returns the reason when it is refused. */
  const commitText = (text: string): string | null => {
    const { unit, range } = latest.current;
    const r = typedValue(unit, text, range.min, range.max);
    if ("error" in r) return r.error;
    store.action(() => set(range.integer ? Math.round(r.value) : r.value));
    return null;
  };

  const keys = (e: KeyboardEvent) => {
    const { disabled, range, tag } = latest.current;
    const value = current();
    if (disabled || e.ctrlKey || e.metaKey || e.altKey) return;
    const a = keyAction(e.key);
    if (!a) return;
    e.preventDefault();
    if ("entry" in a) openEntry();
    else if ("notches" in a)
      store.nudge(tag, () => set(nudge(value, a.notches, range, e.shiftKey)));
    else if (a.to === "default") reset();
    else store.action(() => set(a.to === "min" ? range.min : range.max));
  };

  const wheel = (e: WheelEvent) => {
    const { disabled, range, tag } = latest.current;
    const value = current();
    const n = wheelNotches(e.deltaY, e.deltaMode);
    if (disabled || n === 0) return;
    e.preventDefault();
    store.nudge(tag, () => set(nudge(value, n, range, e.shiftKey)));
  };

  const pointer = {
    onPointerDown: (e: PointerEvent) => {
      const { disabled, axis } = latest.current;
      const value = current();
      if (disabled || e.button !== 0) return;
      const el = e.currentTarget as HTMLElement;
      capturePointer(el, e.pointerId);
      el.focus({ preventScroll: true });
      e.preventDefault();
      const r = el.getBoundingClientRect();
      drag.current = {
        d: dragStart(axisPos(e, axis), value, e.shiftKey),
        throwPx: axis === "x" ? r.width : r.height,
        id: e.pointerId,
        last: value,
      };
      store.beginEdit();
      setDragging(true);
    },
    onPointerMove: (e: PointerEvent) => {
      const g = drag.current;
      if (!g || e.pointerId !== g.id) return;
      const { range, axis } = latest.current;
      g.d = dragMove(g.d, axisPos(e, axis), e.shiftKey, range, g.throwPx);
      const v = dragValue(g.d, range);
      if (v !== g.last) {
        g.last = v;
        set(v);
      }
    },
    onPointerUp: end,
    onPointerCancel: end,
    onLostPointerCapture: end,
  };

  return {
    dragging,
    entry,
    closeEntry: () => setEntry(false),
    openEntry,
    commitText,
    reset,
    pointer,
    /** Wheel, keys, double-click and right-click, for controls that drag their own way. */
    other: {
      onWheel: wheel,
      onKeyDown: keys,
      onDblClick: reset,
      onContextMenu: (e: MouseEvent) => {
        e.preventDefault();
        openEntry();
      },
    },
  };
}

/** A small field for a typed value: Enter applies, Escape cancels, bad text says why. */
export function ValueEntry(p: {
  initial: string;
  label: string;
  commit: (text: string) => string | null;
  close: () => void;
  class?: string;
}) {
  const [text, setText] = useState(p.initial);
  const [error, setError] = useState("");
  const ref = useRef<HTMLInputElement>(null);
  const closed = useRef(false);
  // Focus at once, so keys typed right after opening land in the field.
  useLayoutEffect(() => {
    ref.current?.focus();
    ref.current?.select();
  }, []);
  const close = () => {
    closed.current = true;
    p.close();
  };
  return (
    <span class={`value-entry ${p.class ?? ""}`}>
      <input
        ref={ref}
        type="text"
        value={text}
        spellcheck={false}
        aria-label={`Type ${p.label}`}
        aria-invalid={error !== ""}
        onInput={(e) => {
          setText((e.currentTarget as HTMLInputElement).value);
          setError("");
        }}
        onKeyDown={(e) => {
          e.stopPropagation();
          if (e.key === "Enter") {
            e.preventDefault();
            const err = p.commit(text);
            if (err === null) close();
            else setError(err);
          } else if (e.key === "Escape") {
            e.preventDefault();
            close();
          }
        }}
        onBlur={() => {
          // Leaving the field keeps a valid value and drops anything else.
          if (closed.current) return;
          p.commit(text);
          close();
        }}
      />
      {error && (
        <span class="entry-error" role="alert">
          {error}
        </span>
      )}
    </span>
  );
}
