"""A small WebDriver client for driving the launcher's window through WebKitWebDriver."""
import base64
import json
import os
import socket
import subprocess
import time
import urllib.error
import urllib.request


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def start_listening(test, command, port, name):
    """Starts a loopback server for one test, stops it when the test ends, and returns its
    process once it accepts connections on `port` (failing the test, with `name`, if it never
    does)."""
    # A program already on the port would answer the probe below in the server's place.
    with socket.socket() as probe:
        test.assertNotEqual(probe.connect_ex(("127.0.0.1", port)), 0,
                            f"port {port} is taken by another program; {name} needs it")
    process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    test.addCleanup(process.wait, 10)
    test.addCleanup(process.terminate)
    deadline = time.time() + 20
    while True:
        with socket.socket() as probe:
            if probe.connect_ex(("127.0.0.1", port)) == 0:
                return process
        test.assertIsNone(process.poll(), f"{name} did not start")
        test.assertLess(time.time(), deadline, f"{name} is not listening")
        time.sleep(0.05)


def start_dev_service(test, service, keys, *extra):
    """The development service on the dev build's port for one test."""
    return start_listening(test, [service, "--port", "47801", "--certs", keys, *extra], 47801,
                           "the development service")


class WebDriverError(Exception):
    pass


class Session:
    """One WebDriver session on the launcher started with "--automation"."""

    def __init__(self, binary, env=None):
        self.port = free_port()
        self.driver = subprocess.Popen(
            ["WebKitWebDriver", f"--port={self.port}"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
        self.base = f"http://127.0.0.1:{self.port}"
        deadline = time.time() + 20
        while True:
            try:
                self._call("GET", "/status")
                break
            except Exception:
                if time.time() > deadline:
                    raise
                time.sleep(0.1)
        caps = {"capabilities": {"alwaysMatch": {
            "webkitgtk:browserOptions": {"binary": binary, "args": ["--automation"]}}}}
        self.id = self._call("POST", "/session", caps)["sessionId"]

    def _call(self, method, path, body=None):
        data = None if body is None else json.dumps(body).encode()
        request = urllib.request.Request(self.base + path, data=data, method=method,
                                         headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(request, timeout=60) as response:
                payload = json.loads(response.read() or b"{}")
        except urllib.error.HTTPError as error:
            raise WebDriverError(error.read().decode(errors="replace")) from None
        return payload.get("value", payload)

    def call(self, method, path, body=None):
        return self._call(method, f"/session/{self.id}{path}", body)

    def script(self, source, *args):
        return self.call("POST", "/execute/sync", {"script": source, "args": list(args)})

    def async_script(self, source, *args):
        return self.call("POST", "/execute/async", {"script": source, "args": list(args)})

    def find(self, css):
        found = self.call("POST", "/element", {"using": "css selector", "value": css})
        return next(iter(found.values()))

    def switch_to_frame(self, css):
        """Runs the following commands in the frame of the iframe element `css`."""
        element = {"element-6066-11e4-a52e-4f735466cecf": self.find(css)}
        self.call("POST", "/frame", {"id": element})

    def switch_to_top(self):
        self.call("POST", "/frame", {"id": None})

    def wait_enabled(self, css, timeout=20):
        """The page disables its field and buttons while it loads or works; a click or keys sent
        then would be lost, so a test acts only once the control takes input."""
        self.wait_for("const e = document.querySelector(arguments[0]); return !!e && !e.disabled",
                      timeout, css)

    def click(self, css):
        self.wait_enabled(css)
        self.call("POST", f"/element/{self.find(css)}/click", {})

    def type(self, css, text):
        self.wait_enabled(css)
        self.call("POST", f"/element/{self.find(css)}/value", {"text": text})

    def wait_for(self, source, timeout=20, *args):
        deadline = time.time() + timeout
        while True:
            value = self.script(source, *args)
            if value:
                return value
            if time.time() > deadline:
                raise AssertionError(f"timed out waiting for: {source}")
            time.sleep(0.2)

    def screenshot(self, path):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(base64.b64decode(self.call("GET", "/screenshot")))

    def close(self):
        try:
            self.call("DELETE", "")
        except Exception:
            pass
        self.driver.terminate()
        self.driver.wait(timeout=10)
