"""Holds with the real X pointer on what lies over a column of a signed-in Lintra: its header, a
footer control, its open menu, the history panel and a toast. None of them may press the column's
push-to-talk; a hold on the conversation itself still does, before and after.

Usage: chrome_holds_walk.py BIN_DIR GATEWAY_SERVER ARTEFACT_DIR

The places come from the accessibility bus (each control's extents), the presses from xdotool,
and the verdict from the application's own log: each "PttPressed" its column wrote. The log is
written in batches, so the walk ends with a hold on the conversation and waits for that press to
be written: every earlier hold is in the log by then. Exits 1 naming the holds that pressed.
"""

import glob
import os
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pyatspi  # noqa: E402
from atspi_driver import StepFailed, screenshot  # noqa: E402
from screens_walk import Screens, main_of  # noqa: E402

# Longer than the 250 ms after which a held column counts as pressed.
HOLD_S = 0.45


def extents(node):
    box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return box.x, box.y, box.width, box.height


def xdo(*args):
    subprocess.run(["xdotool", *map(str, args)], check=True)


class Holds(Screens):
    def presses(self):
        """The column push-to-talk presses in the application's log so far."""
        lines = []
        for path in sorted(glob.glob(os.path.join(self.support, "g3", "logs", "*.log"))):
            with open(path, errors="replace") as f:
                lines += [line.rstrip() for line in f if "PttPressed" in line]
        return lines

    def hold(self, what, x, y, drag=0):
        """The left button held at (x, y) past the push-to-talk's wait, dragged `drag` pixels
        to the right on the way, then let go."""
        xdo("mousemove", x, y)
        time.sleep(0.1)
        xdo("mousedown", 1)
        steps = 10 if drag else 1
        for i in range(1, steps + 1):
            time.sleep(HOLD_S / steps)
            if drag:
                xdo("mousemove", x + drag * i // steps, y)
        xdo("mouseup", 1)
        time.sleep(0.4)
        self.holds.append(what)
        print(f"held: {what} at ({x}, {y})" + (f", dragged {drag} px" if drag else ""), flush=True)

    def conversation_point(self, header):
        x, y, w, h = extents(header)
        return x + w // 2, y + h + 260

    def wait_presses(self, count, timeout=30):
        deadline = time.monotonic() + timeout
        while len(self.presses()) < count:
            if time.monotonic() > deadline:
                return False
            time.sleep(0.3)
        return True

    def walk(self):
        self.holds = []
        self.start_app("holds", signed_in=True)
        app = self.app
        header = app.wait("push button", "English", timeout=60, what="the English column did not show")
        time.sleep(1.0)

        # The road works: a hold on the conversation presses the column's push-to-talk.
        self.hold("the conversation", *self.conversation_point(header))
        if not self.wait_presses(1):
            raise StepFailed("a hold on the conversation pressed no push-to-talk: the walk cannot tell a press")
        before = len(self.presses())

        x, y, w, h = extents(header)
        self.hold("the header's edge", x + 6, y + h // 2)
        self.hold("the header's badge", x + w // 2, y + h // 2)
        time.sleep(0.6)

        # The column's open menu (the hold on the badge may have opened it already).
        if not app.find_all("check box", "Auto-Speak"):
            app.press(app.wait("push button", "English"))
        menu = self.dialog_around("check box", "Auto-Speak", "the column menu", timeout=10)
        section = app.wait("label", "USER INTERFACE", under=menu, timeout=5, what="the column menu has no section title")
        sx, sy, sw, sh = extents(section)
        screenshot(os.path.join(self.artefacts, "holds-column-menu.png"))
        self.hold("the open column menu", sx + sw // 2, sy + sh // 2)
        self.keys("Escape")
        app.wait_gone("check box", "Auto-Speak", timeout=10, what="the column menu stayed open")

        # A footer control, dragged while held: the speech-detect strip.
        strip = app.wait("slider", "Detection Level -33 dB", timeout=10, what="the footer's speech-detect strip")
        fx, fy, fw, fh = extents(strip)
        self.hold("the footer's speech-detect strip", fx + fw // 3, fy + fh // 2, drag=30)

        # The history panel beside the rail, over the first column.
        app.press(app.wait("push button", "History"))
        panel = self.dialog_around("text", "Search...", "the history panel")
        px, py, pw, ph = extents(panel)
        hx, _, hw, _ = extents(header)
        if px + pw <= hx:
            raise StepFailed("the history panel does not reach over the first column")
        screenshot(os.path.join(self.artefacts, "holds-history-panel.png"))
        self.hold("the history panel", (max(px, hx) + px + pw) // 2, py + ph // 2)
        self.keys("Escape")
        app.wait_gone("text", "Search...", timeout=10, what="the history panel stayed open")

        # A toast over the columns: the hint a first change of the speaking method gives.
        self.toast_hold(header)

        # The conversation again: its press proves the log holds every hold before it.
        self.hold("the conversation, at the end", *self.conversation_point(header))
        if not self.wait_presses(before + 1):
            raise StepFailed("the last hold on the conversation pressed no push-to-talk")
        after = self.presses()
        through = after[before:-1]
        for line in through:
            self.faults.append(f"a hold on the chrome pressed a push-to-talk: {line}")
        if through:
            self.faults.append("the holds in order: " + "; ".join(self.holds))
        self.stop_app()

    def toast_hold(self, header):
        app = self.app
        self.press("push button", "Settings", "the settings rail button")
        self.press("push button", "Advanced Settings", "the advanced settings' fold header", timeout=20)
        self.press("push button", "Speech & Vexa", "the speech fold's header", timeout=10)
        row = app.wait("push button", re.compile(r"^Speak Method"), timeout=10,
                       what="the speech fold has no speaking method row")
        current = row.name.split(": ", 1)[-1]
        app.press(row)
        time.sleep(0.8)
        choices = [n for n in app.find_all(name=re.compile(r"^(Lintra Online|System TTS)"))
                   if n.name != current and n.getRoleName() != "label"]
        if not choices:
            print("note: no other speaking method offered; the toast is not held", flush=True)
            self.keys("Escape")
            self.keys("Escape")
            return
        app.press(choices[0])
        time.sleep(0.5)
        self.keys("Escape")
        self.keys("Escape")
        time.sleep(0.5)
        toast = app.wait("alert", None, timeout=5, what="the speaking method's hint toast did not show")
        tx, ty, tw, th = extents(toast)
        screenshot(os.path.join(self.artefacts, "holds-toast.png"))
        self.hold("a toast", tx + tw // 2, ty + th // 2)


def main():
    return main_of(Holds, lambda walk: (walk.walk,), "holds-failed.png", __doc__)


if __name__ == "__main__":
    sys.exit(main())
