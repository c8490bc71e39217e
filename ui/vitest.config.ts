import { defineConfig } from "vitest/config";

export default defineConfig({
  test: {
    include: ["tests/**/*.test.ts"],
    environment: "node",
    // One Chromium serves every browser test file (tests/browser/chromium-server.ts).
    globalSetup: ["tests/browser/chromium-server.ts"],
    // Running files one at a time keeps a small machine responsive and the timings of the
    // page steady.
    fileParallelism: false,
    // One module graph for every file: each file would otherwise import Playwright and the
    // page's sources again, and connect to Chromium again. No test mocks a module, and the unit tests put the clock back
    // after each test, so no file can see another's state.
    isolate: false,
    testTimeout: 30_000,
    hookTimeout: 60_000,
    // The machine is shared with C++ builds; give the page time to catch up.
    expect: { poll: { timeout: 10_000, interval: 25 } },
  },
});
