import { useEffect, useLayoutEffect, useRef } from "preact/hooks";
import { useStore } from "../context";
import {
  INSTANCES,
  MODULE_NAMES,
  RES_MODELS,
  SIZE_STEPS,
  suffix,
  type ModuleKey,
} from "../logic/constants";
import { formatCutoff, percent, qValue } from "../logic/format";
import { CEILING, LIMITER_DRIVE, PERCENT } from "../logic/units";
import { FLOOR_DB, SCALE_DB, TOP_DB, formatDb, meterPos, peakAt, toDb } from "../logic/meter";
import { confirmMessage, groupPresets } from "../logic/presets";
import type { MeterChannel, MeterGroup, Store } from "../store";
import { capturePointer } from "./continuous";
import { Curve } from "./Curve";
import {
  DivisionPicker,
  LockIcon,
  PanelHead,
  ParamSlider,
  SatIcon,
  ShapeIcon,
  Toggle,
} from "./controls";

const VERSION = "1.1.0";

const METER_GROUPS: Array<{
  group: MeterGroup;
  label: string;
  chans: [MeterChannel, MeterChannel];
}> = [
  { group: "input", label: "IN", chans: ["inputL", "inputR"] },
  { group: "output", label: "OUT", chans: ["outputL", "outputR"] },
];

/** One group of two bars in dB with peak hold, and its latching clip light. */
function MeterGroupRow({ group, label, chans }: (typeof METER_GROUPS)[number]) {
  const store = useStore();
  const now = store.now();
  const peak = Math.max(...chans.map((ch) => peakAt(store.peaks[ch], now)));
  const clipped = store.clipped[group];
  return (
    <>
      <span class="meter-label">{label}</span>
      <span class="meter-bars">
        {chans.map((ch) => {
          const db = toDb(store.analysis[ch]);
          const held = peakAt(store.peaks[ch], now);
          return (
            <span
              key={ch}
              class="meter-bar"
              role="meter"
              aria-label={`${label} ${ch.endsWith("L") ? "L" : "R"}`}
              aria-valuemin={FLOOR_DB}
              aria-valuemax={TOP_DB}
              aria-valuenow={Number(db.toFixed(1))}
              aria-valuetext={`${formatDb(db)} dB`}
            >
              <span class="meter-mask" style={{ left: `${meterPos(db) * 100}%` }} />
              {held > FLOOR_DB && (
                <span class="meter-peak" style={{ left: `${meterPos(held) * 100}%` }} />
              )}
            </span>
          );
        })}
      </span>
      <button
        type="button"
        class={`clip-light ${clipped ? "is-clipped" : ""}`}
        aria-label={`${label} peak ${formatDb(peak)} dB${clipped ? ", clipped" : ""} — reset`}
        title={
          clipped
            ? "Went above 0 dBFS — click to reset"
            : "Highest recent peak in dBFS — lights red above 0 dB; click to reset"
        }
        onClick={() => store.clearClip(group)}
      >
        {formatDb(peak)}
      </button>
    </>
  );
}

function Meters() {
  return (
    <div class="meters">
      {METER_GROUPS.map((g) => (
        <MeterGroupRow key={g.group} {...g} />
      ))}
      <span class="meter-scale" aria-hidden="true">
        {SCALE_DB.map((db) => (
          <span key={db} style={{ left: `${meterPos(db) * 100}%` }}>
            {db}
          </span>
        ))}
      </span>
    </div>
  );
}

export function Header() {
  const store = useStore();
  const a = store.analysis;
  return (
    <header class="header">
      <div class="header-left">
        <span class="beta">BETA</span>
        <span class={`status ${store.connected ? "is-connected" : ""}`}>
          {store.connected ? "● connected" : "○ standalone"}
        </span>
        <span class="tempo">
          <span class="bpm">{a.bpm.toFixed(1)}</span>
          <small>BPM</small>
        </span>
      </div>
      <div class="header-centre">
        <h1>Kestrum</h1>
        <span class="version">v{VERSION}</span>
      </div>
      <div class="header-right">
        {store.connected && (
          <div class="size" role="group" aria-label="Window size">
            <span class="size-label">SIZE</span>
            {SIZE_STEPS.map((s) => (
              <Toggle
                key={s}
                class="mini"
                pressed={Math.abs(store.scale - s) < 0.02}
                onClick={() => store.requestScale(s)}
              >
                {String(Math.round(s * 100))}
              </Toggle>
            ))}
          </div>
        )}
        <Meters />
      </div>
    </header>
  );
}

const optionId = (id: string) => `preset-option-${id.replace(/[^a-zA-Z0-9_-]/g, "_")}`;

function PresetDropdown({ onClose, onChosen }: { onClose: () => void; onChosen: () => void }) {
  const store = useStore();
  const input = useRef<HTMLInputElement>(null);
  const list = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => input.current?.focus(), []);
  const groups = groupPresets(store.catalog.presets, store.bar.search);
  const active = store.bar.active;
  useEffect(() => {
    list.current?.querySelector(".item.is-active")?.scrollIntoView({ block: "nearest" });
  }, [active]);
  const shown = store.catalog.presets.find((e) => e.id === active);
  return (
    <div class="dropdown" role="dialog" aria-label="Presets">
      <input
        ref={input}
        class="search"
        type="search"
        placeholder="Search presets…"
        aria-label="Search presets"
        aria-controls="preset-list"
        aria-activedescendant={shown ? optionId(shown.id) : undefined}
        value={store.bar.search}
        onInput={(e) => store.setSearch((e.currentTarget as HTMLInputElement).value)}
        onKeyDown={(e) => {
          if (e.key === "ArrowDown") store.moveActive(1);
          else if (e.key === "ArrowUp") store.moveActive(-1);
          else if (e.key === "PageDown") store.moveActive(8);
          else if (e.key === "PageUp") store.moveActive(-8);
          else if (e.key === "Enter") {
            store.chooseActive();
            onChosen();
          } else if (e.key === "Escape") onClose();
          else return;
          e.preventDefault();
        }}
      />
      <div class="dropdown-list" role="listbox" id="preset-list" ref={list}>
        {groups.length === 0 && <div class="empty">No matching presets</div>}
        {groups.map((g) => (
          <div class="group" role="group" aria-label={g.title} key={g.title}>
            <div class="group-title">{g.title}</div>
            {g.entries.map((e) => (
              <div
                role="option"
                id={optionId(e.id)}
                aria-selected={e.id === active}
                key={e.id}
                class={`item ${e.id === store.catalog.currentId ? "is-current" : ""} ${e.id === active ? "is-active" : ""}`}
                onMouseEnter={() => store.setActive(e.id)}
                onClick={() => store.selectPreset(e)}
              >
                <span class="item-name">{e.name}</span>
                <span class="item-meta">{e.source === "user" ? "USER" : e.author}</span>
              </div>
            ))}
          </div>
        ))}
      </div>
      <div class="preset-info" aria-live="polite">
        {shown ? (
          <>
            <span class="info-name">{shown.name}</span>
            <span class="info-meta">
              {shown.source === "user" ? "User preset" : `${shown.category} · ${shown.author}`}
            </span>
            <p>{shown.description || "No description."}</p>
          </>
        ) : (
          <p>↑ ↓ to choose · Enter to load · Esc to close</p>
        )}
      </div>
    </div>
  );
}

export function PresetBar() {
  const store = useStore();
  const bar = store.bar;
  const v = store.presetView;
  const selector = useRef<HTMLDivElement>(null);
  const selectorButton = useRef<HTMLButtonElement>(null);
  const nameField = useRef<HTMLInputElement>(null);

  useEffect(() => {
    if (!bar.dropdown) return;
    const onDown = (e: MouseEvent) => {
      if (selector.current && !selector.current.contains(e.target as Node)) store.closeDropdown();
    };
    document.addEventListener("mousedown", onDown);
    return () => document.removeEventListener("mousedown", onDown);
  }, [bar.dropdown, store]);

  const saving = bar.save !== null;
  useEffect(() => {
    if (saving && !bar.confirm && nameField.current) {
      nameField.current.focus();
      nameField.current.select();
    }
  }, [saving, !!bar.confirm]);

  const error = bar.error ? (
    <span class="preset-error" role="alert">
      {bar.error}
    </span>
  ) : null;

  if (bar.confirm) {
    const [pre, name, post] = confirmMessage(bar.confirm);
    return (
      <div class="preset-bar is-confirm" role="alertdialog" aria-label="Confirm">
        <span class="bang" aria-hidden="true">
          !
        </span>
        <span class="confirm-text">
          {pre}
          <strong>{name}</strong>
          {post}
        </span>
        <button type="button" class="btn warn" onClick={() => store.confirmYes()}>
          Confirm
        </button>
        <button type="button" class="btn" onClick={() => store.confirmNo()}>
          Cancel
        </button>
      </div>
    );
  }

  if (bar.save) {
    const submit = () => store.submitSave();
    return (
      <div class="preset-bar is-save">
        <span class="save-label">{bar.save.mode === "save" ? "Save user preset" : "Save as"}</span>
        <input
          ref={nameField}
          class="name-field"
          type="text"
          maxLength={64}
          placeholder="Preset name"
          aria-label="Preset name"
          value={bar.save.name}
          onInput={(e) => store.setSaveName((e.currentTarget as HTMLInputElement).value)}
          onKeyDown={(e) => {
            if (e.key === "Enter") submit();
            else if (e.key === "Escape") store.cancelSave();
          }}
        />
        {error}
        <button type="button" class="btn ok" title="Save" aria-label="Save" onClick={submit}>
          ✓
        </button>
        <button
          type="button"
          class="btn"
          title="Cancel"
          aria-label="Cancel"
          onClick={() => store.cancelSave()}
        >
          ×
        </button>
      </div>
    );
  }

  const dirty = store.catalog.dirty;
  return (
    <div class="preset-bar">
      <button
        type="button"
        class="btn nav"
        aria-label="Previous preset"
        disabled={!v.canPrev}
        onClick={() => store.step(-1)}
      >
        ◀
      </button>
      <div class="selector-wrap" ref={selector}>
        <button
          ref={selectorButton}
          type="button"
          class={`preset-selector ${bar.dropdown ? "is-open" : ""}`}
          aria-haspopup="listbox"
          aria-expanded={bar.dropdown}
          aria-describedby={v.entry?.description ? "preset-tip" : undefined}
          onClick={() => store.toggleDropdown()}
          onKeyDown={(e) => {
            // Typing on the closed selector starts a search; the arrows open the list.
            if (e.ctrlKey || e.metaKey || e.altKey) return;
            const open = store.bar.dropdown;
            if (e.key.length === 1 && e.key !== " ") store.typeAhead(e.key);
            else if (e.key === "ArrowDown" || e.key === "ArrowUp")
              if (open) store.moveActive(e.key === "ArrowDown" ? 1 : -1);
              else store.openDropdown();
            else if (open && e.key === "Escape") store.closeDropdown();
            else if (open && e.key === "Enter") store.chooseActive();
            else return;
            e.preventDefault();
          }}
        >
          <span class={`badge badge-${v.badge.toLowerCase()}`}>{v.badge}</span>
          <span class={`preset-name ${dirty ? "is-dirty" : ""}`}>{v.name}</span>
          <span class="caret" aria-hidden="true">
            ▾
          </span>
        </button>
        {bar.dropdown ? (
          <PresetDropdown
            onClose={() => {
              store.closeDropdown();
              selectorButton.current?.focus();
            }}
            onChosen={() => selectorButton.current?.focus()}
          />
        ) : (
          v.entry?.description && (
            <div class="preset-tip" id="preset-tip" role="tooltip">
              {v.entry.description}
            </div>
          )
        )}
      </div>
      <button
        type="button"
        class="btn nav"
        aria-label="Next preset"
        disabled={!v.canNext}
        onClick={() => store.step(1)}
      >
        ▶
      </button>
      <button type="button" class="btn" onClick={() => store.openSave("save")}>
        Save
      </button>
      <button type="button" class="btn" onClick={() => store.openSave("saveAs")}>
        Save As
      </button>
      <button type="button" class="btn" disabled={!v.canDelete} onClick={() => store.askDelete()}>
        Delete
      </button>
      {error}
      <div class="undo-redo" role="group" aria-label="History">
        <button
          type="button"
          class="btn"
          title="Undo (Ctrl+Z)"
          aria-label="Undo"
          disabled={!store.canUndo}
          onClick={() => store.undo()}
        >
          ↶ Undo
        </button>
        <button
          type="button"
          class="btn"
          title="Redo (Ctrl+Shift+Z)"
          aria-label="Redo"
          disabled={!store.canRedo}
          onClick={() => store.redo()}
        >
          ↷ Redo
        </button>
      </div>
    </div>
  );
}

export function Transport() {
  const store = useStore();
  const lim = store.on("limiterEnabled");
  const type = Math.round(store.num("limiterType"));
  return (
    <section class="panel transport">
      <PanelHead kicker="Master" title="Transport" context="Global timing & output" />
      <div class="transport-body">
        <ParamSlider id="mix" label="Mix" step={0.01} unit={PERCENT} class="mix" />
        <DivisionPicker id="timeDivision" label="Division" />
        <div class={`limiter ${lim ? "is-on" : ""}`}>
          <Toggle
            pressed={lim}
            class="power"
            label="Limiter"
            onClick={() => store.setParam("limiterEnabled", !lim)}
          >
            <svg class="power-icon" viewBox="0 0 16 16" aria-hidden="true">
              <path d="M8 2 V8" />
              <path d="M4.6 4.2 A5 5 0 1 0 11.4 4.2" />
            </svg>
            Limiter
          </Toggle>
          <div class="seg" role="group" aria-label="Limiter type">
            <Toggle
              pressed={type === 0}
              class="mini"
              disabled={!lim}
              onClick={() => store.setParam("limiterType", 0)}
            >
              Soft Clip
            </Toggle>
            <Toggle
              pressed={type === 1}
              class="mini"
              disabled={!lim}
              onClick={() => store.setParam("limiterType", 1)}
            >
              Hard Limit
            </Toggle>
          </div>
          <ParamSlider
            id="limiterDrive"
            label="Drive"
            step={0.01}
            disabled={!lim}
            unit={LIMITER_DRIVE}
            class="compact"
          />
          <ParamSlider
            id="limiterCeiling"
            label="Ceiling"
            step={0.01}
            disabled={!lim}
            unit={CEILING}
            class="compact"
          />
        </div>
      </div>
    </section>
  );
}

function TileContent({ m }: { m: ModuleKey }) {
  const store = useStore();
  const off = <span class="tile-off">Off</span>;
  switch (m) {
    case "filter":
      if (!store.on("filterEnabled")) return off;
      if (store.on("seqActive"))
        return (
          <div class="tile-curves">
            <Curve lane="filter" table={store.tables.filter} length={store.lengths.filter} />
            <Curve lane="res" table={store.tables.res} length={store.lengths.filter} />
          </div>
        );
      return (
        <span class="tile-text">
          <ShapeIcon shape={Math.round(store.num("waveform"))} />
          {formatCutoff(store.num("filterCutoff"))} · Q{" "}
          {qValue(store.num("filterResonance")).toFixed(1)}
        </span>
      );
    case "saturation":
      if (!store.on("satEnabled")) return off;
      if (store.on("driveSeqActive"))
        return (
          <div class="tile-curves">
            <Curve lane="drive" table={store.tables.drive} length={store.lengths.drive} />
          </div>
        );
      return (
        <span class="tile-text">
          <SatIcon type={Math.round(store.num("satType"))} />
          {percent(store.num("driveAmount"))} ·
          <ShapeIcon shape={Math.round(store.num("driveWaveform"))} />
        </span>
      );
    case "resonator":
      if (store.on("resSeqActive"))
        return <span class="tile-text">SEQ {store.lengths.resonator}</span>;
      if (store.on("resGlobalActive"))
        return (
          <span class="tile-text">
            {RES_MODELS[Math.round(store.num("resType"))] ?? ""} · {percent(store.num("resMix"))}
          </span>
        );
      return off;
    case "freeze":
      if (store.on("freezeSeqActive"))
        return (
          <div class="tile-curves">
            <Curve lane="freeze" table={store.tables.freeze} length={store.lengths.freeze} />
          </div>
        );
      if (store.on("freezeGlobalActive"))
        return (
          <span class="tile-text">
            {percent(store.num("freezeGlobalWet"))} ·{" "}
            {store.on("freezeGlobalReverse") ? "REV" : "FWD"}
          </span>
        );
      return off;
  }
}

/** The module key under a point, from a tile or a module tab; null elsewhere. */
function moduleAt(x: number, y: number): ModuleKey | null {
  const el = document.elementFromPoint(x, y)?.closest<HTMLElement>("[data-module],[data-tab]");
  const key = el?.dataset.module ?? el?.dataset.tab;
  return key && key !== "envelope" ? (key as ModuleKey) : null;
}

// Pointer events rather than HTML drag and drop: they behave the same in every web view.
const DRAG_START_PX = 5;
let press: { m: ModuleKey; x: number; y: number; id: number; moved: boolean } | null = null;
let swallowClick = false;

function reorderProps(store: Store, m: ModuleKey, attr: "data-module" | "data-tab") {
  const finish = (e: PointerEvent) => {
    const p = press;
    press = null;
    if (!p || !p.moved) return;
    swallowClick = true;
    const target = moduleAt(e.clientX, e.clientY);
    if (target) store.drop(target, p.m);
    else store.dragEnd();
  };
  return {
    onPointerDown: (e: PointerEvent) => {
      if (e.button !== 0) return;
      press = { m, x: e.clientX, y: e.clientY, id: e.pointerId, moved: false };
      swallowClick = false;
    },
    onPointerMove: (e: PointerEvent) => {
      const p = press;
      if (!p || p.id !== e.pointerId) return;
      if (!p.moved) {
        if (Math.hypot(e.clientX - p.x, e.clientY - p.y) < DRAG_START_PX) return;
        p.moved = true;
        capturePointer(e.currentTarget as HTMLElement, e.pointerId);
        store.dragStart(p.m);
      }
      const over = moduleAt(e.clientX, e.clientY);
      if (over) store.dragOver(over);
      else if (store.dropTarget) store.dragLeave(store.dropTarget);
    },
    onPointerUp: finish,
    onPointerCancel: () => {
      press = null;
      store.dragEnd();
    },
    onClickCapture: (e: MouseEvent) => {
      // The click that ends a drag does not also open the module.
      if (swallowClick) {
        swallowClick = false;
        e.stopPropagation();
        e.preventDefault();
      }
    },
    onKeyDown: (e: KeyboardEvent) => {
      if (e.altKey && (e.key === "ArrowLeft" || e.key === "ArrowRight")) {
        e.preventDefault();
        store.moveModule(m, e.key === "ArrowLeft" ? -1 : 1);
        // The moved element is re-placed in the document; keep the keyboard on it
        // unless the user has gone elsewhere meanwhile.
        requestAnimationFrame(() =>
          requestAnimationFrame(() => {
            const active = document.activeElement;
            if (active && active !== document.body && !active.matches(`[${attr}="${m}"]`)) return;
            document.querySelector<HTMLElement>(`[${attr}="${m}"]`)?.focus();
          }),
        );
      } else if (e.key === "Enter" && attr === "data-module") store.setTab(m);
    },
    "aria-keyshortcuts": "Alt+ArrowLeft Alt+ArrowRight",
  };
}

function EnvelopeTile() {
  const store = useStore();
  const active = store.activeTab === "envelope";
  const running = (i: number) => store.on("envSeqActive" + suffix(i));
  const mode = (i: number) => Math.round(store.num("envSourceMode" + suffix(i)));
  const seqInst = INSTANCES.find((i) => running(i) && mode(i) === 0);
  const anyFollower = INSTANCES.some((i) => running(i) && mode(i) === 1);
  return (
    <div
      class={`tile tile-envelope ${active ? "is-active" : ""}`}
      role="button"
      tabIndex={0}
      aria-label="Envelope"
      onClick={() => store.setTab("envelope")}
      onKeyDown={(e) => e.key === "Enter" && store.setTab("envelope")}
    >
      <div class="tile-head">
        <span class="tile-name">Envelope</span>
        <span class="pinned" title="Pinned modulation source — not reorderable">
          <LockIcon /> Pinned
        </span>
        <span class="chips">
          {INSTANCES.map((i) => (
            <button
              type="button"
              key={i}
              class={`chip ${running(i) ? "is-lit" : ""}`}
              title={`ENV ${i + 1} · CC ${store.cc[i]} · ${mode(i) === 1 ? "Follower" : `Seq ${store.lengths[`env${i}` as "env0"]}`}`}
              aria-label={`Open envelope ${i + 1}`}
              onClick={(e) => {
                e.stopPropagation();
                store.selectInstance(i, true);
              }}
            >
              {i + 1}
            </button>
          ))}
        </span>
      </div>
      <div class="tile-body">
        {seqInst !== undefined ? (
          <div class="tile-curves">
            <Curve
              lane="env"
              table={store.tables[`env${seqInst}` as "env0"]}
              length={store.lengths[`env${seqInst}` as "env0"]}
            />
          </div>
        ) : anyFollower ? (
          <span class="tile-text">FOLL</span>
        ) : (
          <span class="tile-off">Off</span>
        )}
      </div>
    </div>
  );
}

export function Overview() {
  const store = useStore();
  return (
    <section class="panel overview">
      <PanelHead
        kicker="Overview"
        title="Signal chain"
        context="Drag to reorder · select to edit"
      />
      <div class="tiles">
        {store.order.map((m, idx) => (
          <div
            key={m}
            class={`tile tile-${m} ${store.activeTab === m ? "is-active" : ""} ${store.dropTarget === m ? "is-drop" : ""} ${store.dragSource === m ? "is-dragging" : ""}`}
            role="button"
            tabIndex={0}
            aria-label={`${MODULE_NAMES[m]} module`}
            data-module={m}
            title="Drag or press Alt+← / Alt+→ to move it in the chain"
            onClick={() => store.setTab(m)}
            {...reorderProps(store, m, "data-module")}
          >
            <div class="tile-head">
              <span class="tile-index">{idx + 1}</span>
              <span class="tile-name">{MODULE_NAMES[m]}</span>
            </div>
            <div class="tile-body">
              <TileContent m={m} />
            </div>
          </div>
        ))}
        <EnvelopeTile />
      </div>
    </section>
  );
}

export function TabBar() {
  const store = useStore();
  return (
    <nav class="tabbar" role="tablist" aria-label="Modules">
      {store.order.map((m) => (
        <button
          type="button"
          role="tab"
          key={m}
          data-tab={m}
          aria-selected={store.activeTab === m}
          class={`tab tab-${m} ${store.activeTab === m ? "is-active" : ""} ${store.dropTarget === m ? "is-drop" : ""}`}
          title="Drag or press Alt+← / Alt+→ to move it in the chain"
          onClick={() => store.setTab(m)}
          {...reorderProps(store, m, "data-tab")}
        >
          {MODULE_NAMES[m]}
        </button>
      ))}
      <span class="tab-divider" aria-hidden="true" />
      <button
        type="button"
        role="tab"
        data-tab="envelope"
        aria-selected={store.activeTab === "envelope"}
        class={`tab tab-envelope ${store.activeTab === "envelope" ? "is-active" : ""}`}
        title="Envelope is a modulator and is pinned at the end of the chain"
        onClick={() => store.setTab("envelope")}
      >
        <LockIcon /> Envelope
      </button>
    </nav>
  );
}
