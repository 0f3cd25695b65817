"""A row of a live room deleted through its cell menu, with the real X pointer and keys on xcb
with the default renderer: "Delete row" asks first, with the keyboard on the dialog's Cancel;
Escape keeps the row; "Delete" takes it away at once and shows the undo toast; a second row
deleted and undone comes back. The application ends with code 0 when quit.

Usage: row_delete_walk.py BIN_DIR GATEWAY_SERVER SPEECH_WAV ARTEFACT_DIR
"""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pyatspi  # noqa: E402
from atspi_driver import StepFailed, screenshot  # noqa: E402
from live_room import LiveRoom, extents, main_of  # noqa: E402

TITLE = "Delete this message?"


class RowDelete(LiveRoom):
    def texts(self):
        conversation = self.app.wait("list", "Conversation", timeout=20, what="the conversation list is not shown")
        return [n for n in self.app.find_all(None, None, under=conversation)
                if n.getRoleName() in ("label", "static", "text") and (n.name or "").strip()]

    def shown(self, name):
        self.app.root.clear_cache()
        return any(n.name == name for n in self.texts())

    def ask_delete(self, node):
        """The cell menu opened on the text, its "Delete row" chosen: the confirmation shows."""
        x, y, w, h = extents(node)
        self.point(x + w // 2, y + h // 2, button=3)
        time.sleep(0.8)
        self.click_named(None, "Delete row", "the cell menu's Delete row")
        return self.app.wait(None, TITLE, timeout=10, what="the row delete asked nothing")

    def room_with_rows(self):
        self.start_room("rowdelete")
        self.speak()
        self.wait_log("VadClosed", what="the sentences were not heard")
        self.wait_alive(3)
        if len(self.texts()) < 2:
            raise StepFailed("the room shows fewer than two texts")

    def escape_keeps_the_row(self):
        target = self.texts()[-1]
        name = target.name
        self.ask_delete(target)
        cancel = self.app.wait("push button", "Cancel", timeout=5, what="the confirmation has no Cancel")
        if not cancel.getState().contains(pyatspi.STATE_FOCUSED):
            raise StepFailed("the confirmation did not take the keyboard onto its Cancel")
        self.app.wait("push button", "Delete", timeout=5, what="the confirmation has no Delete")
        screenshot(os.path.join(self.artefacts, "row-delete-confirm.png"))
        self.keys("Escape", refocus=False)
        self.app.wait_gone(None, TITLE, timeout=5, what="Escape did not close the confirmation")
        self.wait_alive(1.5)
        if not self.shown(name):
            raise StepFailed(f"the row of {name!r} went although the confirmation was escaped")
        print(f"escaped: {name!r} kept", flush=True)

    def yes_deletes_the_row(self):
        target = self.texts()[-1]
        name = target.name
        self.ask_delete(target)
        self.click_named("push button", "Delete", "the confirmation's Delete")
        self.app.wait_gone(None, TITLE, timeout=5, what="the confirmation stayed after Delete")
        self.app.wait(None, "Deleted", timeout=5, what="no undo toast after the delete")
        deadline = time.monotonic() + 3
        while self.shown(name):
            self.check()
            if time.monotonic() > deadline:
                raise StepFailed(f"the row of {name!r} still shows after Delete")
            time.sleep(0.2)
        screenshot(os.path.join(self.artefacts, "row-delete-done.png"))
        # Past the undo time the row stays gone.
        self.wait_alive(5.5)
        if self.shown(name):
            raise StepFailed(f"the row of {name!r} came back after its undo time")
        print(f"deleted: {name!r}", flush=True)

    def undo_brings_the_row_back(self):
        target = self.texts()[0]
        name = target.name
        self.ask_delete(target)
        self.click_named("push button", "Delete", "the confirmation's Delete")
        self.click_named("push button", "UNDO", "the toast's UNDO", timeout=5)
        self.wait_alive(5)
        if not self.shown(name):
            raise StepFailed(f"the row of {name!r} did not come back after UNDO")
        print(f"undone: {name!r} back", flush=True)
        if not self.answering():
            raise StepFailed("the window stopped answering")
        self.stop_app()


def main():
    return main_of(RowDelete, lambda w: (w.room_with_rows, w.escape_keeps_the_row, w.yes_deletes_the_row,
                                         w.undo_brings_the_row_back), "row-delete-failed.png", __doc__)


if __name__ == "__main__":
    sys.exit(main())
