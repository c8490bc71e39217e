// Starts Debian's Chromium once for the whole test run; every browser test file connects
// to it. Starting Chromium takes about a second of a busy machine's time, and the test
// files gave it nothing to keep between them: each test has a page of its own.

import type { TestProject } from "vitest/node";
import { chromium, type BrowserServer } from "playwright-core";

declare module "vitest" {
  export interface ProvidedContext {
    /** Where the run's Chromium listens, or why it could not be started. */
    chromium: { endpoint?: string; error?: string };
  }
}

// The features Playwright turns off at launch. A second --disable-features replaces the
// first rather than adding to it, so the list it passes is repeated here with ours.
const PLAYWRIGHT_DISABLES = [
  "AvoidUnnecessaryBeforeUnloadCheckSync",
  "DestroyProfileOnBrowserClose",
  "HttpsUpgrades",
  "HttpsFirstBalancedModeAutoEnable",
  "LensOverlay",
  "MediaRouter",
  "PaintHolding",
  "SuppressFullscreenFromUnfocusedView",
  "ThirdPartyStoragePartitioning",
  "AvoidCorsURLLoaderRestartOnRedirect",
  "TcpPortRandomizationWin",
  "OptimizationHints",
  "NetworkTimeServiceQuerying",
  "AimEnabled",
  "PreconnectToSearch",
  "msForceBrowserSignIn",
  "msEdgeUpdateLaunchServicesPreferredVersion",
];

// Every page Playwright opens gets a window of its own, and each window loads the address
// bar's suggestion popup (chrome://omnibox-popup.top-chrome) into a renderer process of its
// own, which no test ever sees. Starting that process cost more than the test page itself.
const OUR_DISABLES = ["WebUIOmniboxPopup", "WebUIOmniboxAimPopup"];

export default async function setup(project: TestProject): Promise<() => Promise<void>> {
  let server: BrowserServer | undefined;
  try {
    // Playwright gives the browser its own fresh temporary profile directory.
    server = await chromium.launchServer({
      executablePath: "/usr/bin/chromium",
      args: [
        "--headless",
        "--no-sandbox",
        "--disable-gpu",
        "--disable-quic",
        "--no-first-run",
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-sync",
        `--disable-features=${[...PLAYWRIGHT_DISABLES, ...OUR_DISABLES].join(",")}`,
      ],
    });
    checkPlaywrightDisables(server.process().spawnargs);
    project.provide("chromium", { endpoint: server.wsEndpoint() });
  } catch (e) {
    // The browser tests fail with this message; the unit tests still run.
    await server?.close();
    server = undefined;
    project.provide("chromium", { error: e instanceof Error ? e.message : String(e) });
  }
  return async () => {
    await server?.close();
  };
}

// A newer playwright-core may turn off more features; ours would then switch those back on
// without anyone noticing, so the browser tests fail and name them instead.
function checkPlaywrightDisables(args: string[]): void {
  const theirs = args.find((a) => a.startsWith("--disable-features="));
  const missing = (theirs?.slice("--disable-features=".length).split(",") ?? []).filter(
    (f) => f && !PLAYWRIGHT_DISABLES.includes(f),
  );
  if (missing.length) {
    throw new Error(`playwright-core now also disables ${missing.join(", ")}; add them to PLAYWRIGHT_DISABLES in ${import.meta.url}`);
  }
}
