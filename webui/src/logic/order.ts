import { MODULE_KEYS, type ModuleKey } from "./constants";

const isPermutation = (items: string[]): items is ModuleKey[] =>
  items.length === 4 &&
  new Set(items).size === 4 &&
  items.every((k) => (MODULE_KEYS as string[]).includes(k));

/** Parses an incoming order string; null when it is not a permutation of the four modules. */
export function parseOrder(text: unknown): ModuleKey[] | null {
  if (typeof text !== "string") return null;
  const items = text.split(",").map((s) => s.trim().toLowerCase());
  return isPermutation(items) ? items : null;
}

/**
 * Moves `source` into the slot `target` held before the move. Returns null
 * when nothing changes or the result would not be a valid order.
 */
export function reorder(order: ModuleKey[], source: string, target: string): ModuleKey[] | null {
  if (source === target) return null;
  const from = order.indexOf(source as ModuleKey);
  const to = order.indexOf(target as ModuleKey);
  if (from < 0 || to < 0) return null;
  const next = order.slice();
  next.splice(from, 1);
  next.splice(to, 0, source as ModuleKey);
  return isPermutation(next) ? next : null;
}

/** Moves a module one or more places along the chain; null at the end or for unknown keys. */
export function moveBy(order: ModuleKey[], key: string, delta: number): ModuleKey[] | null {
  const from = order.indexOf(key as ModuleKey);
  const to = from + delta;
  if (from < 0 || delta === 0 || to < 0 || to >= order.length) return null;
  const next = order.slice();
  next.splice(from, 1);
  next.splice(to, 0, key as ModuleKey);
  return next;
}
