// Layout at every window size: no text box overlaps another, every text is
// at least 11 CSS px and reaches 4.5:1 contrast, and each tab fits the window.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { fullState, launch, openPage, startServer, telemetry } from "./harness.mjs";

let server;
let chrome;

before(async () => {
  server = await startServer();
  chrome = await launch();
});
after(async () => {
  await chrome?.close();
  await server?.close();
});

const SIZES = [0.5, 0.65, 0.8, 1];
const TARGETS_ALL = Object.fromEntries(
  [
    "envTargetFilterCutoff",
    "envTargetFilterRes",
    "envTargetFilterMix",
    "envTargetSatDrive",
    "envTargetSatMix",
    "envTargetFreezeMix",
    "envTargetResMix",
    "envTargetResStructure",
    "envTargetResBrightness",
  ].map((t) => [t, true]),
);

/** The views to check: a tab with a state that fills it most. */
const VIEWS = [
  { name: "filter sequencer", tab: "filter", over: {} },
  { name: "filter global", tab: "filter", over: { seqActive: false } },
  { name: "saturation sequencer", tab: "saturation", over: { driveSeqActive: true } },
  { name: "saturation global", tab: "saturation", over: {} },
  { name: "resonator sequencer", tab: "resonator", over: { resSeqActive: true } },
  { name: "resonator global", tab: "resonator", over: {} },
  { name: "freeze sequencer", tab: "freeze", over: { freezeSeqActive: true } },
  { name: "freeze global", tab: "freeze", over: {} },
  { name: "envelope, nine targets", tab: "envelope", over: { env: [TARGETS_ALL] } },
  { name: "envelope follower", tab: "envelope", over: {}, instance: "ENV 2" },
];

/**
 * Runs in the page: every visible text run with its boxes, font size, colour
 * contrast and whether it is exempt (disabled or out of use).
 */
function measureText() {
  const parse = (c) => {
    let m = /rgba?\(([^)]+)\)/.exec(c);
    if (m) {
      const [r, g, b, a = 1] = m[1]
        .split(/[ ,/]+/)
        .filter(Boolean)
        .map(Number);
      return [r / 255, g / 255, b / 255, a];
    }
    m = /color\(srgb ([^)]+)\)/.exec(c);
    if (m) {
      const [r, g, b, a = 1] = m[1].split(/[ /]+/).filter(Boolean).map(Number);
      return [r, g, b, a];
    }
    return [0, 0, 0, 0];
  };
  const over = (top, base) => {
    const a = top[3];
    return [0, 1, 2].map((i) => top[i] * a + base[i] * (1 - a)).concat(1);
  };
  const lum = (c) => {
    const f = (v) => (v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4);
    return 0.2126 * f(c[0]) + 0.7152 * f(c[1]) + 0.0722 * f(c[2]);
  };
  const background = (el) => {
    const chain = [];
    for (let e = el; e; e = e.parentElement) chain.push(e);
    let bg = parse(getComputedStyle(document.body).backgroundColor);
    for (const e of chain.reverse()) {
      const c = parse(getComputedStyle(e).backgroundColor);
      if (c[3] > 0) bg = over(c, bg);
    }
    return bg;
  };
  const opacity = (el) => {
    let o = 1;
    for (let e = el; e; e = e.parentElement) o *= Number(getComputedStyle(e).opacity);
    return o;
  };
  const out = [];
  const walker = document.createTreeWalker(document.querySelector(".app"), NodeFilter.SHOW_TEXT);
  for (let n = walker.nextNode(); n; n = walker.nextNode()) {
    if (!n.textContent.trim()) continue;
    const el = n.parentElement;
    const cs = getComputedStyle(el);
    if (cs.visibility === "hidden") continue;
    const range = document.createRange();
    range.selectNodeContents(n);
    const boxes = [...range.getClientRects()]
      .filter((r) => r.width > 0.5 && r.height > 0.5)
      .map((r) => ({ x: r.left, y: r.top, w: r.width, h: r.height }));
    if (boxes.length === 0) continue;
    // Text of a control out of use has no contrast requirement.
    const exempt = !!el.closest(
      ":disabled, [aria-disabled=true], .is-disabled, .step.is-inactive > :not(.step-num), .cell.is-inactive > :not(.step-num)",
    );
    const o = opacity(el);
    const fg = parse(cs.color);
    const bg = background(el);
    const shown = over([fg[0], fg[1], fg[2], fg[3] * o], bg);
    const [l1, l2] = [lum(shown), lum(bg)].sort((a, b) => b - a);
    out.push({
      text: n.textContent.trim().slice(0, 24),
      cls: el.className && typeof el.className === "string" ? el.className : el.tagName,
      boxes,
      font: parseFloat(cs.fontSize),
      contrast: (l1 + 0.05) / (l2 + 0.05),
      exempt,
    });
  }
  return out;
}

const hit = (a, b) =>
  a.x < b.x + b.w - 0.5 && b.x < a.x + a.w - 0.5 && a.y < b.y + b.h - 0.5 && b.y < a.y + a.h - 0.5;

function overlaps(items) {
  const found = [];
  for (let i = 0; i < items.length; i++)
    for (let j = i + 1; j < items.length; j++)
      for (const a of items[i].boxes)
        for (const b of items[j].boxes)
          if (hit(a, b))
            found.push(
              `"${items[i].text}" (${items[i].cls}) × "${items[j].text}" (${items[j].cls})`,
            );
  return found;
}

async function view(scale, v) {
  const p = await openPage(chrome.browser, server.url, { height: Math.round(1050 * scale) });
  await p.page.waitForFunction(() => window.__sent.some((e) => e.name === "presetListRequest"));
  await p.deliverAll(fullState(v.over));
  await p.deliverAll(telemetry());
  await p.page.click(`[data-tab=${v.tab}]`);
  if (v.instance) await p.page.getByRole("tab", { name: v.instance }).click();
  await p.page.mouse.move(0, 0);
  await p.page.evaluate(() => document.fonts.ready);
  await p.settle();
  return p;
}

describe("layout at every size", () => {
  const figures = [];

  for (const scale of SIZES)
    it(`${scale * 100} %: no text overlaps, all fits the window`, async () => {
      const problems = [];
      for (const v of VIEWS) {
        const p = await view(scale, v);
        const items = await p.page.evaluate(measureText);
        for (const o of overlaps(items)) problems.push(`${v.name}: ${o}`);
        const { w, h } = await p.page.evaluate(() => ({ w: innerWidth, h: innerHeight }));
        for (const t of items)
          for (const b of t.boxes)
            if (b.x < -0.5 || b.y < -0.5 || b.x + b.w > w + 0.5 || b.y + b.h > h + 0.5)
              problems.push(`${v.name}: "${t.text}" outside the window`);
        const scrolls = await p.page.evaluate(() => {
          const el = document.querySelector(".tab-panel");
          return el.scrollHeight - el.clientHeight;
        });
        if (scrolls > 1) problems.push(`${v.name}: the tab scrolls by ${scrolls} px`);
        if (scale === 1 || scale === 0.8) {
          const used = items.filter((t) => !t.exempt);
          figures.push({ scale, view: v.name, items: used });
        }
        assert.deepEqual(p.errors, []);
        await p.close();
      }
      assert.deepEqual(problems, []);
    });

  it("every text is at least 11 CSS px with 4.5:1 contrast (figures printed)", () => {
    const all = figures.filter((f) => f.scale === 1).flatMap((f) => f.items);
    assert.ok(all.length > 200, `measured ${all.length} texts`);
    const small = all.filter((t) => t.font < 11).map((t) => `${t.text} ${t.font}px (${t.cls})`);
    const faint = all
      .filter((t) => t.contrast < 4.5)
      .map((t) => `${t.text} ${t.contrast.toFixed(2)}:1 (${t.cls})`);
    const fonts = all.map((t) => t.font).sort((a, b) => a - b);
    const ratios = all.map((t) => t.contrast).sort((a, b) => a - b);
    const pct = (a, q) => a[Math.floor(q * (a.length - 1))];
    const share = (lim) => ((100 * fonts.filter((f) => f < lim).length) / fonts.length).toFixed(0);
    for (const scale of [1, 0.8])
      console.log(
        `text at ${scale * 100} %: ${all.length} runs; smallest ${(fonts[0] * scale).toFixed(1)} px, ` +
          `median ${(pct(fonts, 0.5) * scale).toFixed(1)} px, ${share(12)} % below 12 CSS px`,
      );
    console.log(
      `contrast: lowest ${ratios[0].toFixed(2)}:1, 5th percentile ${pct(ratios, 0.05).toFixed(2)}:1, ` +
        `median ${pct(ratios, 0.5).toFixed(2)}:1`,
    );
    assert.deepEqual([...new Set(small)], []);
    assert.deepEqual([...new Set(faint)], []);
  });
});
