// Paint strokes over a row of step faders: the press changes nothing, the
// value follows the pointer relatively, and moving sideways carries it onto
// every step the pointer crosses.
import { useEffect, useRef, useState } from "preact/hooks";
import type { Store } from "../store";
import {
  columnAt,
  dragMove,
  dragStart,
  dragValue,
  paintSpan,
  quantize,
  type Drag,
  type Range,
} from "../logic/drag";
import { axisPos, capturePointer } from "./continuous";

export interface PaintOptions {
  /** Names the row: its faders carry it as data-paint-group. */
  group: string;
  range: Range;
  /** The value a step's fader shows. */
  value: (i: number) => number;
  /** Whether a step takes paint (in use, leading its group, not muted). */
  enabled: (i: number) => boolean;
  set: (i: number, v: number) => void;
  format: (v: number) => string;
}

interface Stroke {
  d: Drag;
  throwPx: number;
  id: number;
  edges: Array<[number, number]>;
  step: number;
  value: number;
}

export function usePaint(store: Store, o: PaintOptions) {
  const latest = useRef(o);
  latest.current = o;
  const stroke = useRef<Stroke | null>(null);
  const [shown, setShown] = useState<{ col: number; text: string } | null>(null);

  const put = (i: number, v: number) => {
    const { enabled, value, set, range } = latest.current;
    const q = quantize(v, range, stroke.current?.d.fine ?? false);
    if (enabled(i) && q !== value(i)) set(i, q);
  };
  const end = () => {
    if (!stroke.current) return;
    stroke.current = null;
    setShown(null);
    store.endEdit();
  };
  useEffect(() => end, []);

  const handlers = {
    onPointerDown: (e: PointerEvent) => {
      const el = e.currentTarget as HTMLElement;
      const col = Number(el.dataset.paintCol);
      const { enabled, value, format } = latest.current;
      if (e.button !== 0 || !enabled(col)) return;
      capturePointer(el, e.pointerId);
      el.focus({ preventScroll: true });
      e.preventDefault();
      // Columns are measured once: nothing moves while a stroke runs.
      const root = el.closest(".editor") ?? document;
      const cols = Array.from(
        root.querySelectorAll<HTMLElement>(`[data-paint-group="${latest.current.group}"]`),
      ).sort((a, b) => Number(a.dataset.paintCol) - Number(b.dataset.paintCol));
      const edges = cols.map((c) => {
        const r = c.getBoundingClientRect();
        return [r.left, r.right] as [number, number];
      });
      const v = value(col);
      stroke.current = {
        d: dragStart(axisPos(e, "y"), v, e.shiftKey),
        throwPx: el.getBoundingClientRect().height,
        id: e.pointerId,
        edges,
        step: col,
        value: v,
      };
      store.beginEdit();
      setShown({ col, text: format(v) });
    },
    onPointerMove: (e: PointerEvent) => {
      const s = stroke.current;
      if (!s || e.pointerId !== s.id) return;
      const { range, format } = latest.current;
      s.d = dragMove(s.d, axisPos(e, "y"), e.shiftKey, range, s.throwPx);
      const v = dragValue(s.d, range);
      const col = columnAt(e.clientX, s.edges);
      for (const [i, pv] of paintSpan(s.step, s.value, col, v)) put(i, pv);
      s.step = col;
      s.value = v;
      setShown({ col, text: format(v) });
    },
    onPointerUp: end,
    onPointerCancel: end,
    onLostPointerCapture: end,
  };

  return { handlers, readoutAt: (i: number) => (shown && shown.col === i ? shown.text : null) };
}
