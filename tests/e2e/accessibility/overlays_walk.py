"""Every popup, menu and dialog of a signed-in Lintra opened as a keyboard user opens it, in English,
Arabic and Urdu, read over the accessibility bus and walked with real X key events: the settings
panel and the choice dialogs it opens, the history panel, a column's menu, the about page and
the developer's CUT controls dialog, each from its opener focused and a real key; then the message menu, twice, from a real right click
on a row (the pointer is its way in).

Over each one:
- it is read out by a name, as a dialog or a popup menu, and holds nothing unnamed (a popup menu
  inside an unnamed dialog is one);
- as it opens, before any key, the keyboard is on a control inside it (for the history panel, its
  search field; for the about page, the first stop of its chain, drawn at the page's top);
- Tab round it and back with Shift+Tab leaves the keyboard inside;
- Escape closes it alone: what it opened over stays open, and the keyboard is back on what opened
  it.
The settings panel's and the column menu's names read out without a direction mark, the column
menu's controls (drawn scaled down to fit the window) each where it is drawn, inside the menu, and
a rail control's tooltip by its message.
The message menu also: on each open every row lies inside the menu's box (its width is its widest
row's, not that of a sliver), the first row has the keyboard, and Down moves it to the next row.

Usage: overlays_walk.py BIN_DIR GATEWAY_SERVER ARTEFACT_DIR

Screenshots of each overlay as it opens go to ARTEFACT_DIR (overlay-LOCALE-NAME.png). Exits 1
naming each fault.
"""

import json
import os
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pyatspi  # noqa: E402
from atspi_driver import StepFailed, keys, screenshot, type_text  # noqa: E402
from atspi_tree import extents, read_tree  # noqa: E402
from overlay_checks import (ancestor, describe, first_focus_faults, focused, key_of,  # noqa: E402
                            keyboard_faults, outside_faults, overlay_nodes)
from screens_walk import Screens, main_of  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
TABLES = os.path.join(HERE, "..", "..", "..", "app", "i18n", "data")


def tables(locale):
    with open(os.path.join(TABLES, f"{locale}.json"), encoding="utf-8") as f:
        return json.load(f)["texts"]


def plain(text):
    """A table's text as a name is read: without the direction marks a shown text may carry."""
    return text.replace("\u200f", "").replace("\u200e", "")


def starts(text):
    """Matches a name that begins with the table's text (a row's name goes on with its value)."""
    return re.compile("^" + re.escape(plain(text)))


# A first step on the way to an opener that is no fold: the push button whose name begins with the
# text (up to its first argument), reached with Tab and pressed five times with Space; the folds
# after it are then reached with Tab too.
TAPS = "taps:"

# The overlays opened from the keyboard, in order: its screen; its opener (role, table key, whether
# the name only begins with the text, the folds of the settings panel to open to reach it); the key
# that opens it; the overlay it opens over (a screen earlier in the table, kept open); and the
# control the keyboard must be on as it opens (role, table key; "first": the first of its chain),
# else any control inside.
OVERLAYS = [
    ("settings-panel", ("push button", "settings.dialog.title", False, ()), "Return", None, None),
    ("choice-number-of-columns", ("push button", "settings.row.numberOfColumns", True, ()), "space",
     "settings-panel", None),
    ("choice-design-theme", ("push button", "settings.row.designTheme", True, ("settings.section.cameraAppearance",)),
     "space", "settings-panel", None),
    ("dialog-font-size", ("push button", "settings.row.fontSizeScaler", True, ()), "space", "settings-panel",
     ("text", None)),
    ("history-panel", ("push button", "sidemenu.button.history", False, ()), "Return", None,
     ("text", "history.hint.search")),
    ("column-menu", ("push button", "en:languages.name.en", False, ()), "Return", None, None),
    ("about-page", ("push button", "sidemenu.button.about", False, ()), "Return", None, "first"),
    # The developer's folds show after five presses on the version line; their texts are English.
    ("cut-dialog", ("push button", "en:settings.cutControls.menu", False,
                    (TAPS + "settings.value.version", "en:settings.section.developerSettings",
                     "en:settings.section.inputsControllers")), "space", "settings-panel", None),
]


# The overlays drawn scaled down to fit their room, whose controls must read out where they are drawn:
# each whole inside the overlay's box.
SCALED = {"column-menu"}

# The overlays whose names are read without the direction marks their shown texts begin with.
MARKLESS = {"settings-panel", "choice-number-of-columns", "choice-design-theme", "dialog-font-size", "column-menu"}


class Overlays(Screens):
    def start(self, locale):
        self.locale = locale
        self.t = tables(locale)
        self.english = tables("en")
        self.start_app(f"overlays-{locale}", signed_in=True, ui_locale=locale)
        self.app.wait("push button", plain(self.t["settings.dialog.title"]), timeout=60,
                      what=f"{locale}: the shell did not show signed in")
        self.side_by_side()
        time.sleep(1.0)

    def name(self, key, prefix=False):
        # A language's name as the columns show it: in English, the labels' default style.
        text = plain(self.english[key[3:]] if key.startswith("en:") else self.t[key])
        return starts(text) if prefix else text

    def overlay_of(self, screen, opener_key):
        """The newest dialog or popup menu showing that `opener_key` (what was focused before) is
        not inside: the overlay the key opened."""
        deadline = time.monotonic() + 15
        while time.monotonic() < deadline:
            found = [n for n in self.app.find_all() if _role(n) in ("dialog", "popup menu")
                     and key_of(n) not in self.known]
            if found:
                # The outermost new one: a popup is drawn in an item of its own, its content inside.
                return found[0]
            time.sleep(0.2)
        raise StepFailed(f"{self.locale} {screen}: nothing opened")

    def note(self, screen, fault):
        self.faults.append(f"{self.locale} {screen}: {fault}")

    def anywhere(self, role, name, what, timeout=15):
        """A node of the role and name, scrolled out of the panel's sight or not: a control that
        takes the keyboard is scrolled into sight by its panel."""
        deadline = time.monotonic() + timeout
        while True:
            found = self.app.find_all(role, name, showing_only=False)
            if found:
                return found[0]
            self.app.check_alive()
            if time.monotonic() > deadline:
                with open(os.path.join(self.artefacts, f"overlays-{self.locale}-tree.txt"), "w") as f:
                    f.write(self.app.dump(showing_only=False))
                raise StepFailed(what)
            time.sleep(0.2)

    def open_with_keys(self, screen, opener_spec, key_press):
        """Focuses the opener, presses the key: the overlay that opened, and the opener."""
        app = self.app
        role, key, prefix, folds = opener_spec
        if folds and folds[0].startswith(TAPS):
            self.keyboard_route(screen, folds, role, self.name(key, prefix))
        else:
            for fold in folds:
                if not app.find_all(role, self.name(key, prefix), showing_only=False):
                    app.press(self.anywhere("push button", self.name(fold), f"{self.locale} {screen}: no fold {self.name(fold)!r}"))
                    time.sleep(0.8)
        opener = self.anywhere(role, self.name(key, prefix),
                               f"{self.locale} {screen}: no {role} named {self.name(key, prefix)!r} to open it")
        self.known = {key_of(n) for n in app.find_all() if _role(n) in ("dialog", "popup menu")}
        self.focus_main()
        app.focus(opener)
        time.sleep(0.4)
        if key_of(focused(app, None)) != key_of(opener):
            raise StepFailed(f"{self.locale} {screen}: the opener {describe(opener)} did not take the keyboard "
                             f"(it is on {describe(focused(app, None))})")
        self.keys(key_press)
        overlay = self.overlay_of(screen, key_of(opener))
        time.sleep(0.8)
        return overlay, opener

    def reach(self, screen, role, name):
        """Tab round the chain until a `role` named `name` (a text or a pattern) has the keyboard:
        a control the panel has scrolled out of its sight is on the bus only once it is shown."""
        def fits(node):
            text = plain(node.name or "")
            return _role(node) == role and (name.match(text) if hasattr(name, "match") else text == name)
        for _ in range(120):
            where = focused(self.app, None)
            if where is not None and fits(where):
                return where
            self.keys("Tab")
            # A row the panel scrolls into sight comes on the bus once the scroll has run.
            deadline = time.monotonic() + 1.5
            while _role(focused(self.app, None)) == "dialog" and time.monotonic() < deadline:
                time.sleep(0.1)
        raise StepFailed(f"{self.locale} {screen}: Tab never reached a {role} named {name!r}")

    def keyboard_route(self, screen, steps, role, opener):
        """The way to an opener as a keyboard user takes it: the button pressed five times with
        Space (only while the fold it shows is hidden), then each fold reached with Tab and opened
        with Space, then the opener reached with Tab."""
        taps, folds = steps[0], steps[1:]
        shown = [n for n in self.app.find_all("push button", self.name(folds[0]), showing_only=False)
                 if n.getState().contains(pyatspi.STATE_VISIBLE)]
        if not shown:
            where = self.reach(screen, "push button", starts(plain(self.t[taps[len(TAPS):]]).split("{")[0]))
            print(f"{self.locale} {screen}: five presses on {describe(where)}", flush=True)
            for _ in range(5):
                self.keys("space")
                time.sleep(0.3)
        for fold in folds:
            node = self.reach(screen, "push button", self.name(fold))
            if not node.getState().contains(pyatspi.STATE_EXPANDED):
                print(f"{self.locale} {screen}: opening {describe(node)}", flush=True)
                self.keys("space")
                time.sleep(0.8)
        self.reach(screen, role, opener)

    def walk_overlays(self):
        app = self.app
        table = {row[0]: row for row in OVERLAYS}
        parent = None
        for screen, opener_spec, key_press, over, first in OVERLAYS:
            print(f"{self.locale} {screen}", flush=True)
            # What the overlay opens over is opened first, and closed once its children are done.
            if parent is not None and (over is None or key_of(parent) not in {key_of(n) for n in app.find_all()}):
                if over is None and any(key_of(n) == key_of(parent) for n in app.find_all()):
                    self.keys("Escape")
                    app.wait_gone(parent.getRoleName(), parent.name, timeout=10,
                                  what=f"{self.locale}: Escape left {describe(parent)} open")
                parent = None
            if over is not None and parent is None:
                _, spec, press, _, _ = table[over]
                parent, _ = self.open_with_keys(over, spec, press)
            overlay, opener = self.open_with_keys(screen, opener_spec, key_press)
            screenshot(os.path.join(self.artefacts, f"overlay-{self.locale}-{screen}.png"))
            self.check_overlay(screen, overlay, first)
            self.escape_gives_back(screen, overlay, opener, parent)
        if parent is not None and any(key_of(n) == key_of(parent) for n in app.find_all()):
            self.keys("Escape")

    def check_overlay(self, screen, overlay, first):
        app = self.app
        if not (overlay.name or "").strip():
            self.note(screen, f"it reads out as an unnamed {overlay.getRoleName()}")
        if first is None:
            self.faults += first_focus_faults(app, f"{self.locale} {screen}", overlay, first_control=False)
        elif first == "first":
            self.faults += first_focus_faults(app, f"{self.locale} {screen}", overlay)
            self.first_stop_at_top(screen, overlay)
        else:
            role, key = first
            deadline = time.monotonic() + 3
            while True:
                where = focused(app, overlay)
                if where is not None and _role(where) == role and (key is None or plain(where.name or "") == self.name(key)):
                    break
                if time.monotonic() > deadline:
                    self.note(screen, f"as it opens the keyboard is on {describe(focused(app, None))}, not on "
                                      f"its {role} {self.name(key) if key else ''!r}")
                    break
                time.sleep(0.2)
        for node in app.nodes(overlay) if screen in MARKLESS else ():
            name = node.name or ""
            if "\u200f" in name or "\u200e" in name:
                self.note(screen, f"{node.getRoleName()} {name!r} reads out a direction mark in its name")
        if screen in SCALED:
            box = extents(overlay)
            for node in overlay_nodes(overlay):
                at = extents(node)
                if at and at[2] > 0 and at[3] > 0 and (at[0] < box[0] - 1 or at[1] < box[1] - 1 or
                                                       at[0] + at[2] > box[0] + box[2] + 1 or
                                                       at[1] + at[3] > box[1] + box[3] + 1):
                    self.note(screen, f"{describe(node)} reads out at {at}, reaching out of the overlay drawn at {box}")
        _, unnamed, silent, hidden = read_tree(overlay)
        self.faults += [f"{self.locale} {screen}: a control with no accessible name: {i}" for i in unnamed]
        self.faults += [f"{self.locale} {screen}: a press does not reach: {i}" for i in silent]
        self.faults += [f"{self.locale} {screen}: read out as showing, seen by nobody: {i}" for i in hidden]
        self.faults += outside_faults(f"{self.locale} {screen}", overlay)
        self.faults += keyboard_faults(app, f"{self.locale} {screen}", overlay, refocus=self.focus_main)

    def first_stop_at_top(self, screen, overlay):
        """The page opens at its top: the control that has the keyboard lies in its upper half."""
        where = focused(self.app, overlay)
        box, page = extents(where) if where is not None else None, extents(overlay)
        if box and page and box[1] + box[3] / 2 > page[1] + page[3] / 2:
            self.note(screen, f"it opens with the keyboard on {describe(where)} at {box}, low on the page at {page}")

    def escape_gives_back(self, screen, overlay, opener, under):
        app = self.app
        overlay_key = key_of(overlay)
        self.keys("Escape")
        deadline = time.monotonic() + 10
        while any(key_of(n) == overlay_key for n in app.find_all()):
            if time.monotonic() > deadline:
                self.note(screen, "Escape left it open")
                raise StepFailed(f"{self.locale} {screen} stayed open after Escape")
            time.sleep(0.2)
        if under is not None and not any(key_of(n) == key_of(under) for n in app.find_all()):
            self.note(screen, f"Escape closed {describe(under)} beneath it as well")
        deadline = time.monotonic() + 3
        while key_of(focused(app, None)) != key_of(opener):
            if time.monotonic() > deadline:
                self.note(screen, f"closed, the keyboard is on {describe(focused(app, None))}, not back on "
                                  f"{describe(opener)} that opened it")
                break
            time.sleep(0.2)

    # The message menu -------------------------------------------------------------------------

    def a_row(self):
        """A row of the room, typed into the English column's text box: the field and its text."""
        app = self.app
        main = self.main_window()
        app.press(app.wait("push button", self.name("en:languages.name.en")))
        self.focus_main()
        app.press(app.wait("check box", self.name("contents.label.textBox"), timeout=10,
                           what=f"{self.locale}: the English column's menu has no text box switch"))
        self.keys("Escape")
        time.sleep(0.8)
        field = app.wait("text", self.name("contents.messageInput.hint"), under=main, timeout=20,
                         what=f"{self.locale}: the English column showed no text box")
        app.focus(field)
        time.sleep(0.3)
        type_text("Good morning everyone")
        keys("Return")
        rows = app.wait("list", self.name("ui.column.conversation"), under=main, timeout=20, what=f"{self.locale}: the room's list is not on the bus")
        text = app.wait("label", re.compile("Good morning everyone"), under=rows, timeout=30,
                        what=f"{self.locale}: the typed sentence did not land in the room")
        time.sleep(1.0)
        return field, text

    def message_menu(self):
        app = self.app
        field, text = self.a_row()
        for number in (1, 2):
            screen = f"message-menu-{number}"
            before = focused(app, None)
            x, y, w, h = extents(text)
            self.focus_main()
            subprocess.run(["xdotool", "mousemove", str(x + min(w, 40) // 2), str(y + h // 2), "click", "3"], check=True)
            try:
                first_item = app.wait("menu item", None, timeout=10)
            except StepFailed:
                with open(os.path.join(self.artefacts, f"overlay-{self.locale}-{screen}.txt"), "w") as f:
                    f.write(app.dump())
                raise StepFailed(f"{self.locale} {screen}: the message menu did not open")
            time.sleep(0.6)
            screenshot(os.path.join(self.artefacts, f"overlay-{self.locale}-{screen}.png"))
            with open(os.path.join(self.artefacts, f"overlay-{self.locale}-{screen}.txt"), "w") as f:
                f.write(app.dump())
            menu = ancestor(first_item, "popup menu")
            if menu is None or plain(menu.name or "") != self.name("contents.speech.menu"):
                self.note(screen, f"the menu reads out as {describe(menu or first_item.parent)}, not as the popup "
                                  f"menu {self.name('contents.speech.menu')!r}")
                menu = menu or first_item.parent
            for dialog in app.find_all("dialog"):
                if not (dialog.name or "").strip():
                    self.note(screen, f"an unnamed dialog shows, at {extents(dialog)}")
            box = extents(menu)
            items = app.find_all("menu item", under=menu)
            if len(items) < 2:
                self.note(screen, f"the menu shows {len(items)} rows")
            for item in items:
                ib = extents(item)
                if ib[0] < box[0] - 1 or ib[0] + ib[2] > box[0] + box[2] + 1 or ib[2] < 40:
                    self.note(screen, f"its row {describe(item)} at {ib} does not lie whole in the menu at {box}")
            enabled = [i for i in items if i.getState().contains(pyatspi.STATE_ENABLED)]
            deadline = time.monotonic() + 3
            while key_of(focused(app, menu)) != key_of(enabled[0]) if enabled else False:
                if time.monotonic() > deadline:
                    self.note(screen, f"as it opens the keyboard is on {describe(focused(app, None))}, not on its "
                                      f"first row {describe(enabled[0])}")
                    break
                time.sleep(0.2)
            if len(enabled) > 1:
                self.keys("Down")
                time.sleep(0.3)
                if key_of(focused(app, menu)) != key_of(enabled[1]):
                    self.note(screen, f"Down put the keyboard on {describe(focused(app, None))}, not on "
                                      f"{describe(enabled[1])}")
            self.keys("Escape")
            app.wait_gone("menu item", first_item.name, timeout=10, what=f"{self.locale} {screen}: Escape left it open")
            time.sleep(0.4)
            if before is not None and key_of(focused(app, None)) != key_of(before):
                self.note(screen, f"closed, the keyboard is on {describe(focused(app, None))}, not back on "
                                  f"{describe(before)}")

    def tooltip(self):
        """A rail control's tooltip, shown by the pointer resting on it, reads out its message."""
        app = self.app
        button = app.wait("push button", self.name("settings.dialog.title"), timeout=10)
        x, y, w, h = extents(button)
        subprocess.run(["xdotool", "mousemove", str(x + w // 2), str(y + h // 2)], check=True)
        try:
            tip = app.wait("tool tip", None, timeout=10)
        except StepFailed:
            self.note("rail-tooltip", "resting on the Settings button showed no tooltip")
            return
        if plain(tip.name or "") != self.name("settings.dialog.title"):
            self.note("rail-tooltip", f"the tooltip reads out as {describe(tip)}")
        subprocess.run(["xdotool", "mousemove", "640", "400"], check=True)
        time.sleep(0.5)

    def walk(self):
        for locale in ("en", "ar", "ur"):
            self.start(locale)
            self.tooltip()
            self.message_menu()
            self.walk_overlays()
            self.stop_app()


def _role(node):
    try:
        return node.getRoleName()
    except Exception:
        return ""


def main():
    return main_of(Overlays, lambda walk: (walk.walk,), "overlays-failed.png", __doc__)


if __name__ == "__main__":
    sys.exit(main())
