// Thin wrapper around the web view's native event bridge. Without it (the page
// opened in an ordinary browser) every subscription and send is a no-op.

export type Handler = (payload: unknown) => void;

export interface Bridge {
  readonly connected: boolean;
  on(name: string, handler: Handler): void;
  emit(name: string, payload: object): void;
}

interface JuceBackend {
  addEventListener(name: string, fn: Handler): unknown;
  emitEvent(name: string, payload: unknown): void;
}

declare global {
  interface Window {
    __JUCE__?: { backend?: JuceBackend };
  }
}

export const standaloneBridge: Bridge = {
  connected: false,
  on() {},
  emit() {},
};

export function createBridge(w: Window = window): Bridge {
  const backend = w.__JUCE__?.backend;
  if (!backend) return standaloneBridge;
  return {
    connected: true,
    on: (name, handler) => {
      backend.addEventListener(name, handler);
    },
    emit: (name, payload) => backend.emitEvent(name, payload),
  };
}
