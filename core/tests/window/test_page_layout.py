"""The page in the real window at its smallest size: a launch failure of two lines keeps its
lines apart, and together with a failed update nothing scrolls."""
import json
import os
import subprocess
import sys
import tempfile
import unittest

from webdriver import Session, start_dev_service

LAUNCHER = os.environ.get("NB_LAUNCHER", "")
SCREENSHOTS = os.environ.get("NB_SCREENSHOTS", "screenshots")
DEV_SERVICE = os.environ.get("NB_DEV_SERVICE", "")
DEV_KEYS = os.environ.get("NB_DEV_KEYS", "")

if not os.environ.get("DISPLAY") or not LAUNCHER:
    print("no display or no launcher; run under scripts/with-session.sh", file=sys.stderr)
    sys.exit(77)

PLACEHOLDER = "return document.querySelector('#api-key') && document.querySelector('#api-key').placeholder"

# The status text's line boxes as laid out: the left edge and the text of each.
LINE_BOXES = """
const status = document.querySelector('.status');
const node = [...status.childNodes].flatMap((n) => [...n.childNodes]).find((n) => n.nodeType === Node.TEXT_NODE);
const text = node.textContent;
const lines = [];
for (let i = 0; i < text.length; i++) {
  if (text[i] === '\\n') continue;
  const range = document.createRange();
  range.setStart(node, i);
  range.setEnd(node, i + 1);
  // WebKit also reports an empty box at the end of the previous line for the first
  // character after a line break; the character's own box is the last one with a width.
  const r = [...range.getClientRects()].filter((b) => b.width > 0).pop();
  if (!r) continue;
  const last = lines[lines.length - 1];
  if (last && Math.abs(last.top - r.top) < 2) last.text += text[i];
  else lines.push({top: r.top, left: Math.round(r.left), text: text[i]});
}
return lines.map((l) => ({left: l.left, text: l.text}));
"""

EXTENT = """
const d = document.scrollingElement;
return {scrollHeight: d.scrollHeight, height: d.clientHeight, scrollWidth: d.scrollWidth, width: d.clientWidth,
        scrolledBy: [window.scrollX, window.scrollY], view: [innerWidth, innerHeight]};
"""


# Resolves after the next two frames, so a screenshot shows what the last change drew.
PAINTED = """
const done = arguments[arguments.length - 1];
requestAnimationFrame(() => requestAnimationFrame(() => done(true)));
"""


def forget_saved_key():
    subprocess.run(["secret-tool", "clear", "service", "Nimbara AI Assistant",
                    "account", "codex-api-key"], check=False)


@unittest.skipUnless(DEV_SERVICE and os.path.exists(DEV_SERVICE), "no development service")
class PageAtTheSmallestWindow(unittest.TestCase):
    """Against the development service, whose feed offers a release that cannot be downloaded
    and whose disk images are missing, so both installs and the update fail."""

    def setUp(self):
        forget_saved_key()
        data = tempfile.TemporaryDirectory()
        self.addCleanup(data.cleanup)
        os.makedirs(os.path.join(data.name, "updates"))
        with open(os.path.join(data.name, "updates", "linux-x86_64.json"), "w") as feed:
            json.dump({"version": "9.9.9", "url": "https://localhost:47801/updates/missing.tar.gz",
                       "signature": "missing"}, feed)
        self.service = start_dev_service(self, DEV_SERVICE, DEV_KEYS, "--data", data.name)
        self.session = Session(LAUNCHER)
        self.addCleanup(self.session.close)

    def test_two_line_failure_and_failed_update_fit_the_smallest_window(self):
        s = self.session
        s.wait_for(PLACEHOLDER)
        s.call("POST", "/window/rect", {"width": 440, "height": 470})
        rect = s.call("GET", "/window/rect")
        self.assertEqual((rect["width"], rect["height"]), (440, 470))
        # On Linux the window's menu bar takes part of those 470 pixels from the page.
        s.wait_for("return innerWidth === 440 && innerHeight <= 470")

        s.type("#api-key", "sk-window-test-0004")
        s.click("button.save")
        s.wait_for(PLACEHOLDER + " === '已保存 sk-••••0004'")
        s.wait_for("return !!document.querySelector('.update-button')")

        s.click("button.launch")
        failure = s.wait_for("const e = document.querySelector('.status.error'); return e && e.textContent", 120)
        s.async_script(PAINTED)
        s.screenshot(os.path.join(SCREENSHOTS, "window-two-line-failure-440x470.png"))
        first, second = failure.split("\n")
        self.assertTrue(first.startswith("Codex："), failure)
        self.assertTrue(second.startswith("CC Switch："), failure)
        lines = s.script(LINE_BOXES)
        self.assertEqual(len({line["left"] for line in lines}), 1, lines)
        self.assertTrue(any(line["text"].startswith("CC Switch：") for line in lines[1:]), lines)

        s.click("button.update-button")
        s.wait_for("const b = document.querySelector('.update-button'); return b && !b.disabled "
                   "&& !document.querySelector('.update-row').textContent.includes('正在下载更新')", 60)
        s.async_script(PAINTED)
        s.screenshot(os.path.join(SCREENSHOTS, "window-worst-case-440x470.png"))
        row = s.script("return document.querySelector('.update-row span').textContent")
        self.assertNotIn("发现新版", row)
        extent = s.script(EXTENT)
        self.assertLessEqual(extent["scrollHeight"], extent["height"], extent)
        self.assertLessEqual(extent["scrollWidth"], extent["width"], extent)
        self.assertEqual(extent["scrolledBy"], [0, 0])
        self.assertEqual(s.script(LINE_BOXES), lines)


if __name__ == "__main__":
    unittest.main()
