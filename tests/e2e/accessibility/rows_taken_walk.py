"""Rows taken away from a live room, then whatever moves or rebuilds the rows after: a room with
rows, a take thrown out as too short, then a resize; a row's "Delete row"; another short take and
a column added and removed; another and a new room; another and the listen toggle, off and on.
Every press is a real X click where the control is drawn, on xcb with the default renderer. The
application stays up through all of it and ends with code 0 when quit.

Usage: rows_taken_walk.py BIN_DIR GATEWAY_SERVER SPEECH_WAV ARTEFACT_DIR
"""

import os
import re
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from atspi_driver import StepFailed, screenshot  # noqa: E402
from live_room import LiveRoom, extents, main_of  # noqa: E402

LISTEN = re.compile(r"^(LISTENING|PAUSED)$", re.IGNORECASE)


class RowsTaken(LiveRoom):
    def thrown_out(self):
        """A short take, thrown out with its row."""
        before = len(self.log_lines("TakeDiscarded-TooShort"))
        self.short_take()
        self.wait_log("TakeDiscarded-TooShort", before + 1, what="the short take was not thrown out")
        print(f"a short take thrown out ({before + 1})", flush=True)

    def room_with_rows(self):
        self.start_room("rows")
        self.speak()
        self.wait_log("VadClosed", what="the sentences were not heard")
        self.wait_alive(3)
        screenshot(os.path.join(self.artefacts, "rows-room.png"))

    def short_take_then_resize(self):
        self.thrown_out()
        self.resize(1000, 700)
        self.wait_alive(1.5)
        self.resize(1280, 800)
        self.wait_alive(1.5)

    def delete_row(self):
        # A card of the conversation: the cell menu opens on a right click.
        conversation = self.app.wait("list", "Conversation", timeout=20, what="the conversation list is not shown")
        texts = [n for n in self.app.find_all(None, None, under=conversation)
                 if n.getRoleName() in ("label", "static", "text") and (n.name or "").strip()]
        if not texts:
            raise StepFailed("the conversation shows no text to open a cell menu on")
        x, y, w, h = extents(texts[-1])
        self.point(x + w // 2, y + h // 2, button=3)
        time.sleep(0.8)
        self.click_named(None, "Delete row", "the cell menu's Delete row")
        self.wait_alive(1.0)
        # Whatever asks next (a confirmation) is answered no further: Escape closes it.
        self.keys("Escape")
        self.resize(1100, 760)
        self.wait_alive(1.5)
        self.resize(1280, 800)
        self.wait_alive(1.0)

    def headers(self):
        """The columns' header buttons, left to right: the buttons in the English header's row and
        of its height."""
        english = self.app.wait("push button", "English", timeout=10, what="the English column's header")
        _, ey, _, eh = extents(english)
        row = [n for n in self.app.find_all("push button", None) if abs(extents(n)[1] - ey) < 4 and extents(n)[3] == eh]
        return sorted(row, key=lambda n: extents(n)[0])

    def column_added_and_removed(self):
        self.thrown_out()
        before = len(self.headers())
        self.click_named("push button", "Add column", "the rail's add column button")
        self.wait_alive(2)
        if len(self.headers()) != before + 1:
            raise StepFailed(f"the add column button made {len(self.headers())} columns of {before}")
        print(f"a column added ({before + 1} columns)", flush=True)
        # The new column is the last: its header's menu removes it, armed by a first tap.
        self.thrown_out()
        self.click(self.headers()[-1])
        time.sleep(0.8)
        remove = self.click_named("push button", "Remove column", "the column menu's remove button")
        self.click(remove)
        self.wait_alive(2)
        self.keys("Escape")
        if len(self.headers()) != before:
            raise StepFailed(f"the column menu's remove button left {len(self.headers())} columns of {before + 1}")
        print(f"a column removed ({before} columns)", flush=True)
        self.resize(900, 640)
        self.wait_alive(1.5)
        self.resize(1280, 800)
        self.wait_alive(1.0)

    def new_room(self):
        self.speak()
        self.thrown_out()
        self.click_named("push button", "New session", "the rail's new session button")
        self.click_named("push button", "Start fresh?", "the new session's confirm pill")
        self.wait_alive(2.5)
        screenshot(os.path.join(self.artefacts, "rows-new-room.png"))

    def listen_toggle(self):
        self.speak()
        self.thrown_out()
        for _ in range(2):
            self.click_named("push button", LISTEN, "the footer's listen toggle")
            self.wait_alive(1.2)
        self.thrown_out()
        self.resize(1400, 900)
        self.wait_alive(2)
        if not self.answering():
            raise StepFailed("the window stopped answering")
        screenshot(os.path.join(self.artefacts, "rows-end.png"))
        self.stop_app()


def main():
    return main_of(RowsTaken, lambda w: (w.room_with_rows, w.short_take_then_resize, w.delete_row,
                                         w.column_added_and_removed, w.new_room, w.listen_toggle),
                   "rows-taken-failed.png", __doc__)


if __name__ == "__main__":
    sys.exit(main())
