"""A live room whose settled cards are drawn as pictures, read as a screen reader reads it: the
two sentences said, their translations landed, then every card the window shows (asked of the
view probe, with whether it stands as its picture and where) is read over the accessibility bus
with its text, at the place it is drawn. The pointer over a pictured card makes it live again,
read the same and at the same place, and it is a picture again once the pointer leaves. The
application ends with code 0 when quit.

Usage: pictured_cards_walk.py BIN_DIR GATEWAY_SERVER SPEECH_WAV ARTEFACT_DIR
"""

import json
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from atspi_driver import StepFailed, screenshot  # noqa: E402
from live_room import LiveRoom, extents, main_of, xdo  # noqa: E402


class PicturedCards(LiveRoom):
    def __init__(self, *args):
        super().__init__(*args)
        self.probe_dir = os.path.join(self.work, "probe")
        os.makedirs(self.probe_dir)
        os.environ["LINTRA_TEST_VIEW_PROBE_DIR"] = self.probe_dir
        self.requests = 0

    def cells(self):
        """The cards the window shows, as its view probe reads them."""
        self.requests += 1
        base = os.path.join(self.probe_dir, f"main-{self.requests}")
        with open(os.path.join(self.probe_dir, "request"), "w") as f:
            f.write(str(self.requests))
        deadline = time.monotonic() + 15
        while not os.path.exists(base + ".done"):
            self.check()
            if time.monotonic() > deadline:
                raise StepFailed("the view probe did not answer")
            time.sleep(0.1)
        with open(base + ".json") as f:
            return [c for c in json.load(f)["cells"] if c["text"]]

    def read_texts(self):
        """Every text of the conversation list over the bus: its name and its box in the window."""
        conversation = self.app.wait("list", "Conversation", timeout=20, what="the conversation list is not shown")
        wx, wy, _, _ = extents(self.app.windows()[0])
        out = {}
        for node in self.app.find_all(None, None, under=conversation):
            if node.getRoleName() in ("label", "static", "text") and (node.name or "").strip():
                x, y, w, h = extents(node)
                out.setdefault(node.name, []).append((x - wx, y - wy, w, h))
        return out

    def cards_read_where_drawn(self, cells, what):
        texts = self.read_texts()
        for cell in cells:
            boxes = texts.get(cell["text"])
            if not boxes:
                raise StepFailed(f"{what}: the text {cell['text']!r} is not read")
            x, y, w, h = cell["rect"]
            if not any(abs(bx - x) <= 1 and abs(by - y) <= 1 and abs(bw - w) <= 1 and abs(bh - h) <= 1
                       for bx, by, bw, bh in boxes):
                raise StepFailed(f"{what}: {cell['text']!r} is read at {boxes}, drawn at {cell['rect']}")

    def room(self):
        self.start_room("pictures")
        self.speak()
        self.wait_log("VadClosed", what="the sentences were not heard")
        self.wait_log("CellState-Rendering-Rendered", count=2, what="the translations did not land")
        self.wait_alive(6)

    def pictures_read(self):
        cells = self.cells()
        pictured = [c for c in cells if c["picture"]]
        print(f"{len(cells)} cards, {len(pictured)} drawn as pictures", flush=True)
        if len(pictured) < 2:
            raise StepFailed(f"of {len(cells)} settled cards {len(pictured)} are drawn as pictures")
        self.cards_read_where_drawn(cells, "as pictures")
        screenshot(os.path.join(self.artefacts, "pictured-cards.png"))
        self.pictured = pictured

    def hovered_card_live(self):
        card = self.pictured[-1]
        x, y, w, h = card["rect"]
        wx, wy, _, _ = extents(self.app.windows()[0])
        xdo("mousemove", int(wx + x + w / 2), int(wy + y + h / 2))
        self.wait_alive(1.5)
        now = {c["msgId"]: c for c in self.cells()}
        if now[card["msgId"]]["picture"]:
            raise StepFailed("the card under the pointer is still drawn as its picture")
        self.cards_read_where_drawn([now[card["msgId"]]], "under the pointer")
        screenshot(os.path.join(self.artefacts, "pictured-cards-hovered.png"))
        xdo("mousemove", 2, 2)
        self.wait_alive(1.5)
        again = {c["msgId"]: c for c in self.cells()}
        if not again[card["msgId"]]["picture"]:
            raise StepFailed("the card is not drawn as its picture again once the pointer left")
        self.cards_read_where_drawn(list(again.values()), "once the pointer left")


def steps(walk):
    return [walk.room, walk.pictures_read, walk.hovered_card_live]


if __name__ == "__main__":
    sys.exit(main_of(PicturedCards, steps, "pictured-cards-failed.png", __doc__))
