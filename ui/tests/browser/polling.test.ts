import { describe, expect, it } from "vitest";
import { IDLE, USAGE, withChromium } from "./harness";

const env = withChromium();

const MIN = 60_000;

describe("usage polling in the page", () => {
  it("follows the back-off schedule and the window's visibility", async () => {
    const { page, stub } = await env.open({ auto: IDLE, fakeClock: true });
    const clock = page.clock;
    const todayText = () => page.$eval(".usage-today", (e) => e.textContent);
    await expect.poll(() => stub.pending("load_usage")).toBe(1);

    await stub.answer("load_usage", USAGE);
    await expect.poll(todayText).toBe("今日用量：$1,234.50");
    await clock.runFor(5 * MIN - 1000);
    expect(await stub.count("load_usage")).toBe(1);
    await clock.runFor(1000);
    await expect.poll(() => stub.count("load_usage")).toBe(2);

    await stub.fail("load_usage", "x");
    await expect.poll(todayText).toBe("今日用量：—暂不可用");
    await clock.runFor(10 * MIN - 1000);
    expect(await stub.count("load_usage")).toBe(2);
    await clock.runFor(1000);
    await expect.poll(() => stub.count("load_usage")).toBe(3);

    await stub.fail("load_usage", "x");
    await expect.poll(() => stub.pending("load_usage")).toBe(0);
    await clock.runFor(20 * MIN);
    await expect.poll(() => stub.count("load_usage")).toBe(4);
    await stub.fail("load_usage", "x");
    await expect.poll(() => stub.pending("load_usage")).toBe(0);
    await clock.runFor(30 * MIN - 1000);
    expect(await stub.count("load_usage")).toBe(4);
    await clock.runFor(1000);
    await expect.poll(() => stub.count("load_usage")).toBe(5);

    // A success resets the interval; hiding the window cancels the timer and showing
    // it after the due time queries at once.
    await stub.answer("load_usage", USAGE);
    await expect.poll(todayText).toBe("今日用量：$1,234.50");
    await stub.setVisible(false);
    await clock.runFor(60 * MIN);
    expect(await stub.count("load_usage")).toBe(5);
    await stub.setVisible(true);
    await expect.poll(() => stub.count("load_usage")).toBe(6);

    // Shown again before the due time, it only waits for the rest of the interval.
    await stub.answer("load_usage", USAGE);
    await expect.poll(() => stub.pending("load_usage")).toBe(0);
    await clock.runFor(2 * MIN);
    await stub.setVisible(false);
    await stub.setVisible(true);
    expect(await stub.count("load_usage")).toBe(6);
    await clock.runFor(3 * MIN - 1000);
    expect(await stub.count("load_usage")).toBe(6);
    await clock.runFor(1000);
    await expect.poll(() => stub.count("load_usage")).toBe(7);
  });

  it("does not query while the window is hidden when the key is found, and queries once it is shown", async () => {
    const { page, stub } = await env.open({ auto: { check_update: IDLE.check_update! }, fakeClock: true });
    await stub.setVisible(false);
    await stub.answer("load_settings", { configured: true, masked_key: "sk-••••abcd" });
    await expect.poll(() => page.getAttribute("#api-key", "placeholder")).toBe("已保存 sk-••••abcd");
    await page.clock.runFor(60 * MIN);
    expect(await stub.count("load_usage")).toBe(0);
    await stub.setVisible(true);
    await expect.poll(() => stub.count("load_usage")).toBe(1);
  });
});
