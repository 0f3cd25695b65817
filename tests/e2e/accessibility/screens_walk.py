"""Each screen of Lintra read over the accessibility bus, the way a screen reader reads it: the
welcome page and the sign-in modal of a first start, then, signed in through the harness, the
shell with its columns, the settings panel, a settings dialog it opens, a column's menu and the
history panel. Every screen is reached by a screen reader's own press.

Usage: screens_walk.py BIN_DIR GATEWAY_SERVER ARTEFACT_DIR

Each screen's tree is kept as screen-NAME.txt (and a screenshot) under ARTEFACT_DIR. The walk
fails (exit 1) on a showing control with no name, on a control a press does not reach, and on a
screen that did not show, naming the screen.
"""

import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from atspi_driver import App, StepFailed, keys, screenshot  # noqa: E402
from atspi_tree import read_tree  # noqa: E402

PASS = {"p": "pass-e2e", "k": "key-e2e", "n": "Screens Test"}


class Screens:
    def __init__(self, bin_dir, gateway_server, artefacts):
        self.bin_dir = os.path.abspath(bin_dir)
        self.artefacts = artefacts
        os.makedirs(artefacts, exist_ok=True)
        self.work = tempfile.mkdtemp(prefix="lintra-screens-")
        self.gateway = subprocess.Popen(
            [gateway_server, "--socket", "--record", os.path.join(self.work, "requests.jsonl"),
             "--pass", PASS["p"], PASS["k"], PASS["n"]],
            # Its errors go to a file: a gateway left behind by a walk that died must not hold the
            # test's output open, or the test command waits for it until the time-out.
            stdout=subprocess.PIPE, stderr=open(os.path.join(self.work, "gateway.log"), "w"), text=True)
        line = self.gateway.stdout.readline().strip()
        if not line.startswith("listening "):
            raise StepFailed(f"the fake gateway printed {line!r}")
        self.base_url = line[len("listening "):]
        sim = {"defaultInput": "desk",
               "devices": [{"uid": "desk", "name": "Desk Mic", "inputChannels": 1, "nominalRate": 48000,
                            "signal": {"kind": "silence"}}]}
        self.sim_file = os.path.join(self.work, "sim.json")
        with open(self.sim_file, "w") as f:
            json.dump(sim, f)
        self.proc = None
        self.app = None
        self.faults = []

    def start_app(self, run, signed_in):
        home = os.path.join(self.work, run)
        os.makedirs(os.path.join(home, "run"), mode=0o700)
        support = os.path.join(home, "support")
        if signed_in:
            # Three columns, the first on the simulated microphone.
            os.makedirs(os.path.join(support, "g3"))
            with open(os.path.join(support, "g3", "settings.json"), "w") as f:
                json.dump({"allColumns": [
                    {"id": 1, "language": "en", "channel": 1, "source_device_id": "desk", "source_display_name": "Desk Mic"},
                    {"id": 2, "language": "de", "channel": -1}, {"id": 3, "language": "ja", "channel": -1}],
                    "next_col_n": 4, "audioDeviceId": "desk", "micMode": "talk/mute", "microphoneMode": "perColumn",
                    "_schema_version": 6}, f)
        env = dict(os.environ)
        env.update({
            "HOME": home, "XDG_DATA_HOME": home + "/data", "XDG_CONFIG_HOME": home + "/config",
            "XDG_CACHE_HOME": home + "/cache", "XDG_STATE_HOME": home + "/state", "XDG_RUNTIME_DIR": home + "/run",
            "QT_QPA_PLATFORM": "xcb", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
            "LINTRA_SECRET_STORE": "memory", "LINTRA_TEST_RUN": "1", "LINTRA_TEST_GATEWAY_URL": self.base_url,
            "LINTRA_AUDIO_SIM": self.sim_file, "LINTRA_SUPPORT_DIR": support,
            "LINTRA_DOCUMENTS_DIR": home + "/documents",
        })
        if signed_in:
            env["LINTRA_TEST_GUIDES_SEEN"] = "1"
        log = open(os.path.join(self.artefacts, f"screens_app_{run}.log"), "w")
        pass_fds = ()
        if signed_in:
            # The harness hands the pass in, as a scanned card would.
            read_end, write_end = os.pipe()
            os.write(write_end, json.dumps(PASS).encode())
            os.close(write_end)
            env["LINTRA_TEST_PASS_FD"] = str(read_end)
            pass_fds = (read_end,)
        self.proc = subprocess.Popen([os.path.join(self.bin_dir, "Lintra")], env=env, cwd=self.work,
                                     stdout=log, stderr=subprocess.STDOUT, pass_fds=pass_fds)
        for fd in pass_fds:
            os.close(fd)
        self.app = App(self.proc.pid, wait_s=60, proc=self.proc)
        if not self.app.controls_have_names():
            screenshot(os.path.join(self.artefacts, f"screens-unnamed-{run}.png"))
            raise StepFailed(f"the {run} start's controls read with no names on the accessibility bus")

    def stop_app(self):
        if self.proc is not None and self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(15)
            except subprocess.TimeoutExpired:
                self.proc.kill()
        self.proc = None

    def close(self):
        self.stop_app()
        if self.gateway.poll() is None:
            self.gateway.terminate()
            self.gateway.wait(10)
        shutil.rmtree(self.work, ignore_errors=True)

    def read(self, screen, under=None):
        """Keeps the screen's tree and notes what a screen reader cannot use on it."""
        time.sleep(1.0)  # the screen's animations settle
        root = under if under is not None else self.app.root
        lines, unnamed, silent = read_tree(root)
        with open(os.path.join(self.artefacts, f"screen-{screen}.txt"), "w", encoding="utf-8") as f:
            f.write("\n".join(lines) + "\n")
        screenshot(os.path.join(self.artefacts, f"screen-{screen}.png"))
        print(f"{screen}: {len(lines)} accessible nodes")
        self.faults += [f"{screen}: a control with no accessible name: {item}" for item in unnamed]
        self.faults += [f"{screen}: a control a screen reader's press does not reach: {item}" for item in silent]
        return lines

    def press(self, role, name, what, timeout=30):
        node = self.app.wait(role, name, timeout=timeout, what=what)
        self.app.press(node)
        time.sleep(0.8)
        return node

    # The screens -----------------------------------------------------------------------------

    def first_start(self):
        self.start_app("first", signed_in=False)
        app = self.app
        app.wait("push button", "Get started with QR", timeout=60, what="the welcome page did not show")
        lines = self.read("welcome")
        # The rails and columns lie beneath the opaque page: a screen reader does not find them.
        if any("'Settings'" in line and "(hidden)" not in line for line in lines):
            self.faults.append("welcome: the rails beneath the page are in the tree")
        self.press("push button", "Get started with QR", "the welcome page's call to action")
        app.wait("push button", "Read QR image from a file", timeout=30, what="the sign-in modal did not open")
        self.read("sign-in")
        self.stop_app()

    def signed_in(self):
        self.start_app("signed-in", signed_in=True)
        app = self.app
        app.wait("push button", "Settings", timeout=60, what="the shell did not show signed in")
        self.read("shell")

        self.press("push button", "Settings", "the settings rail button")
        app.wait("push button", re.compile(r"^Number of Columns"), timeout=20, what="the settings panel did not open")
        self.read("settings-panel")

        # A settings dialog the panel opens: the interface language, in a fold of the advanced ones.
        self.press("push button", "Advanced Settings", "the advanced settings' fold header")
        self.press("push button", "Interface & languages", "the interface fold's header", timeout=10)
        self.press("push button", re.compile(r"^App Interface Language"), "the interface language row", timeout=10)
        app.wait("push button", "Done", timeout=20, what="the interface language dialog did not open")
        self.read("dialog-ui-language")
        keys("Escape")
        time.sleep(0.8)

        keys("Escape")
        time.sleep(0.8)

        # A column's menu, from its header.
        header = app.find_all("push button", "English")
        if not header:
            raise StepFailed("the English column's header is not in the tree")
        app.press(header[0])
        app.wait("check box", "Auto-Speak", timeout=20, what="the column menu did not open")
        self.read("column-menu")
        keys("Escape")
        time.sleep(0.8)

        self.press("push button", "History", "the history rail button")
        time.sleep(1.0)
        self.read("history-panel")
        self.stop_app()


def main():
    if len(sys.argv) != 4:
        print(__doc__)
        return 2
    try:
        walk = Screens(*sys.argv[1:])
    except StepFailed as error:
        print(f"FAILED to start: {error}")
        return 1
    step = None
    try:
        for step in (walk.first_start, walk.signed_in):
            print(f"step: {step.__name__}")
            step()
    except StepFailed as error:
        screenshot(os.path.join(walk.artefacts, "screens-failed.png"))
        print(f"FAILED in {step.__name__}: {error}")
        return 1
    finally:
        walk.close()
    for fault in walk.faults:
        print(fault)
    return 1 if walk.faults else 0


if __name__ == "__main__":
    sys.exit(main())
