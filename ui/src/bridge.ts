// The only door to the core. The core's injected script defines window.__NB__ before
// any page script runs; tests put a stub in its place. The lookup happens on every
// call, so a missing bridge turns into ordinary command failures instead of a page
// that never renders.

export type Unlisten = () => void;

export interface Bridge {
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): Promise<Unlisten>;
}

declare global {
  interface Window {
    __NB__?: Bridge;
  }
}

const MISSING = "NB bridge unavailable";

function current(): Bridge | undefined {
  return typeof window === "undefined" ? undefined : window.__NB__;
}

export const bridge: Bridge = {
  invoke(command, args) {
    const b = current();
    if (!b) return Promise.reject(MISSING);
    try {
      return Promise.resolve(b.invoke(command, args));
    } catch (err) {
      return Promise.reject(err);
    }
  },
  listen(event, handler) {
    const b = current();
    if (!b) return Promise.reject(MISSING);
    try {
      return Promise.resolve(b.listen(event, handler));
    } catch (err) {
      return Promise.reject(err);
    }
  },
};

/** The text of a command failure: the core rejects with the message string itself. */
export function failureText(err: unknown): string {
  if (typeof err === "string") return err;
  if (err instanceof Error) return err.message;
  return String(err);
}
