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
