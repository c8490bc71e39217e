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

function through<T>(use: (b: Bridge) => Promise<T>): Promise<T> {
  const b = current();
  if (!b) return Promise.reject(MISSING);
  try {
    return Promise.resolve(use(b));
  } catch (err) {
    return Promise.reject(err);
  }
}

export const bridge: Bridge = {
  invoke: (command, args) => through((b) => b.invoke(command, args)),
  listen: (event, handler) => through((b) => b.listen(event, handler)),
};

/** The text of a command failure: the core rejects with the message string itself. */
export function failureText(err: unknown): string {
  if (typeof err === "string") return err;
  if (err instanceof Error) return err.message;
  return String(err);
}
