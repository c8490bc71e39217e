// One usage polling run. A run is created while a key is configured and replaced by a
// fresh one whenever the settings are saved; a stopped run never touches the page
// again, even when its query answers later.

import { backoffMs } from "./logic";

export interface Clock {
  now(): number;
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

export interface Visibility {
  isVisible(): boolean;
  /** Calls fn on every visibility change; returns the function that stops it. */
  onChange(fn: () => void): () => void;
}

export interface PollTarget {
  query(): Promise<unknown>;
  succeeded(answer: unknown): void;
  failed(): void;
}

export interface PollRun {
  stop(): void;
}

export function startPollRun(target: PollTarget, clock: Clock, visibility: Visibility): PollRun {
  let alive = true;
  let failures = 0;
  let nextDueAt = 0;
  let inFlight = false;
  let timer: unknown = null;

  const cancel = () => {
    if (timer !== null) clock.clearTimeout(timer);
    timer = null;
  };

  const schedule = () => {
    cancel();
    if (alive && visibility.isVisible()) {
      timer = clock.setTimeout(poll, Math.max(1, nextDueAt - clock.now()));
    }
  };

  const finish = () => {
    inFlight = false;
    nextDueAt = clock.now() + backoffMs(failures);
    schedule();
  };

  function poll(): void {
    timer = null;
    if (!alive || inFlight || !visibility.isVisible()) return;
    if (clock.now() < nextDueAt) {
      schedule();
      return;
    }
    inFlight = true;
    target.query().then(
      (answer) => {
        failures = 0;
        if (alive) target.succeeded(answer);
        finish();
      },
      () => {
        failures += 1;
        if (alive) target.failed();
        finish();
      },
    );
  }

  const unwatch = visibility.onChange(() => {
    cancel();
    if (visibility.isVisible()) poll();
  });
  poll();

  return {
    stop() {
      alive = false;
      cancel();
      unwatch();
    },
  };
}
