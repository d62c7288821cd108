import { describe, expect, it } from "vitest";
import { isNavigationKey } from "../src/browserGuard";

const key = (k: string, mods: Partial<KeyboardEvent> = {}) =>
  ({
    key: k,
    ctrlKey: false,
    metaKey: false,
    altKey: false,
    shiftKey: false,
    ...mods,
  }) as KeyboardEvent;

describe("browser keys", () => {
  it.each([
    ["F5", {}, true],
    ["r", { ctrlKey: true }, true],
    ["+", { ctrlKey: true }, true],
    ["-", { ctrlKey: true }, true],
    ["0", { ctrlKey: true }, true],
    ["ArrowLeft", { altKey: true }, true],
    ["BrowserBack", {}, true],
    ["z", { ctrlKey: true }, false],
    ["ArrowLeft", {}, false],
    ["0", {}, false],
    ["Enter", {}, false],
  ] as const)("%s %o navigates: %s", (k, mods, expected) => {
    expect(isNavigationKey(key(k, mods))).toBe(expected);
  });
});
