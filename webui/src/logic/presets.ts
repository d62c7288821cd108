export interface PresetEntry {
  id: string;
  name: string;
  source: string;
  category: string;
  author: string;
  description: string;
  readOnly: boolean;
}

export interface Catalog {
  presets: PresetEntry[];
  currentId: string;
  dirty: boolean;
}

const str = (v: unknown) => (typeof v === "string" ? v : "");

/** Merges a catalogue event: each field is taken independently when well-typed. */
export function applyCatalog(prev: Catalog, p: Record<string, unknown>): Catalog {
  const next = { ...prev };
  if (Array.isArray(p.presets)) {
    next.presets = p.presets
      .filter((e): e is Record<string, unknown> => e !== null && typeof e === "object")
      .map((e) => ({
        id: str(e.id),
        name: str(e.name),
        source: str(e.source),
        category: str(e.category),
        author: str(e.author),
        description: str(e.description),
        readOnly: e.readOnly === true,
      }));
  }
  if (typeof p.currentPresetId === "string") next.currentId = p.currentPresetId;
  if (typeof p.dirty === "boolean") next.dirty = p.dirty;
  return next;
}

export const isUser = (e: PresetEntry) => e.source === "user";

export function matches(e: PresetEntry, search: string): boolean {
  const q = search.trim().toLowerCase();
  if (!q) return true;
  return [e.name, e.category, e.author].join(" ").toLowerCase().includes(q);
}

export interface PresetGroup {
  title: string;
  entries: PresetEntry[];
}

/** Groups matching entries in order of first appearance: one per factory category, one for users. */
export function groupPresets(list: PresetEntry[], search: string): PresetGroup[] {
  const groups = new Map<string, PresetGroup>();
  for (const e of list) {
    if (!matches(e, search)) continue;
    const title = isUser(e) ? "USER PRESETS" : `FACTORY / ${e.category}`;
    let g = groups.get(title);
    if (!g) groups.set(title, (g = { title, entries: [] }));
    g.entries.push(e);
  }
  return [...groups.values()];
}

export interface CurrentView {
  entry: PresetEntry | undefined;
  index: number;
  badge: "USR" | "FCT" | "MOD";
  name: string;
  canPrev: boolean;
  canNext: boolean;
  canDelete: boolean;
}

export function currentView(c: Catalog): CurrentView {
  const index = c.presets.findIndex((e) => e.id === c.currentId);
  const entry = index >= 0 ? c.presets[index] : undefined;
  const base = entry ? entry.name : c.dirty ? "Unsaved" : "Init";
  return {
    entry,
    index,
    badge: !entry ? "MOD" : isUser(entry) ? "USR" : "FCT",
    name: c.dirty ? `${base} *` : base,
    canPrev: index > 0,
    canNext: index >= 0 && index < c.presets.length - 1,
    canDelete: !!entry && !entry.readOnly,
  };
}

/** Name prefilled by "Save": a copy of a factory preset, the user preset itself, or nothing. */
export function savePrefill(entry: PresetEntry | undefined): string {
  if (!entry) return "";
  return isUser(entry) ? entry.name : `${entry.name} Copy`;
}

// ---- Bar state machine -----------------------------------------------------

export type Confirm =
  | { kind: "load"; id: string; name: string }
  | { kind: "delete"; id: string; name: string }
  | { kind: "overwrite"; name: string };

export interface BarState {
  dropdown: boolean;
  search: string;
  save: null | { mode: "save" | "saveAs"; name: string };
  confirm: Confirm | null;
  error: string;
  /** The dropdown entry the keyboard or pointer highlights (an id, or ""). */
  active: string;
}

export const initialBar: BarState = {
  dropdown: false,
  search: "",
  save: null,
  confirm: null,
  error: "",
  active: "",
};

export const confirmMessage = (c: Confirm): [string, string, string] =>
  c.kind === "load"
    ? ["Unsaved changes — load ", c.name, "?"]
    : c.kind === "delete"
      ? ["Delete user preset ", c.name, "?"]
      : ["Replace user preset ", c.name, "?"];

export interface ResultPayload {
  ok?: unknown;
  error?: unknown;
  needsOverwrite?: unknown;
}

/** Applies an operation result to the bar. */
export function applyResult(bar: BarState, r: ResultPayload): BarState {
  if (r.needsOverwrite === true) {
    const name = (bar.save?.name ?? "").trim();
    return { ...bar, confirm: { kind: "overwrite", name } };
  }
  if (r.ok === true) return { ...bar, save: null, confirm: null, error: "" };
  const msg = typeof r.error === "string" && r.error ? r.error : "Preset operation failed.";
  return { ...bar, error: msg };
}

// ---- Keyboard in the dropdown ------------------------------------------------

/** The entries the dropdown lists, in the order shown. */
export const listedEntries = (groups: PresetGroup[]) => groups.flatMap((g) => g.entries);

/**
 * The entry the arrows land on: from none, down starts at the top and up at
 * the bottom; moving stops at the ends. Returns an id, or "" for none.
 */
export function moveActive(ids: string[], active: string, delta: number): string {
  if (ids.length === 0) return "";
  const i = ids.indexOf(active);
  if (i < 0) return delta > 0 ? ids[0] : ids[ids.length - 1];
  return ids[Math.max(0, Math.min(ids.length - 1, i + delta))];
}

/** Enter picks the highlighted entry, else the first match, else nothing. */
export function enterChoice(ids: string[], active: string): string {
  return ids.includes(active) ? active : (ids[0] ?? "");
}
