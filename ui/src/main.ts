import { createApp } from "./app";
import { bridge } from "./bridge";
import { mountView } from "./view";

const root = document.getElementById("root")!;
let render: (state: Parameters<ReturnType<typeof mountView>>[0]) => void = () => {};
const app = createApp({
  bridge,
  clock: {
    now: () => Date.now(),
    setTimeout: (fn, ms) => window.setTimeout(fn, ms),
    clearTimeout: (handle) => window.clearTimeout(handle as number),
  },
  visibility: {
    isVisible: () => document.visibilityState === "visible",
    onChange(fn) {
      document.addEventListener("visibilitychange", fn);
      return () => document.removeEventListener("visibilitychange", fn);
    },
  },
  render: (state) => render(state),
});
render = mountView(root, app);
render(app.state);
app.start();

window.addEventListener("pagehide", (e) => {
  if (!e.persisted) app.destroy();
});
