// Mutation testing of the page: `npm run mutate`. Stryker builds the page from the
// mutated sources, runs the unit and browser tests against each mutant that the tests
// reach, and writes reports/mutation/index.html and a plain-text table to the terminal.
// It takes a long while; it shows what the tests miss and is not part of `npm test`.
/** @type {import("@stryker-mutator/api/core").PartialStrykerOptions} */
export default {
  testRunner: "vitest",
  plugins: ["@stryker-mutator/vitest-runner"],
  // The browser tests reach the sources through the built page, not through imports,
  // so every test file counts for every source file.
  vitest: { configFile: "vitest.config.ts", related: false },
  mutate: ["src/**/*.ts"],
  // The page under test is the one built from the mutated sources (../dist of the sandbox).
  buildCommand: "npx vite build",
  coverageAnalysis: "perTest",
  // Stryker would read tsconfig.json through TypeScript's JavaScript interface, which the
  // TypeScript 7 tool chain no longer has; it only needs it to rewrite "extends" and
  // "references" paths, and this project's tsconfig.json has neither.
  tsconfigFile: "tsconfig.stryker-unused.json",
  reporters: ["html", "clear-text", "progress"],
  htmlReporter: { fileName: "reports/mutation/index.html" },
  clearTextReporter: { allowColor: false, logTests: false },
  // Each runner starts a Chromium of its own; one runner at a time keeps a small machine usable.
  concurrency: 1,
  timeoutMS: 30_000,
  dryRunTimeoutMinutes: 30,
  // The sandbox sits inside ui/, so Node finds ui/node_modules by walking up; the build
  // leaves a node_modules/.vite cache in the sandbox that a link could not replace.
  symlinkNodeModules: false,
  ignorePatterns: ["test-results", "reports"],
};
