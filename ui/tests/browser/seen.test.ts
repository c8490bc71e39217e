// What a user meets on the page: the texts and names assistive technology reads, the
// order of the sections on screen, what the key field gives away, and what each action
// clears. Expected values are the page's own words, state by state.

import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { IDLE, USAGE, withChromium, type Auto, type Stub } from "./harness";

const env = withChromium();

/** The page's sections from top to bottom as they appear on screen. */
const sectionsOnScreen = (page: Page) =>
  page.$$eval(".shell > *", (els) =>
    els
      .map((e) => ({ name: e.tagName === "HEADER" ? "header" : e.classList[0]!, top: e.getBoundingClientRect().top }))
      .sort((a, b) => a.top - b.top)
      .map((e) => e.name),
  );

const outline = (page: Page) => page.locator("main").ariaSnapshot();

const SETTINGS_LOADING = `  - region "API Key 设置":
    - text: API Key
    - textbox "API Key" [disabled]:
      - /placeholder: 粘贴你的 API Key
    - button "保存" [disabled]
    - group "用量":
      - group "保存 API Key 后显示用量":
        - text: 剩余额度
        - strong: —
        - progressbar "剩余额度"
      - text: 今日用量：
      - strong: —`;

const SETTINGS_NOT_CONFIGURED = SETTINGS_LOADING.replace(' [disabled]:', ":");

const usageGroup = `    - group "用量":
      - group "剩余 $12.50 美元 · 总额度":
        - text: 剩余额度
        - strong: 37.3%
        - progressbar "剩余额度"
      - text: 今日用量：
      - strong: $1,234.50`;

const settingsConfigured = (field: string) => `  - region "API Key 设置":
    - text: API Key
    - textbox "API Key"${field}:
      - /placeholder: 已保存 sk-••••abcd
    - button "保存" [disabled]
${usageGroup}`;

const HEADING = `- main:
  - heading "NB Agent" [level=1]`;

const TWO_LINES = "Codex：无法挂载下载镜像，请检查文件或磁盘空间后重试。\nCC Switch：无法挂载下载镜像，请检查文件或磁盘空间后重试。";

interface Scene {
  state: string;
  /** Moves the page from the previous scene's state into this one. */
  reach(page: Page, stub: Stub): Promise<unknown>;
  outline: string;
  sections: string[];
}

const WITH_STATUS = ["header", "settings", "launch", "status", "update-row"];
const WITHOUT_STATUS = ["header", "settings", "launch", "update-row"];

const JOURNEYS: { auto: Auto; scenes: Scene[] }[] = [
  {
    auto: { check_update: IDLE.check_update! },
    scenes: [
      {
        state: "loading",
        reach: async () => {},
        outline: `${HEADING}
${SETTINGS_LOADING}
  - button "启动GPT" [disabled]
  - status: 正在读取设置…
  - group "软件更新":
    - text: v0.6.2 · 发现新版 0.7.0
    - button "更新" [disabled]`,
        sections: WITH_STATUS,
      },
      {
        state: "configured and idle",
        reach: async (page, stub) => {
          await stub.answer("load_settings", { configured: true, masked_key: "sk-••••abcd" });
          await stub.answer("load_usage", USAGE);
          await expect.poll(() => page.textContent(".usage-heading strong")).toBe("37.3%");
        },
        outline: `${HEADING}
${settingsConfigured("")}
  - button "启动GPT"
  - group "软件更新":
    - text: v0.6.2 · 发现新版 0.7.0
    - button "更新"`,
        sections: WITHOUT_STATUS,
      },
      {
        state: "launching",
        reach: (page) => page.click(".launch"),
        outline: `${HEADING}
${settingsConfigured(" [disabled]")}
  - button "启动GPT" [disabled]
  - status: 正在准备 Codex 与 CC Switch…
  - group "软件更新":
    - text: v0.6.2 · 发现新版 0.7.0
    - button "更新" [disabled]`,
        sections: WITH_STATUS,
      },
      {
        state: "installing",
        reach: async (_page, stub) => {
          await stub.emit("install-progress", { product: "CC Switch", phase: "检查中", percent: null });
          await stub.emit("install-progress", { product: "Codex", phase: "下载中", percent: 42 });
        },
        outline: `${HEADING}
${settingsConfigured(" [disabled]")}
  - status:
    - progressbar "Codex 安装进度"
    - text: 42% Codex · 下载中
    - progressbar "CC Switch 安装进度"
    - text: CC Switch · 检查中
  - group "软件更新":
    - text: v0.6.2 · 发现新版 0.7.0
    - button "更新" [disabled]`,
        sections: ["header", "settings", "installations", "update-row"],
      },
      {
        state: "a setup message during the launch",
        reach: (_page, stub) => stub.emit("setup-progress", { message: "正在写入配置…" }),
        outline: `${HEADING}
${settingsConfigured(" [disabled]")}
  - button "启动GPT" [disabled]
  - status: 正在写入配置…
  - group "软件更新":
    - text: v0.6.2 · 发现新版 0.7.0
    - button "更新" [disabled]`,
        sections: WITH_STATUS,
      },
      {
        state: "launch failed",
        reach: async (page, stub) => {
          await stub.fail("launch_codex", TWO_LINES);
          await expect.poll(() => page.getAttribute(".status", "role")).toBe("alert");
        },
        outline: `${HEADING}
${settingsConfigured("")}
  - button "启动GPT"
  - alert: Codex：无法挂载下载镜像，请检查文件或磁盘空间后重试。 CC Switch：无法挂载下载镜像，请检查文件或磁盘空间后重试。
  - group "软件更新":
    - text: v0.6.2 · 发现新版 0.7.0
    - button "更新"`,
        sections: WITH_STATUS,
      },
      {
        state: "updating",
        reach: (page) => page.click(".update-button"),
        outline: `${HEADING}
${settingsConfigured(" [disabled]")}
  - button "启动GPT" [disabled]
  - alert: Codex：无法挂载下载镜像，请检查文件或磁盘空间后重试。 CC Switch：无法挂载下载镜像，请检查文件或磁盘空间后重试。
  - group "软件更新":
    - text: v0.6.2 · 正在下载更新…
    - button "更新" [disabled]`,
        sections: WITH_STATUS,
      },
      {
        state: "update failed",
        reach: async (page, stub) => {
          await stub.fail("install_update", "更新下载或签名验证失败，请稍后重试；当前版本仍可使用。");
          await expect.poll(() => page.isEnabled(".update-button")).toBe(true);
        },
        outline: `${HEADING}
${settingsConfigured("")}
  - button "启动GPT"
  - alert: Codex：无法挂载下载镜像，请检查文件或磁盘空间后重试。 CC Switch：无法挂载下载镜像，请检查文件或磁盘空间后重试。
  - group "软件更新":
    - text: v0.6.2 · 更新下载或签名验证失败，请稍后重试；当前版本仍可使用。
    - button "更新"`,
        sections: WITH_STATUS,
      },
    ],
  },
  {
    auto: { check_update: { ok: { current: "0.6.2", available: null } }, load_settings: { ok: { configured: false, masked_key: null } } },
    scenes: [
      {
        state: "not configured",
        reach: (page) => expect.poll(() => page.$$eval(".status", (e) => e.length)).toBe(0),
        outline: `${HEADING}
${SETTINGS_NOT_CONFIGURED}
  - button "启动GPT" [disabled]
  - group "软件更新": v0.6.2 · 已是最新版本`,
        sections: WITHOUT_STATUS,
      },
    ],
  },
  {
    auto: { check_update: { err: "网络不可用。" }, load_settings: { err: "钥匙串不可用。" } },
    scenes: [
      {
        state: "settings and update check failed",
        reach: (page) => expect.poll(() => page.textContent(".update-row")).toBe("暂时无法检查更新"),
        outline: `${HEADING}
${SETTINGS_NOT_CONFIGURED}
  - button "启动GPT" [disabled]
  - alert: 无法读取设置，请重新输入 API Key。
  - group "软件更新": 暂时无法检查更新`,
        sections: WITH_STATUS,
      },
    ],
  },
];

describe("texts, names and order of the sections", () => {
  for (const { auto, scenes } of JOURNEYS) {
    it(scenes.map((s) => s.state).join(" → "), async () => {
      const { page, stub } = await env.open({ auto });
      for (const scene of scenes) {
        await scene.reach(page, stub);
        expect(await outline(page), scene.state).toBe(scene.outline);
        expect(await sectionsOnScreen(page), scene.state).toEqual(scene.sections);
      }
    });
  }
});

describe("the key field", () => {
  /** What the field is set to give away, and what assistive technology reads from it. */
  async function reveals(page: Page) {
    const field = await page.$eval("#api-key", (e) => {
      const i = e as HTMLInputElement;
      return { type: i.type, autocomplete: i.autocomplete, spellcheck: i.spellcheck };
    });
    const cdp = await page.context().newCDPSession(page);
    const { nodes } = await cdp.send("Accessibility.getFullAXTree");
    await cdp.detach();
    const box = nodes.find((n) => n.role?.value === "textbox");
    return { ...field, readAloud: String(box?.value?.value ?? "") };
  }
  const hidden = { type: "password", autocomplete: "off", spellcheck: false };
  const KEY = "sk-live-secret-5678";

  it("keeps the key out of sight, autofill and spell checking, typed, saving and saved", async () => {
    const { page, stub } = await env.open({ auto: IDLE });
    await expect.poll(() => page.isEnabled("#api-key")).toBe(true);
    expect(await reveals(page), "empty").toEqual({ ...hidden, readAloud: "" });

    await page.fill("#api-key", KEY);
    const typed = await reveals(page);
    expect(typed, "typed").toEqual({ ...hidden, readAloud: typed.readAloud });
    expect(typed.readAloud).toHaveLength(KEY.length);
    expect(typed.readAloud).not.toMatch(/[a-z0-9]/);

    await page.press("#api-key", "Enter");
    expect((await reveals(page)).type, "saving").toBe("password");
    await stub.answer("save_settings", { message: "已保存", masked_key: "sk-••••5678" });
    await expect.poll(() => page.getAttribute("#api-key", "placeholder")).toBe("已保存 sk-••••5678");
    expect(await reveals(page), "saved").toEqual({ ...hidden, readAloud: "" });
    expect(await page.content()).not.toContain(KEY);
  });
});

describe("what each action clears", () => {
  /** The things an action may leave behind, as a user sees them. */
  const look = (page: Page) =>
    page.evaluate(() => {
      const q = (s: string) => document.querySelector(s);
      const status = q(".status");
      return {
        percent: q(".usage-heading strong")?.textContent,
        today: q(".usage-today strong")?.textContent,
        meter: q(".usage-meter")?.getAttribute("aria-label"),
        unavailableNote: !!q(".usage-unavailable"),
        status: status?.textContent ?? null,
        statusRole: status?.getAttribute("role") ?? null,
        statusWeight: status ? getComputedStyle(status).fontWeight : null,
        field: (q("#api-key") as HTMLInputElement).value,
      };
    });

  const rows: {
    action: string;
    arrange(page: Page, stub: Stub): Promise<void>;
    act(page: Page, stub: Stub): Promise<void>;
    after: Partial<Awaited<ReturnType<typeof look>>>;
  }[] = [
    {
      action: "saving a new key forgets the old key's usage",
      arrange: async (page, stub) => {
        await stub.answer("load_usage", USAGE);
        await expect.poll(() => page.textContent(".usage-heading strong")).toBe("37.3%");
      },
      act: (page, stub) => saveKey(page, stub, "sk-second-key-0002"),
      after: { percent: "—", today: "—", meter: "正在读取用量…", status: null, field: "" },
    },
    {
      action: "saving a new key clears 暂不可用",
      arrange: async (page, stub) => {
        await stub.fail("load_usage", "用量服务不可用。");
        await expect.poll(() => page.$$eval(".usage-unavailable", (e) => e.length)).toBe(1);
      },
      act: (page, stub) => saveKey(page, stub, "sk-second-key-0002"),
      after: { unavailableNote: false, meter: "正在读取用量…", today: "—" },
    },
    {
      action: "a new launch clears the error style of the last failure",
      arrange: async (page, stub) => {
        await page.click(".launch");
        await stub.fail("launch_codex", "Codex 已在运行。请退出后再点击启动，以应用 API Key 和 CC Switch 配置。");
        await expect.poll(() => page.getAttribute(".status", "role")).toBe("alert");
      },
      act: (page) => page.click(".launch"),
      after: { status: "正在准备 Codex 与 CC Switch…", statusRole: "status", statusWeight: "400" },
    },
  ];

  async function saveKey(page: Page, stub: Stub, key: string): Promise<void> {
    await page.fill("#api-key", key);
    await page.press("#api-key", "Enter");
    await stub.answer("save_settings", { message: "已保存", masked_key: `sk-••••${key.slice(-4)}` });
    await expect.poll(() => page.getAttribute("#api-key", "placeholder")).toBe(`已保存 sk-••••${key.slice(-4)}`);
  }

  for (const row of rows) {
    it(row.action, async () => {
      const { page, stub } = await env.open({ auto: IDLE });
      await expect.poll(() => stub.pending("load_usage")).toBe(1);
      await row.arrange(page, stub);
      await row.act(page, stub);
      expect(await look(page)).toMatchObject(row.after);
    });
  }
});
