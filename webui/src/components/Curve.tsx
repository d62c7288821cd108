import { useMemo } from "preact/hooks";
import { curveGroups, curvePoints, LANES, type AnyStep, type Lane } from "../logic/steps";
import { SAT_TYPES } from "../logic/constants";

let gradientSeq = 0;

/** Curve preview of a step table; recomputed only when the table or length changes. */
export function Curve(p: {
  lane: Lane;
  table: AnyStep[];
  length: number;
  labels?: boolean;
  /** Fraction of the box the curve spans, so it lines up with the steps in use. */
  span?: number;
}) {
  const pts = useMemo(() => curvePoints(p.lane, p.table, p.length), [p.lane, p.table, p.length]);
  const gid = useMemo(() => `curve-grad-${++gradientSeq}`, []);
  const laneDef = LANES[p.lane];
  const top = p.lane === "drive" ? 0.3 : 0.28;
  const line = pts.map((q) => `${q.x.toFixed(4)},${(1 - q.y).toFixed(4)}`).join(" ");
  const area =
    pts.length > 0
      ? `M${pts[0].x.toFixed(4)},1 L${line.replace(/ /g, " L")} L${pts[pts.length - 1].x.toFixed(4)},1 Z`
      : "";
  const labels = p.labels ? groupLabels(p.lane, p.table, p.length) : [];
  const box = p.span !== undefined ? { width: `calc((100% - 8px) * ${p.span})` } : undefined;
  return (
    <>
      <div class="curve" aria-hidden="true" style={box}>
        <svg viewBox="0 0 1 1" preserveAspectRatio="none">
          <defs>
            <linearGradient id={gid} x1="0" y1="0" x2="0" y2="1">
              <stop offset="0" stop-color={laneDef.fill} stop-opacity={top} />
              <stop offset="1" stop-color={laneDef.fill} stop-opacity={0.02} />
            </linearGradient>
          </defs>
          <path d={area} fill={`url(#${gid})`} />
          <polyline
            points={line}
            fill="none"
            stroke={laneDef.line}
            stroke-width="1.5"
            vector-effect="non-scaling-stroke"
          />
        </svg>
      </div>
      {labels.length > 0 && (
        <div class="curve-labels" aria-hidden="true" style={box}>
          {labels.map((l) => (
            <span class="curve-label" style={{ left: `${l.x * 100}%` }} key={l.x}>
              {l.text}
            </span>
          ))}
        </div>
      )}
    </>
  );
}

function groupLabels(lane: Lane, table: AnyStep[], n: number) {
  const out: Array<{ x: number; text: string }> = [];
  for (const [r, d] of curveGroups(
    table.map((s) => s.merge),
    n,
  )) {
    const lead = table[r];
    const x = (r + d / 2) / n;
    if (lane === "freeze" && Number(lead.wet) > 0)
      out.push({ x, text: lead.reverse ? "REV" : "FWD" });
    if (lane === "drive" && Number(lead.drive) > 0)
      out.push({ x, text: SAT_TYPES[Number(lead.satType)] ?? "" });
  }
  return out;
}
