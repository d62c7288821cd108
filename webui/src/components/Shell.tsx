import { useEffect, useRef } from "preact/hooks";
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
import { confirmMessage, groupPresets } from "../logic/presets";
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

function Meter({ label, value }: { label: string; value: number }) {
  const w = Math.max(0, Math.min(1, value)) * 100;
  return (
    <div
      class="meter"
      role="meter"
      aria-label={label}
      aria-valuemin={0}
      aria-valuemax={1}
      aria-valuenow={value}
    >
      <span class="meter-label">{label}</span>
      <span class="meter-bar">
        <span class={`meter-fill ${value > 1 ? "is-over" : ""}`} style={{ width: `${w}%` }} />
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
        <div class="meters">
          <div class="meter-group">
            <Meter label="In L" value={a.inputL} />
            <Meter label="In R" value={a.inputR} />
          </div>
          <div class="meter-group">
            <Meter label="Out L" value={a.outputL} />
            <Meter label="Out R" value={a.outputR} />
          </div>
        </div>
      </div>
    </header>
  );
}

function PresetDropdown() {
  const store = useStore();
  const input = useRef<HTMLInputElement>(null);
  useEffect(() => input.current?.focus(), []);
  const groups = groupPresets(store.catalog.presets, store.bar.search);
  return (
    <div class="dropdown" role="dialog" aria-label="Presets">
      <input
        ref={input}
        class="search"
        type="search"
        placeholder="Search presets…"
        aria-label="Search presets"
        value={store.bar.search}
        onInput={(e) => store.setSearch((e.currentTarget as HTMLInputElement).value)}
        onKeyDown={(e) => e.key === "Escape" && store.closeDropdown()}
      />
      <div class="dropdown-list" role="listbox">
        {groups.length === 0 && <div class="empty">No matching presets</div>}
        {groups.map((g) => (
          <div class="group" key={g.title}>
            <div class="group-title">{g.title}</div>
            {g.entries.map((e) => (
              <button
                type="button"
                role="option"
                aria-selected={e.id === store.catalog.currentId}
                key={e.id}
                class={`item ${e.id === store.catalog.currentId ? "is-current" : ""}`}
                title={e.description || undefined}
                onClick={() => store.selectPreset(e)}
              >
                <span class="item-name">{e.name}</span>
                <span class="item-meta">{e.source === "user" ? "USER" : e.author}</span>
              </button>
            ))}
          </div>
        ))}
      </div>
    </div>
  );
}

export function PresetBar() {
  const store = useStore();
  const bar = store.bar;
  const v = store.presetView;
  const selector = useRef<HTMLDivElement>(null);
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
          type="button"
          class={`preset-selector ${bar.dropdown ? "is-open" : ""}`}
          aria-haspopup="listbox"
          aria-expanded={bar.dropdown}
          onClick={() => store.toggleDropdown()}
        >
          <span class={`badge badge-${v.badge.toLowerCase()}`}>{v.badge}</span>
          <span class={`preset-name ${dirty ? "is-dirty" : ""}`}>{v.name}</span>
          <span class="caret" aria-hidden="true">
            ▾
          </span>
        </button>
        {bar.dropdown && <PresetDropdown />}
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

const dragProps = (store: ReturnType<typeof useStore>, m: ModuleKey) => ({
  draggable: true,
  onDragStart: (e: DragEvent) => {
    e.dataTransfer?.setData("text/plain", m);
    if (e.dataTransfer) e.dataTransfer.effectAllowed = "move";
    store.dragStart(m);
  },
  onDragOver: (e: DragEvent) => {
    if (!store.dragSource) return;
    e.preventDefault();
    if (e.dataTransfer) e.dataTransfer.dropEffect = "move";
    store.dragOver(m);
  },
  onDragLeave: () => store.dragLeave(m),
  onDrop: (e: DragEvent) => {
    e.preventDefault();
    store.drop(m, e.dataTransfer?.getData("text/plain") ?? null);
  },
  onDragEnd: () => store.dragEnd(),
});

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
            onClick={() => store.setTab(m)}
            onKeyDown={(e) => e.key === "Enter" && store.setTab(m)}
            {...dragProps(store, m)}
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
          onClick={() => store.setTab(m)}
          {...dragProps(store, m)}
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
