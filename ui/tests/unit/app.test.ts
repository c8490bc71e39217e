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

async function started(
  settings: unknown = { configured: true, masked_key: "sk-••••abcd" },
  update: unknown = { current: "0.6.2", available: null },
) {
  const t = setup();
  t.app.start();
  await settle();
  t.bridge.take("check_update").resolve(update);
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

describe("an operation that may not run sends nothing", () => {
  type Started = Awaited<ReturnType<typeof started>>;
  const pendingSave = async (t: Started) => {
    t.app.editKey("sk-another-key-1");
    void t.app.save();
    await settle();
    t.app.editKey("");
  };
  const pendingLaunch = async (t: Started) => {
    void t.app.launch();
    await settle();
  };
  const rows: {
    case: string;
    settings?: unknown;
    update?: unknown;
    before(t: Started): Promise<void> | void;
    op: "save" | "launch" | "installUpdate";
    command: string;
  }[] = [
    { case: "save with only spaces typed", before: (t) => t.app.editKey("   "), op: "save", command: "save_settings" },
    {
      case: "save during a launch",
      before: async (t) => {
        await pendingLaunch(t);
        t.app.editKey("sk-another-key-1");
      },
      op: "save",
      command: "save_settings",
    },
    { case: "launch without a saved key", settings: { configured: false, masked_key: null }, before: () => {}, op: "launch", command: "launch_codex" },
    { case: "launch with a key typed", before: (t) => t.app.editKey("sk-x"), op: "launch", command: "launch_codex" },
    { case: "launch during a save", before: pendingSave, op: "launch", command: "launch_codex" },
    { case: "update with none available", before: () => {}, op: "installUpdate", command: "install_update" },
    { case: "update during a launch", update: { current: "0.6.2", available: "0.7.0" }, before: pendingLaunch, op: "installUpdate", command: "install_update" },
  ];
  for (const row of rows) {
    it(row.case, async () => {
      const t = await started(row.settings, row.update);
      await row.before(t);
      const before = t.bridge.log.filter((c) => c === row.command).length;
      await Promise.race([t.app[row.op](), settle()]);
      expect(t.bridge.log.filter((c) => c === row.command).length).toBe(before);
    });
  }

  it("save while the settings are still loading", async () => {
    const t = setup();
    t.app.start();
    t.app.editKey("sk-another-key-1");
    await Promise.race([t.app.save(), settle()]);
    expect(t.bridge.pending("save_settings")).toBe(0);
  });
});
