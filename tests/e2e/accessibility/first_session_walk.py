"""A user's first session walked over the accessibility bus: a first start of Lintra on the
simulated microphone against the fake gateway's process, driven only as assistive technology
drives it (controls found by role and name, focused and activated from the keyboard).

Usage: first_session_walk.py BIN_DIR GATEWAY_SERVER SPEECH_WAV ARTEFACT_DIR

Each step prints its name; a step that fails names itself, saves a screenshot and the
accessible tree, and the walk ends with exit status 1.
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pyatspi  # noqa: E402
from atspi_driver import App, StepFailed, keys, screenshot, type_text  # noqa: E402


class Walk:
    def __init__(self, bin_dir, gateway_server, speech_wav, artefacts):
        self.bin_dir = os.path.abspath(bin_dir)
        self.artefacts = artefacts
        os.makedirs(artefacts, exist_ok=True)
        self.work = tempfile.mkdtemp(prefix="lintra-walk-")
        self.home = os.path.join(self.work, "home")
        os.makedirs(os.path.join(self.home, "run"), mode=0o700)
        self.gateway = subprocess.Popen(
            [gateway_server, "--socket", "--record", os.path.join(self.work, "requests.jsonl"),
             "--pass", "pass-e2e", "key-e2e", "Road Test"],
            stdout=subprocess.PIPE, text=True)
        line = self.gateway.stdout.readline().strip()
        if not line.startswith("listening "):
            raise StepFailed(f"the fake gateway printed {line!r}")
        self.base_url = line[len("listening "):]
        shutil.copy(speech_wav, os.path.join(self.work, "speech.wav"))
        self.speak_trigger = os.path.join(self.work, "speak")
        # Silent until the walk says so: the sentences play once the columns are set up.
        sim = {"defaultInput": "desk",
               "devices": [{"uid": "desk", "name": "Desk Mic", "inputChannels": 1, "nominalRate": 48000,
                            "signal": {"kind": "silence"}}],
               "script": [{"whenFile": self.speak_trigger, "action": "signal", "uid": "desk",
                           "signal": {"kind": "wav", "path": os.path.join(self.work, "speech.wav")}}]}
        self.sim_file = os.path.join(self.work, "sim.json")
        with open(self.sim_file, "w") as f:
            json.dump(sim, f)
        self.card = os.path.join(self.work, "card.png")
        subprocess.run(["qrencode", "-s", "10", "-m", "4", "-o", self.card,
                        '{"p":"pass-e2e","k":"key-e2e","n":"Road Test"}'], check=True)
        self.app_proc = None
        self.app = None

    def start_app(self):
        env = dict(os.environ)
        h = self.home
        env.update({
            "HOME": h, "XDG_DATA_HOME": h + "/data", "XDG_CONFIG_HOME": h + "/config",
            "XDG_CACHE_HOME": h + "/cache", "XDG_STATE_HOME": h + "/state", "XDG_RUNTIME_DIR": h + "/run",
            "QT_QPA_PLATFORM": "xcb", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
            "LINTRA_SECRET_STORE": "memory", "LINTRA_TEST_RUN": "1", "LINTRA_TEST_GATEWAY_URL": self.base_url,
            "LINTRA_AUDIO_SIM": self.sim_file, "LINTRA_SUPPORT_DIR": self.work + "/support",
            "LINTRA_DOCUMENTS_DIR": self.work + "/documents",
        })
        log = open(os.path.join(self.artefacts, "walk_app.log"), "a")
        # The file dialog opens in the working folder, where the pass card lies.
        self.app_proc = subprocess.Popen([os.path.join(self.bin_dir, "Lintra")], env=env, cwd=self.work,
                                         stdout=log, stderr=subprocess.STDOUT)
        self.app = App(self.app_proc.pid, wait_s=60)
        # The left half of the screen; the audience window, once open, takes the right.
        subprocess.run(["xdotool", "search", "--sync", "--name", "^Lintra$", "windowmove", "%@", "0", "0"],
                       check=False, timeout=30, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def activate(self, node):
        """What a keyboard user does: focus the control, press Space."""
        self.app.focus(node)
        time.sleep(0.3)
        keys("space")
        time.sleep(0.5)

    def shot(self, name):
        screenshot(os.path.join(self.artefacts, f"walk-{name}.png"))

    def close(self):
        for p in (self.app_proc, self.gateway):
            if p is not None and p.poll() is None:
                p.terminate()
                try:
                    p.wait(10)
                except subprocess.TimeoutExpired:
                    p.kill()
        shutil.rmtree(self.work, ignore_errors=True)

    # The steps -------------------------------------------------------------------------------

    def onboarding_then_sign_in_from_a_picked_card(self):
        app = self.app
        self.activate(app.wait("push button", "Get started with QR", timeout=60,
                               what="the onboarding page's call to action never showed"))
        self.shot("1-sign-in")
        self.activate(app.wait("push button", "Read QR image from a file", timeout=30))
        dialog = app.wait("dialog", "Read QR image from a file", timeout=20,
                          what="the file dialog did not open")
        card = None
        deadline = time.monotonic() + 20
        while card is None and time.monotonic() < deadline:
            for item in app.find_all("list item", under=dialog):
                if item.childCount and item.getChildAtIndex(0).name == "card.png":
                    card = item
            time.sleep(0.2)
        if card is None:
            raise StepFailed("the file dialog does not list card.png")
        app.focus(card)
        time.sleep(0.3)
        keys("Return")
        deadline = time.monotonic() + 60
        while app.find_all("dialog", "SCAN Lintra QR"):
            if time.monotonic() > deadline:
                raise StepFailed("the sign-in modal stayed open after the card was picked")
            time.sleep(0.3)
        app.wait("push button", "Settings", timeout=30)
        self.shot("1-signed-in")

    def settings_three_columns(self):
        app = self.app
        # A screen reader's own "activate" works on the rail, not only the keyboard.
        app.press(app.wait("push button", "Settings"))
        row = app.wait("push button", "Number of Columns: 2 Columns", timeout=20,
                       what="the settings panel did not open with its column count row")
        self.activate(row)
        self.activate(app.wait("push button", "3 Columns", timeout=10))
        app.wait("push button", "Number of Columns: 3 Columns", timeout=10,
                 what="the column count did not become 3")
        self.shot("2-three-columns")


    def choose_language(self, header, language):
        """The column's menu from its header, its language selector, the filter typed, Return."""
        app = self.app
        app.press(app.wait("push button", header, timeout=10, what=f"no column headed {header!r}"))
        app.press(app.wait("combo box", header, timeout=10,
                           what=f"the menu of the column headed {header!r} showed no language selector"))
        app.focus(app.wait("text", "Filter languages", timeout=10, what="the language list did not open"))
        time.sleep(0.3)
        type_text(language)
        time.sleep(0.5)
        keys("Return")
        app.wait("push button", language, timeout=10, what=f"the column headed {header!r} did not become {language}")
        keys("Escape")
        app.wait_gone("combo box", language, timeout=10, what="the column menu stayed open after Escape")

    def scroll_to(self, role, name, over):
        """The mouse wheel over `over` until the item shows, as a sighted user would scroll."""
        x, y, w, h = over.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        subprocess.run(["xdotool", "mousemove", str(x + w // 2), str(y + h // 2)], check=True)
        for _ in range(40):
            found = self.app.find_all(role, name)
            if found:
                return found[0]
            subprocess.run(["xdotool", "click", "5"], check=True)
            time.sleep(0.3)
        raise StepFailed(f"no {role} named {name!r} came into view")

    def languages_voice_activation_and_the_audience_window(self):
        app = self.app
        # The offer of a guided tour and its tips come first; a first-time user skips them.
        self.activate(app.wait("push button", "Skip", timeout=20, what="the guide's offer did not show"))
        self.activate(app.wait("push button", "Close", timeout=20, what="the tips did not show"))
        app.wait_gone("push button", "Close", timeout=10, what="the tips stayed open")
        # The microphone listens by voice, for the English column.
        self.activate(app.wait("push button", "Audio input"))
        self.activate(app.wait("push button", "Mic Activation Mode: PTT - Push To Talk", timeout=10,
                               what="the audio input fold showed no activation mode"))
        self.activate(app.wait("push button", "VAD - Voice Activated", timeout=10))
        app.wait("push button", "VAD Activate Column: Col1 - English", timeout=10,
                 what="voice activation did not land on the English column")
        app.wait("push button", "Microphone: Desk Mic · Ch 1", timeout=10)
        # The audience window, from its switch under the advanced settings.
        advanced = app.wait("push button", "Advanced Settings")
        self.activate(advanced)
        self.activate(self.scroll_to("check box", "Presenter Window", advanced))
        self.audience = self.app.wait_window("Lintra — External Display", timeout=30,
                                             what="the audience window did not open")
        # The screen is two displays wide: the audience window takes the right half, so each
        # screenshot shows both windows.
        subprocess.run(["xdotool", "search", "--sync", "--name", "Lintra — External Display",
                        "windowsize", "%@", "1280", "800", "windowmove", "%@", "1280", "0"], check=False,
                       timeout=30, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        keys("Escape")
        app.wait_gone("push button", "Advanced Settings", timeout=10, what="Escape left the settings panel open")
        self.shot("2-audience-window")
        # German in the second column, Japanese in the third.
        self.choose_language("Japanese", "German")
        self.choose_language("-", "Japanese")
        for header in ("English", "German", "Japanese"):
            app.wait("push button", header, timeout=5)
        self.shot("2-languages")


STEPS = [
    Walk.onboarding_then_sign_in_from_a_picked_card,
    Walk.settings_three_columns,
    Walk.languages_voice_activation_and_the_audience_window,
]



def main():
    bin_dir, gateway_server, speech_wav, artefacts = sys.argv[1:5]
    walk = Walk(bin_dir, gateway_server, speech_wav, artefacts)
    step_name = "start"
    try:
        walk.start_app()
        for step in STEPS:
            step_name = step.__name__
            print(f"step: {step_name}", flush=True)
            step(walk)
        print("the walk reached its end")
        return 0
    except Exception as error:  # every failure names its step and keeps what the screen showed
        print(f"step {step_name} failed: {error}")
        walk.shot(f"failed-{step_name}")
        if walk.app is not None:
            with open(os.path.join(artefacts, f"walk-failed-{step_name}-tree.txt"), "w") as f:
                try:
                    f.write(walk.app.dump())
                except Exception as dump_error:
                    f.write(f"(no tree: {dump_error})")
        return 1
    finally:
        walk.close()


if __name__ == "__main__":
    sys.exit(main())
