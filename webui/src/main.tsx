import { render } from "preact";
import { createBridge } from "./bridge";
import { installBrowserGuard } from "./browserGuard";
import { DESIGN_HEIGHT } from "./logic/constants";
import { Store } from "./store";
import { App } from "./components/App";
import "./fonts.css";
import "./styles.css";

const store = new Store(createBridge());

// The layout is drawn for a 1050 px tall window and scaled as a whole by a
// transform (see #root in the style sheet); the design width follows the window.
function applyZoom() {
  const scale = window.innerHeight / DESIGN_HEIGHT;
  const root = document.documentElement.style;
  root.setProperty("--scale", String(scale));
  root.setProperty("--design-width", `${window.innerWidth / scale}px`);
  store.setScale(scale);
}

installBrowserGuard();
render(<App store={store} />, document.getElementById("root")!);
store.subscribe();
applyZoom();
window.addEventListener("resize", applyZoom);
store.announce();
