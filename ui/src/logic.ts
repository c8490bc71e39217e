// Page state and everything derived from it, as plain data and pure functions.

export interface Settings {
  configured: boolean;
  masked_key: string | null;
}

export interface Usage {
  remaining_usd: number | null;
  remaining_percent: number | null;
  today_usd: number | null;
  basis: string;
}

export interface UpdateInfo {
  current: string;
  available: string | null;
}

/** An accepted "install-progress" payload with its percent normalised. */
export interface Install {
  product: string;
  phase: string;
  percent: number | null;
}

export interface State {
  savedSettings: Settings;
  keyDraft: string;
  busy: boolean;
  settingsLoading: boolean;
  statusText: string;
  statusIsError: boolean;
  lastUsage: Usage | null;
  usageUnavailable: boolean;
  usageEpoch: number;
  installs: ReadonlyMap<string, Install>;
  launching: boolean;
  updating: boolean;
  updateInfo: UpdateInfo | null;
  updateText: string;
}

export const TEXT = {
  loadingSettings: "正在读取设置…",
  checkingUpdate: "正在检查更新…",
  updateAvailable: (v: string) => `发现新版 ${v}`,
  upToDate: "已是最新版本",
  updateCheckFailed: "暂时无法检查更新",
  settingsFailed: "无法读取设置，请重新输入 API Key。",
  saving: "正在保存 API Key…",
  preparing: "正在准备 Codex 与 CC Switch…",
  downloadingUpdate: "正在下载更新…",
  updateDone: "更新完成，正在重新打开…",
  usageUnavailable: "用量暂不可用，将自动重试",
  usageNotConfigured: "保存 API Key 后显示用量",
  usageLoading: "正在读取用量…",
  todayUnavailable: "暂不可用",
  none: "—",
} as const;

/** Products that get a ring, in display order; any other product name is never shown. */
export const PRODUCTS = ["Codex", "CC Switch"] as const;

export function initialState(): State {
  return {
    savedSettings: { configured: false, masked_key: null },
    keyDraft: "",
    busy: false,
    settingsLoading: true,
    statusText: TEXT.loadingSettings,
    statusIsError: false,
    lastUsage: null,
    usageUnavailable: false,
    usageEpoch: 0,
    installs: new Map(),
    launching: false,
    updating: false,
    updateInfo: null,
    updateText: TEXT.checkingUpdate,
  };
}

const isNumber = (x: unknown): x is number => typeof x === "number";
const nonEmpty = (x: unknown): x is string => typeof x === "string" && x !== "";

// Intl rounds halves away from zero by default.
const usd = new Intl.NumberFormat("en-US", { minimumFractionDigits: 2, maximumFractionDigits: 4 });

export function formatUsd(x: number | null | undefined): string {
  return isNumber(x) ? `$${usd.format(x)}` : TEXT.none;
}

export function shownPercent(usage: Usage | null): number | null {
  const p = usage?.remaining_percent;
  if (!isNumber(p) || Number.isNaN(p)) return null;
  return Math.min(100, Math.max(0, p));
}

/** One decimal place, exact halves upward, shortest form: 40 → "40%", 37.25 → "37.3%". */
export function percentText(shown: number | null): string {
  if (shown === null) return TEXT.none;
  return `${Math.round(shown * 10) / 10}%`;
}

export function usageText(s: State): string {
  if (s.usageUnavailable) return TEXT.usageUnavailable;
  if (!s.savedSettings.configured) return TEXT.usageNotConfigured;
  if (!s.lastUsage) return TEXT.usageLoading;
  return `剩余 ${formatUsd(s.lastUsage.remaining_usd)} 美元 · ${s.lastUsage.basis}`;
}

/** Minutes until the next usage query after `failures` consecutive failures. */
export function backoffMinutes(failures: number): number {
  return Math.min(30, 5 * 2 ** Math.min(failures, 3));
}

export const backoffMs = (failures: number): number => backoffMinutes(failures) * 60_000;

/** An install percent is kept only when it is a finite number from 0 to 100. */
export function normalisePercent(p: unknown): number | null {
  return isNumber(p) && Number.isFinite(p) && p >= 0 && p <= 100 ? p : null;
}

export function updateProgressText(payload: { phase?: unknown; percent?: unknown }): string {
  const phase = String(payload.phase ?? "");
  const p = payload.percent;
  return p === null || p === undefined ? `${phase}…` : `${phase} ${p}%`;
}

export function updateRowText(s: State): string {
  const current = s.updateInfo?.current;
  return (nonEmpty(current) ? `v${current} · ` : "") + s.updateText;
}

export const draftEmpty = (s: State): boolean => s.keyDraft.trim() === "";
export const hasUpdate = (s: State): boolean => nonEmpty(s.updateInfo?.available);

export const keyFieldDisabled = (s: State): boolean => s.busy || s.settingsLoading;
export const saveDisabled = (s: State): boolean => draftEmpty(s) || s.busy || s.settingsLoading;
export const launchDisabled = (s: State): boolean =>
  !s.savedSettings.configured || s.busy || s.settingsLoading || !draftEmpty(s);
export const updateDisabled = (s: State): boolean => s.busy || s.settingsLoading || !draftEmpty(s);

export function placeholder(s: State): string {
  const masked = s.savedSettings.masked_key;
  return nonEmpty(masked) ? `已保存 ${masked}` : "粘贴你的 API Key";
}

/** Columns of the installations panel: known products with an entry, in display order. */
export function installColumns(installs: ReadonlyMap<string, Install>): Install[] {
  return PRODUCTS.flatMap((p) => {
    const entry = installs.get(p);
    return entry ? [entry] : [];
  });
}

export type RingMark = "ready" | "failed" | "loading";

export function ringMark(phase: string): RingMark {
  if (phase === "已就绪") return "ready";
  if (phase === "失败") return "failed";
  return "loading";
}

export function ringValueText(i: Install): string {
  return i.percent === null ? i.phase : `${i.percent}%`;
}

// Normalisers for records arriving over the bridge.

export function toSettings(x: unknown): Settings {
  const r = (x ?? {}) as Partial<Settings>;
  return { configured: r.configured === true, masked_key: nonEmpty(r.masked_key) ? r.masked_key : null };
}

export function toUpdateInfo(x: unknown): UpdateInfo {
  const r = (x ?? {}) as Partial<UpdateInfo>;
  return { current: nonEmpty(r.current) ? r.current : "", available: nonEmpty(r.available) ? r.available : null };
}

export function toUsage(x: unknown): Usage {
  const r = (x ?? {}) as Partial<Usage>;
  const num = (v: unknown) => (isNumber(v) ? v : null);
  return {
    remaining_usd: num(r.remaining_usd),
    remaining_percent: num(r.remaining_percent),
    today_usd: num(r.today_usd),
    basis: typeof r.basis === "string" ? r.basis : "",
  };
}

export function toInstall(x: unknown): Install | null {
  if (typeof x !== "object" || x === null) return null;
  const r = x as Record<string, unknown>;
  if (typeof r.product !== "string") return null;
  return { product: r.product, phase: String(r.phase ?? ""), percent: normalisePercent(r.percent) };
}
