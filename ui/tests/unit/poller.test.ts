import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { startPollRun } from "../../src/poller";
import { fakeClock, FakeVisibility, MIN, settle } from "../support/fakes";

type Answer = { resolve(): void; reject(): void };

function setup(visible = true) {
  const visibility = new FakeVisibility();
  visibility.visible = visible;
  const queries: Answer[] = [];
  const results: string[] = [];
  const run = startPollRun(
    {
      query: () =>
        new Promise<unknown>((resolve, reject) => {
          queries.push({ resolve: () => resolve({ n: queries.length }), reject: () => reject("x") });
        }),
      succeeded: () => results.push("ok"),
      failed: () => results.push("fail"),
    },
    fakeClock,
    visibility,
  );
  return { run, visibility, queries, results };
}

beforeEach(() => {
  vi.useFakeTimers({ now: 1_000_000 });
});
afterEach(() => {
  vi.useRealTimers();
});

describe("usage polling run", () => {
  it("queries at once, then follows the back-off schedule and resets on success", async () => {
    const { queries, results } = setup();
    expect(queries).toHaveLength(1);
    // fail, fail, fail, fail, succeed, then the next waits 5 minutes again
    const outcomes = ["reject", "reject", "reject", "reject", "resolve", "resolve"] as const;
    const waits = [10, 20, 30, 30, 5, 5];
    for (const [i, outcome] of outcomes.entries()) {
      queries[i]![outcome]();
      await settle();
      await vi.advanceTimersByTimeAsync(waits[i]! * MIN - 1);
      expect(queries, `still waiting after outcome ${i}`).toHaveLength(i + 1);
      await vi.advanceTimersByTimeAsync(1);
      expect(queries, `queried after ${waits[i]} minutes`).toHaveLength(i + 2);
    }
    expect(results).toEqual(["fail", "fail", "fail", "fail", "ok", "ok"]);
  });

  it("keeps one query in flight however often the window is shown", async () => {
    const { queries, visibility } = setup();
    visibility.set(false);
    visibility.set(true);
    await vi.advanceTimersByTimeAsync(60 * MIN);
    expect(queries).toHaveLength(1);
  });

  it("does not query while hidden; showing it queries when due and otherwise waits for the rest", async () => {
    const { queries, visibility } = setup(false);
    await vi.advanceTimersByTimeAsync(60 * MIN);
    expect(queries).toHaveLength(0);
    visibility.set(true);
    expect(queries).toHaveLength(1);

    queries[0]!.resolve();
    await settle();
    await vi.advanceTimersByTimeAsync(2 * MIN);
    visibility.set(false);
    await vi.advanceTimersByTimeAsync(4 * MIN); // due time passes while hidden
    expect(queries).toHaveLength(1);
    visibility.set(true);
    expect(queries).toHaveLength(2);

    queries[1]!.resolve();
    await settle();
    await vi.advanceTimersByTimeAsync(2 * MIN);
    visibility.set(false);
    visibility.set(true); // shown again before the due time
    expect(queries).toHaveLength(2);
    await vi.advanceTimersByTimeAsync(3 * MIN - 1);
    expect(queries).toHaveLength(2);
    await vi.advanceTimersByTimeAsync(1);
    expect(queries).toHaveLength(3);
  });

  it("after stop drops the answer in flight and never queries again", async () => {
    const { run, queries, results, visibility } = setup();
    run.stop();
    queries[0]!.resolve();
    await settle();
    visibility.set(false);
    visibility.set(true);
    await vi.advanceTimersByTimeAsync(120 * MIN);
    expect(results).toEqual([]);
    expect(queries).toHaveLength(1);
    expect(visibility.listeners.size).toBe(0);
  });
});
