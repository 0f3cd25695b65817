"""A signed-in Lintra on a live room, driven with real X pointer and key events: the simulated
microphone speaks the two sentences or a short tone burst (a take too short to keep) when told,
the controls are found over the accessibility bus and pressed where they are drawn, and the
window's size is changed as a window manager would.

Used by the walks that take rows away from a live room and by the seeded random walk. The walk
fails on any way the application ends but a quit with code 0, on a window that stops answering
and on a QML error in its output.
"""

import glob
import json
import os
import re
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pyatspi  # noqa: E402
from atspi_driver import StepFailed  # noqa: E402
from screens_walk import Screens, run  # noqa: E402

# Triggers the script holds for each kind of sound: each event of the simulated microphone fires once.
TRIGGERS = 200

# What a QML error prints: a file of the interface, its line, and what went wrong there.
QML_ERROR = re.compile(r"(qrc:/|file:/)\S+\.qml(:\d+)+: ")


def xdo(*args, check=True):
    return subprocess.run(["xdotool", *map(str, args)], check=check, capture_output=True, text=True,
                          timeout=30).stdout


def extents(node):
    box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return box.x, box.y, box.width, box.height


class LiveRoom(Screens):
    def __init__(self, bin_dir, gateway_server, speech_wav, artefacts):
        # Transcriptions over plain requests, answered late: a take that ends within that time has
        # no text yet, and one too short is thrown out with its row (a take whose first words
        # showed is kept, however short).
        super().__init__(bin_dir, gateway_server, artefacts,
                         gateway_args=("--delay", "/v2/passthrough/auto/v1/audio/transcriptions", "1500"))
        shutil.copy(speech_wav, os.path.join(self.work, "speech.wav"))
        with open(speech_wav + ".json") as f:
            # Where its last sentence ends: the WAV loops, so it is quieted after that.
            self.voiced = json.load(f)["voiced_seconds"][-1][1]
        self.spoken = 0
        self.bursts = 0
        wav = {"kind": "wav", "path": os.path.join(self.work, "speech.wav")}
        tone = {"kind": "sine", "frequency": 330, "amplitude": 0.3}
        script = []
        for i in range(TRIGGERS):
            for name, signal in ((f"speak-{i}", wav), (f"hush-{i}", {"kind": "silence"}),
                                 (f"burst-{i}", tone), (f"burst-end-{i}", {"kind": "silence"})):
                script.append({"whenFile": self.trigger(name), "action": "signal", "uid": "desk", "signal": signal})
        sim = {"defaultInput": "desk",
               "devices": [{"uid": "desk", "name": "Desk Mic", "inputChannels": 1, "nominalRate": 48000,
                            "signal": {"kind": "silence"}}],
               "script": script}
        with open(self.sim_file, "w") as f:
            json.dump(sim, f)
        self.log_path = None
        self.window = None

    def close(self):
        """The application's own logs are kept beside its output, for the one who reads a failure."""
        self.stop_app()
        logs = os.path.join(getattr(self, "support", ""), "g3", "logs")
        if os.path.isdir(logs):
            shutil.copytree(logs, os.path.join(self.artefacts, "logs"), dirs_exist_ok=True)
        super().close()

    def trigger(self, name):
        return os.path.join(self.work, "triggers", name)

    def fire(self, name):
        os.makedirs(os.path.dirname(self.trigger(name)), exist_ok=True)
        open(self.trigger(name), "w").close()

    # The room -----------------------------------------------------------------------------------

    def start_room(self, run):
        self.start_app(run, signed_in=True, settings={"aiRouting": "vexa_http"})
        self.log_path = os.path.join(self.artefacts, f"screens_app_{run}.log")
        self.app.wait("push button", "English", timeout=60, what="the English column did not show")
        found = xdo("search", "--sync", "--onlyvisible", "--name", "^Lintra$").split()
        if not found:
            raise StepFailed("the main window is not on the X server")
        self.window = found[0]
        self.resize(1280, 800)

    def speak(self):
        """The two sentences, once; returns when the simulated microphone has said them."""
        i = self.spoken
        self.spoken += 1
        self.fire(f"speak-{i}")
        self.wait_alive(self.voiced + 1.5)
        self.fire(f"hush-{i}")

    def speak_start(self):
        """The two sentences start; speak_end() quiets the microphone (a monkey does not wait)."""
        self.fire(f"speak-{self.spoken}")

    def speak_end(self):
        self.fire(f"hush-{self.spoken}")
        self.spoken += 1

    def short_take(self):
        """A tone a few tenths of a second long: a take opens, its row is made, and the take is
        thrown out as too short."""
        i = self.bursts
        self.bursts += 1
        self.fire(f"burst-{i}")
        time.sleep(0.3)
        self.fire(f"burst-end-{i}")

    def log_lines(self, needle):
        lines = []
        for path in sorted(glob.glob(os.path.join(self.support, "g3", "logs", "*.log"))):
            with open(path, errors="replace") as f:
                lines += [line.rstrip() for line in f if needle in line]
        return lines

    def wait_log(self, needle, count=1, timeout=40, what=None):
        deadline = time.monotonic() + timeout
        while len(self.log_lines(needle)) < count:
            self.check()
            if time.monotonic() > deadline:
                raise StepFailed(what or f"the log did not say {needle!r} {count} times within {timeout} s")
            time.sleep(0.3)

    # What a user does ---------------------------------------------------------------------------

    def resize(self, width, height):
        xdo("windowsize", self.window, width, height, check=False)
        xdo("windowmove", self.window, 0, 0, check=False)

    def point(self, x, y, button=1, clicks=1):
        xdo("mousemove", int(x), int(y))
        time.sleep(0.05)
        xdo("click", "--repeat", clicks, "--delay", 80, button)

    def click(self, node, button=1):
        """A real click at the middle of the control, where it is drawn."""
        x, y, w, h = extents(node)
        if w <= 0 or h <= 0:
            raise StepFailed(f"{node.getRoleName()} {node.name!r} is drawn nowhere")
        self.point(x + w // 2, y + h // 2, button)

    def click_named(self, role, name, what, timeout=20, under=None):
        node = self.app.wait(role, name, timeout=timeout, under=under, what=what)
        self.click(node)
        time.sleep(0.5)
        return node

    # How it stands ------------------------------------------------------------------------------

    def wait_alive(self, seconds):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            self.check()
            time.sleep(0.2)

    def check(self):
        """Fails at once when the application ended or printed a QML error."""
        if self.proc is not None and self.proc.poll() is not None:
            self.app.check_alive()
        errors = self.qml_errors()
        if errors:
            raise StepFailed("a QML error was printed: " + errors[0])

    def qml_errors(self):
        if not self.log_path or not os.path.exists(self.log_path):
            return []
        with open(self.log_path, errors="replace") as f:
            return [line.rstrip() for line in f if QML_ERROR.search(line)]

    def answering(self, timeout=20):
        """Whether the window answers the accessibility bus within `timeout` seconds: a window
        whose thread is stuck answers nothing."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            self.check()
            try:
                self.app.root.clear_cache()
                if self.app.root.childCount > 0 and self.app.windows()[0].childCount >= 0:
                    return True
            except Exception:
                pass
            time.sleep(0.5)
        return False


def main_of(walk_class, steps, failed_png, doc):
    """A walk's command: its four arguments, then its steps in order; a failed start is a failure."""
    if len(sys.argv) != 5:
        print(doc)
        return 2
    try:
        walk = walk_class(*sys.argv[1:])
    except StepFailed as error:
        print(f"FAILED to start: {error}")
        return 1
    return run(walk, steps(walk), failed_png)
