// The page is an instrument panel, not a browser: no native context menu, no navigation away,
// no page zoom behind the editor's back, and nothing dropped onto it opens in its place.

function isNavigationKey(e: KeyboardEvent): boolean {
  const ctrl = e.ctrlKey || e.metaKey;
  if (e.key === "BrowserBack" || e.key === "BrowserForward" || e.key === "BrowserRefresh")
    return true;
  if (e.key === "F5") return true;
  if (ctrl && (e.key === "r" || e.key === "R" || e.key === "l" || e.key === "L")) return true;
  if (ctrl && ["+", "=", "-", "_", "0"].includes(e.key)) return true;
  // Alt+arrows navigate history in some web views; the page's own handlers still see the key.
  if (e.altKey && (e.key === "ArrowLeft" || e.key === "ArrowRight")) return true;
  return false;
}

export function installBrowserGuard(target: Window = window): void {
  const doc = target.document;
  doc.addEventListener("contextmenu", (e) => e.preventDefault());
  doc.addEventListener("keydown", (e) => {
    if (isNavigationKey(e)) e.preventDefault();
  });
  target.addEventListener(
    "wheel",
    (e) => {
      if (e.ctrlKey) e.preventDefault();
    },
    { passive: false },
  );
  // Mouse back and forward buttons.
  for (const type of ["mousedown", "mouseup", "auxclick"] as const)
    doc.addEventListener(type, (e) => {
      if (e.button === 3 || e.button === 4) e.preventDefault();
    });
  // Dropped files and links would replace the page.
  doc.addEventListener("dragover", (e) => {
    if (
      e.dataTransfer &&
      Array.from(e.dataTransfer.types).some((t) => t === "Files" || t === "text/uri-list")
    ) {
      e.preventDefault();
      e.dataTransfer.dropEffect = "none";
    }
  });
  doc.addEventListener("drop", (e) => e.preventDefault());
  // Links never leave the page.
  doc.addEventListener("click", (e) => {
    const link = (e.target as Element | null)?.closest?.("a[href]");
    if (link) e.preventDefault();
  });
}

export { isNavigationKey };
