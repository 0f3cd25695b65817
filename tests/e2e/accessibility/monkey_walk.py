"""A seeded random walk over a live room: real X pointer and key events, weighted toward the
rails, the columns' headers and footers, and whatever menu or dialog is open, mixed with scripted
sequences (a column added or removed, the design, the interface language, a settings fold, the
history, a new room, the window's size, the listen toggle) while the simulated microphone speaks
sentences and short takes that are thrown out with their rows.

Usage: monkey_walk.py BIN_DIR GATEWAY_SERVER SPEECH_WAV ARTEFACT_DIR [--seed N] [--seconds S]

Every action is logged with its time to ARTEFACT_DIR/monkey-SEED.log. The walk fails on any end
of the application but the quit at its end with code 0 (a signal, a core), on a window that does
not answer the accessibility bus (a hang), and on a QML error printed, naming the seed and the
actions that led there. The same seed walks the same choices; what the application shows in
between may differ, so a failure's log is what to read first.
"""

import argparse
import glob
import json
import os
import random
import re
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "scripts"))
import pyatspi  # noqa: E402
from atspi_driver import StepFailed, screenshot  # noqa: E402
from crash_stacks import live_stacks  # noqa: E402
from live_room import LiveRoom, extents, xdo  # noqa: E402
from screens_walk import run  # noqa: E402

CONTROLS = {pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_TOGGLE_BUTTON, pyatspi.ROLE_CHECK_BOX, pyatspi.ROLE_RADIO_BUTTON,
            pyatspi.ROLE_COMBO_BOX, pyatspi.ROLE_SLIDER, pyatspi.ROLE_LIST_ITEM, pyatspi.ROLE_MENU_ITEM,
            pyatspi.ROLE_PAGE_TAB, pyatspi.ROLE_SPIN_BUTTON, pyatspi.ROLE_ENTRY, pyatspi.ROLE_TEXT}
# What would end the walk by the user's own choice rather than find a fault: quitting, signing out
# and folders and files of the desktop's.
LEAVE = re.compile(r"quit|exit|sign out|log ?out|reset|export|import|open file|choose file|read qr", re.IGNORECASE)
KEYS = ["Escape", "Escape", "Tab", "shift+Tab", "Return", "space", "Up", "Down", "Left", "Right", "Page_Up",
        "Page_Down", "Home", "End", "BackSpace", "a", "z", "1"]
SIZES = [(400, 300), (640, 480), (800, 600), (1024, 700), (1280, 800), (1440, 900), (1920, 1080), (2560, 1440)]
LISTEN = re.compile(r"^(LISTENING|PAUSED)$", re.IGNORECASE)
TEXTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "app", "i18n", "data")


def locale_tables():
    tables = {}
    for path in glob.glob(os.path.join(TEXTS, "*.json")):
        with open(path, encoding="utf-8") as f:
            tables[os.path.basename(path)[:-5]] = json.load(f)
    return tables


def named(tables, english, prefix=False):
    """A control's name in whatever interface language the walk has chosen: the English text's
    translations, whole (or at the start of the name, with `prefix`)."""
    keys = [k for k, v in tables.get("en", {}).items() if v == english]
    texts = {english} | {t[k] for t in tables.values() for k in keys if isinstance(t.get(k), str)}
    body = "|".join(sorted(map(re.escape, texts), key=len, reverse=True))
    return re.compile(f"^({body})" + ("" if prefix else "$"))


class Monkey(LiveRoom):
    def __init__(self, bin_dir, gateway_server, speech_wav, artefacts, seed, seconds):
        super().__init__(bin_dir, gateway_server, speech_wav, artefacts)
        self.seed = seed
        self.seconds = seconds
        self.rng = random.Random(seed)
        self.actions = []
        self.action_log = open(os.path.join(artefacts, f"monkey-{seed}.log"), "w")
        self.started = time.monotonic()
        self.controls = []
        self.controls_read = 0
        self.speaking_until = None
        tables = locale_tables()
        self.name = {text: named(tables, text) for text in
                     ("Settings", "History", "New session", "Start fresh?", "Add column", "Remove column",
                      "Advanced Settings", "Interface & languages", "Return to Lintra", "Back")}
        self.name.update({text: named(tables, text, prefix=True) for text in
                          ("Number of Columns", "Design Theme", "App Interface Language")})

    def note(self, text):
        line = f"{time.monotonic() - self.started:8.2f}s {text}"
        self.actions.append(line)
        self.action_log.write(line + "\n")
        self.action_log.flush()

    # Where things are ---------------------------------------------------------------------------

    def window_box(self):
        try:
            return extents(self.main_window())
        except Exception:
            return 0, 0, 1280, 800

    def read_controls(self):
        """The showing controls with a place on screen, each as (region, node, box); read anew at
        most every two seconds."""
        if time.monotonic() - self.controls_read < 2 and self.controls:
            return self.controls
        wx, wy, ww, wh = self.window_box()
        dialogs = []
        found = []
        try:
            nodes = list(self.app.nodes())
        except Exception:
            nodes = []
        for node in nodes:
            try:
                role = node.getRole()
                if role == pyatspi.ROLE_DIALOG:
                    dialogs.append(extents(node))
                    continue
                if role not in CONTROLS or LEAVE.search(node.name or ""):
                    continue
                box = extents(node)
            except Exception:
                continue
            x, y, w, h = box
            if w <= 0 or h <= 0 or x + w / 2 < 0 or y + h / 2 < 0:
                continue
            found.append((node, box))
        out = []
        for node, (x, y, w, h) in found:
            cx, cy = x + w / 2, y + h / 2
            if any(dx <= cx <= dx + dw and dy <= cy <= dy + dh for dx, dy, dw, dh in dialogs):
                region = "dialog"
            elif cx < wx + 90 or cx > wx + ww - 90:
                region = "rail"
            elif cy < wy + 0.15 * wh:
                region = "header"
            elif cy > wy + 0.8 * wh:
                region = "footer"
            else:
                region = "other"
            out.append((region, node, (x, y, w, h)))
        self.controls = out
        self.controls_read = time.monotonic()
        return out

    # Random actions -----------------------------------------------------------------------------

    def on_a_control(self):
        controls = self.read_controls()
        if not controls:
            return self.at_a_point()
        weights = {"dialog": 5, "rail": 3, "header": 3, "footer": 3, "other": 1}
        region, node, (x, y, w, h) = self.rng.choices(controls, [weights[c[0]] for c in controls])[0]
        px, py = x + self.rng.uniform(0.2, 0.8) * w, y + self.rng.uniform(0.2, 0.8) * h
        how = self.rng.choices(["click", "right", "double", "hold"], [8, 1, 1, 1])[0]
        try:
            name = node.name
        except Exception:
            name = "?"
        self.note(f"{how} on {region} control {name!r} at ({int(px)}, {int(py)})")
        self.pointer(how, px, py)
        self.controls_read = 0

    def at_a_point(self):
        wx, wy, ww, wh = self.window_box()
        region = self.rng.choices(["rail", "header", "footer", "anywhere"], [3, 3, 3, 2])[0]
        if region == "rail":
            px, py = wx + self.rng.choice([self.rng.uniform(2, 80), ww - self.rng.uniform(2, 80)]), wy + self.rng.uniform(0, wh)
        elif region == "header":
            px, py = wx + self.rng.uniform(0, ww), wy + self.rng.uniform(0, 0.15 * wh)
        elif region == "footer":
            px, py = wx + self.rng.uniform(0, ww), wy + self.rng.uniform(0.8 * wh, wh)
        else:
            px, py = wx + self.rng.uniform(0, ww), wy + self.rng.uniform(0, wh)
        how = self.rng.choices(["click", "right", "double", "drag", "wheel up", "wheel down", "hold"], [5, 1, 1, 2, 2, 2, 1])[0]
        self.note(f"{how} at {region} point ({int(px)}, {int(py)})")
        self.pointer(how, px, py)
        self.controls_read = 0

    def pointer(self, how, x, y):
        xdo("mousemove", int(x), int(y))
        if how == "click":
            xdo("click", 1)
        elif how == "right":
            xdo("click", 3)
        elif how == "double":
            xdo("click", "--repeat", 2, "--delay", 60, 1)
        elif how == "hold":
            xdo("mousedown", 1)
            time.sleep(self.rng.uniform(0.3, 1.0))
            xdo("mouseup", 1)
        elif how == "drag":
            xdo("mousedown", 1)
            dx, dy = self.rng.uniform(-300, 300), self.rng.uniform(-300, 300)
            for i in range(1, 6):
                xdo("mousemove", int(x + dx * i / 5), int(y + dy * i / 5))
                time.sleep(0.03)
            xdo("mouseup", 1)
        elif how.startswith("wheel"):
            xdo("click", "--repeat", self.rng.randint(1, 6), "--delay", 30, 4 if how == "wheel up" else 5)

    def a_key(self):
        key = self.rng.choice(KEYS)
        self.note(f"key {key}")
        self.focus_main()
        xdo("key", "--clearmodifiers", key)

    # Scripted sequences -------------------------------------------------------------------------

    def press(self, role, name, what, timeout=4):
        """A real click on the control when it is drawn inside the window, else its press action
        (a control scrolled out of a panel)."""
        node = self.app.wait(role, name, timeout=timeout, what=what)
        x, y, w, h = extents(node)
        wx, wy, ww, wh = self.window_box()
        if w > 0 and h > 0 and wx <= x + w / 2 <= wx + ww and wy <= y + h / 2 <= wy + wh:
            self.click(node)
        else:
            self.app.press(node)
        time.sleep(0.4)
        return node

    def pick_under(self, role, what):
        """A real click on one of the showing controls of `role`, chosen by the seed."""
        nodes = [n for n in self.app.find_all(role) if not LEAVE.search(n.name or "")]
        if not nodes:
            raise StepFailed(f"no {what} to choose from")
        node = self.rng.choice(nodes)
        self.note(f"  choose {node.name!r}")
        self.click(node)
        time.sleep(0.4)

    def add_column(self):
        self.press("push button", self.name["Add column"], "the add column button")

    def remove_column(self):
        headers = [n for n in self.app.find_all("push button") if extents(n)[1] < self.window_box()[1] + 60
                   and extents(n)[2] > 120]
        if not headers:
            raise StepFailed("no column header")
        self.click(self.rng.choice(headers))
        time.sleep(0.6)
        remove = self.press("push button", self.name["Remove column"], "the column menu's remove button")
        self.click(remove)
        time.sleep(0.4)
        self.keys("Escape")

    def open_settings(self):
        self.press("push button", self.name["Settings"], "the settings rail button")
        self.app.wait("push button", self.name["Number of Columns"], timeout=6, what="the settings panel")

    def design(self):
        self.open_settings()
        self.press("push button", self.name["Design Theme"], "the design row")
        time.sleep(0.6)
        self.pick_under(self.rng.choice(["list item", "radio button", "push button"]), "design")
        self.keys("Escape")
        self.keys("Escape")

    def interface_language(self):
        self.open_settings()
        self.press("push button", self.name["Advanced Settings"], "the advanced fold")
        self.press("push button", self.name["Interface & languages"], "the interface fold")
        self.press("push button", self.name["App Interface Language"], "the interface language row")
        time.sleep(1.0)
        self.pick_under(self.rng.choice(["list item", "radio button"]), "language")
        time.sleep(1.5)
        # Back to English (its name reads alike in every language), so that the names the other
        # sequences look for are found again.
        english = [n for n in self.app.find_all(None, "English") if n.getRoleName() in ("list item", "radio button")]
        if english:
            self.click(english[0])
            time.sleep(0.8)
        self.keys("Escape")
        self.keys("Escape")

    def settings_fold(self):
        self.open_settings()
        self.press("push button", self.name["Advanced Settings"], "the advanced fold")
        self.pick_under(self.rng.choice(["push button", "check box", "slider"]), "setting")
        self.keys("Escape")
        self.keys("Escape")

    def history(self):
        self.press("push button", self.name["History"], "the history rail button")
        time.sleep(0.6)
        self.pick_under(self.rng.choice(["list item", "push button"]), "history row")
        self.keys("Escape")

    def new_room(self):
        self.press("push button", self.name["New session"], "the new session button")
        self.press("push button", self.name["Start fresh?"], "the confirm pill")

    def window_size(self):
        w, h = self.rng.choice(SIZES)
        self.note(f"  window {w}x{h}")
        self.resize(w, h)
        time.sleep(0.5)

    def listen_toggle(self):
        self.press("push button", LISTEN, "the listen toggle")

    def a_short_take(self):
        self.short_take()

    def a_sequence(self):
        sequences = [self.add_column, self.remove_column, self.design, self.interface_language, self.settings_fold,
                     self.history, self.new_room, self.window_size, self.window_size, self.listen_toggle,
                     self.a_short_take, self.a_short_take]
        chosen = self.rng.choice(sequences)
        self.note(f"sequence {chosen.__name__}")
        try:
            chosen()
        except StepFailed as error:
            # A sequence whose control is not there now (a dialog over it, another language) is
            # left; only an application that ended or printed an error fails the walk.
            self.check()
            self.note(f"  left: {error}")
            self.way_back()
        except Exception as error:  # a node gone while it was read
            self.check()
            self.note(f"  left: {type(error).__name__}")
        self.controls_read = 0

    def way_back(self):
        """Out of whatever page or overlay the walk went into, back to the room, as a user who
        is lost does: Escape, and the page's own way back."""
        self.keys("Escape")
        for text in ("Return to Lintra", "Back"):
            for node in self.app.find_all("push button", self.name[text]):
                self.note(f"  way back: {node.name!r}")
                try:
                    self.app.press(node)
                except Exception:
                    pass
                time.sleep(0.5)

    # The walk -----------------------------------------------------------------------------------

    def microphone(self):
        """The sentences now and then, and short takes between them."""
        now = time.monotonic()
        if self.speaking_until is not None and now > self.speaking_until:
            self.speak_end()
            self.speaking_until = None
            self.note("microphone quiet")
        elif self.speaking_until is None and self.rng.random() < 0.08:
            self.speak_start()
            self.speaking_until = now + self.voiced + 0.5
            self.note("microphone speaks the sentences")
        elif self.speaking_until is None and self.rng.random() < 0.1:
            self.note("microphone: a short take")
            self.short_take()

    def keep_listening(self):
        """A column paused by the walk listens again now and then, so the room keeps taking
        takes (short ones among them) whatever the walk pressed."""
        if time.monotonic() - self.listened < 20:
            return
        self.listened = time.monotonic()
        for node in self.app.find_all("push button", re.compile(r"^PAUSED$", re.IGNORECASE)):
            self.note(f"listening again: {node.name!r}")
            try:
                self.app.press(node)
            except Exception:
                pass

    def walk(self):
        print(f"monkey seed {self.seed}, {self.seconds} s", flush=True)
        self.start_room(f"monkey-{self.seed}")
        self.speak()
        self.wait_log("VadClosed", what="the sentences were not heard")
        self.started = self.listened = time.monotonic()
        count = 0
        try:
            while time.monotonic() - self.started < self.seconds:
                self.microphone()
                self.keep_listening()
                kind = self.rng.choices(["control", "point", "key", "sequence"], [45, 15, 15, 25])[0]
                try:
                    {"control": self.on_a_control, "point": self.at_a_point, "key": self.a_key,
                     "sequence": self.a_sequence}[kind]()
                except (StepFailed, OSError):
                    raise
                except Exception as error:  # the bus lost a node mid-action
                    self.note(f"  left: {type(error).__name__}")
                time.sleep(self.rng.uniform(0.05, 0.4))
                self.check()
                count += 1
                if count % 8 == 0 and not self.answering():
                    stacks = live_stacks(self.proc.pid, os.path.join(self.bin_dir, "Lintra"))
                    raise StepFailed("the window stopped answering" + (f"\n{stacks}" if stacks else ""))
        except StepFailed:
            self.fail_note()
            raise
        self.note(f"walked {count} actions")
        if self.speaking_until is not None:
            self.speak_end()
        screenshot(os.path.join(self.artefacts, f"monkey-{self.seed}-end.png"))
        self.stop_app()
        if self.faults:
            self.fail_note()

    def fail_note(self):
        print(f"the monkey failed on seed {self.seed}; its last actions:", flush=True)
        for line in self.actions[-40:]:
            print("  " + line, flush=True)
        print(f"the whole action log: {self.action_log.name}", flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("bin_dir")
    parser.add_argument("gateway_server")
    parser.add_argument("speech_wav")
    parser.add_argument("artefacts")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--seconds", type=float, default=150)
    args = parser.parse_args()
    try:
        walk = Monkey(args.bin_dir, args.gateway_server, args.speech_wav, args.artefacts, args.seed, args.seconds)
    except StepFailed as error:
        print(f"FAILED to start: {error}")
        return 1
    return run(walk, (walk.walk,), f"monkey-{args.seed}-failed.png")


if __name__ == "__main__":
    sys.exit(main())
