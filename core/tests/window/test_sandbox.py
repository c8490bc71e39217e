"""The development sandbox end to end, as scripts/run.sh starts it: the real launcher in a
throwaway home with the stand-in macOS tools, the development service with the stand-in disk
images and a signed update. One press of the button installs both applications from real
downloads, writes the configuration, opens the stand-in Codex window and quits, and the real
Codex answers on what it wrote (scripts/sandbox-codex.sh); started again,
the launcher installs the update into the sandbox's copy and comes back as the new version.
Nothing outside the sandbox changes, not even a home and Codex folder set in the caller's
environment."""
import hashlib
import json
import os
import signal
import sqlite3
import subprocess
import sys
import tempfile
import time
import unittest

from webdriver import Session, start_dev_service

LAUNCHER = os.environ.get("NB_LAUNCHER", "")
SOURCE = os.environ.get("NB_SOURCE_DIR", "")
TREE = os.environ.get("NB_BINARY_DIR", "")
DEV_SERVICE = os.environ.get("NB_DEV_SERVICE", "")
DEV_KEYS = os.environ.get("NB_DEV_KEYS", "")
SCREENSHOTS = os.environ.get("NB_SCREENSHOTS", "screenshots")

if not os.environ.get("DISPLAY") or not LAUNCHER:
    print("no display or no launcher; run under scripts/with-session.sh", file=sys.stderr)
    sys.exit(77)

SERVED = os.path.join(TREE, "sandbox-service")
KEY = "sk-nb-sandbox-0001"
# Parenthesised so that a method appended to it, such as .includes(...), applies to the row's
# text and not only to the empty string of the missing-row case.
UPDATE_ROW = "const r = document.querySelector('.update-row'); return (r ? r.textContent : '')"


def snapshot(root, skip):
    """Every path below root except those below skip, with its kind, mode and content digest."""
    seen = {}
    for folder, dirs, files in os.walk(root):
        dirs[:] = [d for d in dirs if os.path.join(folder, d) != skip]
        for name in dirs + files:
            path = os.path.join(folder, name)
            st = os.lstat(path)
            digest = ""
            if os.path.isfile(path) and not os.path.islink(path):
                with open(path, "rb") as f:
                    digest = hashlib.sha256(f.read()).hexdigest()
            seen[os.path.relpath(path, root)] = (st.st_mode, st.st_mtime_ns, digest)
    return seen


def running(executable):
    """Pids whose executable is the given file."""
    pids = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                if os.readlink(f"/proc/{entry}/exe") == executable:
                    pids.append(int(entry))
            except OSError:
                pass
    return pids


def wait_until(check, timeout, what):
    deadline = time.time() + timeout
    while not check():
        if time.time() > deadline:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(0.2)


@unittest.skipUnless(os.path.exists(os.path.join(SERVED, "data/updates/linux-x86_64.json")),
                     "the sandbox's service data is not built (target nb_dev_sandbox)")
class Sandbox(unittest.TestCase):
    def setUp(self):
        self.outer = tempfile.mkdtemp(prefix="nb-sandbox-test-")
        # The caller's own home and Codex folder, with files a launch would change if it
        # escaped the sandbox.
        self.user_home = os.path.join(self.outer, "user-home")
        for relative, content in [(".codex/config.toml", 'model = "mine"\n'),
                                  (".cc-switch/settings.json", "{}\n"),
                                  ("notes.txt", "keep me\n")]:
            path = os.path.join(self.user_home, relative)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write(content)
        self.sandbox = os.path.join(self.outer, "sandbox")
        caller = dict(os.environ, HOME=self.user_home,
                      CODEX_HOME=os.path.join(self.user_home, ".codex"))
        made = subprocess.run([os.path.join(SOURCE, "scripts/sandbox.sh"), TREE, self.sandbox],
                              env=caller, cwd=SOURCE, capture_output=True, text=True, check=True)
        self.env = dict(caller)
        self.env.update(line.split("=", 1) for line in made.stdout.splitlines())
        self.launcher = self.env["NB_SANDBOX_LAUNCHER"]
        self.before = snapshot(self.outer, self.sandbox)
        self.addCleanup(self.stop_stand_ins)

        subprocess.run(["secret-tool", "clear", "service", "Nimbara AI Assistant",
                        "account", "codex-api-key"], check=False)
        self.service = start_dev_service(
            self, DEV_SERVICE, DEV_KEYS,
            "--data", os.path.join(SERVED, "data"), "--images", os.path.join(SERVED, "images"),
            "--image-rate", str(8 << 20))

    def stop_stand_ins(self):
        for pid in running(self.launcher) + running(os.path.join(self.sandbox, "bin/nb-dev-codex")):
            os.kill(pid, signal.SIGTERM)
        subprocess.run(["rm", "-rf", self.outer], check=False)

    def session(self):
        s = Session(self.launcher, env=self.env)
        self.addCleanup(s.close)
        return s

    def leave_a_cut_off_install(self):
        """What a launcher killed in the middle of an install leaves: the download, the image
        attached at its mount folder (the stand-in tools keep attachments in run/) and the
        staged copy."""
        tmp = os.path.join(self.sandbox, "tmp")
        staged = os.path.join(self.env["HOME"], "Applications/.nb-install-abcdefghij/ChatGPT.app")
        for folder in ["nb-download-abcdefghij", "nb-mount-abcdefghij/volume/ChatGPT.app"]:
            os.makedirs(os.path.join(tmp, folder))
        os.makedirs(staged)
        with open(os.path.join(tmp, "nb-download-abcdefghij/installer.dmg"), "w") as f:
            f.write("image")
        os.makedirs(os.path.join(self.sandbox, "run"), exist_ok=True)
        with open(os.path.join(self.sandbox, "run/attached-images"), "w") as f:
            f.write(f"/dev/disk9\t{tmp}/nb-mount-abcdefghij/volume\t"
                    f"{tmp}/nb-download-abcdefghij/installer.dmg\n")
        return [os.path.join(tmp, "nb-download-abcdefghij"),
                os.path.join(tmp, "nb-mount-abcdefghij"), os.path.dirname(staged)]

    def test_one_press_installs_configures_and_opens_codex_then_the_update_installs(self):
        leftovers = self.leave_a_cut_off_install()
        s = self.session()
        s.wait_for(UPDATE_ROW + ".includes('发现新版 0.6.3')", 60)
        # The start clears what the cut-off install left, beside the window.
        wait_until(lambda: not any(os.path.exists(p) for p in leftovers), 60,
                   "the start to clear the cut-off install")
        with open(os.path.join(self.sandbox, "run/attached-images")) as f:
            self.assertEqual(f.read(), "")
        self.assertTrue(s.script(UPDATE_ROW).startswith("v0.6.2"))
        s.type("#api-key", KEY)
        s.click("button.save")
        meter = s.wait_for("const m = document.querySelector('.usage-meter');"
                           "return m && m.getAttribute('aria-label').startsWith('剩余 $') && m.getAttribute('aria-label')", 60)
        self.assertEqual(meter, "剩余 $12.50 美元 · 5 小时限额")
        s.script("""
window.__rings = {};
new MutationObserver(() => {
  for (const ring of document.querySelectorAll('.install-ring')) {
    const product = ring.getAttribute('aria-label');
    const value = ring.getAttribute('aria-valuenow');
    (window.__rings[product] = window.__rings[product] || []).push(value);
  }
}).observe(document.body, {subtree: true, childList: true, attributes: true});
""")
        s.click("button.launch")
        # Both rings fill from the downloads: values between 0 and 100 on the way, then 100.
        # The launcher still shows them while it configures and waits for the Codex window.
        rings = s.wait_for("""
const r = window.__rings, names = ['Codex 安装进度', 'CC Switch 安装进度'];
return names.every((n) => r[n] && r[n].includes('100')) && r;""", 120)
        for name, values in rings.items():
            self.assertTrue(any(v and 0 < int(v) < 100 for v in values), (name, values))
        # The launcher quits once the stand-in Codex window is confirmed.
        wait_until(lambda: not running(self.launcher), 180, "the launcher to quit after the launch")
        stand_ins = running(os.path.join(self.sandbox, "bin/nb-dev-codex"))
        self.assertEqual(len(stand_ins), 1)
        self.assertTrue(os.path.exists(os.path.join(self.sandbox, "run/windows", str(stand_ins[0]))))

        # Codex installs as OpenAI ships it, ChatGPT.app, and runs the program its Info.plist
        # names.
        home = self.env["HOME"]
        for app in ["ChatGPT.app", "CC Switch.app"]:
            self.assertTrue(os.path.isdir(os.path.join(home, "Applications", app)), app)
        with open(os.path.join(self.sandbox, "run/processes", str(stand_ins[0]))) as f:
            executable = os.path.realpath(f.read())
        self.assertEqual(executable, os.path.realpath(
            os.path.join(home, "Applications/ChatGPT.app/Contents/MacOS/ChatGPT")))
        with open(os.path.join(home, ".codex/config.toml")) as f:
            config = f.read()
        self.assertIn('base_url = "https://localhost:47801/v1"', config)
        self.assertIn(KEY, config)
        with open(os.path.join(home, ".cc-switch/settings.json")) as f:
            self.assertEqual(json.load(f)["currentProviderCodex"], "nimbara-api-codex")
        db = sqlite3.connect(os.path.join(home, ".cc-switch/cc-switch.db"))
        rows = db.execute("SELECT is_current FROM providers WHERE id='nimbara-api-codex' "
                          "AND app_type='codex'").fetchall()
        db.close()
        self.assertEqual(rows, [(1,)])
        self.assertTrue(os.listdir(os.path.join(home, ".cc-switch/nimbara-backups")))

        # The real Codex reads what the launch wrote, the service's policy with its catalog
        # included, and answers through the service: the README's command for it.
        self.assertIn('model = "gpt-5.1-codex"', config)
        self.assertIn("model_catalog_json = ", config)
        ran = subprocess.run([os.path.join(SOURCE, "scripts/sandbox-codex.sh")],
                             env=dict(self.env, NB_DEV_SANDBOX=self.sandbox), cwd=SOURCE,
                             capture_output=True, text=True, timeout=120)
        self.assertEqual(ran.returncode, 0, ran.stderr)
        self.assertIn("streamed by the local stand-in for model gpt-5.1-codex.", ran.stdout,
                      ran.stderr)

        # Started again: the update to the next version installs into the sandbox's copy and
        # the launcher comes back as that version.
        again = self.session()
        again.wait_for(UPDATE_ROW + ".includes('发现新版 0.6.3')", 60)
        again.click("button.update-button")
        identity = os.path.join(os.path.dirname(self.launcher), "identity.json")

        def installed_version():
            try:
                with open(identity) as f:
                    return json.load(f)["version"]
            except (OSError, ValueError):
                return None

        wait_until(lambda: installed_version() == "0.6.3", 120, "the update")
        wait_until(lambda: running(self.launcher), 30, "the restarted launcher")
        for pid in running(self.launcher):
            os.kill(pid, signal.SIGTERM)
        wait_until(lambda: not running(self.launcher), 30, "the restarted launcher to end")
        third = self.session()
        third.wait_for(UPDATE_ROW + ".includes('已是最新版本')", 60)
        self.assertEqual(third.script(UPDATE_ROW), "v0.6.3 · 已是最新版本")
        third.screenshot(os.path.join(SCREENSHOTS, "sandbox-updated.png"))

        self.assertEqual(snapshot(self.outer, self.sandbox), self.before,
                         "files outside the sandbox changed")

    def test_a_stuck_hdiutil_at_the_start_holds_back_neither_the_window_nor_a_launch(self):
        """The start clears a cut-off install beside the window: with hdiutil stuck (the
        stand-in hangs while run/hold-hdiutil exists and says so in run/hdiutil-held), the page
        comes up, a launch installs and quits, and the next start clears the leftovers."""
        leftovers = self.leave_a_cut_off_install()
        run = os.path.join(self.sandbox, "run")
        hold = os.path.join(run, "hold-hdiutil")
        held = os.path.join(run, "hdiutil-held")
        open(hold, "w").close()
        s = self.session()
        # The page is up and the core answers it (the key field waits for the settings).
        s.wait_enabled("#api-key", 60)
        wait_until(lambda: os.path.exists(held), 60, "the start to ask hdiutil about the images")
        for path in leftovers:
            self.assertTrue(os.path.exists(path), path)

        # A launch goes on beside the stuck clearing (which holds the leftovers' folders) and
        # the launcher quits, cutting the clearing off where it waits.
        s.type("#api-key", KEY)
        s.click("button.save")
        s.wait_for("const m = document.querySelector('.usage-meter');"
                   "return m && m.getAttribute('aria-label').startsWith('剩余 $')", 60)
        s.click("button.launch")
        wait_until(lambda: not running(self.launcher), 180, "the launcher to quit after the launch")
        for app in ["ChatGPT.app", "CC Switch.app"]:
            self.assertTrue(os.path.isdir(os.path.join(self.env["HOME"], "Applications", app)))
        self.assertTrue(os.path.exists(held), "the launcher waited for the stuck hdiutil")
        for path in leftovers:
            self.assertTrue(os.path.exists(path), path)

        os.remove(hold)
        again = self.session()
        again.wait_for(UPDATE_ROW + ".includes('发现新版 0.6.3')", 60)
        wait_until(lambda: not any(os.path.exists(p) for p in leftovers), 60,
                   "the next start to clear the cut-off install")
        with open(os.path.join(run, "attached-images")) as f:
            self.assertEqual(f.read(), "")


if __name__ == "__main__":
    unittest.main()
