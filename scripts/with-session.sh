#!/usr/bin/env bash
# Runs a command inside a private desktop session: an X server (Xvfb), a private D-Bus session
# bus and an unlocked gnome-keyring, so the window and the Secret Service backend can be tested
# on a machine without a desktop. Everything started here ends with the command.
#
#   NB_SESSION_DISPLAY=keep   use the display the caller has instead of a new Xvfb screen
#   NB_SESSION_DATA=DIR       keep the keyring in DIR (it persists) instead of a throwaway one
set -euo pipefail
if [[ -z "${NB_IN_SESSION:-}" ]]; then
  export NB_IN_SESSION=1
  # Made before the bus starts: the services it starts on demand (accessibility, dconf) keep
  # their runtime files here rather than in the caller's ~/.cache.
  runtime=$(mktemp -d /tmp/nb-session-XXXXXX)
  chmod 700 "$runtime"
  export XDG_RUNTIME_DIR=$runtime NB_SESSION_RUNTIME=$runtime
  exec dbus-run-session -- "$0" "$@"
fi

# A session started inside this one (NB_IN_SESSION inherited) makes and removes its own folder.
runtime=${NB_SESSION_RUNTIME:-}
unset NB_SESSION_RUNTIME
if [[ -z $runtime ]]; then
  runtime=$(mktemp -d /tmp/nb-session-XXXXXX)
  chmod 700 "$runtime"
fi
export XDG_RUNTIME_DIR=$runtime
export XDG_DATA_HOME=${NB_SESSION_DATA:-$runtime/data}
mkdir -p "$XDG_DATA_HOME"

xvfb_pid=
cleanup() {
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null || true
  [[ -n "${keyring_pid:-}" ]] && kill "$keyring_pid" 2>/dev/null || true
  rm -rf "$runtime"
}
trap cleanup EXIT
if [[ ${NB_SESSION_DISPLAY:-} != keep || -z ${DISPLAY:-} ]]; then
  display=":$((90 + RANDOM % 400))"
  Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  export DISPLAY=$display
  for _ in $(seq 50); do [[ -e /tmp/.X11-unix/X${display#:} ]] && break; sleep 0.1; done
fi

# The daemon creates and unlocks a login keyring with a throw-away password read from stdin, so
# nothing ever prompts. It lives in this session's own data directory.
eval "$(printf 'nb-session' | gnome-keyring-daemon --daemonize --unlock --components=secrets 2>/dev/null)"
keyring_pid=${GNOME_KEYRING_PID:-}
export GNOME_KEYRING_CONTROL

"$@"
