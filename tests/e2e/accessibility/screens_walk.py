"""Each screen of Lintra read over the accessibility bus, the way a screen reader reads it: the
welcome page, its about layer and style menu, and the sign-in modal of a first start; then,
signed in through the harness, the tour's offer and the feature guide, the shell with its columns,
the audience window, the settings panel, a settings dialog it opens, a column's menu, the history
panel, the persona's bubble in it, the history panel, the about page and its style menu. Every
screen is reached by a screen reader's own press.

Over each overlay (the sign-in modal, the tour's offer, the feature guide, the column menu, the
persona's bubble, the about page, the style menus) the focus must be on its first control as it
opens, before any key; then the keyboard is walked as a user walks it, with real X key events: Tab
and Shift+Tab round the overlay and back, the focus read off the bus after each press, and Escape
closes it. Nothing an overlay or a panel holds may read out as showing outside its box.

Usage: screens_walk.py BIN_DIR GATEWAY_SERVER ARTEFACT_DIR

Each screen's tree is kept as screen-NAME.txt (and a screenshot) under ARTEFACT_DIR. The walk
fails (exit 1) on a showing control with no name, on a control a press does not reach, on a named
node read out as showing that nobody sees (inside a hidden node, of no size, outside its window or
its overlay), on a popup, a menu or a list with no name, on a control left showing behind the
sign-in modal, the about page, the guides or the rail's panels, on an overlay that opens with the
focus elsewhere than on its first control, on a key that takes the focus out of an overlay (or to
nothing) or an Escape that leaves it open, and on a screen that did not show, naming the screen.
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
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "scripts"))
import pyatspi  # noqa: E402
from atspi_driver import App, StepFailed, keys, screenshot  # noqa: E402
from crash_stacks import allow_core, crash_stacks, quit_app  # noqa: E402
from atspi_tree import INTERACTIVE, read_tree  # noqa: E402
from overlay_checks import ancestor, first_focus_faults, focused, outside_faults  # noqa: E402

PASS = {"p": "pass-e2e", "k": "key-e2e", "n": "Screens Test"}


class Screens:
    # gateway_args: more of the fake gateway's command line (in place of its session socket).
    def __init__(self, bin_dir, gateway_server, artefacts, gateway_args=("--socket",)):
        self.bin_dir = os.path.abspath(bin_dir)
        self.artefacts = artefacts
        os.makedirs(artefacts, exist_ok=True)
        self.work = tempfile.mkdtemp(prefix="lintra-screens-")
        self.gateway = subprocess.Popen(
            [gateway_server, *gateway_args, "--record", os.path.join(self.work, "requests.jsonl"),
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

    # settings: more of the signed-in start's settings; ui_locale: its interface language (before
    # sign-in, the system's language).
    def start_app(self, run, signed_in, audience=False, tour=False, settings=None, ui_locale=None):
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
                    "_schema_version": 6, **(settings or {}), **({"uiLocale": ui_locale} if ui_locale else {})}, f)
        env = dict(os.environ)
        env.update({
            "HOME": home, "XDG_DATA_HOME": home + "/data", "XDG_CONFIG_HOME": home + "/config",
            "XDG_CACHE_HOME": home + "/cache", "XDG_STATE_HOME": home + "/state", "XDG_RUNTIME_DIR": home + "/run",
            "QT_QPA_PLATFORM": "xcb", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
            "LINTRA_SECRET_STORE": "memory", "LINTRA_TEST_RUN": "1", "LINTRA_TEST_GATEWAY_URL": self.base_url,
            "LINTRA_AUDIO_SIM": self.sim_file, "LINTRA_SUPPORT_DIR": support,
            "LINTRA_DOCUMENTS_DIR": home + "/documents",
        })
        if signed_in and not tour:
            env["LINTRA_TEST_GUIDES_SEEN"] = "1"
        if ui_locale and not signed_in:
            # Before sign-in the interface takes the system's language.
            env.update({"LANG": ui_locale.replace("-", "_") + ".UTF-8", "LC_ALL": ui_locale.replace("-", "_") + ".UTF-8",
                        "LANGUAGE": ui_locale.replace("-", "_")})
        self.support = support
        log = open(os.path.join(self.artefacts, f"screens_app_{run}.log"), "w")
        pass_fds = ()
        if signed_in:
            # The harness hands the pass in, as a scanned card would.
            read_end, write_end = os.pipe()
            os.write(write_end, json.dumps(PASS).encode())
            os.close(write_end)
            env["LINTRA_TEST_PASS_FD"] = str(read_end)
            pass_fds = (read_end,)
        args = [os.path.join(self.bin_dir, "Lintra")] + (["--audience"] if audience else [])
        self.proc = subprocess.Popen(args, env=env, cwd=self.work, stdout=log, stderr=subprocess.STDOUT,
                                     pass_fds=pass_fds, preexec_fn=allow_core)
        for fd in pass_fds:
            os.close(fd)
        self.app = App(self.proc.pid, wait_s=60, proc=self.proc)
        if not self.app.controls_have_names():
            screenshot(os.path.join(self.artefacts, f"screens-unnamed-{run}.png"))
            raise StepFailed(f"the {run} start's controls read with no names on the accessibility bus")

    def stop_app(self):
        """The user's quit; a start that does not end with code 0 (or ended by itself otherwise) is
        a fault, with its stacks."""
        if self.proc is not None:
            fault = quit_app(self.proc, self.work, os.path.join(self.bin_dir, "Lintra"), 15)
            if fault:
                self.faults.append(fault)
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
        lines, unnamed, silent, hidden = read_tree(root)
        with open(os.path.join(self.artefacts, f"screen-{screen}.txt"), "w", encoding="utf-8") as f:
            f.write("\n".join(lines) + "\n")
        screenshot(os.path.join(self.artefacts, f"screen-{screen}.png"))
        print(f"{screen}: {len(lines)} accessible nodes")
        self.faults += [f"{screen}: a control with no accessible name: {item}" for item in unnamed]
        self.faults += [f"{screen}: a control a screen reader's press does not reach: {item}" for item in silent]
        self.faults += [f"{screen}: read out as showing, seen by nobody: {item}" for item in hidden]
        return lines

    def press(self, role, name, what, timeout=30):
        node = self.app.wait(role, name, timeout=timeout, what=what)
        self.app.press(node)
        time.sleep(0.8)
        return node

    @staticmethod
    def side_by_side(windows=1):
        """The main window (named "Lintra") on the left half of the screen, the other shown
        windows, whatever language their titles are in, on the right; first waits a while for
        `windows` windows to show."""
        def xdo(*args):
            return subprocess.run(["xdotool", *args], capture_output=True, text=True, timeout=30).stdout
        deadline = time.monotonic() + 15
        while len(xdo("search", "--onlyvisible", "--name", ".").split()) < windows and time.monotonic() < deadline:
            time.sleep(0.2)
        for window in xdo("search", "--onlyvisible", "--name", ".").split():
            x = 0 if xdo("getwindowname", window).strip() == "Lintra" else 1280
            xdo("windowsize", window, "1280", "800")
            xdo("windowmove", window, str(x), "0")
        time.sleep(0.5)

    # Overlays and the keyboard ----------------------------------------------------------------

    @staticmethod
    def key_of(node):
        """What tells one node from another across reads: role, name and place."""
        try:
            box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
            return (node.getRoleName(), node.name or "", box.x, box.y, box.width, box.height)
        except Exception:
            return None

    def main_window(self):
        return self.app.wait_window("Lintra", timeout=10, what="the main window is not on the bus")

    def focused(self, under):
        """The node that has the keyboard, under `under`: a control, or a row of a list."""
        return focused(self.app, under)

    @staticmethod
    def focus_main():
        """The X server sends keys to the window that has its input focus, and the audience window
        may have taken it: the main window takes it back."""
        subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Lintra$", "windowfocus", "--sync", "%1"],
                       check=False, timeout=10, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def keys(self, *names, refocus=True):
        """Real key events, to the main window."""
        if refocus:
            self.focus_main()
        keys(*names)
        time.sleep(0.2)

    def exposed_behind(self, screen, overlay):
        """A control showing beside a modal overlay is one a screen reader reaches behind it."""
        inside = {self.key_of(node) for node in self.app.nodes(overlay)}
        for node in self.app.nodes(self.main_window()):
            try:
                if node.getRole() not in INTERACTIVE:
                    continue
            except Exception:
                continue
            if self.key_of(node) not in inside:
                self.faults.append(f"{screen}: {node.getRoleName()} {node.name!r} is read out behind the overlay")

    def keyboard_stays(self, screen, overlay):
        """Tab round the overlay's controls and once more, past its last control back to its first,
        then Shift+Tab twice, back over that edge: after each press the focus must be on a control
        inside it."""
        stops = [n for n in self.app.nodes(overlay) if n.getState().contains(pyatspi.STATE_FOCUSABLE)]
        presses = len(stops) + 1
        self.focus_main()
        for number, key in enumerate(["Tab"] * presses + ["shift+Tab"] * 2):
            self.keys(key, refocus=False)
            if self.focused(overlay) is not None:
                continue
            where = self.focused(self.main_window())
            self.faults.append(f"{screen}: {key} (press {number + 1}) took the keyboard out of the overlay, to "
                               + (f"{where.getRoleName()} {where.name!r}" if where is not None
                                  else "nothing a screen reader reads"))
            return
        print(f"{screen}: the focus stayed inside over {presses} Tab and 2 Shift+Tab presses")

    def dialog_around(self, role, name, what, timeout=20):
        """The dialog that holds the control named `name`, once it shows."""
        dialog = ancestor(self.app.wait(role, name, timeout=timeout, what=f"{what} did not show"), "dialog")
        if dialog is None:
            raise StepFailed(f"{what} is no dialog on the bus")
        return dialog

    def overlay_screen(self, screen, overlay, nothing_behind=False):
        """Reads the overlay's screen and walks its keyboard, from where the focus is as it opens;
        with `nothing_behind`, what it covers must not be read out beside it."""
        self.faults += first_focus_faults(self.app, screen, overlay)
        self.read(screen)
        self.faults += outside_faults(screen, overlay)
        if nothing_behind:
            self.exposed_behind(screen, overlay)
        self.keyboard_stays(screen, overlay)

    def escape_closes(self, screen, role, name):
        self.keys("Escape")
        try:
            self.app.wait_gone(role, name, timeout=10)
        except StepFailed:
            self.faults.append(f"{screen}: Escape left it open")
            raise StepFailed(f"{screen} stayed open after Escape")

    def style_menu(self, under):
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            for lst in self.app.find_all("list", under=under):
                items = self.app.find_all("list item", under=lst)
                if items and lst.name not in ("Conversation", ""):
                    return lst, items
            time.sleep(0.2)
        raise StepFailed("the style menu did not open")

    def style_menu_screen(self, screen, opener_under):
        opener = self.app.wait("push button", "Lintra", under=opener_under, timeout=10,
                               what=f"{screen}: no style menu opener")
        self.app.press(opener)
        menu, _ = self.style_menu(opener_under)
        self.overlay_screen(screen, menu)
        self.escape_closes(screen, "list", menu.name)

    # The screens -----------------------------------------------------------------------------

    def first_start(self):
        self.start_app("first", signed_in=False)
        app = self.app
        app.wait("push button", "Get started with QR", timeout=60, what="the welcome page did not show")
        self.side_by_side()
        lines = self.read("welcome")
        # The rails and columns lie beneath the opaque page: a screen reader does not find them.
        if any("'Settings'" in line and "(hidden)" not in line for line in lines):
            self.faults.append("welcome: the rails beneath the page are in the tree")

        self.press("push button", "What is Lintra?", "the welcome page's about button")
        app.wait("push button", "Back", timeout=10, what="the welcome page's about layer did not open")
        self.read("welcome-about")
        self.press("push button", "Back", "the about layer's way back")
        app.wait("push button", "What is Lintra?", timeout=10, what="the about layer did not close")

        self.style_menu_screen("welcome-style-menu", self.main_window())

        self.press("push button", "Get started with QR", "the welcome page's call to action")
        modal = self.dialog_around("push button", "Read QR image from a file", "the sign-in modal", timeout=30)
        # The welcome page lies dimmed beneath the modal: a screen reader meets only the modal.
        self.overlay_screen("sign-in", modal, nothing_behind=True)
        self.escape_closes("sign-in", "dialog", modal.name)
        app.wait("push button", "Get started with QR", timeout=10, what="the welcome page did not come back")
        self.stop_app()

    def signed_in(self):
        # The tour is offered on this start; the audience window opens with it.
        self.start_app("signed-in", signed_in=True, audience=True, tour=True)
        app = self.app
        audience = app.wait_window("External View", timeout=60, what="the audience window did not open")
        # The screen is two displays wide: the main window keeps the left half and the audience
        # window takes the right, so that neither hides the other and each screenshot shows both.
        self.side_by_side(windows=2)
        # The shell shows dimmed beneath the guides: a screen reader meets only the guide.
        self.overlay_screen("tour-offer", self.dialog_around("push button", "Skip", "the tour's offer", timeout=60),
                            nothing_behind=True)
        self.escape_closes("tour-offer", "push button", "Skip")

        self.overlay_screen("feature-guide", self.dialog_around("push button", "Close", "the feature guide"),
                            nothing_behind=True)
        self.escape_closes("feature-guide", "push button", "Close")

        app.wait("push button", "Settings", timeout=20, what="the shell did not show signed in")
        self.read("shell")
        self.read("audience-window", under=audience)

        self.press("push button", "Settings", "the settings rail button")
        panel = self.dialog_around("push button", re.compile(r"^Number of Columns"), "the settings panel")
        self.read("settings-panel")
        self.faults += outside_faults("settings-panel", panel)
        # The shell shows through the barrier beside the panel, but is not read out beside it.
        self.exposed_behind("settings-panel", panel)

        # The room persona's "i": a bubble that holds the keyboard, and that Escape closes alone.
        info = [n for n in app.find_all("push button", "Room Persona", under=panel) if n.description]
        if not info:
            raise StepFailed("the room persona's info button is not in the settings panel")
        app.press(info[0])
        words = app.wait(None, info[0].description, timeout=10, what="the persona's bubble did not show its text")
        bubble = ancestor(words, "dialog")
        if bubble is None or self.key_of(bubble) == self.key_of(panel):
            raise StepFailed("the persona's bubble is no dialog of its own on the bus")
        self.overlay_screen("persona-bubble", bubble)
        self.keys("Escape")
        app.wait_gone("dialog", bubble.name, timeout=10, what="Escape left the persona's bubble open")
        app.wait("push button", re.compile(r"^Number of Columns"), timeout=5,
                 what="Escape on the persona's bubble closed the settings panel as well")

        # A fold's header says whether the fold is open, as a fold: expanded or collapsed.
        def fold_state(name):
            states = app.wait("push button", name, timeout=10).getState()
            return (states.contains(pyatspi.STATE_EXPANDABLE), states.contains(pyatspi.STATE_EXPANDED),
                    states.contains(pyatspi.STATE_CHECKED))
        if fold_state("Advanced Settings") != (True, False, False):
            self.faults.append(f"settings-panel: the closed fold reads (expandable, expanded, checked) = "
                               f"{fold_state('Advanced Settings')}")

        # A settings dialog the panel opens: the interface language, in a fold of the advanced ones.
        self.press("push button", "Advanced Settings", "the advanced settings' fold header")
        if fold_state("Advanced Settings") != (True, True, False):
            self.faults.append(f"settings-panel: the opened fold reads (expandable, expanded, checked) = "
                               f"{fold_state('Advanced Settings')}")
        self.press("push button", "Interface & languages", "the interface fold's header", timeout=10)
        self.press("push button", re.compile(r"^App Interface Language"), "the interface language row", timeout=10)
        app.wait("push button", "Done", timeout=20, what="the interface language dialog did not open")
        self.read("dialog-ui-language")
        self.keys("Escape")
        time.sleep(0.5)
        self.keys("Escape")
        time.sleep(0.5)

        # A column's menu, from its header.
        header = app.find_all("push button", "English")
        if not header:
            raise StepFailed("the English column's header is not in the tree")
        app.press(header[0])
        menu = self.dialog_around("check box", "Auto-Speak", "the column menu")
        self.overlay_screen("column-menu", menu)
        self.escape_closes("column-menu", "check box", "Auto-Speak")

        self.press("push button", "History", "the history rail button")
        panel = self.dialog_around("text", "Search...", "the history panel")
        self.read("history-panel")
        self.faults += outside_faults("history-panel", panel)
        self.exposed_behind("history-panel", panel)
        self.keys("Escape")
        app.wait_gone("text", "Search...", timeout=10, what="the history panel stayed open")

        # The about page over the shell, and its style menu.
        self.press("push button", "ABOUT Lintra", "the about rail button")
        page = self.dialog_around("push button", "Return to Lintra", "the about page")
        # The page is opaque: the shell beneath it is not read out.
        self.overlay_screen("about", page, nothing_behind=True)
        self.style_menu_screen("about-style-menu", page)
        # The style menu's Escape closed the menu alone: the page is still there for its own.
        app.wait("push button", "Return to Lintra", timeout=5, what="Escape on the style menu closed the about page")
        self.escape_closes("about", "push button", "Return to Lintra")
        self.stop_app()


def run(walk, steps, failed_shot):
    """Runs the walk's steps, then lists its faults; a step that cannot go on ends the walk with a
    screenshot. Exit status 1 on any fault."""
    step = None
    try:
        for step in steps:
            print(f"step: {step.__name__}", flush=True)
            step()
    except StepFailed as error:
        screenshot(os.path.join(walk.artefacts, failed_shot))
        print(f"FAILED in {step.__name__}: {error}")
        proc = getattr(walk, "proc", None)
        if proc is not None and proc.poll() is not None:
            print(crash_stacks(walk.work, os.path.join(walk.bin_dir, "Lintra")), flush=True)
        walk.faults.append("the walk ended early")
    finally:
        walk.close()
    for fault in walk.faults:
        print(fault)
    return 1 if walk.faults else 0


def main_of(walk_class, steps, failed_shot, usage):
    """A walk's command: BIN_DIR GATEWAY_SERVER ARTEFACT_DIR, the walk made and its steps run."""
    if len(sys.argv) != 4:
        print(usage)
        return 2
    try:
        walk = walk_class(*sys.argv[1:])
    except StepFailed as error:
        print(f"FAILED to start: {error}")
        return 1
    return run(walk, steps(walk), failed_shot)


def main():
    return main_of(Screens, lambda walk: (walk.first_start, walk.signed_in), "screens-failed.png", __doc__)


if __name__ == "__main__":
    sys.exit(main())
