// The style sheet as the browser applies it: each scene puts the page into a state a
// user meets, then compares computed styles with a table of selector → property → value.

import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { IDLE, styleOf, USAGE, withChromium, type Opened, type OpenOptions } from "./harness";

const env = withChromium();

/** A colour as getComputedStyle prints it. */
function rgb(hex: string): string {
  const h = hex.length === 4 ? [...hex.slice(1)].map((c) => c + c).join("") : hex.slice(1);
  return `rgb(${[0, 2, 4].map((i) => parseInt(h.slice(i, i + 2), 16)).join(", ")})`;
}

type Rows = [selector: string, props: Record<string, string>][];

async function expectStyles(page: Page, rows: Rows): Promise<void> {
  const got: Record<string, Record<string, string>> = {};
  const want: Record<string, Record<string, string>> = {};
  for (const [selector, props] of rows) {
    want[selector] = props;
    got[selector] = await styleOf(page, selector, Object.keys(props));
  }
  expect(got).toEqual(want);
}

/** Polls until the table holds, for states reached through a transition (hover colours). */
async function expectStylesSoon(page: Page, rows: Rows): Promise<void> {
  await expect.poll(async () => Promise.all(rows.map(([sel, props]) => styleOf(page, sel, Object.keys(props))))).toEqual(
    rows.map(([, props]) => props),
  );
}

const box = (page: Page, sel: string) =>
  page.$eval(sel, (e) => {
    const r = e.getBoundingClientRect();
    return { left: r.left, right: r.right, top: r.top, bottom: r.bottom, width: r.width, height: r.height };
  });

async function idle(opts: OpenOptions = {}): Promise<Opened> {
  const opened = await env.open({ auto: IDLE, ...opts });
  await expect.poll(() => opened.stub.pending("load_usage")).toBe(1);
  await opened.stub.answer("load_usage", USAGE);
  await expect.poll(() => opened.page.textContent(".usage-heading strong")).toBe("37.3%");
  return opened;
}

const FONT = '"Segoe UI", "Microsoft YaHei", sans-serif';

describe("style sheet", () => {
  it("configured and idle at the window's default size", async () => {
    const { page } = await idle();
    await expectStyles(page, [
      [
        "html",
        {
          "font-family": FONT,
          color: rgb("#171717"),
          "background-color": rgb("#f7f7f7"),
          "font-synthesis-weight": "none",
          "font-synthesis-style": "none",
          "text-rendering": "optimizelegibility",
          "-webkit-font-smoothing": "antialiased",
        },
      ],
      ...["main", "header", "#api-key", ".save", ".usage-track", ".launch", ".update-button"].map(
        (sel): Rows[number] => [sel, { "box-sizing": "border-box" }],
      ),
      ["body", { margin: "0px", "min-width": "390px" }],
      [".shell", { "max-width": "550px", padding: "28px 34px 24px" }],
      ["header", { display: "flex", "align-items": "center", gap: "14px", "margin-bottom": "28px" }],
      [
        ".mark",
        {
          width: "48px",
          height: "48px",
          "border-radius": "15px",
          display: "flex",
          "align-items": "center",
          "justify-content": "center",
          "background-color": rgb("#171717"),
          color: rgb("#fff"),
          "font-size": "19px",
          "font-weight": "700",
          "letter-spacing": "-1px",
        },
      ],
      ["h1", { margin: "0px", "font-size": "24px", "line-height": "28.8px", "font-weight": "650", "letter-spacing": "-0.6px" }],
      [".settings", { "margin-bottom": "24px" }],
      [".label-row", { "margin-bottom": "11px" }],
      [".label-row label", { "font-size": "14px", "font-weight": "650" }],
      [".input-row", { display: "flex", gap: "8px" }],
      [
        "#api-key",
        {
          "font-family": FONT,
          "flex-grow": "1",
          "min-width": "0px",
          padding: "13px 14px",
          border: `1px solid ${rgb("#dddddd")}`,
          "border-radius": "10px",
          "background-color": rgb("#fff"),
          color: rgb("#222"),
          "font-size": "13px",
        },
      ],
      ["#api-key::placeholder", { color: rgb("#999") }],
      [
        ".save",
        {
          "font-family": FONT,
          "transition-property": "background",
          "transition-duration": "0.15s",
          border: `1px solid ${rgb("#d9d9d9")}`,
          "border-radius": "10px",
          "background-color": rgb("#eee"),
          padding: "0px 13px",
          color: rgb("#333"),
          "font-size": "12px",
          "font-weight": "600",
        },
      ],
      [".usage", { "margin-top": "20px", "font-size": "12px", color: rgb("#666") }],
      [".usage-meter", { position: "relative", "border-radius": "3px" }],
      [".usage-heading", { display: "flex", "align-items": "center", "justify-content": "space-between", "margin-bottom": "9px" }],
      [
        ".usage-heading strong",
        { "font-size": "13px", "font-weight": "600", color: rgb("#171717"), "font-variant-numeric": "tabular-nums" },
      ],
      [".usage-track", { height: "7px", "border-radius": "10px", "background-color": rgb("#e3e3e3"), overflow: "hidden" }],
      [
        ".usage-fill",
        {
          height: "7px",
          "background-color": rgb("#171717"),
          "border-radius": "10px",
          "transition-property": "width",
          "transition-duration": "0.3s",
        },
      ],
      [
        ".usage-tooltip",
        {
          visibility: "hidden",
          opacity: "0",
          "pointer-events": "none",
          position: "absolute",
          "white-space": "nowrap",
          "background-color": rgb("#171717"),
          color: rgb("#fff"),
          padding: "8px 11px",
          "border-radius": "7px",
          "font-size": "11px",
          "line-height": "16.5px",
          "box-shadow": "rgba(0, 0, 0, 0.13) 0px 4px 14px 0px",
          "transition-property": "opacity",
          "transition-duration": "0.12s",
          "z-index": "2",
        },
      ],
      [
        ".usage-today",
        { display: "flex", "align-items": "center", gap: "3px", "margin-top": "15px", "font-variant-numeric": "tabular-nums" },
      ],
      [".usage-today strong", { color: rgb("#333"), "font-weight": "500" }],
      [
        ".launch",
        {
          "font-family": FONT,
          cursor: "pointer",
          "min-height": "60px",
          position: "relative",
          display: "flex",
          "align-items": "center",
          "justify-content": "center",
          width: "452px",
          "border-top-style": "none",
          "border-radius": "12px",
          padding: "15px 20px",
          "background-color": rgb("#171717"),
          color: rgb("#fff"),
          "font-size": "15px",
          "font-weight": "600",
        },
      ],
      [".launch-arrow", { position: "absolute", right: "20px", "font-size": "22px", "font-weight": "400" }],
      [
        ".update-row",
        {
          display: "flex",
          "justify-content": "center",
          gap: "10px",
          "margin-top": "16px",
          color: rgb("#888"),
          "font-size": "11px",
          "text-align": "center",
          "overflow-wrap": "anywhere",
        },
      ],
      [
        ".update-button",
        {
          "font-family": FONT,
          "font-size": "11px",
          cursor: "pointer",
          border: `1px solid ${rgb("#ccc")}`,
          "border-radius": "6px",
          "background-color": rgb("#eee"),
          color: rgb("#171717"),
          padding: "4px 10px",
          "white-space": "nowrap",
        },
      ],
    ]);

    // The arrow sits in the middle of the button's height.
    const [launch, arrow] = [await box(page, ".launch"), await box(page, ".launch-arrow")];
    expect(arrow.top + arrow.height / 2).toBeCloseTo(launch.top + launch.height / 2, 0);

    // A wide window centres the column at its maximum width.
    await page.setViewportSize({ width: 700, height: 600 });
    expect(await box(page, ".shell")).toMatchObject({ left: 75, width: 550 });
  });

  it("tightens the padding in a narrow window", async () => {
    const { page } = await env.open({ auto: IDLE, viewport: { width: 440, height: 470 } });
    await expectStyles(page, [
      [".shell", { padding: "24px 22px 20px" }],
      ["header", { "margin-bottom": "24px" }],
    ]);
  });

  it("hover darkens enabled buttons only and shows the tooltip above the meter", async () => {
    const { page, stub } = await idle();
    await page.hover(".save"); // disabled: the field is empty
    await expectStyles(page, [[".save", { "background-color": rgb("#eee") }]]);
    await page.hover(".launch");
    await expectStylesSoon(page, [[".launch", { "background-color": rgb("#333") }]]);
    await page.fill("#api-key", "sk-new-key-5678");
    await page.hover(".save");
    await expectStylesSoon(page, [[".save", { "background-color": rgb("#e3e3e3") }]]);
    await page.hover(".launch"); // now disabled by the typed key
    await expectStylesSoon(page, [[".launch", { "background-color": rgb("#171717") }]]);

    await page.hover(".usage-meter");
    await expectStylesSoon(page, [[".usage-tooltip", { visibility: "visible", opacity: "1" }]]);
    const [meter, tip] = [await box(page, ".usage-meter"), await box(page, ".usage-tooltip")];
    expect(meter.top - tip.bottom).toBeCloseTo(8, 1);
    expect(tip.left + tip.width / 2).toBeCloseTo(meter.left + meter.width / 2, 0);
    expect(await stub.violations()).toEqual([]);
  });

  it("keyboard focus outlines buttons and the field, and shows the tooltip on the meter", async () => {
    const { page } = await idle();
    const outline = { "outline-style": "solid", "outline-width": "3px", "outline-color": rgb("#888888"), "outline-offset": "3px" };
    const focused = () => page.evaluate(() => document.activeElement?.id || document.activeElement?.className);
    await page.focus("#api-key");
    await page.keyboard.type("sk-x");
    expect(await focused()).toBe("api-key");
    await expectStyles(page, [["#api-key", outline]]);
    await page.keyboard.press("Tab");
    expect(await focused()).toBe("save");
    await expectStyles(page, [[".save", outline]]);
    await page.keyboard.press("Shift+Tab");
    await page.keyboard.press("Control+A");
    await page.keyboard.press("Backspace");
    await page.keyboard.press("Tab"); // save is disabled again, so the meter is next
    expect(await focused()).toBe("usage-meter");
    await expectStyles(page, [[".usage-meter", { "outline-offset": "5px" }]]);
    await expectStylesSoon(page, [[".usage-tooltip", { visibility: "visible", opacity: "1" }]]);
    await page.keyboard.press("Tab");
    expect(await focused()).toBe("launch");
    await expectStyles(page, [[".launch", outline]]);
    await page.keyboard.press("Tab");
    expect(await focused()).toBe("update-button");
    await expectStyles(page, [[".update-button", outline]]);
    // A mouse click does not draw the keyboard outline. On a busy machine the outline has been
    // seen to outlast the click's return for a moment, so the test waits for it to go.
    await page.click(".update-button");
    await expectStylesSoon(page, [[".update-button", { "outline-style": "none" }]]);
  });

  it("disabled buttons are faded with a not-allowed cursor", async () => {
    const { page } = await env.open({ auto: { check_update: IDLE.check_update! } });
    await expect.poll(() => page.$$eval(".update-button", (b) => b.length)).toBe(1);
    const faded = { opacity: "0.4", cursor: "not-allowed" };
    await expectStyles(page, [
      [".save", faded],
      [".launch", faded],
      [".update-button", faded],
      ["#api-key", { opacity: "1" }],
    ]);
  });

  it("the status line: plain while working, bold and dark for a failure", async () => {
    const { page, stub } = await idle();
    await page.click(".launch");
    const status = {
      display: "flex",
      "align-items": "flex-start",
      gap: "8px",
      "font-size": "12px",
      "line-height": "19.8px",
      margin: "14px 2px 0px",
      "overflow-wrap": "anywhere",
    };
    await expectStyles(page, [
      [".status", { ...status, color: rgb("#666"), "font-weight": "400" }],
      [
        ".spinner",
        {
          width: "12px",
          height: "12px",
          "flex-shrink": "0",
          "margin-top": "4px",
          "border-bottom": `2px solid ${rgb("#d5d5d5")}`,
          "border-top": `2px solid ${rgb("#171717")}`,
          "border-radius": "50%",
          "animation-name": "spin",
          "animation-duration": "0.8s",
          "animation-timing-function": "linear",
          "animation-iteration-count": "infinite",
        },
      ],
    ]);
    expect(await keyframes(page, "spin")).toEqual([{ transform: "none" }, { transform: "rotate(360deg)" }]);
    await stub.fail("launch_codex", "Codex 已在运行。请退出后再点击启动，以应用 API Key 和 CC Switch 配置。");
    await expect.poll(() => page.getAttribute(".status", "role")).toBe("alert");
    await expectStyles(page, [[".status", { ...status, color: rgb("#171717"), "font-weight": "600" }]]);
  });

  it("installation rings, labels and the spoked spinner", async () => {
    const { page, stub } = await idle();
    await page.click(".launch");
    await stub.emit("install-progress", { product: "Codex", phase: "下载中", percent: 42 });
    await stub.emit("install-progress", { product: "CC Switch", phase: "检查中", percent: null });
    await expectStyles(page, [
      [".installations", { display: "flex", "justify-content": "center", gap: "32px" }],
      [
        ".installation",
        {
          display: "flex",
          "flex-direction": "column",
          "align-items": "center",
          gap: "7px",
          "margin-top": "0px",
          flex: "1 1 0px",
          "min-width": "0px",
          "max-width": "200px",
          "text-align": "center",
        },
      ],
      [
        ".install-ring",
        {
          position: "relative",
          width: "64px",
          height: "64px",
          display: "flex",
          "align-items": "center",
          "justify-content": "center",
        },
      ],
      [".install-ring svg", { width: "64px", height: "64px", fill: "none", "stroke-width": "3px", "stroke-linecap": "round" }],
      [".ring-track", { stroke: rgb("#e3e3e3") }],
      [".ring-value", { stroke: rgb("#171717"), "transition-property": "stroke-dasharray", "transition-duration": "0.2s" }],
      [".install-percent", { "font-size": "12px", "font-weight": "600", "font-variant-numeric": "tabular-nums" }],
      [".install-label", { "font-size": "11px", color: rgb("#666"), "line-height": "16.5px" }],
      [".launch-loader", { position: "relative", display: "block", width: "28px", height: "28px" }],
      [
        ".launch-loader > span",
        {
          position: "absolute",
          left: "12.8px",
          top: "1px",
          height: "6.5px",
          "border-radius": "1.2px",
          "background-color": rgb("#171717"),
          "transform-origin": "1.2px 13px",
          "animation-name": "launch-spoke-fade",
          "animation-duration": "1.2s",
          "animation-timing-function": "linear",
          "animation-iteration-count": "infinite",
        },
      ],
    ]);
    // Layout rounds widths to 1/64 px.
    expect(parseFloat((await styleOf(page, ".launch-loader > span", ["width"])).width!)).toBeCloseTo(2.4, 1);
    expect(await keyframes(page, "launch-spoke-fade")).toEqual([{ opacity: "1" }, { opacity: "0.18" }]);
    // With its animation taken away, a spoke rests at its base opacity.
    await page.evaluate(() => document.getAnimations().forEach((a) => a.cancel()));
    await expectStyles(page, [[".launch-loader > span", { opacity: "0.18" }]]);
  });

  it("the unavailable note sits at the right end of the today row", async () => {
    const { page, stub } = await env.open({ auto: IDLE });
    await expect.poll(() => stub.pending("load_usage")).toBe(1);
    await stub.fail("load_usage", "x");
    await expect.poll(() => page.$$eval(".usage-unavailable", (e) => e.length)).toBe(1);
    await expectStyles(page, [[".usage-unavailable", { color: rgb("#888"), "font-size": "11px" }]]);
    expect((await box(page, ".usage-unavailable")).right).toBeCloseTo((await box(page, ".usage-today")).right, 1);
  });
});

/** The keyframes of a running CSS animation, without their offsets and easing. */
function keyframes(page: Page, name: string): Promise<Record<string, string>[]> {
  return page.evaluate((name) => {
    const anim = document.getAnimations().find((a) => (a as CSSAnimation).animationName === name);
    return (anim?.effect as KeyframeEffect | undefined)?.getKeyframes().map((k) => {
      const { offset, easing, composite, computedOffset, ...props } = k;
      void [offset, easing, composite, computedOffset];
      return props as Record<string, string>;
    }) ?? [];
  }, name);
}
