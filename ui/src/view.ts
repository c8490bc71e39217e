// Builds the page once and patches it on every state change.

import type { App } from "./app";
import { h, place, s, setAttrs, text } from "./dom";
import {
  formatUsd,
  installColumns,
  keyFieldDisabled,
  launchDisabled,
  hasUpdate,
  percentText,
  placeholder,
  ringMark,
  ringValueText,
  saveDisabled,
  shownPercent,
  TEXT,
  updateDisabled,
  updateRowText,
  usageText,
  type Install,
  type RingMark,
  type State,
} from "./logic";

function icon(): SVGElement {
  const filled = { fill: "currentColor", stroke: "none" };
  return s(
    "svg",
    {
      viewBox: "0 0 32 32",
      width: 30,
      height: 30,
      fill: "none",
      stroke: "currentColor",
      "stroke-width": 2,
      "stroke-linecap": "round",
      "stroke-linejoin": "round",
    },
    s("rect", { x: 6, y: 9, width: 20, height: 17, rx: 5 }),
    s("path", { d: "M16 8V5" }),
    s("circle", { cx: 16, cy: 4, r: 2, ...filled }),
    s("path", { d: "M5 15H3v6h2" }),
    s("path", { d: "M27 15h2v6h-2" }),
    s("rect", { x: 10, y: 14, width: 3, height: 4, rx: 1.5, ...filled }),
    s("rect", { x: 19, y: 14, width: 3, height: 4, rx: 1.5, ...filled }),
    s("path", { d: "M12 21.5h8" }),
  );
}

function loader(): HTMLElement {
  const spokes = Array.from({ length: 12 }, (_, i) => {
    const spoke = h("span");
    spoke.style.transform = `rotate(${i * 30}deg)`;
    spoke.style.animationDelay = `${(i * 0.1 - 1.2).toFixed(1)}s`;
    return spoke;
  });
  return h("span", { class: "launch-loader", "aria-hidden": "true" }, ...spokes);
}

function centreMark(kind: RingMark): Element {
  if (kind === "loading") return loader();
  return h("span", { class: "install-mark", "aria-hidden": "true" }, kind === "ready" ? "✓" : "!");
}

// How long the style sheet takes to move the arc. A transition restarted before it ends
// starts slowly again, so on a fast download the arc would fall far behind its number;
// an update that comes sooner than this moves the arc at once instead.
const ARC_TRANSITION_MS = 200;

/** One column of the installations panel, patched in place so the arc can animate. */
class Column {
  readonly root: HTMLElement;
  private ring: HTMLElement;
  private svg: SVGElement;
  private value: SVGElement;
  private mark: Element;
  private markKind: RingMark;
  private percent = h("div", { class: "install-percent" });
  private label = h("div", { class: "install-label" });
  private arcMovedAt = -Infinity;

  constructor(product: string) {
    this.value = s("circle", { class: "ring-value", cx: 32, cy: 32, r: 28, pathLength: 100, transform: "rotate(-90 32 32)" });
    this.svg = s("svg", { viewBox: "0 0 64 64", "aria-hidden": "true" }, s("circle", { class: "ring-track", cx: 32, cy: 32, r: 28 }));
    this.markKind = "loading";
    this.mark = centreMark(this.markKind);
    this.ring = h(
      "div",
      { class: "install-ring", role: "progressbar", "aria-label": `${product} 安装进度`, "aria-valuemin": 0, "aria-valuemax": 100 },
      this.svg,
      this.mark,
    );
    this.root = h("div", { class: "installation" }, this.ring, this.label);
  }

  update(entry: Install): void {
    const known = entry.percent !== null;
    setAttrs(this.ring, { "aria-valuenow": entry.percent, "aria-valuetext": ringValueText(entry) });
    const dash = known ? `${entry.percent} 100` : null;
    if (dash !== null && dash !== this.value.getAttribute("stroke-dasharray")) {
      const now = performance.now();
      this.value.style.transition = now - this.arcMovedAt < ARC_TRANSITION_MS ? "none" : "";
      this.arcMovedAt = now;
      setAttrs(this.value, { "stroke-dasharray": dash });
    }
    place(this.value, known, this.svg, null);
    const kind = ringMark(entry.phase);
    if (kind !== this.markKind) {
      const next = centreMark(kind);
      this.mark.replaceWith(next);
      this.mark = next;
      this.markKind = kind;
    }
    if (known) text(this.percent, `${entry.percent}%`);
    place(this.percent, known, this.root, this.label);
    text(this.label, `${entry.product} · ${entry.phase}`);
  }
}

/**
 * Tightens the vertical gaps while the page would otherwise scroll. Measured without
 * the tight gaps first, so the page returns to its full spacing once it fits again;
 * both changes happen before the next paint.
 */
function fitToWindow(shell: HTMLElement): void {
  const page = document.documentElement;
  shell.classList.remove("compact");
  if (page.scrollHeight > page.clientHeight) shell.classList.add("compact");
}

export function mountView(root: HTMLElement, app: App): (state: State) => void {
  const input = h("input", { id: "api-key", type: "password", autocomplete: "off", spellcheck: "false" });
  const save = h("button", { class: "save", type: "submit" }, "保存");
  const form = h("form", {}, h("div", { class: "input-row" }, input, save));

  const percent = h("strong");
  const fill = h("div", { class: "usage-fill" });
  const track = h(
    "div",
    { class: "usage-track", role: "progressbar", "aria-label": "剩余额度", "aria-valuemin": 0, "aria-valuemax": 100 },
    fill,
  );
  const tooltip = h("div", { class: "usage-tooltip", role: "tooltip" });
  const meter = h(
    "div",
    { class: "usage-meter", tabindex: 0, role: "group" },
    h("div", { class: "usage-heading" }, h("span", {}, "剩余额度"), percent),
    track,
    tooltip,
  );
  const today = h("strong");
  const unavailable = h("span", { class: "usage-unavailable" }, TEXT.todayUnavailable);
  const todayRow = h("div", { class: "usage-today" }, h("span", {}, "今日用量："), today);

  const settings = h(
    "section",
    { class: "settings", "aria-label": "API Key 设置" },
    h("div", { class: "label-row" }, h("label", { for: "api-key" }, "API Key")),
    form,
    h("div", { class: "usage", role: "group", "aria-label": "用量" }, meter, todayRow),
  );

  const launch = h(
    "button",
    { class: "launch", type: "button" },
    "启动GPT",
    h("span", { class: "launch-arrow", "aria-hidden": "true" }, "↗"),
  );
  const panel = h("div", { class: "installations", role: "status", "aria-live": "polite" });
  const columns = new Map<string, Column>();

  const spinner = h("span", { class: "spinner", "aria-hidden": "true" });
  const statusText = h("span");
  const status = h("p", { class: "status", "aria-live": "polite" }, statusText);

  const updateText = h("span");
  const updateButton = h("button", { class: "update-button", type: "button" }, "更新");
  const updateRow = h("div", { class: "update-row", role: "group", "aria-label": "软件更新" }, updateText);

  const shell = h(
    "main",
    { class: "shell" },
    h("header", {}, h("div", { class: "mark", "aria-hidden": "true" }, icon()), h("h1", {}, "NB Agent")),
    settings,
    updateRow,
  );

  input.addEventListener("input", () => app.editKey(input.value));
  form.addEventListener("submit", (e) => {
    e.preventDefault();
    void app.save();
  });
  launch.addEventListener("click", () => void app.launch());
  updateButton.addEventListener("click", () => void app.installUpdate());

  root.replaceChildren(shell);
  window.addEventListener("resize", () => fitToWindow(shell));

  return (st: State) => {
    // Key section.
    if (input.value !== st.keyDraft) input.value = st.keyDraft;
    input.placeholder = placeholder(st);
    input.disabled = keyFieldDisabled(st);
    save.disabled = saveDisabled(st);

    // Usage.
    const usage = usageText(st);
    const shown = shownPercent(st.lastUsage);
    setAttrs(meter, { "aria-label": usage });
    text(percent, percentText(shown));
    track.classList.toggle("unknown", shown === null);
    setAttrs(track, { "aria-valuenow": shown, "aria-valuetext": usage });
    fill.style.width = `${shown ?? 0}%`;
    text(tooltip, usage);
    text(today, formatUsd(st.lastUsage?.today_usd));
    place(unavailable, st.usageUnavailable, todayRow, null);

    // Status line, then the launch button or the installations panel above it.
    place(status, st.statusText !== "", shell, updateRow);
    status.className = st.statusIsError ? "status error" : "status";
    setAttrs(status, { role: st.statusIsError ? "alert" : "status" });
    place(spinner, st.busy, status, statusText);
    text(statusText, st.statusText);

    const installing = st.installs.size > 0;
    const below = status.isConnected ? status : updateRow;
    place(launch, !installing, shell, below);
    place(panel, installing, shell, below);
    launch.disabled = launchDisabled(st);
    const shownColumns = installColumns(st.installs);
    for (const [product, column] of columns) {
      if (!st.installs.has(product)) {
        column.root.remove();
        columns.delete(product);
      }
    }
    for (const entry of shownColumns) {
      let column = columns.get(entry.product);
      if (!column) {
        column = new Column(entry.product);
        columns.set(entry.product, column);
      }
      column.update(entry);
    }
    // Keep display order without moving columns that are already in place.
    shownColumns.forEach((entry, i) => {
      const node = columns.get(entry.product)!.root;
      if (panel.children[i] !== node) panel.insertBefore(node, panel.children[i] ?? null);
    });

    // Update row.
    text(updateText, updateRowText(st));
    place(updateButton, hasUpdate(st), updateRow, null);
    updateButton.disabled = updateDisabled(st);

    fitToWindow(shell);
  };
}
