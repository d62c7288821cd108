// Undo history of page edits. An entry holds, per changed key, the value
// before the edit and after it; a transaction (one click, one drag, one
// typed value) collects every change it makes into one entry.

export interface Change<V = unknown> {
  key: string;
  before: V;
  after: V;
}

export const HISTORY_LIMIT = 200;
/** Repeats of a tagged edit within this time join the previous entry (wheel turns, arrow keys). */
export const MERGE_MS = 1000;

const same = (a: unknown, b: unknown) => a === b || JSON.stringify(a) === JSON.stringify(b);

export class History<V = unknown> {
  private done: Change<V>[][] = [];
  private undone: Change<V>[][] = [];
  private open: Map<string, Change<V>> | null = null;
  private depth = 0;
  private lastTag: string | null = null;
  private lastAt = 0;

  constructor(private readonly limit = HISTORY_LIMIT) {}

  /** Opens a transaction; nested calls join the outermost one. */
  begin() {
    if (this.depth++ === 0) this.open = new Map();
  }

  /** Records a change; within a transaction a key keeps its first "before". */
  record(key: string, before: V, after: V) {
    const t = this.open;
    if (!t) return;
    const prev = t.get(key);
    if (prev) prev.after = after;
    else t.set(key, { key, before, after });
  }

  /**
   * Closes the transaction; an edit that changed something becomes one entry.
   * A tagged edit repeated within MERGE_MS joins the entry before it.
   */
  commit(tag?: string, now = 0) {
    if (this.depth === 0 || --this.depth > 0) return;
    const changes = [...(this.open?.values() ?? [])].filter((c) => !same(c.before, c.after));
    this.open = null;
    const joins =
      tag !== undefined && tag === this.lastTag && now - this.lastAt <= MERGE_MS && this.canUndo;
    this.lastTag = tag ?? null;
    this.lastAt = now;
    if (changes.length === 0) return;
    if (joins && this.undone.length === 0) {
      const top = this.done[this.done.length - 1];
      for (const c of changes) {
        const prev = top.find((x) => x.key === c.key);
        if (prev) prev.after = c.after;
        else top.push(c);
      }
      return;
    }
    this.done.push(changes);
    if (this.done.length > this.limit) this.done.splice(0, this.done.length - this.limit);
    this.undone = [];
  }

  get inTransaction() {
    return this.depth > 0;
  }
  get canUndo() {
    return this.done.length > 0;
  }
  get canRedo() {
    return this.undone.length > 0;
  }
  get size() {
    return this.done.length;
  }

  /** The changes to revert, last change first, as (key, value to restore). */
  undo(): Array<[string, V]> | null {
    const e = this.done.pop();
    if (!e) return null;
    this.undone.push(e);
    return e
      .slice()
      .reverse()
      .map((c) => [c.key, c.before]);
  }

  /** The changes to apply again, in their original order. */
  redo(): Array<[string, V]> | null {
    const e = this.undone.pop();
    if (!e) return null;
    this.done.push(e);
    return e.map((c) => [c.key, c.after]);
  }

  clear() {
    this.done = [];
    this.undone = [];
    this.lastTag = null;
  }
}
