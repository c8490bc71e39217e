import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createApp } from "../../src/app";
import type { State } from "../../src/logic";
import { FakeBridge, fakeClock, FakeVisibility, MIN, settle } from "../support/fakes";

function setup() {
  const bridge = new FakeBridge();
  const visibility = new FakeVisibility();
  const renders: State[] = [];
  const app = createApp({ bridge, clock: fakeClock, visibility, render: (s) => renders.push(s) });
  return { app, bridge, visibility, renders };
}

const usage = { remaining_usd: 5, remaining_percent: 50, today_usd: 1, basis: "总额度" };

async function started(settings: unknown = { configured: true, masked_key: "sk-••••abcd" }) {
  const t = setup();
  t.app.start();
  await settle();
  t.bridge.take("check_update").resolve({ current: "0.6.2", available: null });
  t.bridge.take("load_settings").resolve(settings);
  await settle();
  return t;
}

beforeEach(() => {
  vi.useFakeTimers({ now: 1_000_000 });
});
afterEach(() => {
  vi.useRealTimers();
});

describe("page controller", () => {
  it("starts with check_update, the three subscriptions and load_settings, then polls usage", async () => {
    const { app, bridge } = setup();
    app.start();
    expect(bridge.log).toEqual([
      "check_update",
      "listen update-progress",
      "listen setup-progress",
      "listen install-progress",
      "load_settings",
    ]);
    expect(app.state.settingsLoading).toBe(true);
    bridge.take("load_settings").resolve({ configured: true, masked_key: "sk-••••abcd" });
    await settle();
    expect(bridge.pending("load_usage")).toBe(1);
    bridge.take("load_usage").resolve(usage);
    await settle();
    expect(app.state.lastUsage).toEqual(usage);
  });

  it("does not poll usage without a configured key", async () => {
    const { bridge } = await started({ configured: false, masked_key: null });
    await vi.advanceTimersByTimeAsync(60 * MIN);
    expect(bridge.pending("load_usage")).toBe(0);
  });

  it("saving during a usage query starts a new run at once and drops the old answer", async () => {
    const { app, bridge } = await started();
    const old = bridge.take("load_usage");
    app.editKey("  sk-new-key-123  ");
    const saving = app.save();
    const save = bridge.take("save_settings");
    expect(save.args).toEqual({ key: "sk-new-key-123", confirmed: true });
    save.resolve({ message: "ok", masked_key: "sk-••••-123" });
    await saving;
    expect(app.state.usageEpoch).toBe(1);
    expect(bridge.pending("load_usage")).toBe(1);
    old.resolve({ ...usage, basis: "old" });
    await settle();
    expect(app.state.lastUsage).toBeNull();
    bridge.take("load_usage").resolve(usage);
    await settle();
    expect(app.state.lastUsage?.basis).toBe("总额度");
  });

  it("after tear-down, answers, events and late subscriptions change nothing", async () => {
    const { app, bridge, renders } = setup();
    let releaseListen: () => void = () => {};
    bridge.listenResults.set("install-progress", new Promise<void>((r) => (releaseListen = r)));
    app.start();
    bridge.take("load_settings").resolve({ configured: true, masked_key: "k" });
    await settle();
    const usageCall = bridge.take("load_usage");
    app.destroy();
    const before = renders.length;

    bridge.take("check_update").resolve({ current: "0.6.2", available: "0.7.0" });
    usageCall.resolve(usage);
    bridge.emit("setup-progress", { message: "late" });
    releaseListen();
    await vi.advanceTimersByTimeAsync(60 * MIN);

    expect(renders.length).toBe(before);
    expect(app.state.updateInfo).toBeNull();
    expect(bridge.unlistened.sort()).toEqual(["install-progress", "setup-progress", "update-progress"]);
    expect(bridge.pending("load_usage")).toBe(0);
  });

  it("a failed subscription leaves the rest of the page working", async () => {
    const { app, bridge } = setup();
    bridge.listenResults.set("setup-progress", Promise.reject(new Error("denied")));
    app.start();
    bridge.take("load_settings").resolve({ configured: false, masked_key: null });
    await settle();
    expect(app.state.settingsLoading).toBe(false);
    expect(app.state.statusText).toBe("");
  });
});
