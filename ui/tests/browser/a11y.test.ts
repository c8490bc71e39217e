import { describe, expect, it } from "vitest";
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import type { Page } from "playwright-core";
import { IDLE, openPage, screenshot, styleOf, USAGE, withChromium } from "./harness";

const env = withChromium();

const axeSource = readFileSync(createRequire(import.meta.url).resolve("axe-core/axe.min.js"), "utf8");

interface Violation {
  id: string;
  impact: string | null;
  nodes: { target: string[] }[];
}

async function axe(page: Page): Promise<Violation[]> {
  await page.evaluate(axeSource);
  return page.evaluate(async () => {
    const result = await (window as unknown as { axe: { run(): Promise<{ violations: Violation[] }> } }).axe.run();
    return result.violations.map((v) => ({ id: v.id, impact: v.impact, nodes: v.nodes.map((n) => ({ target: n.target })) }));
  });
}

const severe = (vs: Violation[]) => vs.filter((v) => v.impact === "serious" || v.impact === "critical");

// The style sheet's fixed grey (#888) for the update row and the "暂不可用" note
// measures 3.3:1 on the page background, below the 4.5:1 that axe asks of small text.
// Those two colour findings are known and kept apart; every other serious or
// critical finding fails the test.
const KNOWN_CONTRAST = new Set([".update-row > span", ".usage-unavailable"]);

function split(vs: Violation[]): { other: Violation[]; contrast: string[] } {
  const bad = severe(vs);
  return {
    other: bad.filter((v) => v.id !== "color-contrast"),
    contrast: bad.filter((v) => v.id === "color-contrast").flatMap((v) => v.nodes.map((n) => n.target.join(" "))),
  };
}

describe("accessibility", () => {
  it("has no serious or critical axe violation in the main states beyond the known grey", async () => {
    const found: Record<string, ReturnType<typeof split>> = {};
    const { page, stub } = await openPage(env.browser, env.served.url);
    found.loading = split(await axe(page));

    await stub.answer("check_update", { current: "0.6.2", available: "0.7.0" });
    await stub.answer("load_settings", { configured: true, masked_key: "sk-••••abcd" });
    await stub.answer("load_usage", USAGE);
    await expect.poll(() => page.textContent(".usage-heading strong")).toBe("37.3%");
    found.idle = split(await axe(page));

    await page.click(".launch");
    await stub.emit("install-progress", { product: "Codex", phase: "下载中", percent: 42 });
    await stub.emit("install-progress", { product: "CC Switch", phase: "已就绪", percent: 100 });
    found.installing = split(await axe(page));

    await stub.fail("launch_codex", "Codex 正在运行，请先退出 Codex。");
    await expect.poll(() => page.getAttribute(".status", "role")).toBe("alert");
    found.error = split(await axe(page));

    await page.fill("#api-key", "sk-another-key-99");
    await page.press("#api-key", "Enter");
    await stub.answer("save_settings", { message: "已保存", masked_key: "sk-••••y-99" });
    await expect.poll(() => stub.pending("load_usage")).toBe(1);
    await stub.fail("load_usage", "x");
    await expect.poll(() => page.$$eval(".usage-unavailable", (e) => e.length)).toBe(1);
    found.usageUnavailable = split(await axe(page));
    await page.context().close();

    for (const [state, { other, contrast }] of Object.entries(found)) {
      expect(other, state).toEqual([]);
      expect(contrast.filter((t) => !KNOWN_CONTRAST.has(t)), state).toEqual([]);
    }
  });
});

describe("style sheet", () => {
  it("applies the layout rules at the window's default size", async () => {
    const { page, stub } = await openPage(env.browser, env.served.url, { auto: IDLE });
    await stub.answer("load_usage", USAGE);
    await expect.poll(() => page.textContent(".usage-heading strong")).toBe("37.3%");
    const expectations: [string, Record<string, string>][] = [
      ["html", { "font-family": '"Segoe UI", "Microsoft YaHei", sans-serif', color: "rgb(23, 23, 23)", "background-color": "rgb(247, 247, 247)" }],
      ["body", { margin: "0px", "min-width": "390px" }],
      [".shell", { "max-width": "550px", padding: "28px 34px 24px" }],
      ["header", { display: "flex", "align-items": "center", gap: "14px", "margin-bottom": "28px" }],
      [".mark", { width: "48px", height: "48px", "border-radius": "15px", "background-color": "rgb(23, 23, 23)", color: "rgb(255, 255, 255)" }],
      ["h1", { margin: "0px", "font-size": "24px", "font-weight": "650", "letter-spacing": "-0.6px" }],
      ["#api-key", { "flex-grow": "1", "min-width": "0px", padding: "13px 14px", "border-radius": "10px", "font-size": "13px", "box-sizing": "border-box" }],
      [".save", { "border-radius": "10px", "background-color": "rgb(238, 238, 238)", "font-size": "12px", "font-weight": "600" }],
      [".usage-track", { height: "7px", overflow: "hidden", "background-color": "rgb(227, 227, 227)" }],
      [".usage-fill", { height: "7px", "transition-duration": "0.3s", "transition-property": "width" }],
      [".usage-tooltip", { visibility: "hidden", opacity: "0", "pointer-events": "none", position: "absolute", "white-space": "nowrap", "z-index": "2" }],
      [".launch", { "min-height": "60px", width: "452px", "border-radius": "12px", "font-size": "15px", "background-color": "rgb(23, 23, 23)" }],
      [".launch-arrow", { position: "absolute", right: "20px", "font-size": "22px", "font-weight": "400" }],
      [".update-row", { display: "flex", gap: "10px", "margin-top": "16px", color: "rgb(136, 136, 136)", "font-size": "11px" }],
      [".update-button", { "border-radius": "6px", padding: "4px 10px", "white-space": "nowrap", cursor: "pointer" }],
    ];
    for (const [selector, want] of expectations) {
      expect(await styleOf(page, selector, Object.keys(want)), selector).toEqual(want);
    }
    await page.context().close();
  });

  it("tightens the padding in a narrow window", async () => {
    const { page } = await openPage(env.browser, env.served.url, { auto: IDLE, context: { viewport: { width: 440, height: 470 } } });
    expect(await styleOf(page, ".shell", ["padding"])).toEqual({ padding: "24px 22px 20px" });
    expect(await styleOf(page, "header", ["margin-bottom"])).toEqual({ "margin-bottom": "24px" });
    await screenshot(page, "narrow");
    await page.context().close();
  });

  it("animates the rings and spinners unless reduced motion is preferred", async () => {
    for (const reducedMotion of ["no-preference", "reduce"] as const) {
      const { page, stub } = await openPage(env.browser, env.served.url, { auto: IDLE, context: { reducedMotion } });
      await expect.poll(() => page.isEnabled(".launch")).toBe(true);
      await page.click(".launch");
      await stub.emit("install-progress", { product: "Codex", phase: "下载中", percent: 42 });
      await expect.poll(() => page.$$eval(".launch-loader > span", (s) => s.length)).toBe(12);
      const spoke = await styleOf(page, ".launch-loader > span", ["animation-name", "animation-duration", "opacity"]);
      const ring = await styleOf(page, ".ring-value", ["transition-property", "transition-duration"]);
      if (reducedMotion === "reduce") {
        expect(spoke).toMatchObject({ "animation-name": "none", opacity: "0.65" });
        expect(ring["transition-duration"]).toBe("0s");
      } else {
        expect(spoke).toMatchObject({ "animation-name": "launch-spoke-fade", "animation-duration": "1.2s" });
        expect(ring).toEqual({ "transition-property": "stroke-dasharray", "transition-duration": "0.2s" });
      }
      await page.context().close();
    }
  });
});
