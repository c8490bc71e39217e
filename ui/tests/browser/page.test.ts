import { describe, expect, it } from "vitest";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { DIST, IDLE, screenshot, USAGE, withChromium } from "./harness";

const env = withChromium();

const text = (page: Page, sel: string) => page.$eval(sel, (e) => (e.textContent ?? "").trim());
const count = (page: Page, sel: string) => page.$$eval(sel, (els) => els.length);
const attr = (page: Page, sel: string, name: string) => page.getAttribute(sel, name);
const disabled = (page: Page, sels: string[]) => Promise.all(sels.map((s) => page.isDisabled(s)));

describe("document", () => {
  it("is the three built files, with no inline script, and loads under the policy without errors", async () => {
    const html = readFileSync(join(DIST, "index.html"), "utf8");
    expect(html).not.toMatch(/<script(?![^>]*\bsrc=)[^>]*>/);
    expect(html).toMatch(/<script type="module"[^>]*src="\.\/app\.js"/);
    expect(html).toMatch(/<link rel="stylesheet"[^>]*href="\.\/app\.css"/);

    const before = env.served.requests.length;
    const { page, stub, errors } = await env.open({ auto: IDLE });
    await expect.poll(() => text(page, ".update-row")).toContain("发现新版");
    expect(await page.evaluate(() => [document.documentElement.lang, document.title, document.characterSet])).toEqual([
      "zh-CN",
      "Nimbara AI Assistant",
      "UTF-8",
    ]);
    expect(await attr(page, 'meta[name="viewport"]', "content")).toBe("width=device-width, initial-scale=1.0");
    expect(await page.$eval("#root", (r) => r.children.length)).toBe(1);
    expect(env.served.requests.slice(before).sort()).toEqual(["/", "/app.css", "/app.js"]);
    expect(await stub.violations()).toEqual([]);
    expect(errors).toEqual([]);
  });
});

describe("page states", () => {
  it("loading: field and buttons disabled, reading texts, no spinner", async () => {
    const { page, stub } = await env.open();
    expect(await disabled(page, ["#api-key", ".save", ".launch"])).toEqual([true, true, true]);
    expect(await text(page, ".status")).toBe("正在读取设置…");
    expect(await attr(page, ".status", "role")).toBe("status");
    expect(await attr(page, ".status", "aria-live")).toBe("polite");
    expect(await count(page, ".spinner")).toBe(0);
    expect(await text(page, ".update-row")).toBe("正在检查更新…");
    expect(await count(page, ".update-button")).toBe(0);
    expect(await text(page, ".usage-heading strong")).toBe("—");
    expect(await text(page, ".usage-today strong")).toBe("—");
    expect(await attr(page, ".usage-meter", "aria-label")).toBe("保存 API Key 后显示用量");
    expect((await stub.calls()).map((c) => c.command)).toEqual(["check_update", "load_settings"]);
    await screenshot(page, "loading");
  });

  it("not configured: no usage polling, launch disabled, the paste placeholder", async () => {
    const { page, stub } = await env.open({
      auto: {
        check_update: { ok: { current: "0.6.2", available: null } },
        load_settings: { ok: { configured: false, masked_key: null } },
      },
    });
    await expect.poll(() => count(page, ".status")).toBe(0);
    expect(await attr(page, "#api-key", "placeholder")).toBe("粘贴你的 API Key");
    expect(await disabled(page, ["#api-key", ".save", ".launch"])).toEqual([false, true, true]);
    expect(await text(page, ".usage-tooltip")).toBe("保存 API Key 后显示用量");
    expect(await text(page, ".update-row")).toBe("v0.6.2 · 已是最新版本");
    expect(await count(page, ".update-button")).toBe(0);
    expect(await stub.count("load_usage")).toBe(0);
    await screenshot(page, "not-configured");
  });

  it("settings that cannot be read show the page's own error and still allow a key to be entered", async () => {
    const { page } = await env.open({ auto: { load_settings: { err: "钥匙串不可用。" } } });
    await expect.poll(() => text(page, ".status")).toBe("无法读取设置，请重新输入 API Key。");
    expect(await attr(page, ".status", "class")).toBe("status error");
    expect(await attr(page, ".status", "role")).toBe("alert");
    expect(await page.isDisabled("#api-key")).toBe(false);
  });

  it("configured and idle: masked placeholder, usage figures, typing rules", async () => {
    const { page, stub } = await env.open({ auto: IDLE });
    await expect.poll(() => stub.pending("load_usage")).toBe(1);
    await stub.answer("load_usage", USAGE);
    await expect.poll(() => text(page, ".usage-heading strong")).toBe("37.3%");
    expect(await attr(page, "#api-key", "placeholder")).toBe("已保存 sk-••••abcd");
    expect(await text(page, ".usage-today")).toBe("今日用量：$1,234.50");
    expect(await page.$eval(".usage-fill", (e) => (e as HTMLElement).style.width)).toBe("37.25%");
    const track = ".usage-track";
    expect(await attr(page, track, "role")).toBe("progressbar");
    expect(await attr(page, track, "aria-label")).toBe("剩余额度");
    expect(await attr(page, track, "aria-valuenow")).toBe("37.25");
    expect(await attr(page, track, "aria-valuetext")).toBe("剩余 $12.50 美元 · 总额度");
    expect(await attr(page, track, "class")).toBe("usage-track");
    expect(await disabled(page, [".save", ".launch", ".update-button"])).toEqual([true, false, false]);
    await screenshot(page, "configured-idle");

    await page.fill("#api-key", "   ");
    expect(await disabled(page, [".save", ".launch", ".update-button"])).toEqual([true, false, false]);
    await page.fill("#api-key", " sk-x ");
    expect(await disabled(page, [".save", ".launch", ".update-button"])).toEqual([false, true, true]);
  });
});

describe("usage meter", () => {
  it("clamps the percent, marks an unknown one and shows failures with a tooltip on hover and focus", async () => {
    const { page, stub } = await env.open({ auto: IDLE });
    await expect.poll(() => stub.pending("load_usage")).toBe(1);
    await stub.answer("load_usage", { ...USAGE, remaining_percent: 120 });
    await expect.poll(() => text(page, ".usage-heading strong")).toBe("100%");
    expect(await page.$eval(".usage-fill", (e) => (e as HTMLElement).style.width)).toBe("100%");

    // A save starts a new polling run that queries at once.
    await page.fill("#api-key", "sk-second-key-1234");
    await page.press("#api-key", "Enter");
    await stub.answer("save_settings", { message: "已保存", masked_key: "sk-••••1234" });
    await expect.poll(() => stub.pending("load_usage")).toBe(1);
    await stub.answer("load_usage", { ...USAGE, remaining_percent: null, remaining_usd: null, basis: "钱包余额（未设置总额度）" });
    await expect.poll(() => text(page, ".usage-heading strong")).toBe("—");
    expect(await attr(page, ".usage-track", "class")).toBe("usage-track unknown");
    expect(await attr(page, ".usage-track", "aria-valuenow")).toBeNull();
    expect(await page.$eval(".usage-fill", (e) => (e as HTMLElement).style.width)).toBe("0%");
    expect(await text(page, ".usage-tooltip")).toBe("剩余 — 美元 · 钱包余额（未设置总额度）");

    await page.fill("#api-key", "sk-third-key-12345");
    await page.press("#api-key", "Enter");
    await stub.answer("save_settings", { message: "已保存", masked_key: "sk-••••2345" });
    await expect.poll(() => stub.pending("load_usage")).toBe(1);
    await stub.fail("load_usage", "用量服务不可用。");
    await expect.poll(() => count(page, ".usage-today .usage-unavailable")).toBe(1);
    expect(await text(page, ".usage-unavailable")).toBe("暂不可用");
    expect(await text(page, ".usage-tooltip")).toBe("用量暂不可用，将自动重试");
    expect(await page.textContent("body")).not.toContain("用量服务不可用");

    const tooltipShown = () =>
      page.$eval(".usage-tooltip", (e) => {
        const cs = getComputedStyle(e);
        return cs.visibility === "visible" && cs.opacity === "1";
      });
    expect(await tooltipShown()).toBe(false);
    await page.hover(".usage-meter");
    await expect.poll(tooltipShown).toBe(true);
    await screenshot(page, "usage-unavailable-tooltip");
    await page.mouse.move(0, 470);
    await expect.poll(tooltipShown).toBe(false);
    await page.focus("#api-key");
    await page.keyboard.press("Tab"); // save is disabled, so the meter is next
    expect(await page.evaluate(() => document.activeElement?.className)).toBe("usage-meter");
    await expect.poll(tooltipShown).toBe(true);
  });
});

describe("save", () => {
  it("shows progress, then the failure as an error that editing un-styles, then success", async () => {
    const { page, stub } = await env.open({ auto: IDLE });
    await page.fill("#api-key", "  sk-new-key-5678  ");
    await page.click(".save");
    await expect.poll(() => text(page, ".status")).toBe("正在保存 API Key…");
    expect(await attr(page, ".status", "class")).toBe("status");
    expect(await count(page, ".status .spinner")).toBe(1);
    expect(await disabled(page, ["#api-key", ".save", ".launch", ".update-button"])).toEqual([true, true, true, true]);
    expect((await stub.calls("save_settings"))[0]!.args).toEqual({ key: "sk-new-key-5678", confirmed: true });

    await stub.fail("save_settings", "请等待当前操作完成。");
    await expect.poll(() => attr(page, ".status", "class")).toBe("status error");
    expect(await text(page, ".status")).toBe("请等待当前操作完成。");
    expect(await attr(page, ".status", "role")).toBe("alert");
    expect(await count(page, ".spinner")).toBe(0);
    expect(await page.inputValue("#api-key")).toBe("  sk-new-key-5678  ");
    await screenshot(page, "save-failed");

    await page.type("#api-key", "9");
    expect(await attr(page, ".status", "class")).toBe("status");
    expect(await text(page, ".status")).toBe("请等待当前操作完成。");

    const usageBefore = await stub.count("load_usage");
    await page.press("#api-key", "Enter");
    await stub.answer("save_settings", { message: "API Key 已保存。", masked_key: "sk-••••6789" });
    await expect.poll(() => attr(page, "#api-key", "placeholder")).toBe("已保存 sk-••••6789");
    expect(await page.inputValue("#api-key")).toBe("");
    expect(await count(page, ".status")).toBe(0);
    expect(await stub.count("load_usage")).toBe(usageBefore + 1);
  });
});

describe("launch", () => {
  it("draws one ring per known product from install events accepted only during the launch", async () => {
    const { page, stub } = await env.open({ auto: IDLE });
    await expect.poll(() => page.isEnabled(".launch")).toBe(true);
    expect(await attr(page, ".launch", "aria-label")).toBeNull();
    expect(await page.$eval(".launch", (b) => b.textContent)).toBe("启动GPT↗");
    expect(await attr(page, ".launch-arrow", "aria-hidden")).toBe("true");

    await stub.emit("install-progress", { product: "Codex", phase: "下载中", percent: 10 });
    expect(await count(page, ".installations")).toBe(0);

    await page.click(".launch");
    await expect.poll(() => text(page, ".status")).toBe("正在准备 Codex 与 CC Switch…");
    expect(await count(page, ".status .spinner")).toBe(1);
    expect(await disabled(page, ["#api-key", ".launch", ".update-button"])).toEqual([true, true, true]);

    await stub.emit("setup-progress", { message: "正在检查 Codex 与 CC Switch 是否正在运行…" });
    expect(await text(page, ".status")).toBe("正在检查 Codex 与 CC Switch 是否正在运行…");

    await stub.emit("install-progress", { product: "CC Switch", phase: "下载中", percent: 42 });
    await stub.emit("install-progress", { product: "Codex", phase: "检查中", percent: null });
    expect(await count(page, ".launch")).toBe(0);
    expect(await count(page, ".status")).toBe(0);
    expect(await attr(page, ".installations", "role")).toBe("status");
    expect(await attr(page, ".installations", "aria-live")).toBe("polite");
    expect(await page.$$eval(".install-label", (els) => els.map((e) => e.textContent))).toEqual([
      "Codex · 检查中",
      "CC Switch · 下载中",
    ]);
    const [codex, cc] = [".installation:nth-child(1)", ".installation:nth-child(2)"];
    expect(await attr(page, `${codex} .install-ring`, "aria-label")).toBe("Codex 安装进度");
    expect(await attr(page, `${codex} .install-ring`, "aria-valuenow")).toBeNull();
    expect(await attr(page, `${codex} .install-ring`, "aria-valuetext")).toBe("检查中");
    expect(await count(page, `${codex} .ring-value`)).toBe(0);
    expect(await count(page, `${codex} .install-percent`)).toBe(0);
    expect(await count(page, `${codex} .launch-loader > span`)).toBe(12);
    expect(
      await page.$$eval(`${codex} .launch-loader > span`, (els) =>
        els.map((e) => [(e as HTMLElement).style.transform, parseFloat((e as HTMLElement).style.animationDelay)]),
      ),
    ).toEqual(Array.from({ length: 12 }, (_, i) => [`rotate(${i * 30}deg)`, Math.round((i * 0.1 - 1.2) * 10) / 10]));
    expect(await attr(page, `${codex} .launch-loader`, "aria-hidden")).toBe("true");
    expect(await attr(page, `${cc} .ring-value`, "stroke-dasharray")).toBe("42 100");
    expect(await attr(page, `${cc} .ring-value`, "pathLength")).toBe("100");
    expect(await attr(page, `${cc} .ring-value`, "transform")).toBe("rotate(-90 32 32)");
    expect(await attr(page, `${cc} .install-ring`, "aria-valuenow")).toBe("42");
    expect(await attr(page, `${cc} .install-ring`, "aria-valuetext")).toBe("42%");
    expect(await text(page, `${cc} .install-percent`)).toBe("42%");
    await screenshot(page, "installing");

    await stub.emit("install-progress", { product: "Codex", phase: "已就绪", percent: 100 });
    await stub.emit("install-progress", { product: "CC Switch", phase: "失败", percent: null });
    expect(await text(page, `${codex} .install-ring`)).toBe("✓");
    expect(await attr(page, `${codex} .ring-value`, "stroke-dasharray")).toBe("100 100");
    expect(await text(page, `${cc} .install-ring`)).toBe("!");
    expect(await count(page, `${cc} .ring-value`)).toBe(0);
    await screenshot(page, "installed-and-failed");

    for (const percent of [101, -1, "42", undefined]) {
      await stub.emit("install-progress", { product: "CC Switch", phase: "下载中", percent });
      expect(await count(page, `${cc} .ring-value`), String(percent)).toBe(0);
      expect(await count(page, `${cc} .install-percent`), String(percent)).toBe(0);
      expect(await attr(page, `${cc} .install-ring`, "aria-valuetext"), String(percent)).toBe("下载中");
    }

    await stub.emit("setup-progress", { message: "正在写入配置…" });
    expect(await count(page, ".installations")).toBe(0);
    expect(await page.isDisabled(".launch")).toBe(true);
    expect(await text(page, ".status")).toBe("正在写入配置…");

    await stub.emit("install-progress", { product: "Nimbara Other", phase: "下载中", percent: 5 });
    expect(await count(page, ".installations")).toBe(1);
    expect(await count(page, ".installation")).toBe(0);
    expect(await count(page, ".launch")).toBe(0);

    await stub.fail("launch_codex", "Codex 正在运行，请先退出 Codex。");
    await expect.poll(() => text(page, ".status")).toBe("Codex 正在运行，请先退出 Codex。");
    expect(await attr(page, ".status", "role")).toBe("alert");
    expect(await count(page, ".installations")).toBe(0);
    expect(await page.isEnabled(".launch")).toBe(true);

    await stub.emit("install-progress", { product: "Codex", phase: "下载中", percent: 50 });
    expect(await count(page, ".installations")).toBe(0);
  });

  it("a successful launch clears the status line", async () => {
    const { page, stub } = await env.open({ auto: IDLE });
    await expect.poll(() => page.isEnabled(".launch")).toBe(true);
    await page.click(".launch");
    await stub.answer("launch_codex", { message: "Codex 已启动。", masked_key: "sk-••••abcd" });
    await expect.poll(() => count(page, ".status")).toBe(0);
  });
});

describe("update row", () => {
  it("shows a failed check without version or button", async () => {
    const { page } = await env.open({ auto: { check_update: { err: "网络不可用。" } } });
    await expect.poll(() => text(page, ".update-row")).toBe("暂时无法检查更新");
    expect(await count(page, ".update-button")).toBe(0);
    expect(await attr(page, ".update-row", "aria-label")).toBe("软件更新");
  });

  it("installs an update with progress accepted only while installing, leaving the status line alone", async () => {
    const { page, stub } = await env.open({
      auto: { ...IDLE, load_settings: { ok: { configured: false, masked_key: null } } },
    });
    await expect.poll(() => text(page, ".update-row")).toBe("v0.6.2 · 发现新版 0.7.0更新");
    await stub.emit("update-progress", { phase: "下载更新", percent: 3 });
    expect(await text(page, ".update-row span")).toBe("v0.6.2 · 发现新版 0.7.0");
    await screenshot(page, "update-available");

    await page.click(".update-button");
    await expect.poll(() => text(page, ".update-row span")).toBe("v0.6.2 · 正在下载更新…");
    expect(await disabled(page, ["#api-key", ".update-button"])).toEqual([true, true]);
    expect(await count(page, ".status")).toBe(0);
    await stub.emit("update-progress", { phase: "下载更新", percent: 42 });
    expect(await text(page, ".update-row span")).toBe("v0.6.2 · 下载更新 42%");
    await stub.emit("update-progress", { phase: "安装更新", percent: null });
    expect(await text(page, ".update-row span")).toBe("v0.6.2 · 安装更新…");

    await stub.fail("install_update", "更新包签名无效。");
    await expect.poll(() => text(page, ".update-row span")).toBe("v0.6.2 · 更新包签名无效。");
    expect(await page.isEnabled(".update-button")).toBe(true);
    expect(await count(page, ".status")).toBe(0);
    await stub.emit("update-progress", { phase: "下载更新", percent: 50 });
    expect(await text(page, ".update-row span")).toBe("v0.6.2 · 更新包签名无效。");

    await page.click(".update-button");
    await stub.answer("install_update", null);
    await expect.poll(() => text(page, ".update-row span")).toBe("v0.6.2 · 更新完成，正在重新打开…");
  });
});
