// What the page does with long messages, small windows, fast progress and reduced motion.

import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { IDLE, screenshot, styleOf, withChromium, type OpenOptions } from "./harness";

const env = withChromium();

// The longest messages the core sends: a launch where both installs fail (one line per
// product) and a failed update.
const TWO_LINE_FAILURE =
  "Codex：Codex 未通过 macOS 安全检查。请从官方渠道安装并在系统设置中允许打开后重试。\n" +
  "CC Switch：CC Switch 未通过 macOS 安全检查。请从官方渠道安装并在系统设置中允许打开后重试。";
const UPDATE_FAILURE = "更新下载或签名验证失败，请稍后重试；当前版本仍可使用。";

/** Usage unavailable, a two-line launch failure and a failed update, all at once. */
async function worstCase(opts: OpenOptions): Promise<Page> {
  const { page, stub } = await env.open({ auto: IDLE, ...opts });
  await expect.poll(() => stub.pending("load_usage")).toBe(1);
  await stub.fail("load_usage", "用量服务不可用。");
  await page.click(".launch");
  await stub.fail("launch_codex", TWO_LINE_FAILURE);
  await page.click(".update-button");
  await stub.fail("install_update", UPDATE_FAILURE);
  await expect.poll(() => page.textContent(".update-row")).toContain(UPDATE_FAILURE);
  await expect.poll(() => page.$$eval(".usage-unavailable", (e) => e.length)).toBe(1);
  return page;
}

/** The line boxes of the status text: where each line starts and what it holds. */
function statusLines(page: Page): Promise<{ left: number; text: string }[]> {
  return page.$eval(".status", (p) => {
    const node = [...p.childNodes].flatMap((n) => [...n.childNodes]).find((n) => n.nodeType === Node.TEXT_NODE)!;
    const text = node.textContent ?? "";
    const lines: { top: number; left: number; text: string }[] = [];
    for (let i = 0; i < text.length; i++) {
      if (text[i] === "\n") continue;
      const range = document.createRange();
      range.setStart(node, i);
      range.setEnd(node, i + 1);
      // WebKit also reports an empty box at the end of the previous line for the first
      // character after a line break; the character's own box is the last one with a width.
      const r = [...range.getClientRects()].filter((b) => b.width > 0).pop();
      if (!r) continue;
      const last = lines[lines.length - 1];
      if (last && Math.abs(last.top - r.top) < 2) last.text += text[i];
      else lines.push({ top: r.top, left: r.left, text: text[i]! });
    }
    return lines.map(({ left, text }) => ({ left: Math.round(left), text }));
  });
}

describe("long messages in a small window", () => {
  // The smallest window, the page area the Linux shell leaves in it under its menu bar,
  // and the default window.
  for (const [width, height] of [
    [440, 470],
    [440, 445],
    [520, 480],
  ] as const) {
    it(`at ${width}×${height} the worst combination keeps each product's line apart and nothing scrolls`, async () => {
      const page = await worstCase({ viewport: { width, height } });
      const lines = await statusLines(page);
      const starts = lines.map((l) => l.text.slice(0, 10));
      expect(starts).toContain("Codex：Code");
      expect(starts).toContain("CC Switch：");
      // Every line starts at the text's left edge, and the second product starts a line.
      expect(new Set(lines.map((l) => l.left)).size).toBe(1);
      expect(lines.join("")).not.toContain("CC\nSwitch");
      expect(lines.findIndex((l) => l.text.startsWith("CC Switch："))).toBeGreaterThan(0);

      const extent = await page.evaluate(() => {
        const d = document.scrollingElement!;
        return { scrollHeight: d.scrollHeight, scrollWidth: d.scrollWidth, height: d.clientHeight, width: d.clientWidth };
      });
      expect(extent.scrollHeight, "page height").toBeLessThanOrEqual(extent.height);
      expect(extent.scrollWidth, "page width").toBeLessThanOrEqual(extent.width);
      await screenshot(page, `worst-case-${width}x${height}`);

      // Given room again, the page goes back to its full spacing.
      await page.setViewportSize({ width: 520, height: 700 });
      await expect.poll(() => styleOf(page, ".shell", ["padding"])).toEqual({ padding: "28px 34px 24px" });
    });
  }
});

describe("installation ring", () => {
  it("draws the arc at the printed percent while progress events stream in", async () => {
    const { page, stub } = await env.open({ auto: IDLE });
    await expect.poll(() => page.isEnabled(".launch")).toBe(true);
    await page.click(".launch");
    // A fast download: one event every 20 ms, 1 % at a time, compared after each one.
    const worst = await page.evaluate(async () => {
      const emit = (window as unknown as { __stub: { listeners: Record<string, ((p: unknown) => void)[]> } }).__stub
        .listeners["install-progress"]!;
      const drawn = () => {
        const v = document.querySelector(".ring-value");
        return v ? parseFloat(getComputedStyle(v).strokeDasharray) : 0;
      };
      let worstGap = 0;
      for (let percent = 1; percent <= 65; percent++) {
        for (const h of emit) h({ product: "Codex", phase: "下载中", percent });
        await new Promise((r) => setTimeout(r, 20));
        const printed = parseFloat(document.querySelector(".install-percent")!.textContent!);
        worstGap = Math.max(worstGap, printed - drawn());
      }
      return worstGap;
    });
    expect(worst).toBeLessThanOrEqual(2);
    await stub.emit("install-progress", { product: "Codex", phase: "下载中", percent: 100 });
    await expect.poll(() => styleOf(page, ".ring-value", ["stroke-dasharray"])).toEqual({ "stroke-dasharray": "100px, 100px" });
  });

  it("moves the arc smoothly, not in jumps, when progress comes slowly", async () => {
    const { page, stub } = await env.open({ auto: IDLE });
    await expect.poll(() => page.isEnabled(".launch")).toBe(true);
    await page.click(".launch");
    await stub.emit("install-progress", { product: "Codex", phase: "下载中", percent: 10 });
    await stub.emit("install-progress", { product: "CC Switch", phase: "检查中", percent: null });
    await page.waitForTimeout(400);
    // Read in the same task as the event: the arc has only begun to move towards 60.
    const drawn = await page.evaluate(() => {
      const emit = (window as unknown as { __stub: { listeners: Record<string, ((p: unknown) => void)[]> } }).__stub
        .listeners["install-progress"]!;
      for (const h of emit) h({ product: "Codex", phase: "下载中", percent: 60 });
      return parseFloat(getComputedStyle(document.querySelector(".ring-value")!).strokeDasharray);
    });
    expect(drawn).toBeLessThan(60);
    await expect.poll(() => styleOf(page, ".ring-value", ["stroke-dasharray"])).toEqual({ "stroke-dasharray": "60px, 100px" });
  });
});

describe("reduced motion", () => {
  it("stops every animation and transition on the page", async () => {
    const { page, stub } = await env.open({ auto: IDLE, reducedMotion: true });
    await expect.poll(() => stub.pending("load_usage")).toBe(1);
    // Nothing moves now, and nothing on the page could move later.
    const stillness = async () => ({
      running: await page.evaluate(() => document.getAnimations().map((a) => a.constructor.name)),
      movable: await page.evaluate(() =>
        [...document.querySelectorAll("*")].flatMap((e) => {
          const cs = getComputedStyle(e);
          const transitions =
            cs.transitionProperty !== "none" && cs.transitionDuration.split(",").some((d) => parseFloat(d) > 0);
          return transitions || cs.animationName !== "none" ? [e.getAttribute("class") || e.tagName] : [];
        }),
      ),
    });
    const still = { running: [], movable: [] };

    await page.hover(".usage-meter");
    await page.click(".launch");
    await stub.emit("install-progress", { product: "Codex", phase: "下载中", percent: 10 });
    await stub.emit("install-progress", { product: "Codex", phase: "下载中", percent: 60 });
    await stub.emit("install-progress", { product: "CC Switch", phase: "检查中", percent: null });
    await page.hover(".launch-loader");
    expect(await stillness(), "rings").toEqual(still);
    expect(await styleOf(page, ".launch-loader > span", ["opacity"])).toEqual({ opacity: "0.65" });

    await stub.emit("setup-progress", { message: "正在写入配置…" });
    await stub.answer("load_usage", { remaining_usd: 1, remaining_percent: 90, today_usd: 0, basis: "总额度" });
    await expect.poll(() => page.$$eval(".status .spinner", (e) => e.length)).toBe(1);
    expect(await stillness(), "status spinner").toEqual(still);
  });
});
