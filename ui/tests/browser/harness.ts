// Runs the built page from ../dist in Debian's Chromium, served with the launcher's
// content security policy, with a stub of the core's bridge that the test answers.

import { afterAll, afterEach, beforeAll, inject } from "vitest";
import { createServer, type Server } from "node:http";
import { mkdirSync, readFileSync } from "node:fs";
import { extname, join, normalize } from "node:path";
import { fileURLToPath } from "node:url";
import type { AddressInfo } from "node:net";
import { chromium, type Browser, type BrowserContext, type Page, type ViewportSize } from "playwright-core";

export const UI_DIR = fileURLToPath(new URL("../..", import.meta.url));
export const DIST = join(UI_DIR, "..", "dist");
export const SHOTS = join(UI_DIR, "test-results", "screenshots");

export const CSP =
  "default-src 'self'; connect-src 'self' nb: ipc: http://ipc.localhost; " +
  "img-src 'self' asset: http://asset.localhost data:; style-src 'self' 'unsafe-inline'; script-src 'self'";

const TYPES: Record<string, string> = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
};

export interface Served {
  url: string;
  requests: string[];
  close(): Promise<void>;
}

export async function serveDist(): Promise<Served> {
  const requests: string[] = [];
  const server: Server = createServer((req, res) => {
    const path = new URL(req.url ?? "/", "http://x").pathname;
    // Chromium probes for a favicon on its own; the page itself never asks for one.
    if (path === "/favicon.ico") return void res.writeHead(204).end();
    requests.push(path);
    const file = normalize(path === "/" ? "/index.html" : path);
    try {
      const body = readFileSync(join(DIST, file));
      res.writeHead(200, { "content-type": TYPES[extname(file)] ?? "application/octet-stream", "content-security-policy": CSP });
      res.end(body);
    } catch {
      res.writeHead(404).end();
    }
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address() as AddressInfo;
  return {
    url: `http://127.0.0.1:${port}/`,
    requests,
    close: () => new Promise((resolve) => server.close(() => resolve())),
  };
}

// One connection to the run's Chromium (chromium-server.ts) for every file: the test files
// share one module graph (isolate: false), so they share this too.
let connected: Promise<Browser> | undefined;
function sharedChromium(): Promise<Browser> {
  const { endpoint, error } = inject("chromium");
  if (!endpoint) return Promise.reject(new Error(`Chromium did not start: ${error}`));
  return (connected ??= chromium.connect(endpoint));
}

export interface Env {
  browser: Browser;
  served: Served;
  /** Opens the built page in a new page of its own; it is closed after the test. */
  open(opts?: OpenOptions): Promise<Opened>;
}

const VIEWPORT = { width: 520, height: 480 };

/**
 * Connects to Chromium and starts the page server for the tests of one file.
 *
 * Each test gets a new page, and with it a new document, stub and renderer process. The
 * pages of a file share one browser context unless a test asks for a fake clock, which holds
 * for every page of a context: a context per test would start a spare renderer process with
 * each one, for a page that never comes. Cookies and storage would be shared too, but the
 * page keeps nothing there, which is checked after each test.
 */
export function withChromium(): Env {
  let shared: BrowserContext | undefined;
  let pages: Page[] = [];
  let contexts: BrowserContext[] = [];
  const env = {
    async open(opts: OpenOptions = {}): Promise<Opened> {
      let context = shared!;
      if (opts.fakeClock) {
        context = await env.browser.newContext({ viewport: VIEWPORT });
        contexts.push(context);
      }
      const page = await context.newPage();
      pages.push(page);
      return openPage(page, env.served.url, opts);
    },
  } as Env;
  beforeAll(async () => {
    [env.browser, env.served] = await Promise.all([sharedChromium(), serveDist()]);
    shared = await env.browser.newContext({ viewport: VIEWPORT });
  });
  // Closed here rather than by each test, so that a failed test leaves no page behind.
  afterEach(async () => {
    const [donePages, doneContexts] = [pages, contexts];
    [pages, contexts] = [[], []];
    try {
      for (const page of donePages) {
        await collectMutantCoverage(page);
        if (page.context() === shared) await expectNothingKept(page);
      }
    } finally {
      await Promise.all([...donePages.map((p) => p.close()), ...doneContexts.map((c) => c.close())]);
    }
  });
  afterAll(async () => {
    await shared?.close();
    await env.served?.close();
  });
  return env;
}

async function expectNothingKept(page: Page): Promise<void> {
  const kept = await page.evaluate(async () => ({
    cookie: document.cookie,
    localStorage: localStorage.length,
    sessionStorage: sessionStorage.length,
    indexedDB: (await indexedDB.databases()).length,
  }));
  const cookies = (await page.context().cookies()).length;
  if (kept.cookie || kept.localStorage || kept.sessionStorage || kept.indexedDB || cookies) {
    throw new Error(
      `the page kept ${JSON.stringify({ ...kept, cookies })} in the browser context that the tests of its file share; ` +
        "give its tests a context of their own",
    );
  }
}

/** Commands answered at once by the stub: a value, or a failure message. */
export type Auto = Record<string, { ok: unknown } | { err: string }>;

interface StubWindow {
  __stub: {
    calls: { command: string; args: unknown }[];
    pending: { command: string; resolve(v: unknown): void; reject(v: unknown): void }[];
    listeners: Record<string, ((p: unknown) => void)[]>;
    auto: Auto;
    visible: boolean;
    violations: string[];
  };
}

// Runs in the page before any page script, as the core's injected script does.
function installStub(auto: Auto): void {
  const s: StubWindow["__stub"] = { calls: [], pending: [], listeners: {}, auto, visible: true, violations: [] };
  (window as unknown as StubWindow).__stub = s;
  document.addEventListener("securitypolicyviolation", (e) => s.violations.push(`${e.violatedDirective} ${e.blockedURI}`));
  Object.defineProperty(document, "visibilityState", { configurable: true, get: () => (s.visible ? "visible" : "hidden") });
  Object.defineProperty(document, "hidden", { configurable: true, get: () => !s.visible });
  (window as unknown as { __NB__: unknown }).__NB__ = {
    invoke(command: string, args?: unknown) {
      s.calls.push({ command, args: args ?? null });
      const a = s.auto[command];
      if (a) return "ok" in a ? Promise.resolve(a.ok) : Promise.reject(a.err);
      return new Promise((resolve, reject) => s.pending.push({ command, resolve, reject }));
    },
    listen(event: string, handler: (p: unknown) => void) {
      (s.listeners[event] ??= []).push(handler);
      return Promise.resolve(() => {
        s.listeners[event] = (s.listeners[event] ?? []).filter((h) => h !== handler);
      });
    },
  };
}

export class Stub {
  constructor(readonly page: Page) {}

  /** Answers the oldest pending call of a command with a value. */
  answer(command: string, value: unknown): Promise<void> {
    return this.settle(command, true, value);
  }

  /** Fails the oldest pending call of a command with a message. */
  fail(command: string, message: string): Promise<void> {
    return this.settle(command, false, message);
  }

  private settle(command: string, ok: boolean, value: unknown): Promise<void> {
    return this.page.evaluate(
      ([command, ok, value]) => {
        const s = (window as unknown as StubWindow).__stub;
        const i = s.pending.findIndex((p) => p.command === command);
        if (i < 0) throw new Error(`no pending ${command}`);
        const [call] = s.pending.splice(i, 1);
        if (ok) call!.resolve(value);
        else call!.reject(value);
      },
      [command, ok, value] as const,
    );
  }

  emit(event: string, payload: unknown): Promise<void> {
    return this.page.evaluate(
      ([event, payload]) => {
        for (const h of (window as unknown as StubWindow).__stub.listeners[event] ?? []) h(payload);
      },
      [event, payload] as const,
    );
  }

  calls(command?: string): Promise<{ command: string; args: unknown }[]> {
    return this.page.evaluate(
      (command) => (window as unknown as StubWindow).__stub.calls.filter((c) => !command || c.command === command),
      command,
    );
  }

  async count(command: string): Promise<number> {
    return (await this.calls(command)).length;
  }

  pending(command: string): Promise<number> {
    return this.page.evaluate(
      (command) => (window as unknown as StubWindow).__stub.pending.filter((p) => p.command === command).length,
      command,
    );
  }

  setVisible(visible: boolean): Promise<void> {
    return this.page.evaluate((visible) => {
      (window as unknown as StubWindow).__stub.visible = visible;
      document.dispatchEvent(new Event("visibilitychange"));
    }, visible);
  }

  violations(): Promise<string[]> {
    return this.page.evaluate(() => (window as unknown as StubWindow).__stub.violations);
  }
}

export interface Opened {
  page: Page;
  stub: Stub;
  errors: string[];
}

export interface OpenOptions {
  auto?: Auto;
  /** The page's size; the launcher's default window when not given. */
  viewport?: ViewportSize;
  /** Emulates the system setting that asks for reduced motion. */
  reducedMotion?: boolean;
  /** Install Playwright's fake clock before the page loads. */
  fakeClock?: boolean;
}

async function openPage(page: Page, url: string, opts: OpenOptions): Promise<Opened> {
  const errors: string[] = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  page.on("console", (m) => {
    if (m.type() === "error") errors.push(m.text());
  });
  // Set on the page rather than on a context of its own, which would cost a renderer process.
  if (opts.viewport) await page.setViewportSize(opts.viewport);
  if (opts.reducedMotion) await page.emulateMedia({ reducedMotion: "reduce" });
  if (opts.fakeClock) await page.clock.install({ time: new Date("2026-12-16T10:00:00Z") });
  await page.addInitScript(installStub, opts.auto ?? {});
  await shareMutant(page);
  await page.goto(url);
  await page.waitForSelector(".shell");
  return { page, stub: new Stub(page), errors };
}

// Under `npm run mutate` the page is built from the mutated sources, which look up the
// active mutant and record what they reach in a global namespace. The tests run in this
// process and the page in Chromium, so the page gets this process's active mutant and
// test, and hands back what it reached when the test is over.
interface MutationNamespace {
  activeMutant?: string;
  currentTestId?: string;
  mutantCoverage?: { static: Record<string, number>; perTest: Record<string, Record<string, number>> };
}

async function shareMutant(page: Page): Promise<void> {
  const host = mutationHost();
  if (!host) return;
  await page.addInitScript(
    (ns) => {
      (globalThis as { __stryker__?: unknown }).__stryker__ = ns;
    },
    { activeMutant: host.activeMutant, currentTestId: host.currentTestId },
  );
}

const mutationHost = () => (globalThis as { __stryker__?: MutationNamespace }).__stryker__;

async function collectMutantCoverage(page: Page): Promise<void> {
  const host = mutationHost();
  if (!host) return;
  const reached = await page
    .evaluate(() => (globalThis as { __stryker__?: MutationNamespace }).__stryker__?.mutantCoverage)
    .catch(() => undefined);
  const into = (host.mutantCoverage ??= { static: {}, perTest: {} });
  const add = (to: Record<string, number>, from: Record<string, number>) => {
    for (const [id, n] of Object.entries(from)) to[id] = (to[id] ?? 0) + n;
  };
  add(into.static, reached?.static ?? {});
  for (const [test, ids] of Object.entries(reached?.perTest ?? {})) add((into.perTest[test] ??= {}), ids);
}

export async function screenshot(page: Page, name: string): Promise<string> {
  mkdirSync(SHOTS, { recursive: true });
  const path = join(SHOTS, `${name}.png`);
  await page.screenshot({ path, fullPage: true });
  return path;
}

/**
 * Computed style properties of the first element matching a selector; a trailing
 * pseudo-element ("#api-key::placeholder") reads that pseudo-element's style.
 */
export function styleOf(page: Page, selector: string, props: string[]): Promise<Record<string, string>> {
  const [element, pseudo] = selector.split(/(?=::)/);
  return page.$eval(
    element!,
    (el, [props, pseudo]) => {
      const cs = getComputedStyle(el, pseudo ?? null);
      return Object.fromEntries(props.map((p) => [p, cs.getPropertyValue(p)]));
    },
    [props, pseudo] as const,
  );
}

export const IDLE: Auto = {
  check_update: { ok: { current: "0.6.2", available: "0.7.0" } },
  load_settings: { ok: { configured: true, masked_key: "sk-••••abcd" } },
};

export const USAGE = { remaining_usd: 12.5, remaining_percent: 37.25, today_usd: 1234.5, basis: "总额度" };
