"""A user's first session walked over the accessibility bus: a first start of Lintra on the
simulated microphone against the fake gateway's process, driven only as assistive technology
drives it (controls found by role and name, focused and activated from the keyboard).

Usage: first_session_walk.py BIN_DIR GATEWAY_SERVER SPEECH_WAV ARTEFACT_DIR

On the way it enters the file dialog, a column's menu and a history row's menu as a screen reader
does, and checks each as the screens walk checks an overlay (overlay_checks.py): the focus on its
first control as it opens, names on it and on everything it holds, nothing read out as showing
outside it, and Tab and Shift+Tab that keep the focus inside.

Each step prints its name; a step that fails names itself, saves a screenshot and the
accessible tree, and the walk ends with exit status 1. A fault found over an overlay lets the walk
go on, and fails it at its end.
"""

import csv
import glob
import json
import re
import os
import shutil
import subprocess
import sys
import tempfile
import time
from datetime import datetime

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pyatspi  # noqa: E402
from atspi_driver import App, StepFailed, keys, screenshot, type_text  # noqa: E402
from overlay_checks import ancestor, overlay_faults  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "scripts"))
from crash_stacks import allow_core, crash_stacks, finish, quit_app  # noqa: E402
from x11_window import close_window  # noqa: E402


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
            # Its errors go to a file: a gateway left behind by a walk that died must not hold the
            # test's output open, or the test command waits for it until the time-out.
            stdout=subprocess.PIPE, stderr=open(os.path.join(self.work, "gateway.log"), "w"), text=True)
        line = self.gateway.stdout.readline().strip()
        if not line.startswith("listening "):
            raise StepFailed(f"the fake gateway printed {line!r}")
        self.base_url = line[len("listening "):]
        shutil.copy(speech_wav, os.path.join(self.work, "speech.wav"))
        self.speak_trigger = os.path.join(self.work, "speak")
        self.hush_trigger = os.path.join(self.work, "hush")
        with open(speech_wav + ".json") as f:
            self.voiced = json.load(f)["voiced_seconds"]
        # Silent until the walk says so: the sentences play once the columns are set up.
        sim = {"defaultInput": "desk",
               "devices": [{"uid": "desk", "name": "Desk Mic", "inputChannels": 1, "nominalRate": 48000,
                            "signal": {"kind": "silence"}}],
               "script": [{"whenFile": self.speak_trigger, "action": "signal", "uid": "desk",
                           "signal": {"kind": "wav", "path": os.path.join(self.work, "speech.wav")}},
                          # The WAV loops: once its two sentences are heard the room goes quiet.
                          {"whenFile": self.hush_trigger, "action": "signal", "uid": "desk",
                           "signal": {"kind": "silence"}}]}
        self.sim_file = os.path.join(self.work, "sim.json")
        with open(self.sim_file, "w") as f:
            json.dump(sim, f)
        # The picker opens in the user's Pictures folder, where a saved pass card lies.
        os.makedirs(os.path.join(self.home, "Pictures"))
        self.card = os.path.join(self.home, "Pictures", "card.png")
        subprocess.run(["qrencode", "-s", "10", "-m", "4", "-o", self.card,
                        '{"p":"pass-e2e","k":"key-e2e","n":"Road Test"}'], check=True)
        self.app_proc = None
        self.app = None
        self.app_log = None
        self.app_log_start = 0
        self.conversation_lists = {}
        self.typed = "Guten Morgen zusammen"
        self.room_title = "Three languages"
        # What the overlays' checks found: the walk goes on, and fails at its end.
        self.faults = []
        self.checked = set()

    def check_overlay(self, screen, overlay, first_control=True):
        """The overlay's checks, once a walk; keeps a screenshot of it."""
        if screen in self.checked:
            return
        self.checked.add(screen)
        self.shot(f"overlay-{screen}")
        found = overlay_faults(self.app, screen, overlay, refocus=self.focus_main, first_control=first_control)
        for fault in found:
            print(f"fault: {fault}", flush=True)
        self.faults += found

    @staticmethod
    def focus_main():
        """The X server sends keys to the window with its input focus; the audience window may
        have taken it."""
        subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Lintra$", "windowfocus", "--sync", "%1"],
                       check=False, timeout=10, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def start_app(self):
        self.launch()
        if not self.app.controls_have_names():
            self.shot("unnamed-start")
            raise StepFailed("the application's controls read with no names on the accessibility bus")

    def launch(self):
        self.conversation_lists = {}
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
        self.app_log = os.path.join(self.artefacts, "walk_app.log")
        log = open(self.app_log, "a")
        self.app_log_start = log.tell()
        self.app_proc = subprocess.Popen([os.path.join(self.bin_dir, "Lintra")], env=env, cwd=self.work,
                                         stdout=log, stderr=subprocess.STDOUT, preexec_fn=allow_core)
        self.app = App(self.app_proc.pid, wait_s=60, proc=self.app_proc)
        # The left half of the screen; the audience window, once open, takes the right.
        subprocess.run(["xdotool", "search", "--sync", "--name", "^Lintra$", "windowmove", "%@", "0", "0"],
                       check=False, timeout=30, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def activate(self, node):
        """What a keyboard user does: focus the control, press Space."""
        self.app.focus(node)
        time.sleep(0.3)
        keys("space")
        time.sleep(0.5)

    def last_output(self, lines=40):
        """What the application printed last since its latest start: an abort names its cause there."""
        if self.app_log is None:
            return ""
        with open(self.app_log, errors="replace") as f:
            f.seek(self.app_log_start)
            return "".join(f.readlines()[-lines:])

    def shot(self, name):
        screenshot(os.path.join(self.artefacts, f"walk-{name}.png"))

    def close(self):
        """Ends what the walk started; the application by the user's quit, whose end is checked:
        the fault, or None."""
        fault = None
        if self.app_proc is not None:
            fault = quit_app(self.app_proc, self.work, os.path.join(self.bin_dir, "Lintra"), 15)
        if self.gateway is not None and self.gateway.poll() is None:
            self.gateway.terminate()
            try:
                self.gateway.wait(10)
            except subprocess.TimeoutExpired:
                self.gateway.kill()
        # The application's logs stay beside the screenshots: they say when each cell was drawn.
        for path in glob.glob(os.path.join(self.work, "support", "g3", "logs", "*.log")):
            shutil.copy(path, os.path.join(self.artefacts, "walk-log-" + os.path.basename(path)))
        shutil.rmtree(self.work, ignore_errors=True)
        return fault

    # The steps -------------------------------------------------------------------------------

    def onboarding_then_sign_in_from_a_picked_card(self):
        app = self.app
        self.activate(app.wait("push button", "Get started with QR", timeout=60,
                               what="the onboarding page's call to action never showed"))
        self.shot("1-sign-in")
        self.sign_in_from_the_card()
        self.shot("1-signed-in")
        # The offer of a guided tour and its tips come first, over the shell, which a screen reader
        # does not meet beneath them; a first-time user skips them.
        self.activate(app.wait("push button", "Skip", timeout=20, what="the guide's offer did not show"))
        self.activate(app.wait("push button", "Close", timeout=20, what="the tips did not show"))
        app.wait_gone("push button", "Close", timeout=10, what="the tips stayed open")
        app.wait("push button", "Settings", timeout=30, what="the shell did not show once the guides had gone")

    def sign_in_from_the_card(self):
        app = self.app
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
        # Qt's own dialog starts the keyboard on its list of files, where its keys begin.
        self.check_overlay("file-dialog", dialog, first_control=False)
        # The walk's Tab presses moved the focus: the card is picked from where it lies.
        for item in app.find_all("list item", under=dialog):
            if item.childCount and item.getChildAtIndex(0).name == "card.png":
                card = item
        app.focus(card)
        time.sleep(0.3)
        keys("Return")
        deadline = time.monotonic() + 60
        while app.find_all("dialog", "SCAN Lintra QR"):
            if time.monotonic() > deadline:
                raise StepFailed("the sign-in modal stayed open after the card was picked")
            time.sleep(0.3)
        # Signed in: the shell, or the guide's offer over it.
        deadline = time.monotonic() + 30
        while not (app.find_all("push button", "Settings") or app.find_all("push button", "Skip")):
            if time.monotonic() > deadline:
                raise StepFailed("neither the shell nor the guide's offer showed once signed in")
            time.sleep(0.3)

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
        selector = app.wait("combo box", header, timeout=10,
                            what=f"the menu of the column headed {header!r} showed no language selector")
        menu = ancestor(selector, "dialog")
        if menu is None:
            raise StepFailed("the column menu is no dialog on the bus")
        self.check_overlay("column-menu", menu)
        app.press(selector)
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


    # Reading the conversation ------------------------------------------------------------------

    @staticmethod
    def children(node):
        out = []
        try:
            count = node.childCount
        except Exception:
            return out
        for i in range(count):
            child = node.getChildAtIndex(i)
            if child is not None:
                out.append(child)
        return out

    def rows(self, window, quick=False):
        """The rows of a window's conversation list, each as its cells' texts in column order.
        Rows scrolled out of the list's view still count: a screen reader reaches them too.
        Only the list's own items and their cells are read, so a look stays quick."""
        self.app.check_alive()
        # While a sentence is spoken the list is looked up once per window: a walk of the whole
        # tree takes seconds on a loaded machine, long enough to miss the sentence's words. Other
        # looks find it afresh, since a room opened or started anew brings a list of its own.
        key = window.name
        found = self.conversation_lists.get(key) if quick else None
        try:
            if found is not None and found.name != "Conversation":
                found = None
        except Exception:
            found = None
        if found is None:
            lists = self.app.find_all("list", "Conversation", under=window)
            if not lists:
                return []
            found = self.conversation_lists[key] = lists[0]
        out = []
        for item in self.children(found):
            try:
                if item.getRoleName() != "list item" or not item.getState().contains(pyatspi.STATE_VISIBLE):
                    continue
                out.append([c.name or "" for c in self.children(item) if c.getRoleName() == "label"])
            except Exception:
                continue
        return out

    def audience_columns(self, window):
        """The audience window's columns, each as the texts it shows, top to bottom."""
        self.app.check_alive()
        out = {}
        for lst in self.app.find_all("list", re.compile(r"^Column \d+$"), under=window):
            out[lst.name] = [c.name or "" for c in self.children(lst) if c.getRoleName() == "label"]
        return out

    def wait_rows(self, window, wanted, timeout, what):
        """Polls the window's rows until `wanted(rows)` holds; returns the rows."""
        deadline = time.monotonic() + timeout
        rows = []
        while time.monotonic() < deadline:
            rows = self.rows(window)
            if wanted(rows):
                return rows
            time.sleep(0.2)
        raise StepFailed(f"{what}; the rows were {rows}")

    def displayed_times(self):
        """(final text drawn, last translation drawn) per spoken message, in wall-clock seconds,
        from the application's display log, and when voice activation first opened a take."""
        polished, rendered, onset = {}, {}, None
        for path in sorted(glob.glob(os.path.join(self.work, "support", "g3", "logs", "lintra-chat_*.log"))):
            with open(path, encoding="utf-8", errors="replace") as f:
                for line in f:
                    try:
                        entry = json.loads(line)
                        msg = entry.get("msg", "")
                        m = re.match(r"^Col(\d+)-Msg(\d+)-Displayed kind=(\w+)", msg)
                        if not m and not re.match(r"^Col1-Msg\d+-Speak-1Start-VadActivated", msg):
                            continue
                        at = datetime.fromisoformat(entry["ts"].replace("Z", "+00:00")).timestamp()
                        if not m:
                            onset = at if onset is None else min(onset, at)
                            continue
                    except (ValueError, KeyError, TypeError):
                        continue
                    col, msg, kind = int(m.group(1)), int(m.group(2)), m.group(3)
                    # The final text shows from its polishing on; a polished state of the same
                    # text may be traced only at the card's next paint.
                    if col == 1 and kind in ("polishing", "polished"):
                        polished.setdefault(msg, at)
                    elif col != 1 and kind == "rendered":
                        rendered.setdefault((msg, col), []).append(at)
        out = []
        for msg in sorted(polished):
            final = polished[msg]
            firsts = [min(t for t in times if t >= final) for (n, _), times in rendered.items()
                      if n == msg and any(t >= final for t in times)]
            if firsts:
                out.append((final, max(firsts)))
        return out, onset

    def main_window(self):
        return self.app.wait_window("Lintra")

    def two_spoken_sentences_land_transcribed_and_translated_in_both_windows(self):
        main = self.main_window()
        # The list is found before the speech starts: finding it walks the whole tree, which on a
        # loaded machine outlasts the first sentence's words.
        self.rows(main)
        start = time.monotonic()
        start_wall = time.time()
        open(self.speak_trigger, "w").close()
        # The sentences' ends in the audio, on this clock; the microphone picks the trigger up
        # within 100 ms, so the figures below may be that much long.
        ends = [start + span[1] for span in self.voiced]
        seen_interim = [False, False]
        final_at = [None, None]
        translated_at = [None, None]
        final_text = [None, None]
        deadline = start + 90
        while None in translated_at:
            if time.monotonic() > deadline:
                raise StepFailed(f"the two sentences did not land in English, German and Japanese within 90 s; "
                                 f"the rows were {self.rows(main)}")
            rows = self.rows(main, quick=True)
            now = time.monotonic()
            for i in range(2):
                if i >= len(rows) or not rows[i]:
                    continue
                cells = rows[i]
                english = cells[0]
                if final_at[i] is None:
                    if english.startswith("final "):
                        final_at[i] = now
                        final_text[i] = english
                    elif english.strip():
                        seen_interim[i] = True
                if final_at[i] is not None and translated_at[i] is None:
                    if f"[de] {final_text[i]}" in cells and f"[ja] {final_text[i]}" in cells:
                        translated_at[i] = now
            time.sleep(0.1)
        open(self.hush_trigger, "w").close()
        self.shot("3-spoken-sentences")
        if not any(seen_interim):
            raise StepFailed("no sentence showed its words while it was spoken, only its final text")
        for i in range(2):
            print(f"figure: sentence {i + 1}: final text on screen {final_at[i] - ends[i]:.2f} s after its end "
                  f"in the audio, its last translation {translated_at[i] - ends[i]:.2f} s after it", flush=True)
        # Read over the bus, the figures above include the walk's own polling of the tree, which
        # takes seconds on a loaded machine; the application's display log says when each cell
        # was drawn.
        # The log's clock of the audio: the first sentence's voice came on as voice activation
        # opened its take (the trigger file is seen only at the microphone's next look).
        deadline = time.monotonic() + 10
        drawn, onset = self.displayed_times()
        while (len(drawn) < 2 or onset is None) and time.monotonic() < deadline:
            time.sleep(0.5)  # the log is written in batches
            drawn, onset = self.displayed_times()
        for i, (final, last) in enumerate(drawn[:2]):
            end = (onset if onset is not None else start_wall) - self.voiced[0][0] + self.voiced[i][1]
            print(f"figure: sentence {i + 1}, by the application's display log: final text drawn {final - end:.2f} s "
                  f"after its end in the audio, its last translation {last - end:.2f} s after it", flush=True)
        self.spoken = [[t, f"[de] {t}", f"[ja] {t}"] for t in final_text]
        # The audience window mirrors the same rows.
        audience = self.app.wait_window("Lintra — External Display")
        wanted = {f"Column {n + 1}": [row[n] for row in self.spoken] for n in range(3)}
        deadline = time.monotonic() + 30
        while self.audience_columns(audience) != wanted:
            if time.monotonic() > deadline:
                raise StepFailed(f"the audience window shows {self.audience_columns(audience)}, not {wanted}")
            time.sleep(0.2)
        self.shot("3-audience-rows")


    def typed_into_the_german_column_is_translated_into_the_other_two(self):
        app = self.app
        main = self.main_window()
        # The German column's text box, switched on from its menu.
        app.press(app.wait("push button", "German"))
        self.activate(app.wait("check box", "Text box", timeout=10, what="the German column's menu has no text box switch"))
        keys("Escape")
        app.wait_gone("combo box", "German", timeout=10, what="the German column's menu stayed open")
        header = app.wait("push button", "German").queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        field = None
        deadline = time.monotonic() + 20
        while field is None:
            for node in app.find_all("text", "Type here...", under=main):
                x, _, w, _ = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
                if header.x <= x + w // 2 <= header.x + header.width:
                    field = node
            if field is None:
                if time.monotonic() > deadline:
                    raise StepFailed("the German column showed no text box under its header")
                time.sleep(0.2)
        app.focus(field)
        time.sleep(0.3)
        type_text(self.typed)
        keys("Return")
        wanted = [self.typed, f"[en] {self.typed}", f"[ja] {self.typed}"]
        self.wait_rows(main, lambda rows: any(sorted(r) == sorted(wanted) for r in rows), 60,
                       "the typed German sentence did not land translated into English and Japanese")
        self.shot("4-typed-german")

    def history_rows(self):
        """The history panel's rooms: the buttons of its list (named as the rail's button), by title."""
        out = {}
        for lst in self.app.find_all("list", "History"):
            for node in self.app.find_all("push button", under=lst):
                if node.name:
                    out[node.name] = node
        return out

    def open_history(self):
        self.app.press(self.app.wait("push button", "History"))
        self.app.wait("text", "Search...", timeout=20, what="the history panel did not open")

    def swipe_right(self, node):
        x, y, w, h = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        yc = y + h // 2
        subprocess.run(["xdotool", "mousemove", str(x + w // 5), str(yc), "mousedown", "1"], check=True)
        for step in range(1, 13):
            subprocess.run(["xdotool", "mousemove", str(x + w // 5 + step * w // 18), str(yc)], check=True)
            time.sleep(0.03)
        subprocess.run(["xdotool", "mouseup", "1"], check=True)

    def the_room_renamed_exported_left_and_reopened_from_the_history(self):
        app = self.app
        main = self.main_window()
        self.open_history()
        deadline = time.monotonic() + 20
        while True:
            rooms = self.history_rows()
            if len(rooms) == 1:
                break
            if time.monotonic() > deadline:
                raise StepFailed(f"the history panel did not list the one room: {sorted(rooms)}")
            time.sleep(0.2)
        self.shot("5-history")
        # The row's menu, by a screen reader's own action on the row.
        row = next(iter(rooms.values()))
        action = row.queryAction()
        names = [action.getName(i) for i in range(action.nActions)]
        if "ShowMenu" not in names:
            raise StepFailed(f"the history row offers no menu to a screen reader ({names})")
        action.doAction(names.index("ShowMenu"))
        menu = app.wait("popup menu", None, timeout=10, what="the history row's menu did not open")
        self.check_overlay("history-row-menu", menu)
        self.focus_main()
        keys("Escape")
        app.wait_gone("popup menu", None, timeout=10, what="Escape left the history row's menu open")
        if not app.find_all("text", "Search..."):
            raise StepFailed("Escape on the history row's menu closed the history panel as well")
        # Renaming from the keyboard: F2 on the row, the new title, Return.
        app.focus(next(iter(rooms.values())))
        time.sleep(0.3)
        keys("F2")
        time.sleep(0.5)
        keys("ctrl+a")
        type_text(self.room_title)
        keys("Return")
        row = app.wait("push button", self.room_title, timeout=20, what="the room did not take its new title")
        self.shot("5-renamed")
        # A swipe to the right exports the room as CSV.
        csv_dir = os.path.join(self.work, "documents", "Lintra_data", "CSV_conversation")
        self.swipe_right(row)
        deadline = time.monotonic() + 30
        files = []
        while not files:
            if os.path.isdir(csv_dir):
                files = [f for f in os.listdir(csv_dir) if f.endswith(".csv")]
            if time.monotonic() > deadline:
                raise StepFailed("a swipe to the right exported no CSV file")
            time.sleep(0.2)
        self.shot("5-exported")
        path = os.path.join(csv_dir, files[0])
        if self.room_title.replace(" ", "_") not in files[0] and self.room_title not in files[0]:
            print(f"note: the CSV file is named {files[0]}", flush=True)
        time.sleep(0.5)
        with open(path, newline="", encoding="utf-8-sig") as f:
            table = list(csv.reader(f))
        if len(table) < 4 or not table[0][0].startswith("timestamp_"):
            raise StepFailed(f"the CSV export is not a header and three rows: {table}")
        header = table[0][1:]
        if [h.split("-")[0] for h in header] != ["en", "de", "ja"]:
            raise StepFailed(f"the CSV header does not name English, German and Japanese: {table[0]}")
        wanted = self.spoken + [[f"[en] {self.typed}", self.typed, f"[ja] {self.typed}"]]
        got = [line[1:] for line in table[1:]]
        if got != wanted:
            raise StepFailed(f"the CSV rows are {got}, not {wanted}")
        keys("Escape")
        app.wait_gone("text", "Search...", timeout=10, what="the history panel stayed open")
        # A new room: the rail's button, then once more to confirm.
        app.press(app.wait("push button", "New session"))
        app.press(app.wait("push button", "START NEW SESSION? — tap again to confirm", timeout=10,
                           what="the new-session button did not ask to confirm"))
        self.wait_rows(main, lambda rows: rows == [], 20, "the new room did not start empty")
        self.shot("5-new-room")
        # The old room again, from the history.
        self.open_history()
        old = app.wait("push button", self.room_title, timeout=20, what="the renamed room is not in the history")
        self.activate(old)
        self.wait_rows(main, lambda rows: all(sorted(r) in [sorted(x) for x in rows] for r in wanted), 30,
                       "the reopened room did not show its rows")
        self.shot("5-reopened")
        self.reopened_rows = wanted

    def closed_and_started_again_the_room_and_settings_are_kept(self):
        app = self.app
        window = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Lintra$"], capture_output=True, text=True).stdout.split()
        if not window:
            raise StepFailed("no X window named Lintra to close")
        close_window(int(window[0]))
        fault = finish(self.app_proc, self.work, os.path.join(self.bin_dir, "Lintra"), 60)
        if fault:
            raise StepFailed(f"the quit by the window's close: {fault}")
        self.start_app()
        app = self.app
        # No keychain in this session: the device is enrolled again from the card.
        begun = time.monotonic()
        deadline = begun + 60
        while True:
            # The rail may stand behind a sign-in page that is still coming: the columns count as
            # signed in only once no sign-in page showed for a while.
            shown = app.find_all("push button", "Settings") or app.find_all("push button", "Skip")
            signed_in = shown and time.monotonic() > begun + 10
            if app.find_all("push button", "Get started with QR"):
                self.activate(app.wait("push button", "Get started with QR"))
                self.sign_in_from_the_card()
                break
            if app.find_all("push button", "Read QR image from a file"):
                self.sign_in_from_the_card()
                break
            if signed_in:
                break
            if time.monotonic() > deadline:
                raise StepFailed("the second start showed neither the columns nor the sign-in")
            time.sleep(0.3)
        self.shot("6-restarted")
        # The guide is offered again at each start until "do not show" is ticked: skip it again.
        self.activate(app.wait("push button", "Skip", timeout=30, what="the guide's offer did not show on the second start"))
        app.wait_gone("push button", "Skip", timeout=10, what="the guide's offer stayed open")
        tips_deadline = time.monotonic() + 5
        while time.monotonic() < tips_deadline:
            if app.find_all("push button", "Close"):
                self.activate(app.wait("push button", "Close"))
                app.wait_gone("push button", "Close", timeout=10, what="the tips stayed open")
                break
            time.sleep(0.3)
        for header in ("English", "German", "Japanese"):
            app.wait("push button", header, timeout=30, what=f"the column {header} was not kept")
        self.open_history()
        app.wait("push button", self.room_title, timeout=20, what="the room is not in the history after a restart")
        self.shot("6-restarted-history")
        keys("Escape")
        app.wait_gone("text", "Search...", timeout=10, what="the history panel stayed open")
        app.press(app.wait("push button", "Settings"))
        app.wait("push button", "Number of Columns: 3 Columns", timeout=20, what="the three columns were not kept")
        self.activate(app.wait("push button", "Audio input"))
        app.wait("push button", "Mic Activation Mode: VAD - Voice Activated", timeout=10,
                 what="voice activation was not kept")
        self.shot("6-restarted-settings")


STEPS = [
    Walk.onboarding_then_sign_in_from_a_picked_card,
    Walk.settings_three_columns,
    Walk.languages_voice_activation_and_the_audience_window,
    Walk.two_spoken_sentences_land_transcribed_and_translated_in_both_windows,
    Walk.typed_into_the_german_column_is_translated_into_the_other_two,
    Walk.the_room_renamed_exported_left_and_reopened_from_the_history,
    Walk.closed_and_started_again_the_room_and_settings_are_kept,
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
        # The walk passes only if its last quit ends the application with code 0 as well.
        fault = walk.close()
        if fault:
            print(f"the quit at the walk's end failed: {fault}", flush=True)
            return 1
        for found in walk.faults:
            print(found, flush=True)
        return 1 if walk.faults else 0
    except Exception as error:  # every failure names its step and keeps what the screen showed
        for found in walk.faults:
            print(found, flush=True)
        print(f"step {step_name} failed: {error}")
        if walk.app_proc is not None and walk.app_proc.poll() is not None:
            print("the application's last output:\n" + walk.last_output(), flush=True)
            print(crash_stacks(walk.work, os.path.join(walk.bin_dir, "Lintra")), flush=True)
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
