// Level meters: dB conversion, the scale, peak hold and the clip latch.

export const FLOOR_DB = -60;
export const TOP_DB = 6;

export const toDb = (lin: number) =>
  lin > 0 ? Math.max(FLOOR_DB, 20 * Math.log10(lin)) : FLOOR_DB;

// Piecewise scale after the IEC programme meter: more room near the top,
// where levels are judged, than a linear-in-dB bar would give.
const KNOTS: Array<[number, number]> = [
  [-60, 0],
  [-50, 5],
  [-40, 12.5],
  [-30, 27.5],
  [-20, 47.5],
  [0, 97.5],
  [6, 112.5],
];
const FULL = KNOTS[KNOTS.length - 1][1];

/** Position of a level on the meter, 0 at the floor to 1 at the top (+6 dB). */
export function meterPos(db: number): number {
  if (db <= KNOTS[0][0]) return 0;
  for (let i = 1; i < KNOTS.length; i++) {
    const [d1, p1] = KNOTS[i];
    if (db <= d1) {
      const [d0, p0] = KNOTS[i - 1];
      return (p0 + ((db - d0) / (d1 - d0)) * (p1 - p0)) / FULL;
    }
  }
  return 1;
}

/** Labelled marks of the scale. */
export const SCALE_DB = [-40, -20, -6, 0];

export const formatDb = (db: number) => (db <= FLOOR_DB ? "-∞" : db.toFixed(1));

export interface PeakHold {
  /** The peak as caught and the time (ms) it was caught. */
  db: number;
  since: number;
}

export const HOLD_MS = 1500;
export const FALL_DB_PER_S = 20;

export const initialPeak = (): PeakHold => ({ db: FLOOR_DB, since: 0 });

/** The held peak shown at `now`: steady for a moment, then falling. */
export function peakAt(p: PeakHold, now: number): number {
  const age = now - p.since - HOLD_MS;
  return age <= 0 ? p.db : Math.max(FLOOR_DB, p.db - (age / 1000) * FALL_DB_PER_S);
}

/** A level at or above the shown peak becomes the new peak. */
export function holdPeak(p: PeakHold, db: number, now: number): PeakHold {
  return db >= peakAt(p, now) ? { db, since: now } : p;
}

/** A level above full scale: the sample would clip at a converter. */
export const isOver = (lin: number) => lin > 1;
