"""scripts/run.sh in its private display session after the launcher has quit: a launch ends
with the stand-in Codex window open, and the session (and that window with it) stays until the
window closes, with a screenshot of it written, so that a newcomer sees what the launch did."""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

SOURCE = os.environ.get("NB_SOURCE_DIR", "")
TREE = os.environ.get("NB_BINARY_DIR", "")
STAND_IN = os.path.join(TREE, "core/dev/nb-dev-codex")

if not os.environ.get("DISPLAY") or not SOURCE:
    print("no display or no source folder; run under scripts/with-session.sh", file=sys.stderr)
    sys.exit(77)

# What the end of a launch leaves, without the rest of it: the stand-in Codex window, opened in
# a session of its own as the sandbox's `open` does, and the launcher quitting once it is up.
LAUNCHER = """#!/bin/sh
setsid "$NB_DEV_SANDBOX/bin/nb-dev-codex" "$NB_DEV_SANDBOX/home/Applications/ChatGPT.app" \\
  "$NB_DEV_SANDBOX/run" codex:// >/dev/null 2>&1 &
while [ -z "$(ls "$NB_DEV_SANDBOX/run/windows")" ]; do sleep 0.1; done
"""


def wait_until(check, timeout):
    deadline = time.time() + timeout
    while not check() and time.time() < deadline:
        time.sleep(0.2)
    return check()


@unittest.skipUnless(os.access(STAND_IN, os.X_OK),
                     "the stand-in Codex window is not built (target nb-dev-codex)")
class RunScript(unittest.TestCase):
    def test_the_private_session_stays_while_the_codex_window_is_open_and_shows_it(self):
        sandbox = tempfile.mkdtemp(prefix="nb-run-test-")
        self.addCleanup(shutil.rmtree, sandbox, True)
        for folder in ["bin", "run/windows", "run/processes", "home"]:
            os.makedirs(os.path.join(sandbox, folder))
        shutil.copy(STAND_IN, os.path.join(sandbox, "bin/nb-dev-codex"))
        # The installed Codex as the stand-in reads it: the program its Info.plist names.
        contents = os.path.join(sandbox, "home/Applications/ChatGPT.app/Contents")
        os.makedirs(os.path.join(contents, "MacOS"))
        with open(os.path.join(contents, "Info.plist"), "w") as f:
            f.write('<?xml version="1.0" encoding="UTF-8"?>\n<plist version="1.0"><dict>'
                    '<key>CFBundleExecutable</key><string>ChatGPT</string></dict></plist>\n')
        open(os.path.join(contents, "MacOS/ChatGPT"), "w").close()
        launcher = os.path.join(sandbox, "launcher")
        with open(launcher, "w") as f:
            f.write(LAUNCHER)
        os.chmod(launcher, 0o755)
        shot = os.path.join(sandbox, "shot.png")
        codex_shot = os.path.join(sandbox, "shot-codex.png")
        env = dict(os.environ, NB_DEV_SANDBOX=sandbox, NB_SANDBOX_LAUNCHER=launcher,
                   NB_RUN_SCREENSHOT=shot, HOME=os.path.join(sandbox, "home"),
                   CODEX_HOME=os.path.join(sandbox, "home/.codex"))
        said = os.path.join(sandbox, "run.log")
        with open(said, "w") as log:
            run = subprocess.Popen([os.path.join(SOURCE, "scripts/run.sh"), "--in-session"],
                                   env=env, stdout=subprocess.DEVNULL, stderr=log)
        self.addCleanup(lambda: run.poll() is None and run.kill())

        def told(text):
            with open(said) as f:
                return text in f.read()

        wait_until(lambda: told(f"screenshot of the stand-in Codex window: {codex_shot}")
                   or run.poll() is not None, 60)
        self.assertIsNone(run.poll(), "run.sh ended while the stand-in Codex window was open")
        self.assertTrue(os.path.exists(codex_shot), "no screenshot of the stand-in Codex window")
        pid = int(os.listdir(os.path.join(sandbox, "run/windows"))[0])
        self.addCleanup(lambda: os.path.exists(f"/proc/{pid}/exe") and os.kill(pid, signal.SIGTERM))
        # The screen is black but for that window: trimmed, the picture is the window.
        size = subprocess.run(["convert", codex_shot, "-trim", "-format", "%w %h", "info:"],
                              capture_output=True, text=True, check=True).stdout.split()
        width, height = int(size[0]), int(size[1])
        self.assertTrue(600 <= width < 1280 and 400 <= height < 800, size)

        time.sleep(2)
        self.assertIsNone(run.poll(), "run.sh did not wait for the stand-in Codex window")
        os.kill(pid, signal.SIGTERM)
        self.assertEqual(run.wait(timeout=15), 0)


if __name__ == "__main__":
    unittest.main()
