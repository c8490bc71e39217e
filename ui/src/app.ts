// The page's behaviour without the DOM: start-up, the three operations, event
// acceptance and usage polling. The view calls the actions and re-renders on every
// state change; tests drive the same object with a stub bridge and fake timers.

import { failureText, type Bridge, type Unlisten } from "./bridge";
import {
  draftEmpty,
  hasUpdate,
  initialState,
  TEXT,
  toInstall,
  toSettings,
  toUpdateInfo,
  toUsage,
  updateProgressText,
  type State,
} from "./logic";
import { startPollRun, type Clock, type PollRun, type Visibility } from "./poller";

export interface Host {
  bridge: Bridge;
  clock: Clock;
  visibility: Visibility;
  render(state: State): void;
}

export interface App {
  readonly state: State;
  start(): void;
  editKey(text: string): void;
  save(): Promise<void>;
  launch(): Promise<void>;
  installUpdate(): Promise<void>;
  destroy(): void;
}

export function createApp(host: Host): App {
  const { bridge, clock, visibility } = host;
  let state = initialState();
  let alive = true;
  const unlisteners: Unlisten[] = [];
  let run: PollRun | null = null;
  let runKey: number | null = null;

  const set = (patch: Partial<State>) => {
    if (!alive) return;
    state = { ...state, ...patch };
    syncPolling();
    host.render(state);
  };

  // A run exists while a key is configured; a change of usageEpoch or of the
  // configured flag replaces it, stopping the old run first.
  function syncPolling(): void {
    const key = alive && state.savedSettings.configured ? state.usageEpoch : null;
    if (key === runKey) return;
    run?.stop();
    run = null;
    runKey = key;
    if (key === null) return;
    // The run itself drops answers that arrive after it was stopped.
    run = startPollRun(
      {
        query: () => bridge.invoke("load_usage"),
        succeeded: (answer) => set({ lastUsage: toUsage(answer), usageUnavailable: false }),
        failed: () => set({ lastUsage: null, usageUnavailable: true }),
      },
      clock,
      visibility,
    );
  }

  function subscribe(event: string, handler: (payload: unknown) => void): void {
    bridge
      .listen(event, (payload) => {
        if (alive) handler(payload);
      })
      .then(
        (unlisten) => {
          if (alive) unlisteners.push(unlisten);
          else unlisten();
        },
        () => {
          // Without the subscription the page simply gets no such events.
        },
      );
  }

  const payloadObject = (p: unknown): Record<string, unknown> =>
    typeof p === "object" && p !== null ? (p as Record<string, unknown>) : {};

  function start(): void {
    bridge.invoke("check_update").then(
      (answer) => {
        const info = toUpdateInfo(answer);
        set({
          updateInfo: info,
          updateText: info.available ? TEXT.updateAvailable(info.available) : TEXT.upToDate,
        });
      },
      () => set({ updateText: TEXT.updateCheckFailed }),
    );
    subscribe("update-progress", (payload) => {
      if (state.updating) set({ updateText: updateProgressText(payloadObject(payload)) });
    });
    subscribe("setup-progress", (payload) => {
      set({ statusText: String(payloadObject(payload).message ?? ""), installs: new Map() });
    });
    subscribe("install-progress", (payload) => {
      if (!state.launching) return;
      const entry = toInstall(payload);
      if (!entry) return;
      const installs = new Map(state.installs);
      installs.set(entry.product, entry);
      set({ installs, statusText: "" });
    });
    bridge.invoke("load_settings").then(
      (answer) => set({ savedSettings: toSettings(answer), statusText: "", settingsLoading: false }),
      () => set({ statusIsError: true, statusText: TEXT.settingsFailed, settingsLoading: false }),
    );
  }

  async function save(): Promise<void> {
    if (draftEmpty(state) || state.busy || state.settingsLoading) return;
    set({ busy: true, statusIsError: false, statusText: TEXT.saving });
    try {
      const answer = await bridge.invoke("save_settings", { key: state.keyDraft.trim(), confirmed: true });
      set({
        savedSettings: { configured: true, masked_key: toSettings(answer).masked_key },
        lastUsage: null,
        usageUnavailable: false,
        usageEpoch: state.usageEpoch + 1,
        keyDraft: "",
        statusText: "",
      });
    } catch (err) {
      set({ statusIsError: true, statusText: failureText(err) });
    }
    set({ busy: false });
  }

  async function launch(): Promise<void> {
    if (!state.savedSettings.configured || state.busy || !draftEmpty(state)) return;
    set({ launching: true, installs: new Map(), busy: true, statusIsError: false, statusText: TEXT.preparing });
    try {
      await bridge.invoke("launch_codex");
      set({ statusText: "" });
    } catch (err) {
      set({ statusIsError: true, statusText: failureText(err) });
    }
    set({ launching: false, installs: new Map(), busy: false });
  }

  async function installUpdate(): Promise<void> {
    if (state.busy || !hasUpdate(state)) return;
    set({ busy: true, updating: true, updateText: TEXT.downloadingUpdate });
    try {
      await bridge.invoke("install_update");
      set({ updateText: TEXT.updateDone });
    } catch (err) {
      set({ updateText: failureText(err) });
    }
    set({ updating: false, busy: false });
  }

  return {
    get state() {
      return state;
    },
    start,
    editKey(text) {
      set({ keyDraft: text, statusIsError: false });
    },
    save,
    launch,
    installUpdate,
    destroy() {
      if (!alive) return;
      alive = false;
      syncPolling();
      for (const unlisten of unlisteners.splice(0)) {
        try {
          unlisten();
        } catch {
          // The page is going away; a failed unlisten has no one left to tell.
        }
      }
    },
  };
}
