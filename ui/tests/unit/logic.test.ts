import { describe, expect, it } from "vitest";
import {
  backoffMinutes,
  formatUsd,
  initialState,
  installColumns,
  launchDisabled,
  normalisePercent,
  percentText,
  saveDisabled,
  shownPercent,
  updateDisabled,
  updateProgressText,
  usageText,
  type Install,
  type State,
  type Usage,
} from "../../src/logic";

const usage = (u: Partial<Usage> = {}): Usage => ({
  remaining_usd: 12.5,
  remaining_percent: 40,
  today_usd: 1,
  basis: "总额度",
  ...u,
});
const state = (s: Partial<State> = {}): State => ({ ...initialState(), ...s });
const configured = { configured: true, masked_key: "sk-••••abcd" };

describe("formatUsd", () => {
  it.each([
    [null, "—"],
    [undefined, "—"],
    [0, "$0.00"],
    [12.5, "$12.50"],
    [1234.5, "$1,234.50"],
    [1234.56789, "$1,234.5679"],
    [0.123456, "$0.1235"],
    [1234567.891, "$1,234,567.891"],
    [2.71825, "$2.7183"],
  ])("%s → %s", (x, want) => {
    expect(formatUsd(x)).toBe(want);
  });
});

describe("percent text", () => {
  it.each([
    [40, "40%"],
    [37.25, "37.3%"],
    [37.24, "37.2%"],
    [120, "100%"],
    [-5, "0%"],
    [0, "0%"],
    [null, "—"],
  ])("remaining_percent %s shows %s", (p, want) => {
    expect(percentText(shownPercent(usage({ remaining_percent: p })))).toBe(want);
  });

  it("has no percent without a usage record", () => {
    expect(shownPercent(null)).toBeNull();
  });
});

describe("usage back-off", () => {
  it.each([
    [0, 5],
    [1, 10],
    [2, 20],
    [3, 30],
    [4, 30],
    [5, 30],
  ])("after %i failures waits %i minutes", (failures, minutes) => {
    expect(backoffMinutes(failures)).toBe(minutes);
  });
});

describe("install percent normalisation", () => {
  it.each([
    [101, null],
    [-1, null],
    ["42", null],
    [undefined, null],
    [null, null],
    [Number.NaN, null],
    [Number.POSITIVE_INFINITY, null],
    [0, 0],
    [42, 42],
    [100, 100],
  ])("%s → %s", (p, want) => {
    expect(normalisePercent(p)).toBe(want);
  });
});

describe("usageText", () => {
  it.each<[string, Partial<State>, string]>([
    ["unavailable wins over everything", { usageUnavailable: true, lastUsage: usage() }, "用量暂不可用，将自动重试"],
    ["unavailable wins even unconfigured", { usageUnavailable: true }, "用量暂不可用，将自动重试"],
    ["not configured", { lastUsage: usage() }, "保存 API Key 后显示用量"],
    ["configured, no record yet", { savedSettings: configured }, "正在读取用量…"],
    ["record", { savedSettings: configured, lastUsage: usage() }, "剩余 $12.50 美元 · 总额度"],
    [
      "record without an amount",
      { savedSettings: configured, lastUsage: usage({ remaining_usd: null, basis: "钱包余额（未设置总额度）" }) },
      "剩余 — 美元 · 钱包余额（未设置总额度）",
    ],
  ])("%s", (_, s, want) => {
    expect(usageText(state(s))).toBe(want);
  });
});

describe("update progress text", () => {
  it.each([
    [{ phase: "下载更新", percent: 42 }, "下载更新 42%"],
    [{ phase: "下载更新", percent: 0 }, "下载更新 0%"],
    [{ phase: "安装更新", percent: null }, "安装更新…"],
    [{ phase: "安装更新" }, "安装更新…"],
  ])("%j → %s", (payload, want) => {
    expect(updateProgressText(payload)).toBe(want);
  });
});

describe("enabling rules", () => {
  const idle = { settingsLoading: false, savedSettings: configured, updateInfo: { current: "0.6.2", available: "0.7.0" } };
  it.each<[string, Partial<State>, boolean, boolean, boolean]>([
    // case, state, save disabled, launch disabled, update disabled
    ["loading", { ...idle, settingsLoading: true }, true, true, true],
    ["idle, empty field", idle, true, false, false],
    ["spaces only count as empty", { ...idle, keyDraft: "   " }, true, false, false],
    ["typing", { ...idle, keyDraft: " sk-1 " }, false, true, true],
    ["busy", { ...idle, busy: true, keyDraft: "sk-1" }, true, true, true],
    ["not configured", { ...idle, savedSettings: { configured: false, masked_key: null } }, true, true, false],
  ])("%s", (_, s, save, launch, update) => {
    const st = state(s);
    expect([saveDisabled(st), launchDisabled(st), updateDisabled(st)]).toEqual([save, launch, update]);
  });
});

describe("installColumns", () => {
  const entry = (product: string): Install => ({ product, phase: "检查中", percent: null });
  it("shows Codex then CC Switch and never an unknown product", () => {
    const installs = new Map([entry("CC Switch"), entry("Other"), entry("Codex")].map((e) => [e.product, e]));
    expect(installColumns(installs).map((e) => e.product)).toEqual(["Codex", "CC Switch"]);
    expect(installColumns(new Map([["Other", entry("Other")]]))).toEqual([]);
  });
});
