import { useEffect, useReducer } from "preact/hooks";
import { StoreContext } from "../context";
import type { Store } from "../store";
import { EnvelopePanel } from "./EnvelopePanel";
import { ModulePanel } from "./ModulePanels";
import { Header, Overview, PresetBar, TabBar, Transport } from "./Shell";

export function App({ store }: { store: Store }) {
  const [, redraw] = useReducer((n: number) => n + 1, 0);
  useEffect(() => {
    // Telemetry arrives in bursts; redraw at most once per frame.
    let pending = false;
    store.setOnChange(() => {
      if (pending) return;
      pending = true;
      requestAnimationFrame(() => {
        pending = false;
        redraw(0);
      });
    });
    // Changes made before this point (the first zoom) had nobody to redraw them.
    redraw(0);
  }, [store]);
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (!(e.ctrlKey || e.metaKey) || e.altKey) return;
      // Text fields keep their own undo.
      const tag = (e.target as HTMLElement | null)?.tagName;
      if (tag === "INPUT" || tag === "TEXTAREA") return;
      const k = e.key.toLowerCase();
      if (k === "z") {
        if (e.shiftKey) store.redo();
        else store.undo();
      } else if (k === "y" && !e.shiftKey) store.redo();
      else return;
      e.preventDefault();
    };
    // A drag cut short by the window losing focus still ends its gesture.
    const onBlur = () => store.endAllEdits();
    const onHide = () => document.hidden && store.endAllEdits();
    window.addEventListener("keydown", onKey);
    window.addEventListener("blur", onBlur);
    document.addEventListener("visibilitychange", onHide);
    return () => {
      window.removeEventListener("keydown", onKey);
      window.removeEventListener("blur", onBlur);
      document.removeEventListener("visibilitychange", onHide);
    };
  }, [store]);
  const tab = store.activeTab;
  return (
    <StoreContext.Provider value={store}>
      <div class="app">
        <Header />
        <PresetBar />
        <Transport />
        <Overview />
        <TabBar />
        <main class="tab-panel">
          {tab === "envelope" ? <EnvelopePanel /> : <ModulePanel m={tab} key={tab} />}
        </main>
      </div>
    </StoreContext.Provider>
  );
}
