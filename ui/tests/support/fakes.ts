// In-process stand-ins for the bridge, the clock and the document's visibility.

import { vi } from "vitest";
import type { Bridge } from "../../src/bridge";
import type { Clock, Visibility } from "../../src/poller";

interface Call {
  command: string;
  args?: Record<string, unknown>;
  resolve(value: unknown): void;
  reject(message: string): void;
}

/** A bridge whose every invocation waits until the test answers it. */
export class FakeBridge implements Bridge {
  calls: Call[] = [];
  handlers = new Map<string, Set<(payload: unknown) => void>>();
  unlistened: string[] = [];
  listenResults = new Map<string, Promise<unknown>>();
  log: string[] = [];

  invoke(command: string, args?: Record<string, unknown>): Promise<unknown> {
    this.log.push(command);
    return new Promise((resolve, reject) => this.calls.push({ command, args, resolve, reject }));
  }

  listen(event: string, handler: (payload: unknown) => void): Promise<() => void> {
    this.log.push(`listen ${event}`);
    const set = this.handlers.get(event) ?? new Set();
    this.handlers.set(event, set);
    set.add(handler);
    const unlisten = () => {
      set.delete(handler);
      this.unlistened.push(event);
    };
    return this.listenResults.get(event)?.then(() => unlisten) ?? Promise.resolve(unlisten);
  }

  emit(event: string, payload: unknown): void {
    for (const h of this.handlers.get(event) ?? []) h(payload);
  }

  /** The oldest unanswered call of a command. */
  take(command: string): Call {
    const i = this.calls.findIndex((c) => c.command === command);
    if (i < 0) throw new Error(`no pending ${command}`);
    return this.calls.splice(i, 1)[0]!;
  }

  pending(command: string): number {
    return this.calls.filter((c) => c.command === command).length;
  }
}

export const fakeClock: Clock = {
  now: () => Date.now(),
  setTimeout: (fn, ms) => setTimeout(fn, ms),
  clearTimeout: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
};

export class FakeVisibility implements Visibility {
  visible = true;
  listeners = new Set<() => void>();
  isVisible(): boolean {
    return this.visible;
  }
  onChange(fn: () => void): () => void {
    this.listeners.add(fn);
    return () => this.listeners.delete(fn);
  }
  set(visible: boolean): void {
    this.visible = visible;
    for (const fn of [...this.listeners]) fn();
  }
}

export const MIN = 60_000;

/** Lets queued promise callbacks run. */
export const settle = () => vi.advanceTimersByTimeAsync(0);
