import { describe, expect, it } from "vitest";
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import type { Page } from "playwright-core";
import { USAGE, withChromium } from "./harness";

const env = withChromium();

const axeSource = readFileSync(createRequire(import.meta.url).resolve("axe-core/axe.min.js"), "utf8");

interface Violation {
  id: string;
  impact: string | null;
  nodes: { target: string[] }[];
}

async function axe(page: Page): Promise<Violation[]> {
  // Loaded once per page: axe starts each run afresh, so compiling its 650 kB of script
  // again for every state only cost time.
  if (!(await page.evaluate(() => "axe" in window))) await page.evaluate(axeSource);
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
    const { page, stub } = await env.open();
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

    for (const [state, { other, contrast }] of Object.entries(found)) {
      expect(other, state).toEqual([]);
      expect(contrast.filter((t) => !KNOWN_CONTRAST.has(t)), state).toEqual([]);
    }
  });
});
